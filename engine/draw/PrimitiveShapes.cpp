// The lines and solids of PrimitiveDraw.
//
// Duff et al., "Building an Orthonormal Basis, Revisited" (2017), gives the axes of circles and arrow heads.

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/Log.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/UnitSphere.h"
#include "engine/math/Frustum.h"

namespace morvane {
namespace {

// A step is 360 / 24 = 15 degrees. Index arithmetic for the round shapes is written in terms of
// this count.
constexpr uint32_t kCircleSteps = 24;

// Pairs of corners in the order of boxCorners: 0 to 3 go round the high y face, and corner i + 4
// lies under corner i, so 1, 5 is an upright edge.
constexpr uint32_t kBoxEdges[] = {0, 3, 4, 7, 0, 4, 1, 0, 5, 4, 1, 5, 2, 1, 6, 5, 2, 6, 3, 2, 7, 6, 3, 7};
// Two triangles a face, wound so that the cross product of their edges points out of the box: for
// 0, 1, 2 it points along +y, out of the high y face.
constexpr uint32_t kBoxTriangles[] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 4, 3, 7, 3, 2, 7, 7, 2, 6,
                                      1, 0, 4, 1, 4, 5, 2, 1, 5, 2, 5, 6, 4, 7, 5, 7, 6, 5};
// The near loop, the far loop, then the four edges joining near corner i to far corner i + 4.
constexpr uint32_t kFrustumEdges[] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};
/// Over the tail, the tip, the four corners of the head and the centre of its base.
constexpr uint32_t kArrowLines[] = {0, 6, 2, 1, 3, 1, 4, 1, 5, 1, 2, 4, 3, 5};

// Below this length arrow adds nothing, which keeps its division by the length away from zero.
constexpr float kShortestArrow = 0.0001f;

/// In turns, over one period. The two ends chase each other, each easing in and out.
constexpr size_t kSpinnerKeys = 30;
constexpr float kSpinnerEnd[kSpinnerKeys] = {0,          0.0083333f, 0.0166667f, 0.025f,     0.0416667f, 0.05f,
                                             0.0583333f, 0.0666667f, 0.0833333f, 0.1083333f, 0.1333333f, 0.1666667f,
                                             0.2083333f, 0.25f,      0.2916667f, 0.375f,     0.5f,       0.5833333f,
                                             0.6666667f, 0.75f,      0.8333333f, 0.875f,     0.9166667f, 0.9583333f,
                                             0.9833333f, 0.9916667f, 0.9941667f, 0.9958333f, 0.9983333f, 0.9991667f};
// Runs ahead of kSpinnerEnd by about 0.22 to 0.79 of a turn, and that gap is the length of the
// bright arc. Both tables finish close to one full turn past their first key, so the jump back at
// the end of a period hardly shows.
constexpr float kSpinnerStart[kSpinnerKeys] = {0.25f,      0.275f,     0.3f,       0.3333333f, 0.375f,     0.4166667f,
                                               0.4833333f, 0.5833333f, 0.6666667f, 0.75f,      0.8333333f, 0.9166667f,
                                               1.0f,       1.0416667f, 1.0833333f, 1.1f,       1.1166667f, 1.125f,
                                               1.1333333f, 1.1416667f, 1.15f,      1.1583333f, 1.1666667f, 1.1833333f,
                                               1.2f,       1.2083333f, 1.2166667f, 1.225f,     1.2333333f, 1.2416667f};

/// Two axes of a plane.
struct Basis {
    // Must be unit vectors at right angles, or around gives an ellipse in place of a circle.
    Vec3 u, v;

    /// Point `k` of the unit circle.
    Vec3 around(uint32_t k) const {
        // Filled on the first call and shared by all bases, so vertices cost no trigonometry
        // afterwards. Point 6 is at 90 degrees and gives v.
        static const auto circle = [] {
            std::array<Vec2, kCircleSteps> points;
            for (uint32_t i = 0; i < kCircleSteps; ++i) {
                const float angle = kTwoPi * float(i) / kCircleSteps;
                points[i] = {std::cos(angle), std::sin(angle)};
            }
            return points;
        }();
        return u * circle[k].x + v * circle[k].y;
    }
};

// Here u cross v is -y, which makes wallQuad face outward when the first rim is the upper one.
constexpr Basis kAroundY{{1, 0, 0}, {0, 0, 1}};
constexpr Basis kAroundZ{{1, 0, 0}, {0, 1, 0}};

// The count is added before the 1 is taken off because k is unsigned: previous(0) is 23, while 0 -
// 1 would wrap to 4294967295 and leave a remainder of 15.
constexpr uint32_t previous(uint32_t k) {
    return (k + kCircleSteps - 1) % kCircleSteps;
}

// Needs a unit vector. Taking the sign of n.z makes the divisor 1 + |n.z|, never below 1, so a
// normal along -z works too: it gives u = (1, 0, 0) and v = (0, -1, 0). u cross v is n.
Basis basisAcross(Vec3 n) {
    const float sign = n.z >= 0 ? 1.0f : -1.0f;
    const float h = 1 / (1 + sign * n.z);
    return {{1 - n.x * n.x * h, -n.x * n.y * h, -sign * n.x},
            {-sign * n.x * n.y * h, sign * (1 - n.y * n.y * h), -n.y}};
}

// Drops the smallest component of the unit axis and swaps the other two with one sign changed,
// which is perpendicular to the axis and never close to zero length. u cross v is -axis, the same
// handedness as kAroundY, so walls built on either face the same way.
Basis capsuleBasis(Vec3 axis) {
    const Vec3 size = abs(axis);
    const Vec3 across = size.x <= size.y && size.x <= size.z   ? Vec3(0, -axis.z, axis.y)
                        : size.y <= size.x && size.y <= size.z ? Vec3(-axis.z, 0, axis.x)
                                                               : Vec3(-axis.y, axis.x, 0);
    const Vec3 u = normalize(across);
    return {u, cross(u, axis)};
}

// Time counts periods. For 2.05 the fraction 0.05 gives position 1.5, halfway between keys 1 and
// 2; in kSpinnerEnd that is 0.0125 turns, which comes out as 85.5 degrees.
float spinnerAngle(std::span<const float, kSpinnerKeys> keys, float time) {
    // Infinity minus its own floor is NaN, and converting NaN to an index is undefined, so such
    // times show the first key.
    const float position = std::isfinite(time) ? (time - std::floor(time)) * kSpinnerKeys : 0;
    // A tiny negative time can round to a fraction of exactly 1 and a position of 30, one past the
    // last key. After the last key its value is held, with no blend back to the first.
    const size_t key = std::min(size_t(position), kSpinnerKeys - 1);
    const float turns = lerp(keys[key], keys[std::min(key + 1, kSpinnerKeys - 1)], position - float(key));
    // Clockwise from the top.
    return (turns - 0.25f) * -kTwoPi;
}

} // namespace

/// Appends one shape to a layer. Indices count from the shape's first vertex.
class PrimitiveDraw::ShapeWriter {
public:
    // The base is fixed here, so a shape has to be finished before another writer adds vertices to
    // the same layer.
    ShapeWriter(PrimitiveList& list, const Mat4& matrix, uint32_t portal)
        : m_list(list), m_matrix(matrix), m_portal(portal), m_base(uint32_t(list.vertices.size())) {}

    // Points are transformed and colours packed at once, so later changes to the transform stack
    // do not move shapes already added.
    void vertex(Vec3 point, color4 color) {
        m_list.vertices.push_back({projectPoint(m_matrix, point), packColorRGBA8(color), m_portal});
    }
    void vertices(std::initializer_list<Vec3> points, color4 color) {
        for (Vec3 point : points)
            vertex(point, color);
    }
    // Indices may come before the vertices they name, as in arrow, because they depend on the base
    // alone.
    void lines(std::span<const uint32_t> indices) { append(m_list.lineIndices, indices); }
    void lines(std::initializer_list<uint32_t> indices) { append(m_list.lineIndices, indices); }
    void triangles(std::span<const uint32_t> indices) { append(m_list.triangleIndices, indices); }
    void triangles(std::initializer_list<uint32_t> indices) { append(m_list.triangleIndices, indices); }

    void circle(Vec3 center, const Basis& basis, float radius, color4 color) {
        for (uint32_t k = 0; k < kCircleSteps; ++k)
            vertex(center + basis.around(k) * radius, color);
    }

    // The index tables kBoxEdges and kBoxTriangles rely on this corner order.
    void boxCorners(const Aabb3f& box, color4 color) {
        const auto& [low, high] = box;
        for (float y : {high.y, low.y})
            vertices({{low.x, y, low.z}, {low.x, y, high.z}, {high.x, y, high.z}, {high.x, y, low.z}}, color);
    }

    // Keeps the order of the unit sphere's vertices, so its edge and triangle tables fit as long
    // as these are the first vertices of the shape.
    void sphereVertices(Vec3 center, float radius, color4 color) {
        for (Vec3 direction : unitSphere().vertices)
            vertex(center + direction * radius, color);
    }

    /// The base circle, the tip and the centre of the base.
    void coneVertices(Vec3 baseCenter, float height, float radius, color4 tipColor, color4 baseColor) {
        // Leaves the rim at 0 to 23, the tip at 24 and the base centre at 25.
        circle(baseCenter, kAroundY, radius, baseColor);
        vertex(baseCenter + Vec3(0, height, 0), tipColor);
        vertex(baseCenter, baseColor);
    }

    // With its own centre, radius and colour for each end, the same wall makes a cylinder, a
    // tapered capsule side or a flat ring.
    struct Rim {
        Vec3 center;
        float radius;
        color4 color;
    };

    /// The vertices of two circles, taking turns.
    void wallVertices(const Basis& basis, const Rim& first, const Rim& second) {
        // Step k puts the first circle's vertex at 2k and the second's at 2k + 1.
        for (uint32_t k = 0; k < kCircleSteps; ++k)
            for (const Rim& rim : {first, second})
                vertex(rim.center + basis.around(k) * rim.radius, rim.color);
    }
    // Joins step k to the one before it. For k = 0 the triangles are 46, 0, 1 and 46, 1, 47, which
    // close the seam.
    void wallQuad(uint32_t k) {
        const uint32_t here = 2 * k, before = 2 * previous(k);
        triangles({before, here, here + 1, before, here + 1, before + 1});
    }
    void wall(const Basis& basis, const Rim& first, const Rim& second) {
        wallVertices(basis, first, second);
        for (uint32_t k = 0; k < kCircleSteps; ++k)
            wallQuad(k);
    }

    /// False, with nothing added, when it is too short to have a direction.
    bool arrow(Vec3 from, Vec3 to, color4 shaftColor, color4 headColor) {
        constexpr float kShaftShare = 0.8f, kHeadRadiusShare = 0.06f;
        const float size = distance(from, to);
        if (size < kShortestArrow) return false;
        // The division gives basisAcross the unit vector it needs.
        const auto [u, v] = basisAcross((to - from) / size);
        const Vec3 base = from + (to - from) * kShaftShare;
        const float radius = size * kHeadRadiusShare;
        lines(kArrowLines);
        vertex(from, shaftColor);
        vertices({to, base + u * radius, base + v * radius, base - u * radius, base - v * radius}, headColor);
        // Repeats the position of the head's base in the shaft's colour, so the shaft does not
        // blend into the head's. It is vertex 6; a caller that adds more starts at 7.
        vertex(base, shaftColor);
        return true;
    }

private:
    // Turns shape indices into layer indices: with 100 vertices already in the layer, index 3 is
    // stored as 103.
    void append(std::vector<uint32_t>& list, std::span<const uint32_t> indices) const {
        for (uint32_t index : indices)
            list.push_back(m_base + index);
    }

    PrimitiveList& m_list;
    Mat4 m_matrix;
    uint32_t m_portal;
    uint32_t m_base;
};

// Logical mode overrides the requested layer, and a value outside the enum's range falls back to
// Opaque so that it cannot index past the layers. The given matrix is nested inside the current
// transform.
PrimitiveDraw::ShapeWriter PrimitiveDraw::beginShape(const Mat4& matrix, DebugDrawPass layer) {
    if (logicalMode) layer = DebugDrawPass::Logical;
    if (size_t(layer) >= kDebugDrawPassCount) layer = DebugDrawPass::Opaque;
    return {m_lists.layers[size_t(layer)], currentTransform() * matrix, portalWord()};
}

void PrimitiveDraw::addLine(Vec3 a, Vec3 b, const Mat4& matrix, color4 colorA, color4 colorB, DebugDrawPass layer) {
    ShapeWriter shape = beginShape(matrix, layer);
    shape.vertex(a, colorA);
    shape.vertex(b, colorB);
    shape.lines({0, 1});
}

void PrimitiveDraw::addTriangle(Vec3 a, Vec3 b, Vec3 c, color4 colorA, color4 colorB, color4 colorC, const Mat4& matrix,
                                DebugDrawPass layer) {
    ShapeWriter shape = beginShape(matrix, layer);
    shape.vertex(a, colorA);
    shape.vertex(b, colorB);
    shape.vertex(c, colorC);
    shape.triangles({0, 1, 2});
}

// The corners must go round the outline, since the last edge runs from d back to a.
void PrimitiveDraw::addWireQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, color4 color, DebugDrawPass layer) {
    ShapeWriter shape = beginShape({}, layer);
    shape.vertices({a, b, c, d}, color);
    shape.lines({0, 1, 1, 2, 2, 3, 3, 0});
}

void PrimitiveDraw::addFrustum(const Frustum& frustum, const Mat4& matrix, color4 color) {
    constexpr float kEndlessFrustumLength = 1000;
    constexpr size_t kNearCorners = 4;
    // An infinite far plane has no finite far corners to draw.
    const bool endless = std::isinf(frustum.planes[Frustum::kFarPlane].offset);
    ShapeWriter shape = beginShape(matrix, DebugDrawPass::Opaque);
    for (size_t i = 0; i < frustum.corners.size(); ++i) {
        const bool atInfinity = endless && i >= kNearCorners;
        // For a corner at infinity the homogeneous xyz is a direction. Corner 6 is then drawn at
        // near corner 2 plus 1000 times that direction.
        const Vec3 direction = frustum.homogeneousCorners[i].xyz();
        shape.vertex(
            atInfinity ? frustum.corners[i - kNearCorners] + direction * kEndlessFrustumLength : frustum.corners[i],
            color);
    }
    shape.lines(kFrustumEdges);
}

void PrimitiveDraw::addArrow(Vec3 from, Vec3 to, const Mat4& matrix, color4 color) {
    beginShape(matrix, DebugDrawPass::Opaque).arrow(from, to, color, color);
}

void PrimitiveDraw::addTickedArrow(Vec3 vector, const Mat4& matrix, color4 shaftColor, color4 headColor, int tick) {
    constexpr float kTickShare = 1.0f / 16;
    ShapeWriter shape = beginShape(matrix, DebugDrawPass::Opaque);
    // The arrow has to come first and succeed: the tick's indices 7 and 8 count on its seven
    // vertices. A negative tick draws the arrow alone.
    if (!shape.arrow({}, vector, shaftColor, headColor) || tick < 0) return;
    // The tick is a dash on the arrow's line beyond the tip. Tick 2 runs from 1 + 2.5 / 16 =
    // 1.15625 to 1.21875 times the vector.
    const float start = 1 + (float(tick) + 0.5f) * kTickShare;
    shape.vertices({vector * start, vector * (start + kTickShare)}, shaftColor);
    shape.lines({7, 8});
}

// Each unit axis doubles as its colour, so x is red, y green and z blue.
void PrimitiveDraw::addAxes(const Pose& pose, float length, float alpha) {
    for (Vec3 axis : Mat3().columns)
        addArrow({}, axis * length, pose.toMatrix(), {color3::fromVec(axis), alpha});
}

void PrimitiveDraw::addTickedAxes(const Pose& pose, color4 shaftColor, int tick, float length, float alpha) {
    // Distinct with every kind of colour blindness.
    constexpr color3 kHeadColors[] = {{0.835f, 0.369f, 0}, {0, 0.62f, 0.451f}, {0.337f, 0.706f, 0.914f}};
    for (int axis = 0; axis < 3; ++axis)
        addTickedArrow(Mat3()[axis] * length, pose.toMatrix(), shaftColor, {kHeadColors[axis], alpha}, tick);
}

void PrimitiveDraw::addWireBox(const Aabb3f& box, const Mat4& matrix, color4 color) {
    ShapeWriter shape = beginShape(matrix, DebugDrawPass::Opaque);
    shape.boxCorners(box, color);
    shape.lines(kBoxEdges);
}

void PrimitiveDraw::addBox(const Aabb3f& box, const Mat4& matrix, color4 color, DebugDrawPass layer) {
    ShapeWriter shape = beginShape(matrix, layer);
    shape.boxCorners(box, color);
    shape.triangles(kBoxTriangles);
}

void PrimitiveDraw::addWireAabb(Vec3 center, Vec3 halfExtents, const Mat4& matrix, color4 color, DebugDrawPass layer) {
    ShapeWriter shape = beginShape(matrix, layer);
    shape.boxCorners({center - halfExtents, center + halfExtents}, color);
    shape.lines(kBoxEdges);
}

void PrimitiveDraw::addAabb(Vec3 center, Vec3 halfExtents, color4 color) {
    addBox({center - halfExtents, center + halfExtents}, {}, color, DebugDrawPass::Opaque);
}

void PrimitiveDraw::addCircle(Vec3 center, Vec3 normal, float radius, color4 color) {
    constexpr float kUnitTolerance = 0.001f;
    // basisAcross holds only for unit vectors, so other lengths are reported and scaled. A length
    // of 1.0005 is within the tolerance and used as it is.
    if (const float size = length(normal); std::abs(size - 1) > kUnitTolerance) {
        logWarning("Non-unit addCircle normal: {}", size);
        normal = normal / size;
    }
    ShapeWriter shape = beginShape({}, DebugDrawPass::Alpha);
    shape.circle(center, basisAcross(normal), radius, color);
    for (uint32_t k = 0; k < kCircleSteps; ++k)
        shape.lines({k, previous(k)});
}

// Unlike addCircle, this does not normalize, so the caller must pass a unit normal. The centre
// follows the circle as vertex 24.
void PrimitiveDraw::addDisc(Vec3 center, Vec3 unitNormal, float radius, color4 color, DebugDrawPass layer) {
    ShapeWriter shape = beginShape({}, layer);
    shape.circle(center, basisAcross(unitNormal), radius, color);
    shape.vertex(center, color);
    for (uint32_t k = 0; k < kCircleSteps; ++k)
        shape.triangles({kCircleSteps, k, previous(k)});
}

void PrimitiveDraw::addCylinder(Vec3 center, float halfHeight, float radius, const Mat4& matrix, color4 color,
                                DebugDrawPass layer) {
    // The wall takes vertices 0 to 47, so the cap centres are 48 and 49.
    constexpr uint32_t kTop = 2 * kCircleSteps, kBottom = kTop + 1;
    const Vec3 up{0, halfHeight, 0};
    ShapeWriter shape = beginShape(matrix, layer);
    shape.wallVertices(kAroundY, {center + up, radius, color}, {center - up, radius, color});
    shape.vertices({center + up, center - up}, color);
    for (uint32_t k = 0; k < kCircleSteps; ++k) {
        shape.wallQuad(k);
        // The caps reuse the wall's vertices, even ones on top and odd ones below. They go round
        // in opposite directions so that both face outward.
        shape.triangles({kTop, 2 * k, 2 * previous(k), kBottom, 2 * previous(k) + 1, 2 * k + 1});
    }
}

// The length is the full height along y and the thickness is used as the radius: a length of 4
// gives a half height of 2.
void PrimitiveDraw::addBand(float length, float thickness, const Mat4& matrix, color4 color, DebugDrawPass layer) {
    addCylinder({}, length / 2, thickness, matrix, color, layer);
}

// An open wall without caps, whose thickness is its height along y.
void PrimitiveDraw::addFlatRing(Vec3 center, float radius, float thickness, const Mat4& matrix, color4 color,
                                DebugDrawPass layer) {
    const Vec3 up{0, thickness / 2, 0};
    beginShape(matrix, layer).wall(kAroundY, {center + up, radius, color}, {center - up, radius, color});
}

// Both rims lie at the same height, which flattens the wall. The radius is the middle of the band:
// radius 5 and width 2 span 4 to 6.
void PrimitiveDraw::addRing(Vec3 center, float radius, float width, const Mat4& matrix, color4 innerColor,
                            color4 outerColor, DebugDrawPass layer) {
    beginShape(matrix, layer)
        .wall(kAroundY, {center, radius - width / 2, innerColor}, {center, radius + width / 2, outerColor});
}

void PrimitiveDraw::addWireCone(Vec3 baseCenter, float height, float radius, const Mat4& matrix, color4 tipColor,
                                color4 baseColor) {
    ShapeWriter shape = beginShape(matrix, DebugDrawPass::Gizmo);
    shape.coneVertices(baseCenter, height, radius, tipColor, baseColor);
    // Each step adds a piece of the rim, a line to the tip and a spoke to the base centre.
    for (uint32_t k = 0; k < kCircleSteps; ++k)
        shape.lines({k, previous(k), k, kCircleSteps, k, kCircleSteps + 1});
}

void PrimitiveDraw::addCone(Vec3 baseCenter, float height, float radius, const Mat4& matrix, color4 tipColor,
                            color4 baseColor, DebugDrawPass layer) {
    ShapeWriter shape = beginShape(matrix, layer);
    shape.coneVertices(baseCenter, height, radius, tipColor, baseColor);
    for (uint32_t k = 0; k < kCircleSteps; ++k)
        shape.triangles({previous(k), kCircleSteps, k, previous(k), k, kCircleSteps + 1});
}

// The apex is at the origin and the cone opens along +z, with the half angle in radians. A cap of
// rings on the sphere of the given radius closes it.
void PrimitiveDraw::addWireSpotCone(float radius, float halfAngle, const Mat4& matrix, color4 color) {
    constexpr float kDegreesPerRing = 5;
    // Each circle is followed by a point on the axis.
    constexpr uint32_t kRingStride = kCircleSteps + 1;
    const float rimRadius = radius * std::sin(halfAngle);

    ShapeWriter shape = beginShape(matrix, DebugDrawPass::Opaque);
    shape.circle({0, 0, radius * std::cos(halfAngle)}, kAroundZ, rimRadius, color);
    shape.vertex({}, color);
    for (uint32_t k = 0; k < kCircleSteps; ++k)
        shape.lines({k, previous(k), k, kCircleSteps});

    // A half angle of 22 degrees gives ceil(4.4) = 5, so rings 0 to 5. The minimum of 1 avoids
    // dividing by zero below when the angle is 0.
    const auto lastRing = uint32_t(std::max(1.0f, std::ceil(toDegrees(halfAngle) / kDegreesPerRing)));
    for (uint32_t ring = 0; ring <= lastRing; ++ring) {
        const float ringRadius = rimRadius * float(ring) / float(lastRing);
        // Puts the ring on the sphere; the clamp stops rounding from passing a negative value to
        // the square root.
        const float height = std::sqrt(std::max(square(radius) - square(ringRadius), 0.0f));
        shape.circle({0, 0, height}, kAroundZ, ringRadius, color);
        shape.vertex({0, 0, radius}, color);
        // Group 0 is the rim and the apex, so ring 2 starts at vertex 75 and links back to ring 1
        // at 50.
        const uint32_t first = (ring + 1) * kRingStride;
        for (uint32_t k = 0; k < kCircleSteps; ++k) {
            // Up to 90 degrees the last ring coincides with the rim circle, whose edges are
            // already drawn.
            if (ring != lastRing) shape.lines({first + k, first + previous(k)});
            // Ring 0 has no earlier ring to join, so it links to its own point on the axis.
            shape.lines({first + k, ring > 0 ? first + k - kRingStride : first + kCircleSteps});
        }
    }
}

void PrimitiveDraw::addWireSphere(Vec3 center, float radius, const Mat4& matrix, color4 color) {
    ShapeWriter shape = beginShape(matrix, DebugDrawPass::Opaque);
    shape.sphereVertices(center, radius, color);
    shape.lines(unitSphere().edges);
}

void PrimitiveDraw::addSphere(Vec3 center, float radius, const Mat4& matrix, color4 color, DebugDrawPass layer) {
    ShapeWriter shape = beginShape(matrix, layer);
    shape.sphereVertices(center, radius, color);
    shape.triangles(unitSphere().triangles);
}

void PrimitiveDraw::addCapsule(Vec3 a, Vec3 b, float radiusA, float radiusB, const Mat4& matrix, color4 color,
                               DebugDrawPass layer) {
    const float size = distance(a, b);
    // Coinciding ends give no axis to build a wall around, so one sphere is the whole shape.
    if (size < std::numeric_limits<float>::epsilon()) {
        addSphere(a, radiusA, matrix, color, DebugDrawPass::Opaque);
        return;
    }
    // The axis runs from a to b, so b must be the first rim for the wall to face outward. Whole
    // spheres then cover its open ends.
    beginShape(matrix, layer).wall(capsuleBasis((b - a) / size), {b, radiusB, color}, {a, radiusA, color});
    addSphere(a, radiusA, matrix, color, layer);
    addSphere(b, radiusB, matrix, color, layer);
}

void PrimitiveDraw::addArc(float startAngle, float endAngle, float ringRadius, float tubeRadius, const Mat4& matrix,
                           color4 color, DebugDrawPass layer) {
    constexpr float kLongestStep = kPi / 20;
    // The arc runs with increasing angle from start to end: 270 to 90 degrees gives -180, raised
    // to a sweep of 180. Ends a whole turn apart reduce to a sweep of 0, not to a full ring.
    const float start = std::fmod(startAngle, kTwoPi);
    float sweep = std::fmod(endAngle, kTwoPi) - start;
    // An infinite angle turns into NaN in fmod, and converting that to a step count would be
    // undefined.
    if (std::isnan(sweep)) return;
    while (sweep < 0)
        sweep += kTwoPi;
    // The extra step keeps each one within 9 degrees: a sweep of 95 gives 11 steps of about 8.6.
    const uint32_t steps = 1 + uint32_t(sweep / kLongestStep);

    ShapeWriter shape = beginShape(matrix, layer);
    for (uint32_t i = 0; i <= steps; ++i) {
        const float angle = start + sweep * float(i) / float(steps);
        const Vec3 radial{std::cos(angle), std::sin(angle), 0};
        // Each tube section lies in the plane of the radial direction and z, across the arc. There
        // is one more section than steps, and the ends stay open.
        shape.circle(radial * ringRadius, {radial, Vec3::unitZ()}, tubeRadius, color);
    }
    for (uint32_t i = 0; i < steps; ++i) {
        for (uint32_t k = 0; k < kCircleSteps; ++k) {
            // Adding kCircleSteps reaches the same point on the next section. The remainder closes
            // the tube: for i = 1 and k = 23, a is 47 and b is 24.
            const uint32_t a = i * kCircleSteps + k, b = i * kCircleSteps + (k + 1) % kCircleSteps;
            shape.triangles({a, b, a + kCircleSteps, a + kCircleSteps, b, b + kCircleSteps});
        }
    }
}

void PrimitiveDraw::addSpinner(float time, float radius, float thickness, const Mat4& matrix) {
    // Just under two pi, because addArc would reduce an exact full turn to nothing.
    constexpr float kAlmostFullTurn = 6.283085f;
    constexpr float kTrackThickness = 4;
    constexpr color4 kTrackColor{0.25f, 0.25f, 0.25f, 0.25f};
    addArc(0, kAlmostFullTurn, radius, kTrackThickness * thickness, matrix, kTrackColor, DebugDrawPass::Gizmo);
    // spinnerAngle reverses the direction, so the table that is ahead gives the start of the
    // sweep. At time 0 the bright arc covers 0 to 90 degrees.
    addArc(spinnerAngle(kSpinnerStart, time), spinnerAngle(kSpinnerEnd, time), radius, thickness, matrix, {1, 1, 1},
           DebugDrawPass::Gizmo);
}

} // namespace morvane
