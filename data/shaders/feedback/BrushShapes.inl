#pragma once

// The signed distances of the brush shapes and the gizmo's handles, each in its own frame, as sculpt/kernels/lanes/Shapes.inl and
// SolvedShapes.inl give them to the sculpting kernels: the cursor must show what a dab makes. pN in a comment is
// parameter N. The ellipsoid follows Eberly, "Distance from a Point to an Ellipse, an Ellipsoid, or a Hyperellipsoid"
// (2013), with the Newton step of Moré and Sorensen (1983).

#include "common/ParametricStampMacros.inl"
// The current parametric stamp: the shipped file gives no shape, the one written when a plug-in is loaded hides it.
#include "sd3dCurrentParametricStamp.inl"

const float kShapePi = 3.14159265;
const float kNoShapeDistance = 100000.0;

// The values of SdFuncType.
const int kShapeCuboid = 0;
const int kShapeCylinder = 1;
const int kShapeTrianglePrism = 2;
const int kShapeNgon = 3;
const int kShapeEllipsoid = 4;
const int kShapeTorus = 5;
const int kShapeCapsule = 6;
const int kShapeOvoid = 7;
const int kShapeSphere = 9;
const int kShapeCubicBezier = 10;
const int kShapeRoundedCylinder = 11;
const int kShapeRoundedCuboid = 12;
const int kShapeGouge = 13;
const int kShapeHollowCuboid = 15;
const int kShapeHollowCylinder = 16;
const int kShapeHollowTrianglePrism = 17;
const int kShapeHollowNgon = 18;
const int kShapeHandleRing = 50;
const int kShapeHandleCone = 51;
const int kShapeHandleSlab = 52;
const int kShapeHandleAnnulus = 53;
const int kShapeHandlePie = 54;
const int kShapeParametricStamp = 101;

float cross2(vec2 a, vec2 b) {
    return a.x * b.y - a.y * b.x;
}

float cornerDistance(vec2 q) {
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0);
}

float segmentDistanceSquared(vec2 p, vec2 from, vec2 to) {
    vec2 edge = to - from, offset = p - from;
    vec2 gap = offset - edge * clamp(dot(offset, edge) / dot(edge, edge), 0.0, 1.0);
    return dot(gap, gap);
}

// Positive to the right of the line from `from` to `to`.
float sideOfEdge(vec2 p, vec2 from, vec2 to) {
    return cross2(p - from, to - from);
}

float rectangleDistance2D(vec2 p, float halfWidth, float halfHeight) {
    return cornerDistance(abs(p) - vec2(halfWidth, halfHeight));
}

float triangleDistance2D(vec2 p, vec2 a, vec2 b, vec2 c) {
    float nearest = min(min(segmentDistanceSquared(p, a, b), segmentDistanceSquared(p, b, c)),
                        segmentDistanceSquared(p, c, a));
    float winding = sideOfEdge(c, a, b);
    float leastInside = min(min(winding * sideOfEdge(p, a, b), winding * sideOfEdge(p, b, c)),
                            winding * sideOfEdge(p, c, a));
    return leastInside > 0.0 ? -sqrt(nearest) : sqrt(nearest);
}

// The angle from +x, from 0 to pi on either side of the axis.
float unsignedAngle(vec2 v) {
    return abs(atan(v.y, v.x));
}

// The middle of one side lies on +x.
float ngonDistance2D(vec2 p, float circumradius, float sideCount) {
    float sector = 2.0 * kShapePi / sideCount;
    float angle = unsignedAngle(p);
    float folded = angle - floor(angle / sector + 0.5) * sector;
    vec2 q = vec2(cos(folded), sin(folded)) * length(p);
    vec2 corner = vec2(cos(sector * 0.5), sin(sector * 0.5)) * circumradius;
    float beyondSide = q.x - corner.x;
    return length(vec2(max(abs(q.y) - corner.y, 0.0), max(beyondSide, 0.0))) + min(beyondSide, 0.0);
}

// Half an egg about the y axis: a circle at the origin and one above it, joined by an arc. The top circle is the one
// that the arc touches: of radius `upperRadius` when that is the smaller; when it is the larger, as for the gizmo's
// rings, the arc closes the profile before it, and that circle only bounds the distance above.
float ovoidDistance2D(vec2 p, float lowerRadius, float upperRadius, float height) {
    float narrowing = lowerRadius - upperRadius;
    float upperCenter = height + narrowing;
    float arcCenter = (upperCenter * upperCenter - narrowing * narrowing) / (2.0 * narrowing);
    float touching = narrowing > 0.0 ? upperRadius : arcCenter + lowerRadius - length(vec2(arcCenter, upperCenter));
    float joined = (p.y - upperCenter) * arcCenter > p.x * upperCenter
                       ? length(vec2(p.x, p.y - upperCenter)) - touching
                       : length(vec2(p.x + arcCenter, p.y)) - (arcCenter + lowerRadius);
    return p.y <= 0.0 ? length(p) - lowerRadius : joined;
}

float ellipsoidDistance(vec3 point, vec3 semiAxes) {
    const float kThinnest = 1e-4;
    const float kSymmetryGap = 1e-6;
    vec3 axes = abs(semiAxes);
    float unit = max(max(max(axes.x, axes.y), axes.z), 1e-12);
    vec3 r = max(axes / unit, vec3(kThinnest));
    float shortest = min(min(r.x, r.y), r.z);
    vec3 excess = (r - shortest) * (r + shortest);
    vec3 p = max(abs(point) / unit, vec3(kSymmetryGap));
    vec3 scaled = r * p;

    vec3 beyond = scaled - excess;
    float low = max(max(beyond.x, beyond.y), beyond.z);
    float high = length(scaled);
    for (int i = 0; i < 5; ++i) {
        float middle = sqrt(low * high);
        vec3 onSphere = scaled / (excess + middle);
        bool isLow = dot(onSphere, onSphere) > 1.0;
        low = isLow ? middle : low;
        high = isLow ? high : middle;
    }
    float s = low;
    for (int i = 0; i < 3; ++i) {
        vec3 inverse = 1.0 / (excess + s);
        vec3 onSphere = scaled * inverse;
        float sizeSquared = dot(onSphere, onSphere);
        s += (sqrt(sizeSquared) - 1.0) * sizeSquared / dot(onSphere * onSphere, inverse);
    }
    return (s - shortest * shortest) * length(p / (excess + s)) * unit;
}

float ellipseDistance2D(vec2 p, float semiAxisX, float semiAxisY) {
    if (semiAxisX == semiAxisY) return length(p) - semiAxisX;
    return ellipsoidDistance(vec3(p, 0.0), vec3(semiAxisX, semiAxisY, max(semiAxisX, semiAxisY)));
}

// The side view of a prism, over the distance to its cross-section's outline.
float extrudeProfile(float outlineDistance, float z, float depth, float halfHeight, float taper, float fillet,
                     float chamfer) {
    float cap = halfHeight - fillet;
    vec2 bottom = vec2(min(taper, 0.0), -cap);
    vec2 top = vec2(-max(taper, 0.0), cap);
    vec2 alongWall = (top - bottom) * (chamfer / max(length(top - bottom), 1e-20));
    vec2 corners[6] = vec2[6](vec2(-depth, -cap), vec2(bottom.x - chamfer, -cap), bottom + alongWall, top - alongWall,
                              vec2(top.x - chamfer, cap), vec2(-depth, cap));
    vec2 p = vec2(outlineDistance + fillet, z);
    float nearest = 1e30;
    float outermost = max(p.x, abs(z) - cap);
    for (int i = 0; i < 5; ++i) {
        nearest = min(segmentDistanceSquared(p, corners[i], corners[i + 1]), nearest);
        outermost = max(sideOfEdge(p, corners[i], corners[i + 1]), outermost);
    }
    return (outermost <= 0.0 ? -sqrt(nearest) : sqrt(nearest)) - fillet;
}

// A hollow prism is a wall inside the outline, twice as thick as the profile's depth.
float prismDistance(float outline, float z, float depth, float halfHeight, float taper, float fillet, float chamfer,
                    bool hollow) {
    return extrudeProfile(hollow ? abs(outline + depth) - depth : outline, z, depth, halfHeight, taper, fillet,
                          chamfer);
}

// Half sizes p0 and p1 before the corners are rounded by p5.
float cuboidDistance(vec3 p, float a[12], bool hollow) {
    float outline = rectangleDistance2D(p.xy, a[0], a[1]) - a[5];
    float depth = hollow ? 2.0 * a[3] : a[3];
    return extrudeProfile(hollow ? abs(outline + a[3]) - a[3] : outline, p.z, depth, a[2], a[4], a[6], a[7]);
}

float cylinderDistance(vec3 p, float a[12], bool hollow) {
    return prismDistance(ellipseDistance2D(p.xy, a[0], a[1]), p.z, a[3], a[2], a[4], a[5], a[6], hollow);
}

float trianglePrismDistance(vec3 p, float a[12], bool hollow) {
    float outline = triangleDistance2D(p.xy, vec2(a[0], a[1]), vec2(a[2], a[3]), vec2(a[4], a[5])) - a[9];
    return prismDistance(outline, p.z, a[7], a[6], a[8], a[10], a[11], hollow);
}

float ngonPrismDistance(vec3 p, float a[12], bool hollow) {
    return prismDistance(ngonDistance2D(p.xy, a[0], a[7]) - a[4], p.z, a[2], a[1], a[3], a[5], a[6], hollow);
}

// The hull of a sphere of radius p1 at the origin and one of radius p2 at z = 2 p0.
float roundConeDistance(vec3 p, float a[12]) {
    float height = 2.0 * a[0];
    vec2 q = vec2(length(p.xy), p.z);
    float toBase = length(q) - a[1];
    float toTop = length(vec2(q.x, q.y - height)) - a[2];
    if (!(height > abs(a[1] - a[2]))) return min(toBase, toTop);
    float sine = (a[1] - a[2]) / height;
    vec2 normal = vec2(sqrt(1.0 - sine * sine), sine);
    float alongSide = cross2(normal, q);
    return alongSide < 0.0 ? toBase : (alongSide > normal.x * height ? toTop : dot(normal, q) - a[1]);
}

// A lens of radius 1 and half height p0 (a spindle when that is negative) with concave flanks of radius p1, grown by p2.
float gougeDistance(vec3 p, float a[12]) {
    vec2 q = a[0] < 0.0 ? vec2(abs(p.z), length(p.xy)) : vec2(length(p.xy), abs(p.z));
    float peak = abs(a[0]);
    float toArc = a[1] - length(q - vec2(1.0, a[1]));
    float toTips = min(length(q - vec2(0.0, peak)), length(q - vec2(1.0, 0.0)));
    return (q.x < 1.0 && q.y < mix(peak, a[1], q.x) ? toArc : toTips) - a[2];
}

// Spheres along a cubic curve from the origin through (0, 0, p0), (p1, p2, p3) to (p4, p5, p6); radius
// p7 t² + p8 t + p9.
struct BezierTube {
    vec3 point;
    vec3 curve1, curve2, curve3;
    float radius0, radius1, radius2;
};

vec3 tubeOffset(BezierTube tube, float t) {
    return tube.point - ((tube.curve3 * t + tube.curve2) * t + tube.curve1) * t;
}

vec3 tubeVelocity(BezierTube tube, float t) {
    return (tube.curve3 * (3.0 * t) + tube.curve2 * 2.0) * t + tube.curve1;
}

float tubeRadiusSlope(BezierTube tube, float t) {
    return 2.0 * tube.radius2 * t + tube.radius1;
}

float tubeSphereDistance(BezierTube tube, float t) {
    return length(tubeOffset(tube, t)) - ((tube.radius2 * t + tube.radius1) * t + tube.radius0);
}

float tubeStationarity(BezierTube tube, float t) {
    vec3 toPoint = tubeOffset(tube, t);
    return dot(tubeVelocity(tube, t), toPoint) + tubeRadiusSlope(tube, t) * length(toPoint);
}

float tubeStationarityDerivative(BezierTube tube, float t) {
    vec3 toPoint = tubeOffset(tube, t);
    vec3 tangent = tubeVelocity(tube, t);
    float gap = max(length(toPoint), 1e-20);
    return dot(tube.curve3 * (6.0 * t) + tube.curve2 * 2.0, toPoint) - dot(tangent, tangent) -
           tubeRadiusSlope(tube, t) * dot(tangent, toPoint) / gap + 2.0 * tube.radius2 * gap;
}

float tubeDistanceWithin(BezierTube tube, float low, float high) {
    float atLow = tubeStationarity(tube, low);
    for (int i = 0; i < 6; ++i) {
        float middle = (low + high) * 0.5;
        bool sameSign = tubeStationarity(tube, middle) * atLow > 0.0;
        low = sameSign ? middle : low;
        high = sameSign ? high : middle;
    }
    float t = (low + high) * 0.5;
    return tubeSphereDistance(tube, clamp(t - tubeStationarity(tube, t) / tubeStationarityDerivative(tube, t), low,
                                          high));
}

float bezierTubeDistance(vec3 p, float a[12]) {
    const int kSteps = 9;
    const int kMaxSplits = 4;
    const float kStep = 1.0 / float(kSteps);
    vec3 b1 = vec3(0.0, 0.0, a[0]), b2 = vec3(a[1], a[2], a[3]), b3 = vec3(a[4], a[5], a[6]);
    BezierTube tube = BezierTube(p, b1 * 3.0, (b2 - b1 * 2.0) * 3.0, b3 + (b1 - b2) * 3.0, a[9], a[8], a[7]);

    float ends[kMaxSplits + 1] = float[kMaxSplits + 1](1.0, 1.0, 1.0, 1.0, 1.0);
    int splitCount = 0;
    float previous = tubeStationarityDerivative(tube, 0.0);
    for (int i = 1; i <= kSteps; ++i) {
        float current = tubeStationarityDerivative(tube, float(i) * kStep);
        if (current * previous < 0.0 && splitCount < kMaxSplits) {
            ends[splitCount] = (float(i) - current / (current - previous)) * kStep;
            ++splitCount;
        }
        previous = current;
    }
    float nearest = min(tubeSphereDistance(tube, 0.0), tubeSphereDistance(tube, 1.0));
    float start = 0.0;
    for (int piece = 0; piece <= kMaxSplits && start < 1.0; ++piece) {
        nearest = min(tubeDistanceWithin(tube, start, ends[piece]), nearest);
        start = ends[piece];
    }
    return nearest;
}

float signNotZero(float x) {
    return x >= 0.0 ? 1.0 : -1.0;
}

// The gizmo's handles. An egg of radii p1 and p2 and length p3, swept round z at radius p0.
float handleRingDistance(vec3 p, float a[12]) {
    return ovoidDistance2D(vec2(abs(p.z), a[0] - length(p.xy)), a[1], a[2], a[3]);
}

// With its tip at the origin and its base at z = -p2; p0 and p1 are the sine and cosine of its slope, p3 rounds it.
float handleConeDistance(vec3 p, float a[12]) {
    vec2 q = vec2(length(p.xy), p.z);
    vec2 rim = vec2(a[0] * a[2] / a[1], -a[2]);
    float nearest = min(segmentDistanceSquared(q, vec2(0.0), rim), segmentDistanceSquared(q, vec2(0.0, rim.y), rim));
    float side = signNotZero(rim.y);
    return sqrt(nearest) * signNotZero(max(side * cross2(q, rim), side * (q.y - rim.y))) - a[3];
}

// Half sizes p0 to p2, corner radius p3, rounded all over by p4.
float handleSlabDistance(vec3 p, float a[12]) {
    return cornerDistance(vec2(rectangleDistance2D(p.xy, a[0], a[1]) - a[3], abs(p.z) - a[2])) - a[4];
}

// A sector about +y of radius p0 and half height p3; p1 and p2 are the cosine and sine of half its angle.
float handlePieDistance(vec3 p, float a[12]) {
    vec2 q = vec2(abs(p.x), p.y);
    vec2 side = vec2(a[2], a[1]);
    float toSide = length(q - side * clamp(dot(q, side), 0.0, a[0])) * signNotZero(cross2(q, side));
    return max(max(length(q) - a[0], toSide), abs(p.z) - a[3]);
}

// The current plug-in's shape in its own units, scaled by p0; p3 to p11 are its parameters.
float parametricStampDistance(vec3 p, float a[12]) {
    float params[SD_FUNC_PARAM_MAX_COUNT_STAMPS];
    for (int i = 0; i < SD_FUNC_PARAM_MAX_COUNT_STAMPS; ++i)
        params[i] = a[3 + i];
    return sd3dCurrentParametricStamp(p / a[0], params) * a[0];
}

float brushShapeDistance(int kind, vec3 p, float a[12]) {
    switch (kind) {
    case kShapeCuboid: return cuboidDistance(p, a, false);
    case kShapeHollowCuboid: return cuboidDistance(p, a, true);
    case kShapeCylinder: return cylinderDistance(p, a, false);
    case kShapeHollowCylinder: return cylinderDistance(p, a, true);
    case kShapeTrianglePrism: return trianglePrismDistance(p, a, false);
    case kShapeHollowTrianglePrism: return trianglePrismDistance(p, a, true);
    case kShapeNgon: return ngonPrismDistance(p, a, false);
    case kShapeHollowNgon: return ngonPrismDistance(p, a, true);
    case kShapeEllipsoid: return ellipsoidDistance(p, vec3(a[0], a[1], a[2]));
    case kShapeTorus: return length(vec2(ellipseDistance2D(p.xy, a[0], a[1]), p.z)) - a[2];
    case kShapeCapsule: return roundConeDistance(p, a);
    case kShapeOvoid: return ovoidDistance2D(vec2(length(p.xy), p.z), a[1], a[2], 2.0 * a[0]);
    case kShapeSphere: return length(p) - a[0];
    case kShapeCubicBezier: return bezierTubeDistance(p, a);
    case kShapeRoundedCylinder: return rectangleDistance2D(vec2(length(p.xy), p.z), a[0], a[1]) - a[2];
    case kShapeRoundedCuboid: {
        vec3 q = abs(p) - vec3(a[0], a[1], a[2]);
        return length(max(q, 0.0)) + min(max(max(q.x, q.y), q.z), 0.0) - a[3];
    }
    case kShapeGouge: return gougeDistance(p, a);
    case kShapeHandleRing: return handleRingDistance(p, a);
    case kShapeHandleCone: return handleConeDistance(p, a);
    case kShapeHandleSlab: return handleSlabDistance(p, a);
    case kShapeHandleAnnulus: return rectangleDistance2D(vec2(length(p.xy) - a[0], p.z), a[1], a[2]);
    case kShapeHandlePie: return handlePieDistance(p, a);
    case kShapeParametricStamp: return parametricStampDistance(p, a);
    default: return kNoShapeDistance;
    }
}
