#pragma once

#include <vector>

#include "ui/widgets/notices/Notice.h"

namespace zq {

/// How long a toast stays once it is shown.
enum class ToastLength {
    Brief, ///< Five seconds, or until closed.
    /// Until closed: for what the user must not miss, such as work that was not saved. After five seconds at the front
    /// it takes turns with the later toasts of its urgency.
    UntilDismissed,
};

/// Short messages, shown one at a time by urgency. Main thread only.
class GuiToaster {
public:
    struct Toast {
        ToastVariant variant;
        LocString text;
        uint64_t serial;
        /// When it leaves the front: five seconds after it reached it.
        double expirySeconds;
        ToastLength length;
        /// One that stays until it is closed has had its five seconds at the front at least once.
        bool hadTurn = false;
    };

    static GuiToaster& instance();

    /// A toast that is already queued is only renewed, and kept longer if asked. Gives the serial of its entry.
    uint64_t toast(ToastVariant variant, LocString text, ToastLength length = ToastLength::Brief);
    /// Takes back the toast of that serial, if it is still queued, as its close button does.
    void withdraw(uint64_t serial);

    /// Once a frame, before drawing.
    void expire();
    /// At the top of the open container. False when there is none to show.
    bool draw();

    /// The one that is shown comes first.
    const std::vector<Toast>& queue() const { return m_queue; }
    /// Drops every message, those that stay until they are closed too, as a program that starts again has none.
    void clear() { m_queue.clear(); }

private:
    void popFront();

    std::vector<Toast> m_queue;
    uint64_t m_nextSerial = 0;
};

} // namespace zq
