/*
 * Holds the tool tip in place on a tracked hand and draws the curved tail that joins the two. Tip
 * offsets are stored per device kind and tool group in one unmirrored form, and handMirror turns
 * them for the left hand as they are read. Each call of updateHand first stores the handedness and
 * device, since the offset and pose helpers read them, then places the hand, lets a running grip
 * drag the offset, and last rebuilds the tail from the result. The ray and aim queries work from
 * the poses that are held at that time.
 */
#include "editor/tools/shared/Applicator3D.h"

#include <algorithm>
#include <cmath>

#include "editor/tools/shared/ToolShared.h"
#include "engine/core/Assert.h"
#include "engine/math/Quat.h"

namespace zq {
namespace {

/// Where the tip sits on a controller and on a stylus, in metres from the hand.
constexpr Vec3 kControllerTip{0, 0.0458f, 0}, kControllerSideTip{-0.085f, 0.0458f, 0};
constexpr Vec3 kStylusTip{0, 0.032f, 0};
/// The grip's offset from the hand along the controller, the same on both hands but for the side.
constexpr float kGripSide = 0.0008f, kGripUp = 0.0065f, kGripForward = 0.0128f;
/// The support hand rests turned inwards, beside its grip.
constexpr float kSupportTurn = 0.831f, kSupportSide = 0.0479f, kSupportUp = 0.041f;
/// The tail bends fully once the tip is this far from the controller's elbow.
constexpr float kFullBendReach = 0.2f;
/// A tip nearer its elbow than this points the tail along the controller.
constexpr float kLeastElbowReach = 1e-4f;
/// The tail's curve is measured along this many samples.
constexpr int32_t kTailSamples = 32;

Vec3 bezier(const std::array<Vec3, 4>& p, float t) {
    const float u = 1 - t;
    return u * u * u * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t * t * t * p[3];
}

/// The exact bounds of a cubic Bézier: its ends and the points where a coordinate turns.
Aabb3f bezierBounds(const std::array<Vec3, 4>& p) {
    Aabb3f box = Aabb3f::fromPoint(p[0]);
    box.extend(p[3]);
    for (int axis = 0; axis < 3; ++axis) {
        // The derivative's coefficients: a t² + b t + c.
        const float a = 3 * (-p[0][axis] + 3 * p[1][axis] - 3 * p[2][axis] + p[3][axis]);
        const float b = 6 * (p[0][axis] - 2 * p[1][axis] + p[2][axis]);
        const float c = 3 * (p[1][axis] - p[0][axis]);
        float roots[2];
        int count = 0;
        // Without a squared term the derivative is a line with at most one root. Coordinates 0, 1,
        // 1, 0 give a = 0, b = -6, c = 3, so the curve turns at t = 0.5, where it reaches 0.75. A
        // negative discriminant means that the coordinate never turns, and the two ends bound it.
        if (std::abs(a) < 1e-12f) {
            if (std::abs(b) > 1e-12f) roots[count++] = -c / b;
        } else if (const float discriminant = b * b - 4 * a * c; discriminant >= 0) {
            const float root = std::sqrt(discriminant);
            roots[count++] = (-b + root) / (2 * a);
            roots[count++] = (-b - root) / (2 * a);
        }
        for (int index = 0; index < count; ++index)
            if (roots[index] > 0 && roots[index] < 1) box.extend(bezier(p, roots[index]));
    }
    return box;
}

} // namespace

// A tool without a case of its own belongs to the surface group, as long as its value is below
// kToolNameCount.
int32_t getToolGroup(ToolName tool) {
    switch (tool) {
        case ToolName::Move: return kToolOffsetMove;
        case ToolName::Morvane:
        case ToolName::Erase:
        case ToolName::Split:
        case ToolName::Crop: return kToolOffsetMaterial;
        case ToolName::Smooth: return kToolOffsetSmooth;
        default:
            if (size_t(tool) < kToolNameCount) return kToolOffsetSurface;
            MORVANE_FAIL("Unknown tool.");
            return kToolOffsetUnknown;
    }
}

ToolSharedTuning& toolSharedTuning() {
    static ToolSharedTuning tuning;
    return tuning;
}

// A half turn with scale -1 is a reflection and so its own inverse: the same pose leads into the
// stored form of the offsets and out of it.
Pose handMirror(bool leftHanded) {
    return leftHanded ? Pose{Quat(0, 1, 0, 0), Vec3(), -1} : Pose{};
}

Pose primaryHandOffset(bool leftHanded, bool stylus) {
    if (stylus) return {};
    return Pose::fromPosition({leftHanded ? kGripSide : -kGripSide, kGripUp, kGripForward});
}

Pose supportHandOffset(bool leftHanded) {
    const float turn = leftHanded ? kSupportTurn : -kSupportTurn;
    return {quatFromEuler(turn, 0, 0), {leftHanded ? -kSupportSide : kSupportSide, kSupportUp, 0}, 1};
}

Pose supportGripOffset(bool leftHanded) {
    return Pose::fromPosition({leftHanded ? -kGripSide : kGripSide, kGripUp, kGripForward});
}

// Appends to `points` without clearing them. Equal steps of t are not equal distances, so the
// curve is first measured into a table of running lengths, and each point is then looked up by
// length. The start is added even when the spacing is refused or the curve is shorter than one
// spacing.
void sampleTailCurve(std::vector<Vec3>& points, Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, float spacing) {
    const std::array<Vec3, 4> controls{p0, p1, p2, p3};
    std::array<Vec3, kTailSamples> samples;
    std::array<float, kTailSamples> lengths{};
    for (int32_t index = 0; index < kTailSamples; ++index) {
        samples[index] = bezier(controls, float(index) / (kTailSamples - 1));
        if (index > 0) lengths[index] = lengths[index - 1] + distance(samples[index], samples[index - 1]);
    }
    points.push_back(samples[0]);
    const float total = lengths.back();
    // A spacing that is not positive or not finite would ask for endless points.
    if (!(spacing > 0) || !std::isfinite(total)) return;
    const auto count = int64_t(std::floor(total / spacing));
    if (count <= 0) return;
    // The step is stretched so that the last point falls on the curve's end: a length of 1 at
    // spacing 0.3 gives 3 steps of about 0.333, four points with the start.
    const float step = total / float(count);
    int32_t segment = 1;
    for (int64_t point = 1; point <= count; ++point) {
        const float target = float(point) * step;
        // Targets only grow, so the search goes on from the last segment. It stops at the final
        // one even if rounding puts the last target just past the total.
        while (segment < kTailSamples - 1 && target > lengths[segment])
            ++segment;
        const float span = lengths[segment] - lengths[segment - 1];
        // Samples that coincide leave a span of zero, which must not be divided by.
        const float t = span > 0 ? std::clamp((target - lengths[segment - 1]) / span, 0.f, 1.f) : 1.f;
        points.push_back(lerp(samples[segment - 1], samples[segment], t));
    }
}

ToolShared::Applicator3D::Applicator3D() {
    for (int32_t group = 0; group < kToolOffsetGroups; ++group) {
        const Vec3 controller = group == 0 ? kControllerTip : kControllerSideTip;
        const Vec3 stylusTip = group < 3 ? Vec3() : kStylusTip;
        toolOffsets[0][group] = Pose::fromPosition(controller);
        toolOffsets[1][group] = Pose::fromPosition(stylusTip);
    }
}

// Depends on the device alone, not on the tool group.
Vec3 ToolShared::Applicator3D::resetPosition() const {
    return stylus ? kStylusTip : kControllerSideTip;
}

// A group out of range takes the nearest valid one.
Pose ToolShared::Applicator3D::toolOffset(int32_t group) const {
    return handMirror(leftHanded) * toolOffsets[kind()][std::clamp(group, 0, kToolOffsetGroups - 1)];
}

Pose ToolShared::Applicator3D::handAt(const Pose& primaryDevice) const {
    return primaryDevice * primaryHandOffset(leftHanded, stylus);
}

// The scale matters here for its sign: a mirrored pointer has a negative one, which reverses the
// direction. Its size drops out in the normalizing.
Vec3 ToolShared::Applicator3D::along(const Pose& pointer) const {
    return normalize(pointer.rotation.rotate(direction() * pointer.scale));
}

Pose ToolShared::Applicator3D::aimPose(const Pose& hand, int32_t group) const {
    const Pose pointer = hand * toolOffset(group);
    // The hand's own turn is kept but for the least turn that carries its +y onto the ray, so that what the pose
    // carries stays as the hand holds it.
    const Quat turn = quatFromTo(hand.rotation.yAxis(), along(pointer));
    return {normalize(turn * hand.rotation), pointer.position, 1};
}

Ray PointerInputState::ray(const Pose& transform) const {
    const Vec3 along = normalize(pointerPose.rotation.rotate(direction * pointerPose.scale));
    return {.origin = transform.transformPoint(pointerPose.position),
            .direction = transform.rotation.rotate(along * transform.scaleSign())};
}

PointerRay ToolShared::Applicator3D::pointerRay(const Pose& transform) const {
    const Ray carried = ray(transform);
    // The pick radius grows with the hand's scale in the scene, which updateHand stored, and not
    // with `transform`.
    return {.origin = carried.origin,
            .direction = carried.direction,
            .radius = handScenePose.scale * pickRadius,
            .spatial = true};
}

// The comparison is exact and made on the stored, unmirrored offset, so it holds for either hand.
bool ToolShared::Applicator3D::hasResetOffset(ToolName tool) const {
    const int32_t group = getToolGroup(tool);
    return toolOffsets[kind()][group] == Pose::fromPosition(resetPosition());
}

// Returns true only when a reset is pressed while the grip runs.
bool ToolShared::Applicator3D::updateHand(int32_t group, const HandInput& input) {
    stylus = input.stylus;
    leftHanded = input.leftHanded;
    toolGroup = std::clamp(group, 0, kToolOffsetGroups - 1);
    handPose = handAt(input.primaryDevice);
    handScenePose = input.sceneFromRoom * handPose;

    bool ended = false;
    // In the palette group the offset, the grip's reference poses and gripDistance all stay as
    // they were; the tail is still built.
    if (toolGroup != kToolOffsetPalette) {
        gripDistance = 0;
        // Taking both poses as the reference makes the motion of the grip's first frame zero, so
        // the tip doesn't jump.
        if (input.gripStarted) {
            gripStartSupport = input.supportScene;
            gripStartPrimary = handScenePose;
        }
        if (input.gripRunning) {
            Pose& offset = toolOffsets[kind()][toolGroup];
            if (input.resetPressed) {
                offset = Pose::fromPosition(resetPosition());
                ended = true;
            } else {
                // The support hand drags the tip in the primary hand's frame, by its motion since the last frame.
                const Pose now = handScenePose.inverse() * input.supportScene;
                const Pose before = gripStartPrimary.inverse() * gripStartSupport;
                const Pose mirror = handMirror(leftHanded);
                // The motion is measured in the real hand's frame but the offset is stored
                // unmirrored, so the motion is mirrored on both sides before it is applied. For
                // the right hand the mirror is the identity.
                const Pose moved = mirror * (now * before.inverse()) * mirror * offset;
                // Each frame builds on the stored offset, so a single pose that is not finite
                // would spoil all later ones. Such a frame is dropped.
                if (moved.isFinite()) {
                    gripDistance = distance(moved.position, offset.position);
                    offset = moved;
                }
            }
            // The reference moves on after a reset or a dropped frame too, so that motion is not
            // applied later.
            gripStartSupport = input.supportScene;
            gripStartPrimary = handScenePose;
        }
    }
    buildTail(input.sceneFromRoom);
    return ended;
}

void ToolShared::Applicator3D::buildTail(const Pose& sceneFromRoom) {
    const ToolSharedTuning& tuning = toolSharedTuning();
    const Pose tip = sceneFromRoom * (handPose * toolOffset());
    const Pose elbow = handScenePose * (stylus ? Pose{} : Pose::fromPosition(kControllerTip));

    const Vec3 local = elbow.inverseTransformPoint(tip.position);
    // Measured in the elbow's own frame, which takes the scene's scale out. A tip 0.1 away is
    // halfway: with a tailBendRamp of 1 the reach is 0.5 squared, 0.25.
    const float reach = std::pow(std::clamp(length(local) / kFullBendReach, 0.f, 1.f), 1 + tuning.tailBendRamp);
    const float elbowBend = tuning.tailElbowBendMin + (tuning.tailElbowBendMax - tuning.tailElbowBendMin) * reach;
    const float pointerBend =
        tuning.tailPointerBendMin + (tuning.tailPointerBendMax - tuning.tailPointerBendMin) * reach;

    Vec3 out = elbow.rotation.inverse().rotate(tip.position - elbow.position);
    // The tail never leaves the elbow towards -y. A tip straight below it is left with no
    // direction and takes the fixed one.
    out.y = std::max(out.y, 0.f);
    if (length(out) > kLeastElbowReach)
        out = out / length(out);
    else
        out = stylus ? Vec3{0, 1, 0} : Vec3{-1, 0, 0};
    const Vec3 backwards = stylus ? Vec3{0, -1, 0} : Vec3{1, 0, 0};

    // The inner controls lie off the ends by the two bends, so the curve leaves the elbow along
    // `out` and arrives at the tip from behind. The signed tip scale flips `backwards` for a
    // mirrored hand.
    tail.controls = {elbow.position, elbow.position + elbow.rotation.rotate(elbowBend * elbow.scale * out),
                     tip.position + tip.rotation.rotate(pointerBend * tip.scale * backwards), tip.position};
    tail.pointerBend = pointerBend;
    tail.elbowBend = elbowBend;
    tailPoints.clear();
    // Twice the radius is a diameter, so tailDotSpacing counts in dot diameters at the elbow.
    const float spacing = 2 * tuning.tailRadiusElbow * tuning.tailDotSpacing * handScenePose.scale;
    sampleTailCurve(tailPoints, tail.controls[0], tail.controls[1], tail.controls[2], tail.controls[3], spacing);
    tail.points = tailPoints;

    // The tip's frame looks along the curve's end; its box holds the curve in that frame.
    const Vec3 along = normalizeOr(tail.controls[3] - tail.controls[2], tip.rotation.rotate({0, 1, 0}));
    // The helper axis must not be nearly parallel to the curve's end, or the cross product would
    // vanish; x stands in once z is too close.
    const Vec3 side =
        normalizeOr(cross(along, std::abs(along.z) < 0.9f ? Vec3::unitZ() : Vec3::unitX()), Vec3::unitX());
    tail.frame = {normalize(quatFromBasis(side, along, cross(side, along))), tip.position, 1};
    std::array<Vec3, 4> local4;
    for (size_t index = 0; index < 4; ++index)
        local4[index] = tail.frame.inverseTransformPoint(tail.controls[index]);
    // Moving the control points into the frame moves the whole curve with them, so the bounds are
    // exact there. The frame's scale of 1 keeps the box in scene units.
    tail.box = bezierBounds(local4);
}

} // namespace zq
