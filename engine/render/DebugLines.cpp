#include "engine/render/DebugLines.h"

#include "engine/math/Mat.h"

namespace morvane {

void drawDebugBox(const DebugLineSink& sink, const std::array<Vec3, 8>& corners, color4 color) {
    if (!sink) return;
    for (size_t corner = 0; corner < corners.size(); ++corner) {
        for (const size_t axisBit : {1, 2, 4}) {
            if (!(corner & axisBit)) sink(corners[corner], corners[corner | axisBit], color);
        }
    }
}

void drawDebugBox(const DebugLineSink& sink, const Mat4& transform, const Aabb3f& box, color4 color) {
    if (box.isEmpty()) return;
    std::array<Vec3, 8> corners;
    for (int i = 0; i < Aabb3f::kCornerCount; ++i)
        corners[i] = transformPoint(transform, box.corner(i));
    drawDebugBox(sink, corners, color);
}

} // namespace morvane
