// The separating axes are those of Gottschalk, Lin and Manocha, "OBBTree" (1996).
#include "engine/math/OrientedBox3.h"

#include "engine/math/MathProblem.h"

#include <algorithm>

namespace morvane {
namespace {

/// Keeps the cross product of nearly parallel axes from separating boxes that overlap.
constexpr float kAxisAllowance = 1e-4f;

Mat3 absoluteEntries(const Mat3& m, float allowance = 0) {
    return {abs(m[0]) + allowance, abs(m[1]) + allowance, abs(m[2]) + allowance};
}

bool containsBox(const OrientedBox3& outer, const OrientedBox3& inner) {
    // Corners are enough because boxes are convex. A corner on a face of the outer box fails, so
    // equal boxes do not contain each other.
    return std::ranges::all_of(inner.corners(), [&](Vec3 corner) { return outer.contains(corner); });
}

OrientedBox3 enclosingBox(const Mat3& axes, const OrientedBox3& a, const OrientedBox3& b) {
    const Mat3 localFromWorld = transpose(axes);
    Aabb3f local;
    for (const OrientedBox3* box : {&a, &b})
        for (const Vec3 corner : box->corners())
            local.extend(localFromWorld * corner);
    // The bounds were measured from the world origin, so the centre only has to be turned back.
    return {axes, axes * local.center(), local.halfExtents()};
}

/// The side axis lies across the direction's smallest component.
Mat3 axesAlong(Vec3 direction) {
    const Vec3 d = direction;
    Vec3 side;
    // Leaving out the smallest component of a unit direction keeps a length of at least √(2/3), so
    // the normalisation never divides by a value near zero.
    switch (minAxis(abs(d))) {
        case 0: side = normalize(Vec3(0, -d.z, d.y)); break;
        case 1: side = normalize(Vec3(-d.z, 0, d.x)); break;
        default: side = normalize(Vec3(-d.y, d.x, 0)); break;
    }
    return {side, direction, cross(side, direction)};
}

/// In the frame's own coordinates.
Aabb3f clippedBounds(const OrientedBox3& box, const OrientedBox3& frame) {
    // The bounds can be larger than the turned box, so the result may exceed the common part but
    // does not cut any of it off.
    return box.inFrameOf(frame).bounds().intersection({-frame.halfExtents, frame.halfExtents});
}

OrientedBox3 subBox(const OrientedBox3& frame, const Aabb3f& local) {
    return {frame.axes, frame.center + frame.axes * local.center(), local.halfExtents()};
}

} // namespace

OrientedBox3 OrientedBox3::fit(const Pose& pose, const Aabb3f& box) {
    if (isEmptyBoxCorner(box.min)) {
        reportMathProblem(MathProblem::Assertion, "empty bbox");
        return {};
    }
    return transformOrientedBox(pose, {Mat3(), box.center(), box.halfExtents()});
}

std::array<Vec3, 8> OrientedBox3::corners() const {
    const Aabb3f local{-halfExtents, halfExtents};
    std::array<Vec3, 8> result;
    for (int i = 0; i < Aabb3f::kCornerCount; ++i)
        result[i] = center - axes * local.corner(i);
    return result;
}

Aabb3f OrientedBox3::bounds() const {
    // Each half width is the sum of the half extents weighted by the axes' absolute components:
    // (2, 1, 1) after a quarter turn about Z gives (1, 2, 1).
    return Aabb3f::fromCenter(center, absoluteEntries(axes) * halfExtents);
}

float OrientedBox3::signedDistance(Vec3 point) const {
    const Vec3 beyond = abs(transpose(axes) * (point - center)) - halfExtents;
    // Outside, only the axes passed count: with half extents of 1, the local point (4, 5, 0)
    // leaves (3, 4, 0), a distance of 5. Inside, the largest entry belongs to the nearest face:
    // (0.5, 0, 0) gives -0.5.
    const float outside = length(max(beyond, Vec3()));
    return outside > 0 ? outside : maxComponent(beyond);
}

OrientedBox3 OrientedBox3::inFrameOf(const OrientedBox3& frame) const {
    const Mat3 localFromWorld = inverse(frame.axes);
    return {localFromWorld * axes, localFromWorld * (center - frame.center), halfExtents};
}

Containment OrientedBox3::intersectsAabb(const Aabb3f& box) const {
    if (box.isEmpty()) return Containment::Outside;
    const Vec3 extents = (box.max - box.min) / 2;
    const Vec3 offset = box.min + extents - center;
    const Vec3 localOffset = transpose(axes) * offset;
    // Rebuilt from the projections, so that every axis measures the offset the same way.
    const Vec3 worldOffset = axes * localOffset;
    const Mat3 reach = absoluteEntries(axes, kAxisAllowance);

    // How far the box reaches beyond this one along each axis tested: positive on a separating axis,
    // and negative on all of them only when the box lies strictly inside.
    float deepest = -kInfinity;
    // With an own radius of 2 and a box radius of 0.5, a distance of 1 gives -0.5, inside on this
    // axis; 2 gives 0.5, an overlap; at 3 the gap of 1 exceeds 0.5 and separates.
    const auto beyond = [&](float distance, float ownRadius, float boxRadius) {
        const float gap = std::abs(distance) - ownRadius;
        deepest = std::max(deepest, gap + boxRadius);
        return gap > boxRadius;
    };
    for (int own = 0; own < 3; ++own)
        if (beyond(localOffset[own], halfExtents[own], dot(extents, reach[own]))) return Containment::Outside;
    for (int world = 0; world < 3; ++world)
        if (beyond(worldOffset[world], dot(halfExtents, reach.row(world)), extents[world])) return Containment::Outside;
    // The cross products of own and world axes are not normalised: the comparison and the final
    // test of `deepest` read signs, not lengths.
    for (int own = 0; own < 3; ++own) {
        const int own1 = (own + 1) % 3, own2 = (own + 2) % 3;
        for (int world = 0; world < 3; ++world) {
            const int world1 = (world + 1) % 3, world2 = (world + 2) % 3;
            if (beyond(localOffset[own2] * axes[own1][world] - localOffset[own1] * axes[own2][world],
                       halfExtents[own1] * reach[own2][world] + halfExtents[own2] * reach[own1][world],
                       extents[world1] * reach[own][world2] + extents[world2] * reach[own][world1]))
                return Containment::Outside;
        }
    }
    return deepest < 0 ? Containment::Inside : Containment::Overlapping;
}

OrientedBox3 transformOrientedBox(const Pose& pose, const OrientedBox3& box) {
    // A box is symmetric about its centre, so mirroring leaves the axes alone and the half extents
    // take the absolute scale.
    return {pose.rotation.toMatrix() * box.axes, pose.transformPoint(box.center), box.halfExtents * absScale(pose)};
}

OrientedBox3 unionOrientedBoxes(const OrientedBox3& a, const OrientedBox3& b) {
    if (a.isDegenerate()) return b;
    if (b.isDegenerate()) return a;
    if (containsBox(b, a)) return b;
    if (containsBox(a, b)) return a;

    const Mat3 betweenCenters = axesAlong(normalizeOr(b.center - a.center, Vec3::unitZ()));
    // The third candidate suits boxes set diagonally: with half extents of 1 at (0, 0, 0) and (10,
    // 10, 0), the products are 36 along shared world axes and 12 along the line between the
    // centres.
    return std::ranges::min(
        {enclosingBox(a.axes, a, b), enclosingBox(b.axes, a, b), enclosingBox(betweenCenters, a, b)}, {},
        [](const OrientedBox3& box) { return componentProduct(box.halfExtents); });
}

OrientedBox3 intersectOrientedBoxes(const OrientedBox3& a, const OrientedBox3& b) {
    if (a.isDegenerate() || b.isDegenerate()) return {};
    const Aabb3f withinA = clippedBounds(b, a);
    const Aabb3f withinB = clippedBounds(a, b);
    if (withinA.isEmpty() || withinB.isEmpty()) return {};
    // Both candidates hold the whole common part, so the smaller one is the tighter answer.
    return withinA.volume() < withinB.volume() ? subBox(a, withinA) : subBox(b, withinB);
}

} // namespace morvane
