#pragma once

namespace zq {

class Coordinator;

/// The current tool's name and, when its group holds several tools, a tab for each. Draws nothing for a tool that
/// belongs to no group.
void guiToolHeader(const Coordinator& coordinator);

/// The buttons of the tool groups, one for each group with a tool that is built: a strip at the desk; in the headset
/// a column or, without `columnLayout`, a grid of three, with the choice of the brush's placement below them.
void guiToolGroups(const Coordinator& coordinator, bool columnLayout);

} // namespace zq
