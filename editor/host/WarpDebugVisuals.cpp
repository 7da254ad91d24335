/*
 * Turns the stored debug shapes of each level set into primitives, afresh at every call and
 * without changing the store. Points, spans and spheres are drawn where they are stored, while a
 * box brings its own frame.
 */
#include "editor/host/WarpDebugVisuals.h"

#include "engine/draw/PrimitiveDraw.h"
#include "sculpt/ops/warp/WarpDebug.h"

namespace morvane::warp {
namespace {

constexpr float kVertexHalfSize = 1e-4f;
constexpr color4 kSphereColor{1, 1, 1, 1};

} // namespace

void drawDebugVisuals(PrimitiveDraw& primitives) {
    // Held for the whole walk, since the loops read the store's lists by reference.
    const std::lock_guard lock(debugLock());
    for (const auto& [levelSet, shown] : debugStore()) {
        for (const DebugLists::Point& vertex : shown.vertices)
            primitives.addAabb(vertex.point, Vec3(kVertexHalfSize), vertex.color);
        for (const DebugLists::Span& span : shown.spans)
            primitives.addLine(span.from, span.to, Mat4::identity(), span.color, span.color);
        // The corners are relative to the box's own centre; the matrix then turns and moves them
        // into place.
        for (const auto& [box, color] : shown.boxes)
            primitives.addWireBox({-box.halfExtents, box.halfExtents}, Mat4(box.axes, box.center), color);
        for (const Sphere& sphere : shown.spheres)
            primitives.addWireSphere(sphere.center, sphere.radius, Mat4::identity(), kSphereColor);
    }
}

} // namespace morvane::warp
