#pragma once

#include "editor/panels/camera/GuiNodeProperty.h"

namespace zq {

/// The column of the current tool's settings beside the tool strip. Main thread only.
class IGuiToolOptions {
public:
    virtual ~IGuiToolOptions() = default;

    virtual void gui(const GuiAccessibleState& state) = 0;
    /// Once a GUI frame, after the interface is built, whether the column was drawn or not.
    virtual void onClose() = 0;
    /// Whether the select tool's column has node properties to show, and so wants the whole height.
    virtual bool hasNodeProperties(const GuiAccessibleState& state) const = 0;
};

/// The current tool's title and tabs, its brush shapes, its brush dynamics and, for the select tool, the selection
/// actions over the node inspector. Every control writes the coordinator's live setting of the current tool at once,
/// without an undo step; the coordinator saves them with its tool states.
class GuiToolOptions final : public IGuiToolOptions {
public:
    void gui(const GuiAccessibleState& state) override;
    /// Ends the node inspector's drags whose controls were not drawn in this frame.
    void onClose() override { m_nodeProperties.onClose(); }
    bool hasNodeProperties(const GuiAccessibleState& state) const override;

    /// The three gizmo spaces, as buttons in the open container.
    static void guiGizmoSpace(const GuiAccessibleState& state);

private:
    void moveToolLayout(const GuiAccessibleState& state);
    void generalLayout(const GuiAccessibleState& state);

    GuiNodeProperty m_nodeProperties;
};

/// The brush's size, hardness, strength and the other dynamics of the current tool that it has. `compact` halves the
/// column's greatest height, for the select tool while the inspector shows beneath.
void _guiToolBrushDynamics(const GuiAccessibleState& state, bool compact);

} // namespace zq
