#include "editor/host/WarpDebugVisuals.h"

#include "engine/draw/PrimitiveDraw.h"
#include "sculpt/ops/warp/WarpDebug.h"

namespace zq {
namespace {

constexpr float kVertexHalfSize = 1e-4f;
constexpr color4 kSphereColor{1, 1, 1, 1};

} // namespace

void drawWarpDebugVisuals(PrimitiveDraw& primitives) {
    const std::lock_guard lock(warp::debugLock());
    for (const auto& [levelSet, shown] : warp::debugStore()) {
        for (const warp::DebugLists::Point& vertex : shown.vertices)
            primitives.addAabb(vertex.point, Vec3(kVertexHalfSize), vertex.color);
        for (const warp::DebugLists::Span& span : shown.spans)
            primitives.addLine(span.from, span.to, Mat4::identity(), span.color, span.color);
        for (const auto& [box, color] : shown.boxes)
            primitives.addWireBox({-box.halfExtents, box.halfExtents}, Mat4(box.axes, box.center), color);
        for (const Sphere& sphere : shown.spheres)
            primitives.addWireSphere(sphere.center, sphere.radius, Mat4::identity(), kSphereColor);
    }
}

} // namespace zq
