/*
 * Gives four surface tools their icons and id hashes, and turns the shared dab description into a
 * paint-only one; strokes otherwise run through `SurfaceTool`.
 */
#include "editor/tools/surface/SurfaceFamilyTools.h"

#include "engine/core/Hash.h"
#include "ui/theme/SvgIcon.h"

namespace zq {

int BuildupTool::iconId() const {
    return int(SvgIcon::ToolBuildup);
}

uint32_t BuildupTool::idHash() const {
    return hashId("ToolBuildup");
}

int RaiseTool::iconId() const {
    return int(SvgIcon::ToolPinch);
}

uint32_t RaiseTool::idHash() const {
    return hashId("ToolRaise");
}

int InflateTool::iconId() const {
    return int(SvgIcon::ToolInflate);
}

uint32_t InflateTool::idHash() const {
    return hashId("ToolInflate");
}

int NewPaintTool::iconId() const {
    return int(SvgIcon::Paintbrush);
}

uint32_t NewPaintTool::idHash() const {
    return hashId("ToolVolumePaint");
}

// `SurfaceTool::update` calls this once per placed dab. The base puts `dab.pressure` into
// `strength` alone, so zeroing that drops the pressure too, while radii, falloff, colour and its
// intensity stay as the base set them.
SurfaceDeformation::Desc NewPaintTool::describeDab(const ToolShared& shared, const Dab& dab) const {
    SurfaceDeformation::Desc desc = SurfaceTool::describeDab(shared, dab);
    // Only the colour changes.
    desc.strength = 0;
    return desc;
}

} // namespace zq
