#pragma once

#include "editor/tools/surface/SurfaceTool.h"
#include "sculpt/ops/deform/LevelSetSmoothing.h"

namespace zq {

/// Smooths the shape or the colour of the surface under a round brush, paced by the distance the brush travels or by
/// time. Without the new smoothing it averages the layer's distances directly instead. In the headset the brush is
/// smaller the nearer it is held to the controller's tip.
class SmoothTool final : public SurfaceTool {
public:
    SmoothTool();

    int iconId() const override;
    LocString nameKey() const override { return "Tool.Smooth.Name"; }
    ToolName toolName() const override { return ToolName::Smooth; }
    uint32_t idHash() const override;
    LocString tooltipKey() const override { return "Tt.ToolSurfaceSmooth"; }
    ToolName supportTool() const override { return kNoTool; }

    void onInteractionBegin(Editor& editor, ToolShared& shared) override;
    void prepare(const ToolPrepareInput& input) override;
    void update(const Tool::UpdateInput& input) override;
    void layoutSettingsUI(Coordinator& coordinator) override;
    /// Also while a stroke runs, so that the brush is seen to grow and shrink with the controller's reach.
    void draw(const Tool::DrawInput& input) override;

    /// For the direct smoothing of distances.
    SmoothUtils::Direction mode = SmoothUtils::Direction::Average;
    /// The distance between applications, as a share of the brush's diameter.
    float moveSpacing = 0.05f;
    /// Applications per second, when paced by time.
    float applyRate = 100;
    SurfaceDeformation::SmoothEffect effect = SurfaceDeformation::SmoothEffect::ShapeAndColor;

private:
    /// How many smoothing passes this frame makes, or none.
    std::optional<int> pace(const Pose& dab, float radius);
    /// `trigger` is the press, from 0 to 1; `size` scales the brush's reach.
    void smoothDirectly(const Tool::UpdateInput& input, const Pose& dab, float strength, float trigger, float size);

    std::optional<Pose> m_lastPose;
    std::optional<int64_t> m_lastTicks;
    /// Not yet spent on applications.
    double m_elapsedSeconds = 0;
};

} // namespace zq
