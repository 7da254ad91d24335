#pragma once

#include <span>

#include "engine/math/Pose.h"
#include "ui/widgets/zone/DrawList.h"

namespace morvane {

class PrimitiveDraw;

/// Draws what the zone toolkit laid out on its spatial surfaces as flat panels in the scene: boxes, with their rounded
/// corners, as triangles, and
/// text and icons standing on them, each surface where `rugFromSurface` places its units around its origin. Clip boxes
/// and portals are the flat screen's and do not apply. Main thread.
class SpatialZoneRenderer {
public:
    explicit SpatialZoneRenderer(PrimitiveDraw& draw) : m_draw(draw) {}

    /// `rugFromSurface` holds one pose for each of the list's spaces, in their order.
    void draw(const zgui::DrawList& list, std::span<const Pose> rugFromSurface);

private:
    void drawBox(const Rect2f& box, float cornerRadius, uint32_t color, float z);
    void drawText(const zgui::DrawItem& item, float z);
    void drawIcon(const zgui::DrawItem& item, uint32_t color, float z);
    void drawPicture(const zgui::DrawItem& item, float z);

    PrimitiveDraw& m_draw;
};

} // namespace morvane
