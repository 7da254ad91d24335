#pragma once

#include <vector>

#include "ui/widgets/notices/Notice.h"

namespace zq {

/// Short messages, shown one at a time by urgency, each for five seconds. Main thread only.
class GuiToaster {
public:
    struct Toast {
        ToastVariant variant;
        LocString text;
        uint64_t serial;
        double expirySeconds;
    };

    static GuiToaster& instance();

    /// A toast that is already queued is only renewed.
    void toast(ToastVariant variant, LocString text);

    /// Once a frame, before drawing.
    void expire();
    /// At the top of the open container. False when there is none to show.
    bool draw();

    /// The one that is shown comes first.
    const std::vector<Toast>& queue() const { return m_queue; }

private:
    void popFront();

    std::vector<Toast> m_queue;
    uint64_t m_nextSerial = 0;
};

} // namespace zq
