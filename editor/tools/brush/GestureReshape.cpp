#include "editor/tools/brush/GestureReshape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "editor/document/records/Primitive.h"
#include "engine/core/Assert.h"
#include "engine/draw/PrimitiveDraw.h"

namespace zq {
namespace {

/// How fast the stick tunes the first shape parameter, per second at full tilt.
constexpr float kStickTuneRate = 2.5f;
/// The handle's sphere, in metres of the room.
constexpr float kHandleRadius = 0.0025f;
constexpr color4 kPreviewColor{1, 1, 1, 0.25f};

/// The corners of a box, from (-1, -1, -1) to (+1, +1, +1) with z changing fastest.
Vec3 cornerSigns(int corner) {
    return {corner & 4 ? 1.f : -1.f, corner & 2 ? 1.f : -1.f, corner & 1 ? 1.f : -1.f};
}

/// Across the first two axes that the handle moves along: the reference's distance from the corner over the
/// corner's own. With both axes of no length the size stays.
float uniformFactor(Vec3 v, Vec3 q, const std::array<bool, 3>& enabled) {
    float vv = 0, qq = 0;
    int slots = 0;
    for (int axis = 0; axis < 3 && slots < 2; ++axis) {
        if (!enabled[axis]) continue;
        vv += v[axis] * v[axis];
        qq += q[axis] * q[axis];
        ++slots;
    }
    return qq > 0 ? std::sqrt(vv / qq) : 1.f;
}

/// The reference seen from the corner stands on the far side of the handle's origin while the size holds, so each
/// axis takes the ratio to the negated corner. An axis whose corner is at the centre keeps its size.
float axisFactor(float v, float q) {
    return q != 0 ? v / -q : 1.f;
}

} // namespace

uint32_t reshapeKindOfPrimClass(uint32_t primClass) {
    using enum PrimClass;
    switch (PrimClass(primClass)) {
        case Ellipsoid:
        case Cuboid:
        case Cylinder:
        case TrianglePrism:
        case Torus: return kReshapeBox;
        case Ngon:
        case Capsule:
        case Ovoid:
        case Gouge: return kReshapeRound;
        case CubicBezier:
        case Spline: return kReshapeCurve;
        default: break;
    }
    MORVANE_FAIL("Invalid primitive class {}", primClass);
    return kReshapeCurve;
}

ReshapeFrame computeReshapeFrame(const Pose& handlePose, const Pose& referencePose, const Pose& constraint,
                                 const ReshapeShape& shape, bool flip, bool axisSnap) {
    ReshapeFrame frame{.referencePose = referencePose, .startPose = handlePose, .axisEnabled = {true, true, true}};
    Aabb3f world;
    world.extendByTransformed(shape.pose, shape.localBox);
    if (!world.isEmpty()) {
        const Vec3 centre = world.center(), half = world.halfExtents();
        const float facing = flip ? -1.f : 1.f;
        float best = 0;
        for (int corner = 0; corner < Aabb3f::kCornerCount; ++corner) {
            const Vec3 signs = cornerSigns(corner);
            const Vec3 p = shape.pose.rotation.rotate((signs * half + centre) * shape.pose.scale);
            const float score = facing * p.x + p.y + facing * p.z;
            if (score > best) {
                best = score;
                frame.cornerSigns = signs;
            }
        }
    }
    if (axisSnap) {
        int upright = 0;
        float height = -1;
        for (int axis = 0; axis < 3; ++axis) {
            const float z = std::abs(constraint.rotation.rotate(Vec3::unit(axis) * constraint.scale).z);
            if (z > height) {
                height = z;
                upright = axis;
            }
        }
        frame.cornerSigns[upright] = 0;
        frame.axisEnabled[upright] = false;
    }
    return frame;
}

ReshapeGuide applyReshapeHandle(Vec3& handle, bool reset, uint32_t kind, const ReshapeFrame& frame,
                                ReshapeParams& params, std::array<bool, 3> tuned) {
    if (reset) handle = params.size;
    if (tuned[0]) params.values[0] = std::clamp(params.values[0] + frame.tuneX * kStickTuneRate * frame.dt, 0.f, 1.f);
    if (tuned[1] && frame.tuneParamA > 0) params.values[1] = std::clamp(frame.tuneParamA, 0.f, 1.f);
    if (tuned[2] && frame.tuneParamB > 0) params.values[2] = std::clamp(frame.tuneParamB, 0.f, 1.f);

    const std::array<bool, 3>& enabled = frame.axisEnabled;
    const Vec3 q = handle * frame.cornerSigns;
    const Pose fromCorner = (frame.startPose * Pose::fromPosition(q)).inverse() * frame.referencePose;
    Vec3 v = fromCorner.position;
    if (frame.snap && frame.scale > 0 && std::isfinite(frame.scale))
        for (int axis = 0; axis < 3; ++axis)
            v[axis] = std::floor(v[axis] / frame.scale + 0.5f) * frame.scale;

    Vec3 factors{1};
    if (frame.resizeModifierRecent) {
        factors = Vec3(uniformFactor(v, q, enabled));
    } else if (frame.resizeInPlaneModifierRecent) {
        // As along every axis of the free mode, so that the depth keeps its size, and its side, while the hand rests.
        factors.z = axisFactor(v.z, q.z);
    } else {
        for (int axis = 0; axis < 3; ++axis)
            if (enabled[axis]) factors[axis] = axisFactor(v[axis], q[axis]);
    }
    Vec3 size = handle * factors;
    if (kind == kReshapeRound) {
        const float across = enabled[0] && enabled[1] ? std::hypot(size.x, size.y) / std::numbers::sqrt2_v<float>
                             : !enabled[1]            ? size.x
                                                      : size.y;
        size.x = size.y = across;
    } else if (kind == kReshapeCurve) {
        const float all = enabled[0] && enabled[1] && enabled[2] ? length(size) / std::numbers::sqrt3_v<float>
                          : !enabled[2] || !enabled[1]           ? size.x
                                                                 : size.y;
        size = Vec3(all);
    }
    // A reference that lies nowhere leaves the size as it was.
    if (isFinite(size)) params.size = size;

    // Along the depth of the box, through the handle.
    ReshapeGuide guide;
    Vec3 point = params.size * frame.cornerSigns;
    foldNegativeScale(guide.pose, point);
    guide.from = {point.x, point.y, -point.z};
    guide.to = point;
    return guide;
}

void drawReshapePreview(PrimitiveDraw& draw, Vec3 size, uint32_t kind, const ReshapeFrame& frame, const Pose& pose,
                        float viewScale) {
    if (kind == kReshapeCurve) return;
    Pose folded = pose;
    foldNegativeScale(folded, size);
    if (!folded.isFinite() || !isFinite(size)) return;
    const ScopedDrawTransform inShape(draw, folded);
    const Mat4 identity = Mat4::identity();
    Vec3 handle = size * frame.cornerSigns;
    if (kind == kReshapeBox) {
        draw.addWireAabb(size / 2, size / 2, identity, kPreviewColor, DebugDrawPass::Alpha);
    } else {
        const float radius = std::hypot(size.x, size.y) / std::numbers::sqrt2_v<float>;
        for (const float z : {size.z, -size.z})
            draw.addCircle({0, 0, z}, Vec3::unitZ(), radius, kPreviewColor);
        const Vec2 direction{frame.cornerSigns.x, frame.cornerSigns.y};
        const float along = length(direction);
        const Vec2 onRim = along > 0 ? direction * (radius / along) : Vec2();
        handle = {onRim.x, onRim.y, handle.z};
    }
    const float scale = std::abs(folded.scale);
    if (!(scale > 0)) return;
    draw.addSphere(handle, kHandleRadius * viewScale / scale, identity, kPreviewColor, DebugDrawPass::Alpha);
    draw.addLine({}, handle, identity, kPreviewColor, kPreviewColor, DebugDrawPass::Opaque);
}

void drawReshapeGuide(PrimitiveDraw& draw, const ReshapeGuide& guide) {
    if (!guide.pose.isFinite() || !isFinite(guide.from) || !isFinite(guide.to)) return;
    draw.addLine(guide.from, guide.to, guide.pose.toMatrix(), kPreviewColor, kPreviewColor, DebugDrawPass::Opaque);
}

ReshapeFrame gestureReshapeStart(const PosedSdFunction& function, const Pose& brush, const Pose& gesture,
                                 const Pose& brushInReference, bool spatialHeld, bool pointerHeld) {
    const Pose reference = brush * brushInReference.inverse();
    const Vec3 tipStart = reference.inverseTransformPoint(gesture.position);
    // The handle's frame turns as the brush does in the holding hand, and starts at the support hand's tip.
    const Pose handle{brushInReference.rotation, tipStart, brushInReference.scaleSign()};
    // The handle's corner faces the support hand across the brush; with a mouse the axis that stands most upright is
    // left out, since the pointer moves in the view's plane.
    const bool supportOnTheLeft = tipStart.x < brushInReference.position.x;
    return computeReshapeFrame(handle, reference, brush, {function.function.bound(), function.pose}, supportOnTheLeft,
                               pointerHeld && !spatialHeld);
}

ReshapeGuide gestureReshapeUpdate(ReshapeState& state, bool started, uint32_t kind, const ReshapeFrame& frame,
                                  Vec3& halfExtent, float& taper, float& round, float& fillet) {
    // The handle's frame follows the support hand's tip now, and the reference is where that tip was at the start: so
    // the corner moves with the tip from where it was.
    const Pose tipNow = frame.referencePose.inverse() * frame.gesturePose;
    ReshapeFrame moved = frame;
    moved.startPose.position = tipNow.position;
    moved.referencePose = frame.startPose;
    ReshapeParams params{halfExtent, {taper, round, fillet}};
    const ReshapeGuide guide = applyReshapeHandle(state.handle, started, kind, moved, params);
    halfExtent = params.size;
    taper = params.values[0];
    round = params.values[1];
    fillet = params.values[2];
    return guide;
}

} // namespace zq
