#pragma once

#include <optional>

#include "editor/tools/volume/VolumeTool.h"

// The tools that cut layers along the brush once per press.
namespace zq {

struct BrushDab;
struct LayerBrush;

/// Applies the brush once, in the frame in which a press starts, to every layer of the scope, or to the selected ones.
/// A layer shown more than once is cut once, through its instance nearest to the brush.
class CutTool : public VolumeTool {
public:
    void prepare(const ToolPrepareInput& input) override;
    void update(const Tool::UpdateInput& input) override;
    void draw(const Tool::DrawInput& input) override;

protected:
    /// Cuts one layer with the brush in its voxels.
    virtual void cut(Editor& editor, const LayerBrush& brush, const BrushDab& dab) = 0;

private:
    /// The brush at the last cut, from which a swept shape sweeps.
    std::optional<Pose> m_lastPose;
};

/// Moves what lies inside the brush into a copy of each layer, and leaves the rest.
class SplitTool final : public CutTool {
public:
    int iconId() const override;
    LocString nameKey() const override { return "Tool.Split.Name"; }
    ToolName toolName() const override { return ToolName::Split; }
    uint32_t idHash() const override;
    LocString tooltipKey() const override { return "Tt.ToolSplit"; }

protected:
    void cut(Editor& editor, const LayerBrush& brush, const BrushDab& dab) override;
};

/// Keeps only what lies inside the brush.
class CropTool final : public CutTool {
public:
    int iconId() const override;
    LocString nameKey() const override { return "Tool.Crop.Name"; }
    ToolName toolName() const override { return ToolName::Crop; }
    uint32_t idHash() const override;
    LocString tooltipKey() const override { return "Tt.ToolCrop"; }

protected:
    void cut(Editor& editor, const LayerBrush& brush, const BrushDab& dab) override;
};

} // namespace zq
