#pragma once

#include "editor/tools/surface/SurfaceTool.h"

namespace zq {

/// Flattens the surface towards the plane measured under the brush: down onto it, taking away what stands above, or
/// up to it, filling what lies below. The plane may be locked at the start of a stroke, and then only slides under the
/// brush. The first frame of a stroke already places a dab.
class FlattenTool final : public SurfaceTool {
public:
    FlattenTool();

    int iconId() const override;
    LocString nameKey() const override { return "Tool.Flatten.Name"; }
    ToolName toolName() const override { return ToolName::Flatten; }
    uint32_t idHash() const override;
    LocString tooltipKey() const override { return "Tt.ToolFlatten"; }

    void onInteractionBegin(Editor& editor, ToolShared& shared) override;
    void prepare(const ToolPrepareInput& input) override;
    void update(const Tool::UpdateInput& input) override;
    void layoutSettingsUI(Coordinator& coordinator) override;

    /// `FlattenAbove` flattens down, `FlattenBelow` up.
    SurfaceDeformation::DeformationMode mode = SurfaceDeformation::DeformationMode::FlattenAbove;
    /// Measure the plane once a stroke and slide it under the brush.
    bool lockPlane = false;
    /// Show the plane as a disc while the stroke is applied.
    bool visualizePlane = true;
    /// Shares of the brush's radius within which the plane's position and normal are averaged.
    float planeAreaRadius = 1;
    float planeNormalRadius = 0.5f;

protected:
    SurfaceDeformation::Desc describeDab(const ToolShared& shared, const Dab& dab) const override;
    /// While it fills up.
    bool drawsRed() const override { return mode != SurfaceDeformation::DeformationMode::FlattenAbove; }

private:
    /// The plane as a disc of the brush's radius, in every frame of the stroke once it is known.
    void showPlane(const Tool::UpdateInput& input);

    std::optional<Pose> m_lastDabPose;
    /// The stroke was pressed while the sculpt thread was busy: its first dab, at the press, is still to come.
    bool m_firstDabOwed = false;
};

} // namespace zq
