#pragma once

#include <array>
#include <cstdint>

#include "engine/core/Namespaces.h"
#include "engine/math/Aabb.h"
#include "engine/math/Pose.h"
#include "sculpt/kernels/SdFunction.h"

namespace morvane {
class PrimitiveDraw;
}

namespace zq {

/// The three families of the reshape gesture.
inline constexpr uint32_t kReshapeBox = 0, kReshapeRound = 1, kReshapeCurve = 2;

/// Which reshape gesture a primitive class takes: boxes (the ellipsoid, cuboid, cylinder, prism and torus), round
/// footprints (the n-gon, capsule, ovoid and gouge) or curves. A class that is no primitive, such as a stamp, is
/// reported and counts as a curve.
uint32_t reshapeKindOfPrimClass(uint32_t primClass);

/// What the reshape gesture of a brush works from: the poses and inputs that the brush refreshes every frame, and what
/// the gesture's start decided, which stays until the next start.
struct ReshapeFrame {
    /// Where the brush is held from, and the support hand's tip.
    Pose referencePose;
    Pose gesturePose;
    /// Seconds since the frame before; multiplies the stick's rate.
    float dt = 1;
    /// The size changes uniformly, or only in depth.
    bool resizeModifierRecent = false;
    bool resizeInPlaneModifierRecent = false;
    /// Sizes snap to multiples of `scale`.
    bool snap = false;
    float scale = 1;
    /// The stick, which tunes the first shape parameter, and two analog values, which set the other two.
    float tuneX = 0;
    float tuneY = 0;
    float tuneParamA = 0;
    float tuneParamB = 0;
    /// The sides keys of the frame, +1, -1 or 0, by which the brush steps an n-gon's side count.
    int32_t sidesDelta = 0;
    /// The frame that the handle moves in, as the gesture found it when it started.
    Pose startPose;
    /// The corner of the brush's box that the handle sits on: -1, 0 or +1 along each axis.
    Vec3 cornerSigns;
    /// Whether the handle changes the size along each axis.
    std::array<bool, 3> axisEnabled{};
};

/// A box in its own frame, and where that frame is placed.
struct ReshapeShape {
    Aabb3f localBox;
    Pose pose;
};

/// The frame of a gesture that starts now: of the corners of `shape`'s bounds, the one that faces most towards +x, +y
/// and +z, or towards -x, +y and -z with `flip`; with `axisSnap` the axis of `constraint` that stands most upright is
/// left out. No corner facing that way at all leaves the signs at zero.
ReshapeFrame computeReshapeFrame(const Pose& handlePose, const Pose& referencePose, const Pose& constraint,
                                 const ReshapeShape& shape, bool flip, bool axisSnap);

/// A size and three shape parameters, each of the latter from 0 to 1.
struct ReshapeParams {
    Vec3 size;
    std::array<float, 3> values{};
};

/// Where the guide line of a reshape lies: from `from` to `to` in the frame of `pose`.
struct ReshapeGuide {
    Pose pose;
    Vec3 from;
    Vec3 to;
};

/// One frame of the handle. `handle` is the size that the gesture scales, which `reset` takes from `params` anew.
/// The size becomes `handle` scaled by where the frame's reference lies from the handle's corner, by the mode of the
/// frame; the stick tunes the first parameter at 2.5 a second, and the analog values, when pressed, set the other two,
/// for each one that `tuned` lets change. Gives the guide line to draw.
ReshapeGuide applyReshapeHandle(Vec3& handle, bool reset, uint32_t kind, const ReshapeFrame& frame,
                                ReshapeParams& params, std::array<bool, 3> tuned = {true, true, true});

/// Draws a box's or a round footprint's outline from `pose` out to `size`, with the handle at the frame's corner, a
/// sphere `viewScale` times 2.5 mm across in the room. Curves draw nothing.
void drawReshapePreview(PrimitiveDraw& draw, Vec3 size, uint32_t kind, const ReshapeFrame& frame, const Pose& pose,
                        float viewScale);
void drawReshapeGuide(PrimitiveDraw& draw, const ReshapeGuide& guide);

/// The start of a two-hand reshape of a brush at `brush` (with its scale only a sign), whose shape `function` is
/// placed in the frame of the hand that holds it as `brushInReference`, while the support hand's tip is at `gesture`.
/// The handle's corner is the one that faces the support hand.
ReshapeFrame gestureReshapeStart(const PosedSdFunction& function, const Pose& brush, const Pose& gesture,
                                 const Pose& brushInReference, bool spatialHeld, bool pointerHeld);

/// What a reshape keeps from frame to frame: the size that it scales.
struct ReshapeState {
    Vec3 handle;
};

/// One frame of the reshape: the corner of the brush that the handle sits on follows the support hand's tip from
/// where it was when the gesture started, and the tuning inputs change the shape's parameters. `started` is true in
/// the gesture's first frame. Gives the guide line.
ReshapeGuide gestureReshapeUpdate(ReshapeState& state, bool started, uint32_t kind, const ReshapeFrame& frame,
                                  Vec3& halfExtent, float& taper, float& round, float& fillet);

} // namespace zq
