#pragma once

#include "ui/widgets/basic/Containers.h"

namespace zq {

/// Notes in the verbose log that the dialog of `signal` opened or closed, for whoever follows the program from outside.
void logDialogTransition(Signal signal, bool open);

/// A modal dialog that exists once for the whole run and keeps its state between openings. Its signal opens and
/// closes it, with a DialogAction as payload; the request takes effect in the next frame.
class RetainedDialog {
public:
    struct Options {
        /// Without one it is opened and closed through `setOpen`.
        std::optional<Signal> signal;
        /// The toolkit's first presentation flag of the dialog: a press or release outside the open dialog closes it.
        bool dialogOption = false;
        /// Draws the content on the standard panel.
        bool framed = true;
    };

    explicit RetainedDialog(const Options& options) : m_options(options) {}
    RetainedDialog(const RetainedDialog&) = delete;
    RetainedDialog& operator=(const RetainedDialog&) = delete;
    virtual ~RetainedDialog() = default;

    /// Once in every GUI frame, open or not. Of `descriptor`, the host's, it keeps the identity (this object's address
    /// when it has none), the placement and the padding.
    void _add(zgui::Dialog descriptor = {});

    bool isOpen() const { return m_open; }
    /// Takes effect at the next `_add`.
    void setOpen(bool open) { m_wantsOpen = open; }
    /// Closed at once, without `onClose`: for an interface that starts anew, which must not inherit a dialog that an
    /// earlier one left open, nor act on its closing.
    void dismiss() { m_open = m_wantsOpen = false; }

protected:
    /// Runs in the frame that opens the dialog, before its first `gui`. A dialog that closes itself here, through its
    /// signal or `setOpen`, is never drawn, and its `onClose` follows at once.
    virtual void onOpen() {}
    /// Adds the content, in each frame in which the dialog is open.
    virtual void gui() = 0;
    /// Runs once, however the dialog was closed.
    virtual void onClose() {}

    std::optional<Signal> signal() const { return m_options.signal; }

private:
    bool closesWhileOpening() const;

    Options m_options;
    bool m_open = false, m_wantsOpen = false;
};

} // namespace zq
