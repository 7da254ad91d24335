#pragma once

#include <functional>

#include "ui/widgets/basic/Buttons.h"

namespace zq {

/// The buttons that questions share. Copy one and change its label where a question needs another word.
extern const zgui::Button kDialogCancelButton;
extern const zgui::Button kDialogSaveCurrentWorkButton;
/// Goes ahead with what the question warned of.
extern const zgui::Button kDialogContinueButton;

/// The content of a question in a dialog: a heading, a divider, the text, then `extra` under the text and the row of
/// `buttons` at the right. The buttons act in the frame in which they are pressed.
void guiConfirmDialog(LocString title, LocString text, const std::function<void()>& buttons,
                      const std::function<void()>& extra = {});

} // namespace zq
