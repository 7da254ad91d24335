#pragma once

#include "editor/tools/surface/SurfaceTool.h"

// The surface tools that differ only in their deformation and identity.
namespace zq {

/// Fills the surface up towards a plane above it, or digs into it.
class BuildupTool final : public SurfaceTool {
public:
    BuildupTool() : SurfaceTool(SurfaceDeformation::DeformationMode::Buildup) {}
    int iconId() const override;
    LocString nameKey() const override { return "Tool.Buildup.Name"; }
    ToolName toolName() const override { return ToolName::Buildup; }
    uint32_t idHash() const override;
    LocString tooltipKey() const override { return "Tt.ToolBuildup"; }
};

/// Lifts or lowers the surface along the mean normal under the brush.
class RaiseTool final : public SurfaceTool {
public:
    RaiseTool() : SurfaceTool(SurfaceDeformation::DeformationMode::Morvane) {}
    int iconId() const override;
    LocString nameKey() const override { return "Tool.Raise.Name"; }
    ToolName toolName() const override { return ToolName::Raise; }
    uint32_t idHash() const override;
    LocString tooltipKey() const override { return "Tt.ToolRaise"; }
};

/// Moves the surface along each point's own normal.
class InflateTool final : public SurfaceTool {
public:
    InflateTool() : SurfaceTool(SurfaceDeformation::DeformationMode::Inflate) {}
    int iconId() const override;
    LocString nameKey() const override { return "Tool.Inflate.Name"; }
    ToolName toolName() const override { return ToolName::Inflate; }
    uint32_t idHash() const override;
    LocString tooltipKey() const override { return "Tt.ToolInflate"; }
};

/// Recolours the surface without moving it.
class NewPaintTool final : public SurfaceTool {
public:
    NewPaintTool() : SurfaceTool(SurfaceDeformation::DeformationMode::Morvane) {}
    int iconId() const override;
    LocString nameKey() const override { return "Tool.Paint.Name"; }
    ToolName toolName() const override { return ToolName::Paint; }
    uint32_t idHash() const override;
    LocString tooltipKey() const override { return "Tt.ToolSurfacePaint"; }

protected:
    SurfaceDeformation::Desc describeDab(const ToolShared& shared, const Dab& dab) const override;
};

} // namespace zq
