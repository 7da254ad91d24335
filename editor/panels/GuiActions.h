#pragma once

#include <cstdint>

namespace zq {

struct GuiAccessibleState;

/// The pages of the lower half of the actions menu.
enum class ActionsPage : int32_t { Symmetry, Visibility, Booleans, Clipboard };

/// The scene commands of the selection: adding, duplicating, grouping, linking and resolution, over a strip of pages
/// for symmetry, visibility, booleans and the clipboard. Buttons raise the coordinator's commands; the symmetry and
/// repetition toggles edit the document, one undo step a click.
void guiActions(const GuiAccessibleState& state);

/// The page shown, shared by every place that shows the menu, for the run of the program.
ActionsPage actionsPage();

} // namespace zq
