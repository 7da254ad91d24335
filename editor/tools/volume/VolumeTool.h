#pragma once

#include <vector>

#include "editor/document/records/Repetition.h"
#include "editor/tools/Tool.h"
#include "sculpt/ops/brush/BrushSymmetry.h"
#include "ui/theme/ThemeTokens.h"

namespace zq {

/// A tool that stamps the shared brush's shape into volumes: adding material, erasing, splitting and cropping.
class VolumeTool : public Tool {
public:
    bool supportsShapeQuickTune() const override { return true; }
    bool isVolumeTool() const override { return true; }
    /// They use the shared brush.
    std::optional<BrushState*> brushState() override { return nullptr; }
    ToolName supportTool() const override { return ToolName::Smooth; }
    void prepare(const ToolPrepareInput& input) override;

protected:
    /// The brush where the shared state puts it, sized by the stroke's pressure between the tool's least pressure and
    /// 1.
    static Pose dabPose(const ToolShared& shared);
    /// The red shell of a brush that takes material away.
    void drawRemovingCursor(const Tool::DrawInput& input) const;
    /// The poses of the stamps from the last application's pose `from` to `to`, which ends them: at a spacing of a
    /// sixth of the brush's width along the way, so that a slow frame leaves no gap in the stroke.
    static std::vector<Pose> stampsAlong(const ToolShared& shared, const Pose& from, const Pose& to);
    /// Packed 0xAABBGGRR outline colours of a theme token, for the tool's state.
    static std::pair<uint32_t, uint32_t> outlineColors(ThemeColorToken token, bool applying);
};

/// The copies of a layer's strokes, as the sculpt thread makes them: in the layer's voxel space.
BrushSymmetry brushSymmetryOf(const Repetition& symmetry);

/// Takes a scene pose into the voxel space of a layer at `sceneFromLayer` with `voxelsPerUnit`.
Pose toLayerVoxels(const Pose& sceneFromLayer, float voxelsPerUnit, const Pose& pose);

} // namespace zq
