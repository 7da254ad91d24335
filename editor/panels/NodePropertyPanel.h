#pragma once

namespace zq {

struct GuiAccessibleState;

/// The inspector of the selected nodes that the tool options show under the select tool's actions. Main thread only.
class INodePropertyPanel {
public:
    virtual ~INodePropertyPanel() = default;

    virtual void gui(const GuiAccessibleState& state) = 0;
    /// Once a GUI frame, whether drawn or not: ends the edits that are no longer drawn.
    virtual void onClose() = 0;
    /// Whether it has something to show for the selection.
    virtual bool hasContent(const GuiAccessibleState& state) const = 0;
};

} // namespace zq
