/*
 * Runs the handles that scale, move, turn and slide what the gizmo holds. Each frame, apply() of
 * each handle kind registers hit zones and turns the drag of the active handle into a scene-space
 * step, and TransformGizmo::apply() multiplies the steps into one pose for the caller to apply.
 * draw() then shows the handles that have a zone, so it belongs after apply(), whose drag state it
 * reads for the rotation's pie, label and snap ticks. The ids built from the handles' paths tie
 * zones, drag tests and visuals together, and the pose helpers place a handle the same way for its
 * zone and its drawing.
 */
#include "editor/tools/gizmo/TransformGizmo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "editor/input/InputBinder.h"
#include "editor/input/PrimaryPress.h"
#include "editor/settings/DevTweaks.h"
#include "editor/tools/VisualManager.h"
#include "editor/tools/gizmo/GizmoParams.h"
#include "engine/core/Hash.h"
#include "engine/core/LocalizedNumbers.h"
#include "engine/draw/PrimitiveDraw.h"

namespace zq {
namespace {

using enum NamedInput;
constexpr float kPi = std::numbers::pi_v<float>;

/// A rotation drag moves once the pointer has gone this far, in view scale.
constexpr float kRotateMoveShare = 0.005f;
constexpr float kQuarterTurn = kPi / 2;

/// With spatial input a ring's circle hides only nearer the line of sight, and a handle counts as facing away only
/// further from the viewer, than the parameters say for a mouse (cosines).
constexpr float kSpatialViewAlignment = 0.9f;
// acos(0.9) is about 26°, so with spatial input a handle is dropped only when its axis points
// within about 26° of straight away from the viewer.
constexpr float kSpatialBackFacing = -0.9f;

/// The visuals of a drag. Lengths are in view scale, as the parameters' are.
/// The radius of the thin lines: the knob's axis, the snap line and the stubs of the other axes.
constexpr float kLineRadius = 0.001f;
/// A rotation's label stands this many focused ring widths beside the ring.
constexpr float kLabelClearance = 1.2f;
/// The swept pie is half opaque.
constexpr uint32_t kPieAlpha = 127;
/// The dot where the drag started, in the ring's own scale.
constexpr float kPipRadius = 0.004f;
/// Snap ticks around the outer and the inner snap radius (15° and 22.5° steps); every 45° a tick is larger.
constexpr int kOuterSnapTicks = 24, kInnerSnapTicks = 16, kEighthsOfATurn = 8;
// draw() finds the larger ticks with tick % (count / 8), which is every third of 24 and every
// second of 16. A count that 8 does not divide would put them off the 45° marks.
static_assert(kOuterSnapTicks % kEighthsOfATurn == 0 && kInnerSnapTicks % kEighthsOfATurn == 0);
/// The dots of the ticks and of the centre; a minor tick's is smaller.
constexpr float kDotRadius = 0.003f, kMinorTickShare = 0.75f;
/// The ticks' ids hash their number from this offset.
constexpr uint32_t kTickIdOffset = 1024;
/// The snap line runs from near the centre to short of the ticks, which stand closer on the outer radius.
constexpr float kSnapLineStart = 0.006f, kOuterSnapLineGap = 0.004f, kInnerSnapLineGap = 0.007f;
/// During a rotation the other two axes show as short stubs, this far out from the centre.
constexpr float kAxisStubFrom = 0.075f, kAxisStubTo = 0.1f;
/// The thickness of the ring through a controller's tip, in view scale.
constexpr float kTipRingThickness = 0.0011f;
/// How far a controller's ray reaches when it says no length.
constexpr float kFarRayLength = 1000;

// Two sides of an axis follow each other, so index / 2 is the axis everywhere in this code. An
// index out of range gives the group's id for an unknown axis and does not read past the table.
uint64_t handleIdOf(const char* group, int index) {
    static constexpr const char* kSuffixes[] = {"+x", "-x", "+y", "-y", "+z", "-z"};
    const char* suffix = index >= 0 && index < kAxisSides ? kSuffixes[index] : "UnknownAxis";
    return gizmoHandleId(std::string("%/") + group + "/" + suffix);
}

/// A shape of one of the gizmo's own kinds, its box symmetric about the origin.
SdShape shapeOf(SdFuncType func, std::initializer_list<float> params, Vec3 halfBox) {
    // Parameters that the caller leaves out stay zero. The list must not be longer than SdParams,
    // as the copy checks no bound. Callers whose box is not symmetric pass an empty one and set
    // the bounds afterwards.
    SdParams values{};
    std::copy(params.begin(), params.end(), values.begin());
    return SdShape(func, values, {-halfBox, halfBox});
}

/// The hit cylinder about the local z axis.
SdShape cylinderZone(float radius, float halfHeight) {
    // The sizes are in view scale; the scale of the handle's pose turns them into scene lengths.
    return shapeOf(SdFuncType::RoundedCylinder, {radius, halfHeight, 0}, {radius, radius, halfHeight});
}

/// The visual state of a handle: focus while dragged, hover while under the pointer with nothing dragged.
int stateOf(const GizmoHandles& handles, uint64_t id) {
    if (!handles.isInteracting()) return kStandardHandle;
    if (handles.active == id) return kFocusedHandle;
    return handles.hovered == id && handles.active == 0 ? kHoveredHandle : kStandardHandle;
}

/// Every handle but the one dragged hides during a drag.
bool isDrawn(const GizmoHandles& handles, uint64_t id) {
    // A handle with no hit zone is not drawn, so what apply() skips, such as a handle that faces
    // away, does not show as something that could be grabbed.
    if (!handles.hasHitZone(id)) return false;
    return handles.active == 0 || handles.active == id;
}

// True only in the frame in which the press begins over the handle. It looks at the hovered handle
// and not the active one, so code that goes on to move something checks isDragging() as well.
bool dragStarts(const GizmoHandles& handles, uint64_t id) {
    return handles.isInteracting() && handles.hovered == id && handles.pressed && !handles.previouslyPressed;
}
bool isDragging(const GizmoHandles& handles, uint64_t id) {
    return handles.isInteracting() && handles.active == id;
}
// True only in the frame in which the press ends. It says nothing of how far the pointer went in
// between, which is why the rotation keeps a flag of its own for that.
bool isClicked(const GizmoHandles& handles, uint64_t id) {
    return handles.released == id && !handles.pressed && handles.previouslyPressed;
}

void submit(const GizmoFrameInput& frame, uint64_t id, const SdShape& shape, const Pose& pose, uint32_t main,
            uint32_t alt) {
    frame.visualManager.submit({.id = id, .shape = shape, .pose = pose, .mainColor = main, .altColor = alt});
}

/// The id of one of a handle's extra visuals.
uint64_t itemId(uint64_t handle, std::string_view name) {
    // The handle's seed fills the upper half, so that the same item name on two handles does not
    // give one id to two visuals. The same handle and name give the same id in every frame.
    return uint64_t{gizmoColorSeed(handle)} << 32 | hashId(name);
}

// Brings an angle of any size to one turn, counted from zero. fmod keeps the sign of its input,
// hence the added turn: -90° becomes 270°, and 450° becomes 90°.
float wrapAngle(float angle) {
    angle = std::fmod(angle, 2 * kPi);
    return angle < 0 ? angle + 2 * kPi : angle;
}

/// A capsule from `a` to `b`, as a posed shape.
std::pair<SdShape, Pose> capsuleBetween(Vec3 a, Vec3 b, float radius) {
    const float length = distance(a, b);
    const float half = length / 2;
    const SdShape shape = shapeOf(SdFuncType::Capsule, {half, radius, radius}, Vec3(radius, radius, half + radius));
    // The capsule runs from its origin along +z; the box is centred on its middle.
    SdShape centred = shape;
    centred.boundMin = Vec3(-radius, -radius, -radius);
    centred.boundMax = Vec3(radius, radius, length + radius);
    // Two equal points have no direction to divide out; the capsule is then a ball, for which any
    // rotation will do.
    const Quat along = length > 0 ? quatFromZAxis((b - a) / length) : Quat();
    return {centred, Pose{along, a, 1}};
}

uint32_t withAlpha(uint32_t color, uint32_t alpha) {
    return (color & 0x00FFFFFFu) | alpha << 24;
}

// Red is in the lowest byte and alpha in the highest, so 0x80FF0000 is a blue of about half
// opacity. withAlpha() and gizmoHandleColor() pack in the same order.
color4 unpack(uint32_t color) {
    return color4(float(color & 0xFF) / 255, float(color >> 8 & 0xFF) / 255, float(color >> 16 & 0xFF) / 255,
                  float(color >> 24) / 255);
}

} // namespace

// Takes half the swept angle in radians, not negative, with the direction apart in `sign`; a
// negative angle would print a second minus. A half sweep of π/8 with a sign of -1 reads as minus
// 45 degrees, and a sign of zero gives no prefix.
std::string rotationSweepText(float halfSweep, float sign) {
    const char* prefix = sign < 0 ? "\u2212" : sign > 0 ? "+" : "";
    constexpr double kDegreesPerRadian = 180 / std::numbers::pi;
    return prefix + formatFloatLocalized(2 * halfSweep * kDegreesPerRadian, 1) + "\u00B0";
}

void AxisRotateHandles::drawAngleLabel(const GizmoFrameInput& frame, uint64_t handle, int axis, Vec3 anchor, float vc,
                                       float halfSweep, float sign) {
    const GizmoParams& params = gizmoParams();
    const uint32_t background = params.axisColor(axis, GizmoParams::DeltaBackground);
    // The plate's x runs to the right and its y upwards as the viewer sees it.
    constexpr float kPlateFrame = 0.01f;
    // The camera looks along its +y with +z up. A quarter turn about x takes the plate's y to the
    // camera's z and the plate's z to the camera's -y, so its face looks back at the viewer.
    const Pose plate{frame.camera.rotation * quatFromAxisAngle({1, 0, 0}, kPi / 2), anchor, kPlateFrame * vc};
    constexpr float kPlateHalfWidth = 1.5f, kPlateHalfHeight = 0.5f, kPlateRounding = 0.3f, kPlateBevel = 0.1f;
    submit(frame, itemId(handle, "RotationDeltaMeasurement"),
           shapeOf(SdFuncType::HandleSlab, {kPlateHalfWidth, kPlateHalfHeight, 0, kPlateRounding, kPlateBevel},
                   Vec3(kPlateHalfWidth + kPlateRounding + kPlateBevel, kPlateHalfHeight + kPlateRounding + kPlateBevel,
                        kPlateBevel)),
           plate, background, background);
    // Without a line drawer the plate still shows, but with no text on it.
    if (!frame.lines) return;
    // Text stands in its xz plane, read from +y: after the half turn +y looks back at the viewer, and the text sits a
    // tenth of its frame nearer to them than the plate.
    constexpr float kTextFrame = 0.1f, kTextSize = 0.1f;
    const Pose text = Pose{frame.camera.rotation * quatFromAxisAngle({0, 0, 1}, kPi), anchor, kTextFrame * vc} *
                      Pose::fromPosition({0, kTextFrame, 0});
    frame.lines->addText(rotationSweepText(halfSweep, sign),
                         {.flags = TextFlags::Centered,
                          .matrix = text.toMatrix(),
                          .colors = {.fill = params.axisColor(axis, GizmoParams::DeltaText)},
                          .size = kTextSize});
}

namespace {

/// A circle across the ring's axis about the gizmo's origin, unless the axis points nearly at the viewer, where it
/// would show as a line.
void drawRotationCircle(const GizmoFrameInput& frame, const Pose& gizmo, int index, float vc) {
    const GizmoParams& params = gizmoParams();
    const Vec3 axis = axisOfSide(index);
    const Vec3 towardsScene = gizmo.rotation.rotate(axis * gizmo.scaleSign());
    const Vec3 backward = frame.camera.rotation.rotate({0, -1, 0});
    const float threshold = frame.handles.spatialInput ? kSpatialViewAlignment : params.viewAlignmentThreshold;
    // The absolute value treats an axis that points at the viewer and one that points away alike.
    // frame.lines is used below without a test, so the caller has to make sure that it is there.
    if (std::abs(dot(towardsScene, backward)) > threshold) return;
    constexpr float kCircleRadius = 2;
    const Pose across{gizmo.rotation * quatFromTo({0, 1, 0}, axis), gizmo.position, 1};
    frame.lines->addFlatRing({}, kCircleRadius * vc, vc * params.axisLineThickness, across.toMatrix(),
                             unpack(params.axisColor(index / 2, GizmoParams::AxisLine)), DebugDrawPass::Gizmo);
}

/// Where a controller turns the ring: a thin ring about the rotation's axis through the controller's tip, and a dot at
/// the tip.
void drawControllerTip(const GizmoFrameInput& frame, const Pose& gizmo, int index, Vec3 centre, float vc, int state) {
    const Vec3 axis = gizmo.rotation.rotate(axisOfSide(index) * gizmo.scaleSign());
    const Vec3 tip = frame.rayOrigin + frame.rayDirection * frame.rayLength.value_or(kFarRayLength);
    // The tip is projected onto the rotation's axis, which has to be of unit length for this. With
    // the centre at the origin, the axis +z and the tip at (3, 4, 5), the ring lies about (0, 0,
    // 5) with a radius of 5, and so passes through the tip.
    const Vec3 onAxis = centre + axis * dot(tip - centre, axis);
    const float radius = distance(tip, onAxis);
    const float tube = kTipRingThickness * vc;
    const bool camera = frame.input.isDown(CameraModifier);
    const uint32_t ring = gizmoHandleColor(index, false, kStandardHandle, camera);
    submit(frame, itemId(axisRotateHandleId(index), "VRRotationRing"),
           shapeOf(SdFuncType::Torus, {radius, radius, tube}, Vec3(radius + tube, radius + tube, tube)),
           Pose{quatFromZAxis(axis), onAxis, 1}, ring, ring);
    submit(frame, itemId(axisRotateHandleId(index), "RotationInputPip"), sphereShape(kDotRadius * vc),
           Pose::fromPosition(tip), gizmoHandleColor(index, false, state, camera),
           gizmoHandleColor(index, true, state, camera));
}

} // namespace

uint64_t axisTranslateHandleId(int index) {
    return handleIdOf("AxisTranslate", index);
}
uint64_t axisRotateHandleId(int index) {
    return handleIdOf("AxisRotate", index);
}
uint64_t planarTranslateHandleId(int index) {
    return handleIdOf("PlanarTranslate", index);
}
uint64_t uniformScaleHandleId() {
    return gizmoHandleId("%/UniformScale");
}

// Compares with the scale knob's id and those of the three families of six, each built anew from
// its path. An id of 0 means no handle, as it does for the hovered and the active one, and is
// ruled out first.
bool isTransformGizmoHandle(uint64_t id) {
    if (id == 0) return false;
    if (id == uniformScaleHandleId()) return true;
    for (int index = 0; index < kAxisSides; ++index)
        if (id == axisTranslateHandleId(index) || id == axisRotateHandleId(index) ||
            id == planarTranslateHandleId(index))
            return true;
    return false;
}

// Gives the handles the primary press while one is under the pointer, and returns whether either
// of the two attempts below took it. Handles that are not the transform gizmo's, such as those
// that resize a box, get the first step only.
bool wakeHandles(InteractionArbiter& arbiter, InputBinder& input, const GizmoHandles& handles, bool applyInputMode) {
    using enum Interaction;
    bool took = false;
    if (handles.hovered != 0) {
        took = takePrimaryPress(arbiter, input);
        const InteractionSet blocks{Interface,      WorkingPlane, QuickParams,   ShapeQuickTune,  ScrubBrushParams,
                                    QuickTweakNode, GripAdjust,   ColorSample,   DepthSample,     SupportTool,
                                    DevUI,          Dialog,       OutlinerHover, ResolutionSample};
        arbiter.wake(Handles, applyInputMode ? blocks : blocks | InteractionSet{Tool, Gizmo});
    }
    // This has to follow the wake() above, whose set names Gizmo when applyInputMode is off; in
    // the other order wake() would have the last word on it.
    if (handles.isInteracting() && isTransformGizmoHandle(handles.hovered)) {
        took |= takePrimaryPress(arbiter, input);
        arbiter.setAwake(Gizmo);
    }
    return took;
}

namespace {

// Puts a handle outside the box on one side, its local +z pointing outwards. With half extents (1,
// 2, 3), a view scale of 0.5 and an offset of 0.1, side 2 (+y) gets the position (0, 2.05, 0) in
// the gizmo's frame. The gizmo's own scale then acts on both position and size.
Pose handlePose(const Pose& gizmo, const Aabb3f& box, const GizmoHandles& handles, int index, float offset) {
    const Vec3 half = (box.max - box.min) / 2;
    const float v = handles.viewScale(gizmo.position);
    const Vec3 axis = axisOfSide(index);
    return gizmo * Pose{quatFromTo({0, 0, 1}, axis), (half + Vec3(v * offset)) * axis, v};
}

} // namespace

Pose axisTranslateHandlePose(const Pose& gizmo, const Aabb3f& box, const GizmoHandles& handles, int index) {
    return handlePose(gizmo, box, handles, index, gizmoParams().kAxisTranslatePos);
}
Pose axisRotateHandlePose(const Pose& gizmo, const Aabb3f& box, const GizmoHandles& handles, int index) {
    return handlePose(gizmo, box, handles, index, gizmoParams().kRotateAndPlanarPos);
}
// The pad stands at the same place as the ring of its side, and the two differ only in shape and
// zone. A change to the shared offset moves both.
Pose planarTranslateHandlePose(const Pose& gizmo, const Aabb3f& box, const GizmoHandles& handles, int index) {
    return handlePose(gizmo, box, handles, index, gizmoParams().kRotateAndPlanarPos);
}

GizmoHitZone makePieShape(const Pose& ring, float radius, float middleAngle, float halfSweep, float halfThickness) {
    // The sector opens about its local +y; its box holds the centre, the two ends of its arc and every axis that the
    // arc passes.
    const float halfAngle = std::clamp(halfSweep, 0.f, kPi);
    // Once the sector opens 90° to each side, its arc passes the x axis and reaches the full
    // radius there. With a radius of 2, a half angle of 30° gives a box 1 wide to each side with
    // its bottom at 0; 120° gives 2 to each side and a bottom at -1.
    const float across = halfAngle >= kPi / 2 ? radius : radius * std::sin(halfAngle);
    const float lowest = std::min(0.f, radius * std::cos(halfAngle));
    SdShape shape =
        shapeOf(SdFuncType::HandlePie, {radius, std::cos(halfAngle), std::sin(halfAngle), halfThickness}, {});
    shape.boundMin = Vec3(-across, lowest, -halfThickness);
    shape.boundMax = Vec3(across, radius, halfThickness);
    // The sector's own +y lies at 90°, so that much is taken off: a middle angle of 0 then opens
    // it towards the ring's +x.
    return {shape, ring * Pose::fromRotation(quatFromAxisAngle({0, 0, 1}, middleAngle - kPi / 2))};
}

// Stands the knob up and to one side of the box as the camera sees it, so it goes round with the
// view and not with the gizmo. The basis has its y towards the camera and its x to the viewer's
// left, so a side of 1 puts the knob on the left for left-handed use and -1 on the right.
Pose uniformScaleHandlePose(const Pose& gizmo, const Aabb3f& box, const GizmoHandles& handles, const Pose& camera,
                            bool leftHanded) {
    const Vec3 centre = gizmo.transformPoint(box.center());
    const float v = handles.viewScale(gizmo.position);
    const Vec3 toCamera = normalize(camera.position - centre);
    const Vec3 up = camera.rotation.rotate({0, 0, camera.scaleSign()});
    const Vec3 x = normalize(cross(toCamera, up)), y = toCamera, z = cross(x, toCamera);
    const Vec3 half = (box.max - box.min) / 2;
    // The geometric mean of the half extents gives one distance for any box: half extents of 1 put
    // the knob 1 to the side and 1 up, √2 from the centre. A box that is flat along an axis gives
    // zero, and the knob then stands on the centre.
    const float reach = std::numbers::sqrt2_v<float> * std::cbrt(half.x * half.y * half.z);
    const float side = leftHanded ? 1.f : -1.f;
    return {normalize(quatFromBasis(x, y, z)), centre + (side * x + z) * (reach / std::numbers::sqrt2_v<float>), v};
}

bool isHandleFacingViewer(const Pose& gizmo, const Pose& camera, Vec3 axis, bool spatialInput) {
    // With the tweak off every handle counts as facing, so none of them loses its zone for
    // pointing away.
    if (!devTweaks().hideBackFacingHandles) return true;
    const Vec3 world = gizmo.rotation.rotate(axis * gizmo.scaleSign());
    // The camera's own direction stands in for the line to each handle, so the answer depends on
    // the axis alone and not on where the handle is on the screen.
    const Vec3 backward = -cameraForward(camera);
    return dot(world, backward) > (spatialInput ? kSpatialBackFacing : gizmoParams().backFacingThreshold);
}

// Both sides of an axis share a family of colours, in which each state has a main and an
// alternative entry. Index 3 in state 1 with `alt` reads entry 3 of the second family. The scale
// knob passes kScaleKnobColor in place of a side.
uint32_t gizmoHandleColor(int index, bool alt, int state, bool cameraModifier) {
    const GizmoParams& params = gizmoParams();
    const uint32_t color = params.stateColors[size_t(index / 2 * GizmoParams::kStateColorsPerFamily + 2 * state + alt)];
    if (!cameraModifier) return color;
    const color4 c = unpack(color);
    const float grey = luminance(c.rgb());
    const float fade = params.cameraGizmoDesaturation;
    // Mixes a channel towards the grey: at a fade of 0.5, a value of 1 with a grey of 0.5 becomes
    // 0.75, stored as 191. The fade has to stay between 0 and 1, as nothing here holds the result
    // within its byte. The colour's own alpha gives way to full opacity.
    const auto channel = [&](float value) { return uint32_t(std::lround((value + (grey - value) * fade) * 255)); };
    return 0xFF000000u | channel(c.b) << 16 | channel(c.g) << 8 | channel(c.r);
}

Pose UniformScaleHandle::apply(const Pose& gizmo, const GizmoFrameInput& frame) {
    GizmoHandles& handles = frame.handles;
    const uint64_t id = uniformScaleHandleId();
    const Pose knob = uniformScaleHandlePose(gizmo, frame.box, handles, frame.camera, frame.leftHanded);
    // The zone is registered before the drag test, as a knob that nobody has grabbed yet needs it
    // to be found by the pointer.
    handles.hitZone(id) = {sphereShape(gizmoParams().kUniformScaleHitzoneRadius), knob};
    if (!isDragging(handles, id)) return {};
    const Vec3 out = knob.position - gizmo.position;
    // With the knob on the gizmo's origin there is no line to drag along, so nothing is scaled.
    if (length(out) == 0) return {};
    // pointerOnAxis() takes the axis in the frame of the pose that it is given, so the direction
    // from the origin to the knob goes from the scene into the gizmo's frame.
    const Vec3 axis = gizmo.inverse().transformVector(normalize(out)) * absScale(gizmo);
    Vec3 point = startPoint;
    pointerOnAxis(frame, gizmo, normalize(axis), point);
    if (dragStarts(handles, id)) {
        startPoint = point;
        previousRatio = 1;
        // Far enough away the knob's zone reaches over the gizmo's origin, and the press may land anywhere between the
        // two, even on the origin itself: the knob then follows the pointer from where it stood.
        const bool zoneCoversOrigin = length(out) <= gizmoParams().kUniformScaleHitzoneRadius * knob.scale;
        knobReach = zoneCoversOrigin ? length(out) : 0;
    }
    float ratio = 0;
    // With a knob that stood 2 from the origin, a pointer that goes 1 outwards gives 1.5. The
    // other branch compares the pointer's distances from the origin: from 2 to 3 gives 1.5 as
    // well. knobReach is set at the press, so one drag never changes from one rule to the other.
    if (knobReach > 0) {
        ratio = (knobReach + dot(point - startPoint, normalize(out))) / knobReach;
    } else {
        // A drag that starts at the origin, or a point that reaches it, would scale by nothing or by infinity.
        const float start = distance(startPoint, gizmo.position), now = distance(point, gizmo.position);
        if (!(start > 0) || !(now > 0)) return {};
        ratio = now / start;
    }
    // A pointer drawn back past the origin can bring the ratio to zero or below, which would
    // collapse or mirror the object. Written this way, the test also stops a NaN. previousRatio is
    // left alone, so the drag goes on from the last good size.
    if (!(ratio > 0) || !std::isfinite(ratio)) return {};
    // The ratio counts from the start of the drag, but the caller gets steps: going from 1.5 to
    // 1.8 gives a step of 1.2. Between the gizmo's pose and its inverse the scaling leaves the
    // gizmo's origin in place.
    const Pose delta = gizmo * Pose::fromScale(ratio / previousRatio) * gizmo.inverse();
    previousRatio = ratio;
    return delta;
}

Pose AxisTranslateHandles::apply(const Pose& gizmo, const GizmoFrameInput& frame) {
    GizmoHandles& handles = frame.handles;
    const GizmoParams& params = gizmoParams();
    const float radius = params.kAxisTranslateBevel + params.kAxisTranslateHitzoneRadius;
    const float halfHeight = params.kAxisTranslateBevel + params.kAxisTranslateHitzoneHeight;
    const bool commandHeld = frame.input.isDown(CommandModifier);
    Pose delta;
    for (int index = 0; index < kAxisSides; ++index) {
        const Vec3 axis = axisOfSide(index);
        const uint64_t id = axisTranslateHandleId(index);
        const Pose pose = axisTranslateHandlePose(gizmo, frame.box, handles, index);
        if (!isHandleFacingViewer(gizmo, frame.camera, axis, handles.spatialInput)) continue;
        // Under an orthographic camera all handles are seen along one direction; in perspective
        // the line of sight differs from handle to handle.
        const Vec3 view =
            frame.orthographic ? cameraForward(frame.camera) : normalize(pose.position - frame.camera.position);
        const Vec3 world = gizmo.rotation.rotate(axis * gizmo.scale);
        if (!frame.headsetShown && std::abs(dot(view, world)) >= std::cos(params.translateHideAngle)) continue;
        handles.hitZone(id) = {cylinderZone(radius, halfHeight), pose};

        // The drag runs along the axis as it was at the press, so the gizmo's own movement does
        // not shift the line that the pointer is measured on. The mirroring below uses the same
        // pose, taken at the press that comes before the click.
        if (dragStarts(handles, id)) startPose = gizmo;
        // Quat(0, axis) is a half turn: about x it takes (x, y, z) to (x, -y, -z), and the scale
        // of -1 makes that (-x, y, z), which is the reflection. While the modifier is held the
        // arrows only mirror, as the loop goes on before the drag code.
        if (commandHeld) {
            // A command-click mirrors through the plane across the axis at the gizmo's origin.
            if (isClicked(handles, id))
                delta = startPose * Pose{Quat(0, axis), Vec3(), -1} * startPose.inverse() * delta;
            continue;
        }
        if (!isDragging(handles, id)) continue;
        Vec3 point = previousPoint;
        pointerOnAxis(frame, startPose, axis, point);
        // Without this the first step would run from where the last drag ended to the new press,
        // and the object would jump.
        if (dragStarts(handles, id)) previousPoint = point;
        delta = Pose::fromPosition(point - previousPoint) * delta;
        previousPoint = point;
    }
    return delta;
}

Pose AxisRotateHandles::apply(const Pose& gizmo, const GizmoFrameInput& frame) {
    GizmoHandles& handles = frame.handles;
    const GizmoParams& params = gizmoParams();
    bool anyActive = false;
    for (int index = 0; index < kAxisSides; ++index)
        anyActive |= handles.active == axisRotateHandleId(index);
    // A command-click on a ring makes a quarter turn, so in general Shift snaps. With spatial
    // input, a ring that is being dragged listens to the snap input on the command modifier
    // instead.
    const NamedInput snapInput = handles.spatialInput && anyActive ? CommandModifierAngleSnap : ShiftModifier;
    InputBinder& binder = const_cast<InputBinder&>(frame.input);
    // Arming asks for a press, disarming only that the input is no longer down. So when grabbing a
    // ring changes which input counts, one that was already held does not start to snap by itself.
    if (binder.wasPressed(snapInput, true)) snapArmed = true;
    if (!frame.input.isDown(snapInput)) snapArmed = false;

    const float vc = handles.viewScale(gizmo.transformPoint(frame.box.center()));
    Pose delta;
    for (int index = 0; index < kAxisSides; ++index) {
        const Vec3 axis = axisOfSide(index);
        const uint64_t id = axisRotateHandleId(index);
        const Pose pose = axisRotateHandlePose(gizmo, frame.box, handles, index);
        const bool facing = isHandleFacingViewer(gizmo, frame.camera, axis, handles.spatialInput);
        // The timer stays between 0 and the transition time, and draw() turns it into the ring's
        // growth. It runs before the test for facing, so a ring that turns away in the middle of
        // its transition still settles back.
        focusTimers[index] = handles.active == id ? std::min(params.transitionTime, focusTimers[index] + frame.dt)
                                                  : std::max(0.f, focusTimers[index] - frame.dt);
        if (!facing) continue;
        handles.hitZone(id) = {cylinderZone(params.kAxisRotateHitzoneRadius, params.kAxisRotateHitzoneHeight), pose};
        const bool starts = dragStarts(handles, id);
        if (starts) {
            startPose = pose;
            // With a scale of 1 or -1, distances in this pose are scene lengths about the ring's
            // centre, and so can be compared with thresholds multiplied by vc. The pose stays as
            // it was at the press, which gives the angles of a drag one fixed zero.
            startPose.scale = pose.scaleSign();
            // The angle's label stands beside the ring, as the camera sees it.
            const Pose cameraFromRing = frame.camera.inverse() * pose;
            const float rho = params.kAxisRotateHitzoneRadius, eta = params.kAxisRotateHitzoneHeight;
            Aabb3f seen = Aabb3f::empty();
            seen.extendByTransformed(cameraFromRing, {Vec3(-rho, -rho, -eta), Vec3(rho, rho, eta)});
            const Vec3 half = seen.halfExtents();
            const float width = std::sqrt(half.x * half.x + half.y * half.y);
            // Set at the press only, so the label keeps its place while the ring turns.
            labelAnchor =
                frame.camera.transformPoint(seen.center() + Vec3(width * params.focusScale * kLabelClearance, 0, 0));
        }
        // `moved` still tells of the press that has just ended, so a drag with the modifier held
        // does not get a quarter turn on top when it is let go.
        if (isClicked(handles, id) && frame.input.isDown(CommandModifier) && !moved) {
            // A command-click turns a quarter turn about the ring's axis; the quaternion holds half the angle.
            const float half = kQuarterTurn / 2;
            delta = gizmo * Pose::fromRotation(Quat(std::cos(half), axis * std::sin(half))) * gizmo.inverse() * delta;
        }
        if (!isDragging(handles, id)) continue;

        const Vec3 normal = gizmo.rotation.rotate(axis * gizmo.scaleSign());
        // The plane goes through the ring's centre at the press. The point is kept in a member
        // because draw() runs the pointer's line to it.
        pointerOnPlane(frame, startPose.position, normal, planePoint);
        const Vec3 local = startPose.inverse().transformPoint(planePoint);
        Vec2 current(local.x, local.y);
        const float reach = length(current);
        if (starts) {
            previousVector = current;
            // A press exactly on the centre has no direction, so +y stands in; the snapping and
            // draw() normalise this vector later.
            startVector = reach > 0 ? current : Vec2(0, 1);
            startAngle = wrapAngle(std::atan2(startVector.y, startVector.x));
            moved = false;
        }
        // Once set, the flag holds until the next drag begins, even if the pointer comes back to
        // its start. The threshold keeps a slight tremor during a click from counting as a drag.
        if (length(current - startVector) > kRotateMoveShare * vc) moved = true;
        // At the centre itself there is no angle to read, and the division by reach below needs a
        // length.
        if (!(reach > 0)) continue;
        if (snapArmed && moved) {
            // Further out the steps are finer. At 35° from the start, 15° steps give 35 / 15 =
            // 2.33, so index 2 and 30°; inside the snap radius 22.5° steps give 1.56, so index 2
            // again but 45°. The index is negative for turns the other way.
            outer = reach > params.kAxisRotateSnapRadius * vc;
            const float step = 2 * kPi / float(outer ? kOuterSnapTicks : kInnerSnapTicks);
            const Vec2 from = normalize(startVector), to = current / reach;
            const float theta = std::atan2(cross(from, to), dot(from, to));
            snapIndex = int(std::round(theta / step));
            const float snapped = snapIndex * step;
            // The start direction turned by the snapped angle takes the pointer's place, at the
            // pointer's own distance, so the code below needs no case for snapping.
            current = Vec2(from.x * std::cos(snapped) - from.y * std::sin(snapped),
                           from.x * std::sin(snapped) + from.y * std::cos(snapped)) *
                      reach;
        }
        // The cross product of two unit vectors is the sine of the angle between them: from 10° to
        // 13° turns by 3°. The clamp keeps a product that rounds to just over 1 from giving a NaN.
        // With snapping, the previous vector is a snapped one, so the turn is zero until the next
        // tick is reached.
        const float turned = std::asin(std::clamp(cross(normalize(previousVector), normalize(current)), -1.f, 1.f));
        // The turn is about an axis through the gizmo's origin and in its frame, hence the pose on
        // one side and its inverse on the other.
        delta = gizmo * Pose::fromRotation(quatFromAxisAngle(axis, turned)) * gizmo.inverse() * delta;
        previousVector = current;
    }
    return delta;
}

Pose PlanarTranslateHandles::apply(const Pose& gizmo, const GizmoFrameInput& frame) {
    GizmoHandles& handles = frame.handles;
    const GizmoParams& params = gizmoParams();
    Pose delta;
    for (int index = 0; index < kAxisSides; ++index) {
        const Vec3 axis = axisOfSide(index);
        const uint64_t id = planarTranslateHandleId(index);
        if (!isHandleFacingViewer(gizmo, frame.camera, axis, handles.spatialInput)) continue;
        const Pose pose = planarTranslateHandlePose(gizmo, frame.box, handles, index);
        handles.hitZone(id) = {cylinderZone(params.kPlanarTranslateHitzoneRadius, params.kPlanarTranslateHitzoneHeight),
                               pose};
        if (!isDragging(handles, id)) continue;
        const bool starts = dragStarts(handles, id);
        // The plane is fixed at the press, through the handle's centre. If it followed the handle,
        // it could shift between frames and add movement that the pointer did not make.
        if (starts) planePoint = pose.position;
        Vec3 point = previousPoint;
        pointerOnPlane(frame, planePoint, gizmo.rotation.rotate(axis * gizmo.scaleSign()), point);
        // As for the arrows, the first step is zero because the last point is the press itself.
        if (starts) previousPoint = point;
        delta = Pose::fromPosition(point - previousPoint) * delta;
        previousPoint = point;
    }
    return delta;
}

// All four run in every frame, dragged or not, because they also register the hit zones. A drag
// needs its own id to be the active one, so no more than one of them moves by dragging; the others
// give an identity and leave the product as it is.
Pose TransformGizmo::apply(const Pose& gizmo, const GizmoFrameInput& frame) {
    const Pose scaled = scale.apply(gizmo, frame);
    const Pose moved = translate.apply(gizmo, frame);
    const Pose turned = rotate.apply(gizmo, frame);
    const Pose slid = planar.apply(gizmo, frame);
    return slid * turned * moved * scaled;
}

void UniformScaleHandle::draw(const Pose& gizmo, const GizmoFrameInput& frame) const {
    const GizmoHandles& handles = frame.handles;
    const uint64_t id = uniformScaleHandleId();
    if (!isDrawn(handles, id)) return;
    const bool camera = frame.input.isDown(CameraModifier);
    const int state = stateOf(handles, id);
    const Pose knob = uniformScaleHandlePose(gizmo, frame.box, handles, frame.camera, frame.leftHanded);
    submit(frame, id, sphereShape(gizmoParams().kUniformScaleRadius), knob,
           gizmoHandleColor(kScaleKnobColor, false, state, camera),
           gizmoHandleColor(kScaleKnobColor, true, state, camera));
    // The line through the gizmo's origin, along which the knob is dragged, shows only while it is
    // held. It reaches one view scale to each side and keeps the standard colour while the knob
    // takes the focused one.
    if (handles.active != id) return;
    const float vc = handles.viewScale(gizmo.transformPoint(frame.box.center()));
    const Vec3 along = normalize(knob.position - gizmo.position);
    const auto [shape, pose] =
        capsuleBetween(gizmo.position - along * vc, gizmo.position + along * vc, kLineRadius * vc);
    const uint32_t color = gizmoHandleColor(kScaleKnobColor, false, kStandardHandle, camera);
    submit(frame, itemId(id, "AxisLine"), shape, pose, color, color);
}

void AxisTranslateHandles::draw(const Pose& gizmo, const GizmoFrameInput& frame) const {
    const GizmoHandles& handles = frame.handles;
    const GizmoParams& params = gizmoParams();
    const float radius = params.kAxisTranslateRadius, height = params.kAxisTranslateHeight;
    // The first two parameters are the sine and cosine of the cone's half angle: a radius of 3 and
    // a height of 4 have a slope of 5, giving 0.6 and 0.8.
    const float bevel = params.kAxisTranslateBevel, slope = std::sqrt(radius * radius + height * height);
    SdShape cone = shapeOf(SdFuncType::HandleCone, {radius / slope, height / slope, height, bevel, radius}, {});
    // The pose's +z points outwards, and the cone reaches from the origin back towards the box,
    // with only the bevel beyond the origin. These bounds have to grow with the bevel and radius,
    // or the shape would stick out of them.
    cone.boundMin = Vec3(-(bevel + radius), -(bevel + radius), -(height + bevel));
    cone.boundMax = Vec3(bevel + radius, bevel + radius, bevel);
    const bool camera = frame.input.isDown(CameraModifier);
    for (int index = 0; index < kAxisSides; ++index) {
        const uint64_t id = axisTranslateHandleId(index);
        if (!isDrawn(handles, id)) continue;
        const int state = stateOf(handles, id);
        submit(frame, id, cone, axisTranslateHandlePose(gizmo, frame.box, handles, index),
               gizmoHandleColor(index, false, state, camera), gizmoHandleColor(index, true, state, camera));
    }
}

void PlanarTranslateHandles::draw(const Pose& gizmo, const GizmoFrameInput& frame) const {
    const GizmoHandles& handles = frame.handles;
    const GizmoParams& params = gizmoParams();
    const float xy = params.kPlanarTranslateHalfext_xy, z = params.kPlanarTranslateHalfext_z;
    const float rounding = params.kPlanarTranslateRounding, bevel = params.kPlanarTranslateBevel;
    // The rounding widens the pad in its plane only, while the bevel adds to it in all directions,
    // so the box takes both in x and y but just the bevel in z.
    const SdShape pad = shapeOf(SdFuncType::HandleSlab, {xy, xy, z, rounding, bevel},
                                Vec3(xy + rounding + bevel, xy + rounding + bevel, z + bevel));
    const bool camera = frame.input.isDown(CameraModifier);
    for (int index = 0; index < kAxisSides; ++index) {
        const uint64_t id = planarTranslateHandleId(index);
        if (!isDrawn(handles, id)) continue;
        const int state = stateOf(handles, id);
        submit(frame, id, pad, planarTranslateHandlePose(gizmo, frame.box, handles, index),
               gizmoHandleColor(index, false, state, camera), gizmoHandleColor(index, true, state, camera));
    }
}

void AxisRotateHandles::draw(const Pose& gizmo, const GizmoFrameInput& frame) const {
    const GizmoHandles& handles = frame.handles;
    const GizmoParams& params = gizmoParams();
    const bool camera = frame.input.isDown(CameraModifier);
    const float vc = handles.viewScale(gizmo.transformPoint(frame.box.center()));
    for (int index = 0; index < kAxisSides; ++index) {
        const uint64_t id = axisRotateHandleId(index);
        if (!isDrawn(handles, id)) continue;
        const int axisIndex = index / 2;
        const Pose pose = axisRotateHandlePose(gizmo, frame.box, handles, index);
        const float t = std::clamp(focusTimers[index] / params.transitionTime, 0.f, 1.f);
        // Smoothstep, with a slope of zero at both ends: 0.25 becomes about 0.16 and 0.5 stays
        // 0.5. The same value drives the radius and the thinning, so the two finish together.
        const float eased = (3 - 2 * t) * t * t;
        const float ringRadius = (1 + (params.focusScale - 1) * eased) * params.kAxisRotateRadius;
        const float thin = 1 + (params.downR0Factor - 1) * eased;
        const float r0 = thin * params.kAxisRotateR0, r1 = thin * params.kAxisRotateR1;
        const float height = thin * params.kAxisRotateHeight;
        const int state = stateOf(handles, id);
        // A dragged ring replaces both with a sweep that is zero or more, so the negative value
        // cannot be mistaken for a real one.
        float middle = 0, halfSweep = -10;
        const bool dragged = handles.active == id && handles.isInteracting();

        if (dragged) {
            // The swept angle, from where the drag began to where the pointer is now, in the ring's own frame: the
            // ring has turned with the drag, so the pointer lies at the start angle and the drag's start behind it.
            const float current = wrapAngle(std::atan2(previousVector.y, previousVector.x));
            // remainder() takes the shorter way round. From 30° to 90° the sweep is -60°, the
            // middle 0° and the half sweep 30°, which covers -30° to 30° in a ring that has itself
            // turned by 60°. From 350° to 10° it is -20° and not 340°.
            const float sweep = -std::remainder(current - startAngle, 2 * kPi);
            middle = wrapAngle(startAngle + sweep / 2);
            halfSweep = std::abs(std::remainder(startAngle - middle, 2 * kPi));
            const uint32_t pie = withAlpha(params.axisColor(axisIndex, GizmoParams::PieFill), kPieAlpha);
            const GizmoHitZone sector = makePieShape(pose, ringRadius, middle, halfSweep, 0.5f * params.kAxisRotateR0);
            submit(frame, itemId(id, "RotationPieFill"), sector.shape, sector.pose, pie, pie);
            // apply() puts (0, 1) in place of a zero start vector, so there is a direction here
            // even if the drag began on the centre.
            const Vec2 start = normalize(startVector);
            const Vec3 pip = startPose.transformPoint(Vec3(start.x, start.y, 0) * ringRadius * pose.scale);
            submit(frame, itemId(id, "RotationPip"), sphereShape(kPipRadius * pose.scale), Pose::fromPosition(pip),
                   gizmoHandleColor(index, false, kFocusedHandle, camera),
                   gizmoHandleColor(index, true, kFocusedHandle, camera));
            drawAngleLabel(frame, id, axisIndex, labelAnchor, vc, halfSweep, float((sweep > 0) - (sweep < 0)));
            if (frame.lines) drawRotationCircle(frame, gizmo, index, vc);
            if (snapArmed && moved) {
                // A tick every step, larger every 45°, the one snapped to highlighted.
                const int count = outer ? kOuterSnapTicks : kInnerSnapTicks;
                const float snapRadius = params.kAxisRotateSnapRadius * vc;
                // In C++ the remainder keeps the sign of the index, so a count is added: with 24
                // ticks, index -3 gives 21, the third tick back from the start.
                const int current = ((snapIndex % count) + count) % count;
                for (int tick = 0; tick < count; ++tick) {
                    // Tick 0 lies where the drag began, not on an axis of the gizmo, as the
                    // snapping counts from there too. The start pose keeps the ticks still while
                    // the ring turns.
                    const float angle = startAngle + float(tick) * 2 * kPi / count;
                    const bool major = tick % (count / kEighthsOfATurn) == 0;
                    const Vec3 at = startPose.transformPoint(Vec3(std::cos(angle), std::sin(angle), 0) * snapRadius);
                    const int tickState = tick == current ? kHoveredHandle : kStandardHandle;
                    // Built like itemId(), but from the tick's number, so each tick keeps its id
                    // from frame to frame.
                    submit(frame, uint64_t{gizmoColorSeed(id)} << 32 | wangHash(uint32_t(tick) + kTickIdOffset),
                           sphereShape((major ? 1.f : kMinorTickShare) * kDotRadius * vc), Pose::fromPosition(at),
                           gizmoHandleColor(index, false, tickState, camera),
                           gizmoHandleColor(index, true, tickState, camera));
                }
                const float angle = startAngle + float(current) * 2 * kPi / count;
                // Through the start pose's sign, as the ticks are placed: a mirrored gizmo turns the other way round.
                const Vec3 out = startPose.transformVector(Vec3(std::cos(angle), std::sin(angle), 0));
                const float end = snapRadius - (outer ? kOuterSnapLineGap : kInnerSnapLineGap) * vc;
                const auto [shape, at] = capsuleBetween(startPose.position + out * (kSnapLineStart * vc),
                                                        startPose.position + out * end, kLineRadius * vc);
                submit(frame, itemId(id, "SnapLine"), shape, at, params.axisColor(axisIndex, GizmoParams::CursorLine),
                       0);
                submit(frame, itemId(id, "AxisCenter"), sphereShape(kDotRadius * vc),
                       Pose::fromPosition(startPose.position), gizmoHandleColor(index, false, kStandardHandle, camera),
                       gizmoHandleColor(index, true, kStandardHandle, camera));
            }
            if (!handles.pointerInput) drawControllerTip(frame, gizmo, index, startPose.position, vc, state);
            if (frame.lines) {
                const uint32_t line = params.axisColor(axisIndex, GizmoParams::CursorLine);
                // The pointer's line goes to the unsnapped point, which may lie between two ticks.
                // While snapping, the snap line shows the direction in its place.
                if (handles.pointerInput && !(snapArmed && moved))
                    frame.lines->addLine(pip, planePoint, Mat4::identity(), unpack(line), unpack(line));
                for (int other = 0; other < 3; ++other) {
                    if (other == axisIndex) continue;
                    Vec3 unit;
                    unit[other] = 1;
                    const color4 color = unpack(params.axisColor(other, GizmoParams::AxisLine));
                    for (const float side : {1.f, -1.f})
                        frame.lines->addCapsule(gizmo.transformPoint(unit * (side * kAxisStubFrom * vc)),
                                                gizmo.transformPoint(unit * (side * kAxisStubTo * vc)),
                                                kLineRadius * vc, kLineRadius * vc, Mat4::identity(), color,
                                                DebugDrawPass::Gizmo);
                }
            }
        }
        const SdShape ring = shapeOf(SdFuncType::HandleRing, {ringRadius, r0, r1, height, middle, halfSweep},
                                     Vec3(ringRadius + r0, ringRadius + r0, r0));
        // A dragged ring takes its colours straight from axisColor(), so neither the handle's
        // state nor the camera modifier changes them.
        const uint32_t main = dragged ? params.axisColor(axisIndex, GizmoParams::GuideFillIn)
                                      : gizmoHandleColor(index, false, state, camera);
        const uint32_t alt = dragged ? params.axisColor(axisIndex, GizmoParams::GuideFillOut)
                                     : gizmoHandleColor(index, true, state, camera);
        submit(frame, id, ring, pose, main, alt);
    }
}

void TransformGizmo::draw(const Pose& gizmo, const GizmoFrameInput& frame) const {
    // The zones show in place of the handles, with none of a drag's feedback over them.
    if (gizmoHitZonesShown()) return;
    scale.draw(gizmo, frame);
    translate.draw(gizmo, frame);
    rotate.draw(gizmo, frame);
    planar.draw(gizmo, frame);
}

} // namespace zq
