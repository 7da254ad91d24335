#pragma once

#include <functional>

#include "ui/widgets/notices/RetainedDialog.h"

namespace zq {

/// A modal layer for a question or notice that is not a dialog of its own, such as a choice that an operation asks
/// for while it holds the scene. While it shows, the editor lets nothing else act on the scene. Its owner arms it in
/// each frame in which its content is to stand; the content runs once, in the next frame. Main thread.
class ArbiterBlockAllDialog final : public RetainedDialog {
public:
    static ArbiterBlockAllDialog& instance();

    ArbiterBlockAllDialog() : RetainedDialog({.dialogOption = false, .framed = true}) {}

    /// `content` is drawn inside the dialog the next time the dialog host adds it.
    void arm(std::function<void()> content);

private:
    void gui() override;
    void onClose() override { m_pendingAction = nullptr; }

    std::function<void()> m_pendingAction;
};

} // namespace zq
