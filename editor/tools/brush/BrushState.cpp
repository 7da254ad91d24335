/*
 * Holds which shape a brush uses, its size parameters and its placement, and changes them from
 * each frame's input. The source kind and the palette index pick an entry, whose class together
 * with the bound `ShapeParams` yields the signed-distance function. The values live in storage
 * that a caller binds through pointers; setters write through to it, and where no parameters are
 * bound the sizing steps do nothing. `updateSize` gathers stick, scrub and stylus motion into one
 * multiplier and applies it, while `updateShapeQuickTune` reshapes the primitive from the poses of
 * two hands.
 */
#include "editor/tools/brush/BrushState.h"

#include <algorithm>
#include <cmath>

#include "editor/document/records/PrimitiveDisplay.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/settings/VrSettings.h"
#include "editor/tools/shared/ToolShared.h"
#include "engine/audio/SoundEvent.h"
#include "engine/core/Assert.h"
#include "engine/math/Snapping.h"

namespace zq {
namespace {

using enum PrimClass;

/// The size grows e-fold for this fraction of a metre that the stylus is carried while it resizes.
constexpr float kStylusResizeRate = 5;

/// Where the stylus was in the last frame that sized a brush. One for all brushes, so that the tool that takes over
/// the stylus does not take the motion since it last had it. Main thread only.
Pose& stylusReference() {
    static Pose reference;
    return reference;
}

/// How fast the scrubbing pointer changes the size, per window height per second.
constexpr float kScrubRate = 6;
/// A resize modifier counts for this long after it was let go, in seconds.
constexpr double kModifierMemory = 0.5;
/// How fast the support stick tunes a curve's taper and pinch, per second at full tilt.
constexpr float kCurveTuneRate = 2.5f;
/// A quarter turn about y, which lays a curve's length along the z axis of a pose.
constexpr Pose kQuarterTurn{Quat(0.70710677f, -0.f, 0.70710677f, 0.f), {}, 1};

// Drops the size of the scale but keeps its sign, so that a mirrored pose stays mirrored.
Pose withScaleSign(Pose pose) {
    pose.scale = pose.scaleSign();
    return pose;
}

} // namespace

// `flagB` is false for the two curve classes alone.
BrushShapeEntry makeShapeOption(int32_t primClass, bool flag) {
    BrushShapeEntry entry{.primClass = PrimClass(primClass), .flagA = flag};
    entry.flagB = primClass != int32_t(CubicBezier) && primClass != int32_t(Spline);
    // Comes before the lookups of name and icon, which take the class as valid. A bad class
    // returns an entry without either.
    if (!MORVANE_VERIFY(primClass >= 0 && primClass < kPrimClassCount, "Invalid PrimClass {}", primClass)) return entry;
    entry.name = primClassDisplayName(PrimClass(primClass)).id();
    entry.icon = int32_t(primClassIcon(PrimClass(primClass)));
    return entry;
}

BrushShapeEntry makeShapeOption(int32_t primClass, bool flag, const char* label) {
    BrushShapeEntry entry = makeShapeOption(primClass, flag);
    entry.name = label;
    return entry;
}

// Stores nothing in the brush: it plays the sound and raises a signal that carries the new mode.
// As the modes differ here, at most one of the two sounds plays.
void setPlacementMode(const BrushState& brush, bool spatial, PlacementMode mode) {
    const PlacementMode current = brush.placementMode(spatial);
    if (mode == current) return;
    if (mode == PlacementMode::Gizmo) playSoundEvent(SoundEvent::MISC_GIZMO_APPEAR);
    if (current == PlacementMode::Gizmo) playSoundEvent(SoundEvent::MISC_GIZMO_DISAPPEAR);
    g_signals.raise({Signal::SetPlacementMode, mode});
}

// Names the classes whose x and y half extents `selectPrimitive` makes equal.
bool hasEvenFootprint(PrimClass type) {
    using enum PrimClass;
    return type == Ngon || type == Capsule || type == Ovoid || type == Gouge || type == Spline || type == Stamp ||
           type == ParametricStamp;
}

// Scales by exp(4 · amount · |amount| · dt), so the response is quadratic but keeps its direction.
// An amount of 0.5 over 0.1 s gives exp(0.1), about 1.105, and -0.5 undoes it.
void applyExponentialDrag(float& value, float amount, float dt) {
    constexpr float kDeadZone = 0.01f;
    constexpr float kLongestStepSeconds = 0.1f;
    // Written as a negation so that a NaN amount also returns here.
    if (!(std::abs(amount) > kDeadZone)) return;
    // The cap on the step keeps a long frame from making the size jump: at an amount of 1, one
    // frame grows it by at most exp(0.4), about 1.49.
    value *= std::exp(4 * amount * std::abs(amount) * std::min(dt, kLongestStepSeconds));
}

BrushState::BrushState(std::vector<BrushShapeEntry> primitives, int32_t selected)
    : m_selectedPrimitive(selected),
      m_primitives(std::move(primitives)),
      m_stampEntry(makeShapeOption(int32_t(Stamp), true)),
      m_parametricStampEntry(makeShapeOption(int32_t(PrimClass::ParametricStamp), true)) {
    // This also rules out an empty palette, on which the fallback in `currentEntry` relies.
    MORVANE_ASSERT(selected >= 0 && size_t(selected) < m_primitives.size(), "bad palette selection");
    // Both are made marked; the brush takes the mark off its stamp's entry, and keeps it on its parametric stamp's.
    m_stampEntry.flagA = false;
}

// Any pointer may be null, and none is owned: the storage has to outlive the binding. The stored
// shape index is adopted only when it lies in the palette; otherwise the current selection stays.
void BrushState::bind(int32_t* shape, int32_t* format, ShapeParams* params) {
    m_selectedPrimitiveValue = shape;
    m_sourceKindValue = format;
    m_shapeParams = params;
    if (shape && *shape >= 0 && size_t(*shape) < m_primitives.size()) m_selectedPrimitive = *shape;
    if (format) {
        m_brushFormat = *format;
        m_sourceKind = BrushSource(*format);
    }
}

const BrushShapeEntry& BrushState::currentEntry() const {
    switch (m_sourceKind) {
        case BrushSource::Primitive:
            if (m_selectedPrimitive >= 0 && size_t(m_selectedPrimitive) < m_primitives.size())
                return m_primitives[m_selectedPrimitive];
            break;
        case BrushSource::Stamp: return m_stampEntry;
        case BrushSource::ParametricStamp: return m_parametricStampEntry;
    }
    // Reached for a palette index out of range or a source kind that matches no case, such as an
    // unknown number read by `bind`.
    return m_primitives.front();
}

PosedSdFunction BrushState::makeSdFunction(const Pose& pose, const Pose& sweptFrom) const {
    const PrimitiveParams record{.type = primClass(), .params = m_shapeParams ? *m_shapeParams : ShapeParams{}};
    // Qualified because the member of the same name would otherwise hide the free function.
    return zq::makeSdFunction(record, pose, sweptFrom);
}

// The enum, its number and the bound value change together, so that they cannot disagree.
void BrushState::setSourceKind(BrushSource source) {
    m_sourceKind = source;
    m_brushFormat = int32_t(source);
    if (m_sourceKindValue) *m_sourceKindValue = m_brushFormat;
}

// The selection is stored first, since the class looked up below depends on it.
void BrushState::selectPrimitive(int32_t index) {
    m_selectedPrimitive = index;
    if (m_selectedPrimitiveValue) *m_selectedPrimitiveValue = index;
    if (!m_shapeParams) return;
    const PrimClass type = primClass();
    if (!MORVANE_VERIFY(int32_t(type) < kPrimClassCount, "Invalid PrimClass {}", int32_t(type))) return;
    if (hasEvenFootprint(type)) {
        // Takes the larger of the two, so the shape never shrinks: 0.2 by 0.5 becomes 0.5 by 0.5.
        const float wider = std::max(m_shapeParams->halfExtent.x, m_shapeParams->halfExtent.y);
        m_shapeParams->halfExtent.x = m_shapeParams->halfExtent.y = wider;
    }
}

// Returns the shape to its defaults but keeps its overall size. With an old extent of 0.6 and a
// default of 0.2, the default shape is scaled by 3.
void BrushState::resetShapeParameters() {
    if (m_sourceKind == BrushSource::Stamp || !m_shapeParams) return;
    const PrimClass type = primClass();
    // Has to be measured before the parameters are overwritten.
    const float oldExtent = getPrimitiveExtent(type, *m_shapeParams);
    *m_shapeParams = {};
    const float ratio = oldExtent / getPrimitiveExtent(type, *m_shapeParams);
    // An extent of zero on either side gives a ratio of zero, infinity or NaN; the default size
    // then stands.
    if (std::isfinite(ratio) && ratio > 0) scaleShape(ratio);
}

// `spatial` doubles as the array index: 0 for the flat placement, 1 for the spatial one. The pen's
// stored value follows the flat one.
void BrushState::setPlacement(bool spatial, PlacementMode mode) {
    const PlacementMode current = placementMode(spatial);
    // Setting the same mode again must not overwrite the remembered one, or there would be nothing
    // different to return to.
    if (current != mode) m_previousPlacementMode[spatial] = current;
    m_placementMode[spatial] = mode;
    if (m_placementValues[spatial]) *m_placementValues[spatial] = int32_t(mode);
    if (!spatial && m_penPlacementValue) *m_penPlacementValue = int32_t(mode);
}

void BrushState::bindPlacement(int32_t* mouse, int32_t* pen, int32_t* spatial) {
    // The old bindings are dropped first, because `setPlacement` writes through them and would put
    // the new values into the former storage.
    m_placementValues = {};
    m_penPlacementValue = nullptr;
    // Taken as a change, so that the placement that the brush had is the one that the gizmo toggle returns to.
    if (mouse) setPlacement(false, PlacementMode(*mouse));
    if (spatial) setPlacement(true, PlacementMode(*spatial));
    m_placementValues = {mouse, spatial};
    m_penPlacementValue = pen;
    // The pen's stored value is replaced by the mouse's, not read.
    if (pen && mouse) *pen = *mouse;
}

void BrushState::scaleShape(float factor) {
    if (m_shapeParams) scaleShapeParams(primClass(), *m_shapeParams, factor);
}

// Collects the frame's changes in `m_sizeMultiplier`, snaps the resulting size if asked, and
// scales the shape. What has not yet reached a new snapped size stays in the multiplier for the
// next frames.
void BrushState::updateSize(InputBinder& input, const InteractionArbiter& arbiter, const SizeControlsInput& controls) {
    using enum NamedInput;
    const auto [factor, snap, referenceScale, gizmoPlacement, stylus, hardness] = controls;
    const float dt = input.frameDeltaSeconds();
    Vec2 change;
    // While the palette is open the size and hardness inputs are ignored, though a running scrub
    // still counts.
    if (!arbiter.isRunning(Interaction::Palette)) {
        if (hardness) change.x = input.value(HardnessUp) - input.value(HardnessDown);
        change.y = input.value(ScaleCursorUp) - input.value(ScaleCursorDown);
    }
    // The scrub is a speed, which the first frame of all, with no time passed, cannot give.
    if (arbiter.isRunning(Interaction::ScrubBrushParams) && dt > 0)
        change.y += input.vector(PointerDelta).y / dt * kScrubRate;
    const Vec2 filtered = filterThumbstickAxes(m_sizeFilterState, change);
    if (stylus) resizeByStylus(input, gizmoPlacement);
    applyExponentialDrag(m_sizeMultiplier, filtered.y, dt);

    float t = m_sizeMultiplier;
    bool snappedInPlace = false;
    if (snap && m_shapeParams) {
        const float extent = getPrimitiveExtent(primClass(), *m_shapeParams);
        // Snapping works on the size relative to `referenceScale`, and the result is brought back
        // to the shape's own units before it is compared with the extent.
        const float snapped = snapScale(extent * m_sizeMultiplier / referenceScale) * referenceScale;
        t = snapped / extent;
        if (snapped == extent) {
            // The snapped size is the one the shape already has, so nothing is scaled, but the
            // multiplier is kept. Without that, slow motion would be thrown away each frame and
            // never reach the next step.
            t = 1;
            snappedInPlace = true;
        } else if (!std::isfinite(t)) {
            // A size that cannot be snapped, such as one of zero, is left as it is.
            t = 1;
        }
    }
    // Used up by the scaling below. With snapping, the part beyond the snapped size is dropped
    // here as well.
    if (!snappedInPlace) m_sizeMultiplier = 1;
    // `factor` joins the size change in one scaling, or is applied alone by the last line when `t`
    // is 1, so it counts exactly once. It is left out of the snapping.
    if (t != 1) scaleShape(t * factor);
    // A filtered value of 1 crosses the whole range from 0 to 1 in one second.
    if (hardness) *hardness = std::clamp(*hardness + filtered.x * dt, 0.f, 1.f);
    if (factor != 1 && t == 1) scaleShape(factor);
}

void BrushState::resizeByStylus(InputBinder& input, bool gizmoPlacement) {
    using enum NamedInput;
    const Pose& stylus = input.pose(RugFromPrimaryDevice);
    Pose& reference = stylusReference();
    // On the gizmo the barrel button applies the brush; its handles size it.
    if (!gizmoPlacement) {
        // Starting from the present pose makes the motion of the first frame zero, so a press
        // alone does not resize.
        if (input.wasPressed(ResizeUniform, true)) reference = stylus;
        if (input.isDown(ResizeUniform)) {
            // Mirrors the direction for a left-handed user.
            const float outward = settings::isLeftHanded3d.get() ? -1.f : 1.f;
            // The x part of the pose that takes the last frame's stylus onto the present one.
            const float carried = (stylus * reference.inverse()).position.x;
            // Adding in logarithms equals multiplying by exp(5 · carried): 0.02 outward gives
            // about 1.105, and the same way back cancels it.
            m_sizeMultiplier = std::exp(std::log(m_sizeMultiplier) + outward * kStylusResizeRate * carried);
        }
    }
    // Updated even when nothing is being resized, so that a single frame's motion counts at a
    // time.
    reference = stylus;
}

void BrushState::updateShapeQuickTune(InputBinder& input, const InteractionArbiter& arbiter, const ToolShared& tools,
                                      bool snap, float gridStep) {
    using enum NamedInput;
    // Cleared first, so that each early return below, the curve's included, leaves no preview from
    // an earlier frame.
    m_reshapePreview.reset();
    const float dt = input.frameDeltaSeconds();
    const bool spatial = input.isDown(SpatialInputInUse);
    const float viewScale = spatial ? std::abs(tools.applicator3D.handScenePose.scale) : 1.f;
    const Pose brush = withScaleSign(tools.sceneFromCursor);
    const Pose gesture = withScaleSign(tools.supportPointerScenePose);
    const Pose& reference = tools.snappedStrokePose;

    const bool started = arbiter.wasStarted(Interaction::ShapeQuickTune);
    if (started) {
        // The brush as seen from the snapped stroke pose, so that `reference * inReference` gives
        // the brush again.
        const Pose inReference = reference.inverse() * brush;
        m_quickTune = gestureReshapeStart(tools.makeBrushFunction(inReference, inReference), brush, gesture,
                                          inReference, spatial, input.isDown(PointerInputInUse));
    }
    if (!arbiter.isRunning(Interaction::ShapeQuickTune) || m_sourceKind != BrushSource::Primitive || !m_shapeParams)
        return;

    // Has its own filter state, apart from the one for sizing. Parameter 2 goes to x and the first
    // parameter to y.
    const Vec2 tune = filterThumbstickAxes(m_tuneFilterState,
                                           {input.value(QuickTuneParameter2Up) - input.value(QuickTuneParameter2Down),
                                            input.value(QuickTuneParameterUp) - input.value(QuickTuneParameterDown)});
    const double now = input.seconds();
    // Only the last time the modifier was down is kept, so letting go of it slightly early does
    // not change the gesture: released at 10.0 s, it still counts at 10.4 s but not at 10.6 s.
    if (input.isDown(ResizeUniformModifier)) m_resizeModifierTime = now;
    if (input.isDown(ResizeUniformInPlaneModifier)) m_resizeInPlaneModifierTime = now;
    // Gives 1, -1, or 0 when both keys are pressed in the same frame.
    const int32_t sides =
        int32_t(input.wasPressed(IncreaseShapeSidesCount)) - int32_t(input.wasPressed(DecreaseShapeSidesCount));

    // A reference into the brush's state: what the start of the gesture captured persists, and
    // only the inputs below are renewed each frame.
    ReshapeFrame& frame = m_quickTune;
    frame.referencePose = reference;
    frame.gesturePose = gesture;
    frame.dt = dt;
    frame.resizeModifierRecent = now - m_resizeModifierTime <= kModifierMemory;
    frame.resizeInPlaneModifierRecent = now - m_resizeInPlaneModifierTime <= kModifierMemory;
    frame.snap = snap;
    frame.scale = gridStep;
    frame.tuneX = tune.x;
    frame.tuneY = tune.y;
    frame.tuneParamA = input.value(TuneParamA);
    frame.tuneParamB = input.value(TuneParamB);
    frame.sidesDelta = sides;

    ShapeParams& shape = *m_shapeParams;
    const PrimClass type = m_primitives[m_selectedPrimitive].primClass;
    // The sides keys step an n-gon's side count, within the range that its property panel offers.
    if (type == Ngon && sides != 0)
        shape.sideCount = uint32_t(std::clamp(int64_t(shape.sideCount) + sides, int64_t(ShapeParams::kLeastSides),
                                              int64_t(ShapeParams::kMostSides)));
    if (type == CubicBezier) {
        // The curve runs from the holding hand to the support hand.
        const Pose from = frame.referencePose * kQuarterTurn, to = frame.gesturePose * kQuarterTurn;
        // The support hand's pose relative to the holding hand's, so that `from * endpoint` gives
        // `to`.
        const Pose endpoint = from.inverse() * to;
        // A degenerate pose leaves the last good endpoint in place.
        if (endpoint.isFinite()) shape.endpoint = endpoint;
        // The two axes act with opposite signs: positive x lowers the taper, positive y raises the
        // pinch. At full tilt either crosses its range in 1 / 2.5 = 0.4 s.
        shape.taper = std::clamp(shape.taper - kCurveTuneRate * frame.tuneX * frame.dt, 0.f, 1.f);
        shape.pinch = std::clamp(shape.pinch + kCurveTuneRate * frame.tuneY * frame.dt, 0.f, 1.f);
        return;
    }
    const uint32_t kind = reshapeKindOfPrimClass(uint32_t(type));
    const ReshapeGuide guide = gestureReshapeUpdate(m_reshapeState, started, kind, frame, shape.halfExtent, shape.taper,
                                                    shape.round, shape.fillet);
    // Built after the update, so that `size` is the extent the shape has at the end of this frame.
    // The guide's pose is relative to the brush and is placed in the scene here.
    m_reshapePreview = ReshapePreview{.kind = kind,
                                      .frame = frame,
                                      .size = shape.halfExtent,
                                      .brush = brush,
                                      .viewScale = viewScale,
                                      .guide = {brush * guide.pose, guide.from, guide.to}};
}

} // namespace zq
