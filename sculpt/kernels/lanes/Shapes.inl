// The signed distances of the analytic primitives, each in its own frame; pN in a comment is parameter N. Most of the
// closed forms are those of Quilez, "Distance functions" and "2D distance functions".

/// The distance to the quadrant in which both coordinates are negative.
inline Real cornerDistance(Real2 q) {
    return length(Real2(max(q.x, 0.0f), max(q.y, 0.0f))) + min(max(q.x, q.y), 0.0f);
}

inline Real segmentDistanceSquared(Real2 p, Real2 from, Real2 to) {
    const Real2 edge = to - from, offset = p - from;
    const Real2 gap = offset - edge * clamp(dot(offset, edge) * (1.0f / dot(edge, edge)), 0.0f, 1.0f);
    return dot(gap, gap);
}

/// Positive to the right of the line from `from` to `to`.
inline Real sideOfEdge(Real2 p, Real2 from, Real2 to) {
    return cross(p - from, to - from);
}

inline Real rectangleDistance2D(Real2 p, float halfWidth, float halfHeight) {
    return cornerDistance({abs(p.x) - halfWidth, abs(p.y) - halfHeight});
}

inline Real triangleDistance2D(Real2 p, Real2 a, Real2 b, Real2 c) {
    const Real nearest =
        min(min(segmentDistanceSquared(p, a, b), segmentDistanceSquared(p, b, c)), segmentDistanceSquared(p, c, a));
    const Real winding = sideOfEdge(c, a, b);
    const Real leastInside =
        min(min(winding * sideOfEdge(p, a, b), winding * sideOfEdge(p, b, c)), winding * sideOfEdge(p, c, a));
    return negateIf(leastInside > 0.0f, sqrt(nearest));
}

/// The middle of one side lies on +x.
inline Real ngonDistance2D(Real2 p, float circumradius, float sideCount) {
    const Real sector = kTwoPi / sideCount;
    const Real angle = unsignedAngle(p);
    const Real2 folded = unitVector(angle - floor(angle / sector + 0.5f) * sector) * length(p);
    const Real2 corner = unitVector(sector * 0.5f) * circumradius;
    const Real beyondSide = folded.x - corner.x;
    return length(Real2(max(abs(folded.y) - corner.y, 0.0f), max(beyondSide, 0.0f))) + min(beyondSide, 0.0f);
}

/// Half an egg about the y axis: a circle at the origin and one above it, joined by an arc. The top circle is the
/// one that the arc touches: of radius `upperRadius` when that is the smaller, as for a brush; when it is the larger,
/// as for the gizmo's rings, the arc closes the profile before it, and that circle only bounds the distance above.
inline Real ovoidDistance2D(Real2 p, float lowerRadius, float upperRadius, float height) {
    const float narrowing = lowerRadius - upperRadius;
    const float upperCenter = height + narrowing;
    const float arcCenter = (upperCenter * upperCenter - narrowing * narrowing) / (2 * narrowing);
    const float touching = narrowing > 0
                               ? upperRadius
                               : arcCenter + lowerRadius - std::sqrt(arcCenter * arcCenter + upperCenter * upperCenter);
    const Real joined =
        select((p.y - upperCenter) * arcCenter > p.x * upperCenter, length(Real2(p.x, p.y - upperCenter)) - touching,
               length(Real2(p.x + arcCenter, p.y)) - (arcCenter + lowerRadius));
    return select(p.y <= 0.0f, length(p) - lowerRadius, joined);
}

/// The side view of a prism, over the distance to its cross-section's outline.
struct SideProfile {
    float depth; ///< How far the caps reach inwards from the outline.
    float halfHeight;
    float taper; ///< How far the top (or, when negative, the bottom) is drawn in.
    float fillet;
    float chamfer;
};

inline Real extrudeProfile(Real outlineDistance, Real z, SideProfile profile) {
    const Real cap = profile.halfHeight - profile.fillet;
    const Real2 bottom(min(profile.taper, 0.0f), -cap);
    const Real2 top(-max(profile.taper, 0.0f), cap);
    const Real2 alongWall = (top - bottom) * (profile.chamfer / max(length(top - bottom), 1e-20f));
    const Real2 corners[] = {
        {-profile.depth, -cap}, {bottom.x - profile.chamfer, -cap}, {bottom.x + alongWall.x, bottom.y + alongWall.y},
        top - alongWall,        {top.x - profile.chamfer, cap},     {-profile.depth, cap}};

    const Real2 p(outlineDistance + profile.fillet, z);
    Real nearest = kInfinity;
    Real outermost = max(p.x, abs(z) - cap); // Edges of no length have no outer side.
#pragma unroll
    for (int i = 0; i < 5; ++i) {
        nearest = min(segmentDistanceSquared(p, corners[i], corners[i + 1]), nearest);
        outermost = max(sideOfEdge(p, corners[i], corners[i + 1]), outermost);
    }
    return negateIf(outermost <= 0.0f, sqrt(nearest)) - profile.fillet;
}

/// A hollow prism is a wall inside the outline, twice as thick as the profile's depth.
inline Real prismDistance(Real outlineDistance, Real z, SideProfile profile, bool hollow) {
    return extrudeProfile(hollow ? abs(outlineDistance + profile.depth) - profile.depth : outlineDistance, z, profile);
}

/// Half sizes p0 and p1 before the corners are rounded by p5.
template <bool Hollow>
Real cuboidDistance(Real3 p, const SdParams& a) {
    const Real outline = rectangleDistance2D(p.xy(), a[0], a[1]) - a[5];
    const float depth = Hollow ? 2 * a[3] : a[3];
    return extrudeProfile(Hollow ? abs(outline + a[3]) - a[3] : outline, p.z,
                          {.depth = depth, .halfHeight = a[2], .taper = a[4], .fillet = a[6], .chamfer = a[7]});
}

/// Semi-axes p0 and p1.
template <bool Hollow>
Real cylinderDistance(Real3 p, const SdParams& a) {
    return prismDistance(ellipseDistance2D(p.xy(), a[0], a[1]), p.z,
                         {.depth = a[3], .halfHeight = a[2], .taper = a[4], .fillet = a[5], .chamfer = a[6]}, Hollow);
}

/// Corners (p0, p1), (p2, p3) and (p4, p5), rounded by p9.
template <bool Hollow>
Real trianglePrismDistance(Real3 p, const SdParams& a) {
    return prismDistance(triangleDistance2D(p.xy(), {a[0], a[1]}, {a[2], a[3]}, {a[4], a[5]}) - a[9], p.z,
                         {.depth = a[7], .halfHeight = a[6], .taper = a[8], .fillet = a[10], .chamfer = a[11]}, Hollow);
}

/// Circumradius p0 and p7 sides, rounded by p4.
template <bool Hollow>
Real ngonPrismDistance(Real3 p, const SdParams& a) {
    return prismDistance(ngonDistance2D(p.xy(), a[0], a[7]) - a[4], p.z,
                         {.depth = a[2], .halfHeight = a[1], .taper = a[3], .fillet = a[5], .chamfer = a[6]}, Hollow);
}

/// Radius p0.
inline Real sphereDistance(Real3 p, const SdParams& a) {
    return length(p) - a[0];
}

/// Semi-axes p0, p1 and p2.
inline Real ellipsoidPrimitiveDistance(Real3 p, const SdParams& a) {
    return ellipsoidDistance(p, {a[0], a[1], a[2]});
}

/// A tube of radius p2 round the ellipse of semi-axes p0 and p1.
inline Real torusDistance(Real3 p, const SdParams& a) {
    return length(Real2(ellipseDistance2D(p.xy(), a[0], a[1]), p.z)) - a[2];
}

/// Radius p0 and half height p1, grown by p2.
inline Real roundedCylinderDistance(Real3 p, const SdParams& a) {
    return rectangleDistance2D({length(p.xy()), p.z}, a[0], a[1]) - a[2];
}

/// Half sizes p0, p1 and p2, grown by p3.
inline Real roundedCuboidDistance(Real3 p, const SdParams& a) {
    const Real3 q = abs(p) - Real3(a[0], a[1], a[2]);
    return length(max(q, splat(0.0f))) + min(maxComponent(q), 0.0f) - a[3];
}

/// The hull of a sphere of radius p1 at the origin and one of radius p2 at z = 2 p0.
inline Real roundConeDistance(Real3 p, const SdParams& a) {
    const float height = 2 * a[0];
    const Real2 q(length(p.xy()), p.z);
    const Real toBase = length(q) - a[1];
    const Real toTop = length(Real2(q.x, q.y - height)) - a[2];
    if (!(height > __builtin_fabsf(a[1] - a[2]))) return min(toBase, toTop); // One sphere holds the other.

    const Real sine = (a[1] - a[2]) / height;
    const Real2 normal(sqrt(1.0f - sine * sine), sine);
    const Real alongSide = cross(normal, q);
    return select(alongSide < 0.0f, toBase, select(alongSide > normal.x * height, toTop, dot(normal, q) - a[1]));
}

/// Lower radius p1, upper radius p2; the top lies at z = 2 p0 + p1.
inline Real ovoidDistance(Real3 p, const SdParams& a) {
    return ovoidDistance2D({length(p.xy()), p.z}, a[1], a[2], 2 * a[0]);
}

/// A lens of radius 1 and half height p0 (a spindle when that is negative) whose flanks are concave arcs of radius p1,
/// grown by p2. The field jumps where the arc's sector ends.
inline Real gougeDistance(Real3 p, const SdParams& a) {
    const Real2 q = a[0] < 0 ? Real2(abs(p.z), length(p.xy())) : Real2(length(p.xy()), abs(p.z));
    const Real peak = abs(a[0]);
    const Real toArc = a[1] - length(q - Real2(1.0f, a[1]));
    const Real toTips = min(length(q - Real2(0.0f, peak)), length(q - Real2(1.0f, 0.0f)));
    return select(q.x < 1.0f && q.y < mix(peak, a[1], q.x), toArc, toTips) - a[2];
}

/// Flattened, so that all that depends only on the parameters is worked out once.
template <Real (*Distance)(Real3, const SdParams&)>
[[gnu::flatten, gnu::noinline]] void evaluateShape(const SdParams& __restrict params, const Real3* points, int count,
                                                   float scale, float* __restrict distances) {
    constexpr int kLanes = sizeof(Real) / sizeof(float);
    const float inverseScale = 1 / scale;
    for (int i = 0; i < count; ++i)
        store(distances + i * kLanes, Distance(points[i], params) * inverseScale);
}

inline Real noShapeDistance(Real3, const SdParams&) {
    return kNoShapeDistance;
}

inline auto shapeEvaluator(SdFuncType func) {
    switch (func) {
        case SdFuncType::Cuboid: return evaluateShape<cuboidDistance<false>>;
        case SdFuncType::HollowCuboid: return evaluateShape<cuboidDistance<true>>;
        case SdFuncType::Cylinder: return evaluateShape<cylinderDistance<false>>;
        case SdFuncType::HollowCylinder: return evaluateShape<cylinderDistance<true>>;
        case SdFuncType::TrianglePrism: return evaluateShape<trianglePrismDistance<false>>;
        case SdFuncType::HollowTrianglePrism: return evaluateShape<trianglePrismDistance<true>>;
        case SdFuncType::Ngon: return evaluateShape<ngonPrismDistance<false>>;
        case SdFuncType::HollowNgon: return evaluateShape<ngonPrismDistance<true>>;
        case SdFuncType::Ellipsoid: return evaluateShape<ellipsoidPrimitiveDistance>;
        case SdFuncType::Torus: return evaluateShape<torusDistance>;
        case SdFuncType::Capsule: return evaluateShape<roundConeDistance>;
        case SdFuncType::Ovoid: return evaluateShape<ovoidDistance>;
        case SdFuncType::Sphere: return evaluateShape<sphereDistance>;
        case SdFuncType::CubicBezier: return evaluateShape<bezierTubeDistance>;
        case SdFuncType::RoundedCylinder: return evaluateShape<roundedCylinderDistance>;
        case SdFuncType::RoundedCuboid: return evaluateShape<roundedCuboidDistance>;
        case SdFuncType::Gouge: return evaluateShape<gougeDistance>;
        default: return evaluateShape<noShapeDistance>;
    }
}

/// Writes the distances of `count` groups of lanes, divided by `scale`.
inline void primitiveSignedDistance(const SdShape& shape, const Real3* points, int count, float scale,
                                    float* distances) {
    shapeEvaluator(shape.func)(shape.params, points, count, scale, distances);
}
