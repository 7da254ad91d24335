#pragma once

#include "ui/widgets/ZoneParams.h"

namespace zq {

/// A modal dialog that keeps its state between openings. Its signal opens and closes it, with a DialogAction as
/// payload.
class RetainedDialog {
public:
    struct Options {
        /// Without one it is opened and closed through `setOpen`.
        std::optional<Signal> signal;
        bool closesOutside = false;
        /// Draws the content on the standard panel.
        bool framed = true;
    };

    explicit RetainedDialog(const Options& options) : m_options(options) {}
    RetainedDialog(const RetainedDialog&) = delete;
    RetainedDialog& operator=(const RetainedDialog&) = delete;
    virtual ~RetainedDialog() = default;

    /// Once in every GUI frame, open or not. `params` gives the anchor and the padding of the panel.
    void add(zgui::ZoneParams params = {});

    bool isOpen() const { return m_open; }
    /// Takes effect at the next `add`.
    void setOpen(bool open) { m_wantsOpen = open; }

protected:
    /// Runs before the first `gui` of each opening.
    virtual void onOpen() {}
    /// Adds the content.
    virtual void gui() = 0;
    /// Runs once, however the dialog was closed.
    virtual void onClose() {}

private:
    Options m_options;
    bool m_open = false, m_wantsOpen = false;
};

} // namespace zq
