#pragma once

namespace zq {

class Coordinator;
struct ToolGroup;

/// The current tool's name and, when its group holds several tools, a tab for each. Draws nothing for a tool that
/// belongs to no group.
void guiToolHeader(const Coordinator& coordinator);

/// The desktop's strip of tool-group buttons, one for each group with a tool that is built.
void guiToolGroups(const Coordinator& coordinator);

/// The button of a group: it stands for the tool of the group that was used last, and switches to it.
void guiToolGroupButton(const Coordinator& coordinator, const ToolGroup& group);
/// A tab for each built tool of the group, in its order.
void guiToolGroupTabs(const Coordinator& coordinator, const ToolGroup& group);

} // namespace zq
