#pragma once

#include "editor/tools/Tool.h"
#include "editor/tools/brush/BrushState.h"
#include "engine/math/OneEuroPoseFilter.h"
#include "engine/math/Pose.h"

namespace zq {

/// Which symmetry the grabbed nodes must keep: a mirror copy stays on its plane, a radial one on its axis.
struct SymmetryLock {
    bool mirror = false;
    bool radial = false;
};

/// `toolPose` kept to the motions that `lock` allows in `scopeFrame`: with a mirror lock the pose's x axis stays on the
/// frame's x axis and it moves only in the frame's y-z plane; with a radial lock the same holds for z and the frame's
/// z axis; with both it only slides along that axis.
Pose constrainToSymmetry(const Pose& toolPose, const Pose& scopeFrame, SymmetryLock lock);

/// The next count of drag copies after `step` presses of more (positive) or fewer (negative). Once copies exist the
/// count never takes 0 or -1: from 1 fewer gives -2, and from -2 more gives 1.
int32_t stepCopyCount(int32_t count, int32_t step);

/// Selects, moves, copies, hides and deletes the children of the scope. On the desktop its brush sits on the gizmo:
/// a drag of a handle carries the selection with it, and copies can be laid out between the start and the end of the
/// drag. With the other placements a press on a child grabs it and the nodes follow the tool's pose. The whole grab
/// shows through the editor's live move and is applied once, when it ends. Main thread only.
class MoveTool final : public Tool {
public:
    MoveTool();

    void onEvent(PlacementMode mode, ToolShared& shared, Editor& editor) override;
    void activate(ToolShared& shared, Editor& editor) override;
    /// Ends the undo step of a quick tweak that the switch cuts short.
    void deactivate(ToolShared& shared, Editor& editor) override;
    InteractionQuery queryInteraction(ToolShared& shared, InputBinder& input) const override;
    /// Also the quick tweak's group, while the tweak runs.
    int groupsHeldWhileRunning(const InteractionArbiter& arbiter) const override;
    void prepare(const ToolPrepareInput& input) override;
    /// Ends a quick tweak's grab that is let go while the tool is not updated.
    void preUpdate(const Tool::UpdateInput& input) override;
    void update(const Tool::UpdateInput& input) override;

    int iconId() const override;
    LocString nameKey() const override { return "Tool.Select.Name"; }
    ToolName toolName() const override { return ToolName::Move; }
    uint32_t idHash() const override;
    LocString tooltipKey() const override { return "Tt.ToolMove"; }
    std::optional<BrushState*> brushState() override { return &m_brush; }
    bool preservesSymmetry() const override { return preserveSymmetry; }
    void layoutSettingsUI(Coordinator& coordinator) override;

    /// Places the shared gizmo on the selection's bounds. False, with the gizmo left alone, when nothing is selected.
    bool placeGizmoOnSelection(ToolShared& shared, const Editor& editor) const;

    /// The user's setting "Palette.Tool.PreserveSymmetry": a grab of a mirrored or radial node keeps its symmetry.
    bool preserveSymmetry = true;

    // The running grab, for the interface and for tests.

    const Pose& grabDelta() const { return m_grabDelta; }
    int32_t copyCount() const { return m_copyCount; }

private:
    struct Rates {
        float scale = 0, hardness = 0;
    };
    Rates readRates(const Tool::UpdateInput& input) const;
    void makeCopies(Editor& editor, XaGroupRef group) const;
    void startGrab(const Tool::UpdateInput& input, XaGroupRef group, SymmetryLock locks);
    /// `toolPose` is this frame's, constrained as the grab's locks say.
    void continueGrab(const Tool::UpdateInput& input, XaGroupRef group, const Pose& toolPose, bool deletePressed);
    void endGrab(Editor& editor, XaGroupRef group);
    /// The axes of the scope's frame, and the origin of a layer that is the scope, while the developer switches ask for
    /// them.
    void drawScopeAxes(const Editor& editor, VisualManager& visuals) const;
    void deleteHoveredOrFocused(Editor& editor, XaGroupRef group, bool focused) const;
    /// Inside a CSG tree: the grabbed children's blend radius, and the tree's shape while they are carried.
    void updateCsgTreeChildren(Editor& editor, XaGroupRef group) const;
    /// Shows what a camera that is moved alone sees from where the grab takes it.
    void previewMovedCamera(const Tool::UpdateInput& input);

    BrushState m_brush;
    /// Of the current grab, in the scene.
    Pose m_grabDelta;
    /// The constrained tool pose of the frame before.
    Pose m_lastToolPose;
    float m_scaleFactor = 1;
    /// The part of the grab's scale that the gizmo's knob asked for.
    float m_gizmoScale = 1;
    /// The blend-radius change asked for in this frame, in scene units.
    float m_blendDelta = 0;
    /// A grab scales or changes the blend radius, whichever its first frame asked for more.
    bool m_scaleChosen = true;
    SymmetryLock m_latch;
    int32_t m_copyCount = 0;
    /// Whether the tool has moved since the grab started. A grab that has not, a click, only selects.
    bool m_grabMoved = false;
    /// Steadies the picture of a camera that a hand moves in the headset.
    OneEuroPoseFilter m_previewFilter;
    /// The undo step of a grab by the quick tweak, which has no interaction group of the tool's own.
    std::optional<EditorXaGroup> m_tweakGroup;
};

} // namespace zq
