#include "editor/tools/shared/ToolShared.h"

#include <array>
#include <cmath>
#include <utility>

#include "editor/document/forms/FormAPI.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "editor/feedback/DebugSpaces.h"
#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/input/ToolLog.h"
#include "editor/settings/EditingSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/Tool.h"
#include "editor/tools/ToolFrame.h"
#include "engine/audio/SoundEvent.h"
#include "engine/core/Clock.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/math/Snapping.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "ui/render/ColorPickerView.h"

namespace zq {
namespace {

using enum NamedInput;

/// The shared brush's palette, in the order of its buttons: the swept sphere first.
constexpr int32_t kSharedPalette[] = {10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

BrushState makeSharedBrushState() {
    std::vector<BrushShapeEntry> entries;
    for (const int32_t primClass : kSharedPalette)
        entries.push_back(makeShapeOption(primClass, true));
    return BrushState(std::move(entries), 0);
}

/// Pressing softly eases `strokeParamA` in at this retention per second.
constexpr float kStrokeParamRetention = 0.005f;

/// A ray this close to parallel with a guide plane does not meet it.
constexpr double kParallelLimit = 1e-6;
/// A surface normal this close to the view axis takes the view's x axis as its reference.
constexpr double kNearlyAlong = 0.99;
/// The stretch of a line guide that is drawn from where the stroke began, in scene units.
constexpr float kLineGuideLength = 0.1f;
/// Turns of the brush relative to the view are taken in quarter turns.
constexpr int kQuarterTurnSteps = 4;
/// The flip gesture follows a point this far up the support controller, and starts to fade the other axes once the
/// hand has moved this far along one.
constexpr float kFlipFrameLift = 0.05f;
constexpr float kFlipFadeStart = 0.025f;

} // namespace

Ray ToolShared::Applicator::ray(const Pose& transform) const {
    return inputState().ray(transform);
}

PointerRay ToolShared::Applicator2D::pointerRay(const Pose& transform) const {
    const Ray carried = ray(transform);
    return {.origin = carried.origin, .direction = carried.direction};
}

hsvcolor hsvFromRgb(color3 rgb) {
    const float value = std::max({rgb.r, rgb.g, rgb.b});
    const float chroma = value - std::min({rgb.r, rgb.g, rgb.b});
    const float saturation = value > 0 ? chroma / value : 0;
    float hue = 0;
    if (saturation != 0) {
        if (rgb.r == value)
            hue = (rgb.g - rgb.b) / chroma;
        else if (rgb.g == value)
            hue = (rgb.b - rgb.r) / chroma + 2;
        else
            hue = (rgb.r - rgb.g) / chroma + 4;
        hue /= 6;
        if (hue < 0) hue += 1;
    }
    return {hue, saturation, value};
}

uint32_t packBrushColor(color3 rgb) {
    return packColorRGBA8(color4(rgb, 1));
}

ToolShared::ToolShared() : sharedBrushState(makeSharedBrushState()) {
    setColorRgb(settings::lastPickedSrgb.get());
}

ToolShared::~ToolShared() = default;

void ToolShared::setColorRgb(color3 rgb) {
    colorHsv = hsvFromRgb(rgb);
    if (settings::lastPickedSrgb.get() != rgb) settings::lastPickedSrgb.set(rgb);
}

color3 ToolShared::brushColorRgb() const {
    return hsvToRgb(colorHsv);
}

void ToolShared::publishColor(ColorPickerView& picker) const {
    picker.palette[0] = colorHsv;
    picker.settings = {.handleRadius = 3.0f, .handleWidth = 2.0f, .cornerRadius = 3.0f};
}

uint32_t ToolShared::packedBrushColor() const {
    return packBrushColor(brushColorRgb());
}

std::optional<PlacementMode> ToolShared::placementMode() const {
    if (!brushState) return std::nullopt;
    return brushState->placementMode(m_spatial);
}

PosedSdFunction ToolShared::makeBrushFunction(const Pose& pose, const Pose& sweptFrom) const {
    if (!brushState) return {};
    PosedSdFunction posed = brushState->makeSdFunction(pose, sweptFrom);
    if (posed.function.func == SdFuncType::Stamp) posed.function.stampGrid = stampCache.activeGrid();
    if (brushState->sourceKind() == BrushSource::ParametricStamp) {
        const std::shared_ptr<SdFormula> formula = shapeSource.getParametricFormula();
        if (!formula || !brushState->shapeParams()) return {};
        const std::shared_ptr<const ParametricStamp> stamp = parametricStampCache.getStamp();
        posed.function = SdFunction::makeParametricStamp(formula, brushState->shapeParams()->halfExtent);
        // The cache installs and recycles the grid of its current stamp on the main thread, while the operation reads
        // the stamp on the sculpt thread: the operation holds a copy that keeps the grid it was made with.
        posed.function.parametricStamp = std::make_shared<const ParametricStamp>(*stamp);
        posed.pose = pose;
    }
    return posed;
}

void ToolShared::computeBrushBounds(Aabb3f& box) const {
    if (gizmoBox) {
        box = *gizmoBox;
        return;
    }
    if (!brushState) return;
    // The shape's frame places it, and for a stamp also gives it its size. The box holds the brush as the gizmo holds
    // it, which in the space's axes may be turned or mirrored on it.
    const PosedSdFunction shape = brushState->makeSdFunction({}, {});
    const Aabb3f bound = shape.function.bound();
    const Pose gizmoFromCursor = relativePose(withUnitScale(sceneFromGizmo), withUnitScale(sceneFromCursor));
    if (!bound.isEmpty() && gizmoFromCursor.isFinite()) box = transformBounds(gizmoFromCursor * shape.pose, bound);
}

bool ToolShared::isPickedStampPending() const {
    return brushState && brushState->sourceKind() == BrushSource::Stamp && stampCache.isActiveStampLoading();
}

void ToolShared::beginToolFrame(Editor& editor, const EditorFeedback& feedback, const InteractionArbiter& arbiter) {
    m_editor = &editor;
    frameFeedback = feedback;
    if (!snapshotLayersAtStroke || (!isStrokeTriggered(arbiter) && !strokeStopped)) {
        for (const NodeRef layer : touchedLayers)
            if (editor.graph().contains(layer)) editor.getFormAPI({}, layer).releasePickState();
        touchedLayers.clear();
    }
    useShapeGizmo = publishPointerRay = flipEnabled = snapshotLayersAtStroke = brushInputNeedsIdleTool = false;
    gizmoBox.reset();
    gizmoScaleFactor = 1;
    strokeMode = kStrokeContinuous;
    guideKind = GuideKind::None;
    strokeStopped = strokeFrozen = false;
    proximityFade = 1;
    gizmoChanged = false;
    flipState.shown = false;
    if (!arbiter.isBlockingAll()) blockedTime = 0;
    brushState = nullptr;
}

void ToolShared::updateInputPoses(const SpatialInput& spatial, const Pose& pointer, const Pose& sceneFromWorld,
                                  Vec3 direction) {
    InputBinder& input = spatial.input;
    m_spatial = input.isDown(SpatialInputInUse);
    const bool pointerInUse = m_pointerInUse = input.isDown(PointerInputInUse);
    applicator3D.stylus = m_spatial && spatial.stylus;
    applicator3D.leftHanded = spatial.leftHanded;
    applicator3D.toolGroup = toolGroup;

    const Pose support = input.pose(RugFromSupportDevice) * supportGripOffset(spatial.leftHanded);
    supportHandPose = support * supportHandOffset(spatial.leftHanded);
    supportPointerPose = support * supportTipOffset();
    supportPointerScenePose = sceneFromWorld * supportPointerPose;

    if (pointerInUse) {
        applicator2D.pointerPose = withUnitScale(pointer);
        applicator2D.direction = direction;
    }
    if (m_spatial) {
        InteractionArbiter& arbiter = spatial.arbiter;
        const bool gripRunning = arbiter.isRunning(Interaction::GripAdjust, 0);
        const HandInput hand{.primaryDevice = input.pose(RugFromPrimaryDevice),
                             .supportScene = sceneFromWorld * supportHandPose,
                             .sceneFromRoom = sceneFromWorld,
                             .stylus = applicator3D.stylus,
                             .leftHanded = spatial.leftHanded,
                             .gripStarted = arbiter.wasStarted(Interaction::GripAdjust),
                             .gripRunning = gripRunning,
                             .resetPressed = gripRunning && input.takeButtonPress(Delete)};
        if (applicator3D.updateHand(toolGroup, hand)) arbiter.end(Interaction::GripAdjust);
    }
    const Pose scene = m_spatial || pointerInUse ? sceneFromWorld * pointerState().pointerPose : pointerScenePose;
    // A controller that reports no place keeps the tool where it was.
    if (scene.isFinite()) pointerScenePose = withUnitScale(scene);
}

PointerInputState ToolShared::pointerState() const {
    if (m_spatial) return applicator3D.inputState();
    if (m_pointerInUse) return applicator2D.inputState();
    return {};
}

const ToolShared::Applicator& ToolShared::activeApplicator() const {
    if (m_pointerInUse) return applicator2D;
    return applicator3D;
}

Pose ToolShared::interfacePointerPose(const InputBinder& input) const {
    // The interface runs before this frame's tools: the hand is read from the controller, the group is the one that
    // the tools' next update takes it at.
    if (input.isDown(SpatialInputInUse))
        return applicator3D.aimPose(applicator3D.handAt(input.pose(RugFromPrimaryDevice)), toolGroup);
    if (input.isDown(PointerInputInUse)) return applicator2D.pointerPose;
    return Pose::identity();
}

Pose ToolShared::supportTipOffset() const {
    // The support controller's pointer has the tip's offset turned half about x, onto the other side.
    const Pose offset = applicator3D.toolOffset();
    return {offset.rotation, {-offset.position.x, offset.position.y, offset.position.z}, offset.scale};
}

bool ToolShared::supportReachesGrip(const InputBinder& input) const {
    if (!m_spatial) return false;
    // In the room, from this frame's controllers: the tips' places in the scene are those of the frame before, which
    // were the mouse's in the frame in which the controllers take over.
    const bool leftHanded = applicator3D.leftHanded;
    const Pose hand = input.pose(RugFromPrimaryDevice) * primaryHandOffset(leftHanded, applicator3D.stylus);
    const Pose support = input.pose(RugFromSupportDevice) * supportGripOffset(leftHanded) * supportTipOffset();
    return distance(support.position, (hand * applicator3D.toolOffset()).position) < kGripReach * absScale(hand);
}

bool arbitrateGripAdjust(InteractionArbiter& arbiter, InputBinder& input, const ToolShared& shared) {
    if (shared.supportReachesGrip(input)) arbiter.setAwake(Interaction::GripAdjust);
    const bool possible = arbiter.isActive(Interaction::GripAdjust);
    // While the tip is within reach the support trigger takes hold of it, and its label says so.
    if (possible && input.wasPressed(GripAdjust, true)) arbiter.activate(Interaction::GripAdjust, {Interaction::Tool});
    if (arbiter.isRunning(Interaction::GripAdjust) && input.wasReleased(GripAdjust))
        arbiter.end(Interaction::GripAdjust);
    return possible;
}

bool ToolShared::isStrokeTriggered(const InteractionArbiter& arbiter) const {
    if (!arbiter.isRunning(Interaction::Tool, owner) || strokeStopped) return false;
    if (strokeMode != kStrokeSingle) return true;
    if (isGizmoPlacement()) return arbiter.wasStarted(Interaction::Tool, owner);
    return primaryAmount == 1.0f && previousPrimaryAmount < 1;
}

float ToolShared::pressureFactor() const {
    if (!currentTool) return 0;
    const float least = currentTool->pressureMin(1.0f);
    return least + (1 - least) * strokeParamA;
}

void ToolShared::updateStampSources() {
    if (shapeSource.getBusyState() == VolumeShapeSource::BusyState::Unavailable)
        shapeSource.setCaches(&shapeTreeCache, &stampCache, &parametricStampCache);
    shapeTreeCache.update();
    stampCache.update();
    parametricStampCache.update();
    // A stamp just made is the brush's shape, as a pick in the browser makes it, not only the browser's choice.
    if (shapeSource.takeAddedStamp()) sharedBrushState.setSourceKind(BrushSource::Stamp);
}

void ToolShared::publishPointer(const FrameInput& input) const {
    // On the desktop the editor picks by the mouse's ray itself; in the headset the controller's ray picks in its
    // place, and only while something asks for it.
    const InteractionArbiter& arbiter = input.frame->arbiter;
    if (!publishPointerRay || !m_spatial || !input.editor || arbiter.isAwakeFor(Interaction::Handles, 0) ||
        arbiter.isAwakeFor(Interaction::Interface, 0))
        return;
    Ray ray = activeApplicator().ray(input.sceneFromRoom);
    if (pointerRayKind == PointerRayKind::PickRay) {
        // What the tip reaches along its aim: the pointer's pick radius.
        ray.maxDistance = activeApplicator().pointerRay(input.sceneFromRoom).radius;
    } else if (pointerRayKind != PointerRayKind::HandleRay) {
        return;
    }
    input.editor->hoverQuery = HoverQuery{.ray = ray, .pointerInputInUse = false};
}

void ToolShared::update(const FrameInput& input) {
    const ToolFrame& frame = *input.frame;
    InputBinder& binder = frame.input;
    const InteractionArbiter& arbiter = frame.arbiter;

    const float dt = m_dt = m_frameClock.step();
    currentTool = input.tool;
    alphaTextures.poll();
    updateStampSources();
    drawDebugSpace(DebugSpace::SupportPointer, input.sceneFromRoom * supportHandPose);
    drawDebugSpace(DebugSpace::PrimaryZuro, applicator3D.handScenePose);
    drawDebugSpace(DebugSpace::Pointer, pointerScenePose);

    const float primary = isGizmoPlacement() ? 0 : binder.value(PrimaryAction);
    primaryAmount = primary;
    previousPrimaryAmount = m_lastPrimaryAmount;
    m_lastPrimaryAmount = primary;
    if (arbiter.isBlockingAll()) primaryAmount = previousPrimaryAmount = 0;

    const float follow = std::clamp(1 - std::pow(kStrokeParamRetention, dt), 0.f, 1.f);
    strokeParamA += (binder.value(StrokeParamA) - strokeParamA) * follow;

    pressDetector.step(primary);

    owner = input.owner;
    rawStrokePose.reset();
    placementGuide.enabled = input.surfacePlacement;
    placementGuide.enabledAlt = input.secondaryPlacement;
    placementGuide.alignToSurface = input.surfacePlacement;
    placementGuide.viewPose = input.viewerPose;

    GuideHit hit;
    const Pose stroke = useShapeGizmo && isGizmoPlacement() ? sceneFromGizmo : computeStrokePose(input, hit);
    captureGuide(input, stroke, hit);
    if (placementGuide.kind == PlacementGuide::Kind::Plane)
        drawDebugSpace(DebugSpace::PlaneGuide, {placementGuide.anchorRotation, placementGuide.anchor, 1});
    drawLineGuide();
    snappedStrokePose = applySnapping(input, stroke);
    drawDebugSpace(DebugSpace::PipSnapped, snappedStrokePose);
    decideCursor(input, snappedStrokePose, hit);
    drawDebugSpace(DebugSpace::Cursor, sceneFromCursor);
    snappedFollower.apply(snappedStrokePose, dt, !input.gridSnapOn);
    cursorFollower.apply(sceneFromCursor, dt, !input.gridSnapOn);
    if (ToolLogEntry* entry = ToolLog::instance().frameEntry()) {
        entry->smoothedStrokeValue = strokeParamA;
        entry->toolPose = sceneFromCursor;
    }

    const bool isMove = input.tool && input.tool->toolName() == ToolName::Move;
    if (input.tool && !input.tool->single()) {
        if (!isMove && input.tool->pressureMin(0) == 1.0f && pressDetector.released) m_releaseLatched = true;
    }
    if (primaryAmount <= 0) m_releaseLatched = false;
    strokeStopped = strokeStopped || m_releaseLatched;

    previousPointerScenePose = pointerScenePose;
    surfacePlacementInput = input.surfacePlacement;
    if (arbiter.isBlockingAll()) blockedTime += dt;
    publishPointer(input);

    if (brushState) updateBrush(input, hit);
    drawDebugSpace(DebugSpace::Gizmo, sceneFromGizmo);
    if (GuiRenderingSystem* gui = GuiRenderingSystem::instance(); gui && gui->colorPickerView)
        publishColor(*gui->colorPickerView);
    snapshotLayersAtStrokeStart(input);
    sampleSurface(input);
    if (ToolLogEntry* entry = ToolLog::instance().frameEntry()) {
        // Green while the stroke applies, red while it is held without applying, yellow while it could not apply.
        constexpr uint32_t kApplying = 0xff00ff00, kHeld = 0xff0000ff, kStopped = 0xff00ffff, kIdle = 0xffa0a0a0;
        entry->stateColor = isStrokeTriggered(arbiter)                    ? kApplying
                            : arbiter.isRunning(Interaction::Tool, owner) ? kHeld
                            : strokeStopped                               ? kStopped
                                                                          : kIdle;
    }
}

DepthSample& lastDepthSample() {
    static DepthSample sample;
    return sample;
}

void ToolShared::sampleSurface(const FrameInput& input) {
    sampledColor.reset();
    resolutionUnderPointer = false;
    const InteractionArbiter& arbiter = input.frame->arbiter;
    const bool sampling = std::ranges::any_of(
        std::initializer_list{Interaction::ColorSample, Interaction::DepthSample, Interaction::ResolutionSample},
        [&](Interaction interaction) { return arbiter.isRunning(interaction) || arbiter.wasFinished(interaction); });
    if (!sampling || !input.editor) return;
    Ray ray = activeApplicator().ray(input.sceneFromRoom);
    const std::optional<SurfaceHit> hit = input.editor->raycastSurface(ray, input.editor->scopeIsolated);
    if (!hit) return;
    sampledColor = hit->color.rgb();
    if (arbiter.wasFinished(Interaction::ColorSample)) setColorRgb(*sampledColor);
    resolutionUnderPointer = arbiter.isRunning(Interaction::ResolutionSample);
    if (arbiter.isRunning(Interaction::DepthSample) || arbiter.wasFinished(Interaction::DepthSample))
        lastDepthSample() = {.distance = distance(hit->position, input.viewerPose.position), .point = hit->position};
    const InstanceCache& cache = input.editor->instanceCache();
    if (arbiter.wasFinished(Interaction::ResolutionSample) && hit->instance >= 0 && hit->instance < cache.count())
        if (const FormBigDataEntry* form = cache.formEntry[hit->instance]) {
            sampledResolution = form->getVoxelSize() / absScale(cache.pose[hit->instance]);
            sampledResolutionStep = 0;
        }
}

Pose ToolShared::computeStrokePose(const FrameInput& input, GuideHit& hit) {
    const ToolFrame& frame = *input.frame;
    const bool surfacePlacement = input.surfacePlacement || input.secondaryPlacement;
    const Ray ray = activeApplicator().ray(input.sceneFromRoom);
    Pose pose = projectPlacement(pointerScenePose, ray, &hit);
    if (surfacePlacement && !hit.hit) {
        strokeStopped = true;
        // Only a continuous stroke waits for the surface. Any other that a press begins where there is none is called
        // off, also when the interactions have already started the tool on that press this frame and taken it.
        if (strokeMode != kStrokeContinuous &&
            (frame.input.wasPressed(PrimaryAction) || frame.arbiter.wasStarted(Interaction::Tool, owner)))
            frame.arbiter.deactivate(Interaction::Tool);
        return pose;
    }
    rawStrokePose = pose;
    drawDebugSpace(DebugSpace::PipStarting, pose);
    const bool toolRuns = frame.arbiter.isRunning(Interaction::Tool, owner);
    pose = strokeSmoother.apply(pose, pointerScenePose, primaryAmount, toolRuns ? strokeMode : kStrokeContinuous, m_dt);
    const auto reproject = [&](const Pose& source) { return projectFromPointer(source, &hit).value_or(source); };
    pose = reproject(pose);

    const Coordinator* coordinator = input.coordinator;
    const Tool* tool = input.tool;
    if (coordinator && tool) {
        const ToolName name = tool->toolName();
        const InputType inputType = coordinator->inputType();
        const bool lazy = tool->lazy();
        const float* lazyRadius = coordinator->lazyRadius.entry(name, inputType);
        const float radius = lazy && lazyRadius ? *lazyRadius * input.viewerPose.scale : 0;
        pose = lazyFollower.apply(
            {.enabled = lazy && (toolRuns || tool->single()), .radius = radius, .orient = input.owner != 0}, pose);

        const bool* steady = coordinator->steady.entry(name, inputType);
        const float* steadyAmount = coordinator->steadyAmount.entry(name, inputType);
        const float amount = steady && *steady && steadyAmount ? *steadyAmount : 0;
        pose = steadyFollower.apply({.enabled = amount > 0 && (input.owner != 0 || toolRuns),
                                     .amount = amount,
                                     .viewScale = input.viewerPose.scale,
                                     .dt = m_dt},
                                    pose);
        pose = reproject(pose);
    }
    if (m_spatial) {
        // The cursor fades in as the brush leaves the tip, fully at this many hand scales away.
        constexpr float kFadeReach = 0.4f;
        const float scale = std::abs(applicator3D.handScenePose.scale);
        const float u =
            scale > 0 ? std::clamp(distance(pose.position, pointerScenePose.position) / scale / kFadeReach, 0.f, 1.f)
                      : 1.f;
        proximityFade = u * u * u * (u * (6 * u - 15) + 10);
    }
    return pose;
}

std::optional<Pose> ToolShared::projectFromPointer(const Pose& pose, GuideHit* hit) const {
    const Ray towards{.origin = pointerScenePose.position,
                      .direction = normalize(pose.position - pointerScenePose.position)};
    GuideHit found;
    const Pose projected = projectPlacement(pose, towards, &found);
    if (hit) *hit = found;
    if (placementGuide.enabled && !found.hit) return std::nullopt;
    return projected;
}

Pose ToolShared::projectPlacement(const Pose& source, const Ray& ray, GuideHit* hit) const {
    Pose result = source;
    if (hit) *hit = {};
    if (!placementGuide.enabled) return result;
    switch (placementGuide.kind) {
        case PlacementGuide::Kind::Plane: {
            const double along = dot(placementGuide.normal, ray.direction);
            if (std::abs(along) <= kParallelLimit) return result;
            const float t = float(dot(placementGuide.anchor - ray.origin, placementGuide.normal) / along);
            result.position = ray.at(t);
            result.rotation = placementGuide.anchorRotation;
            if (hit) *hit = {.hit = true, .point = result.position, .normal = placementGuide.normal};
            return result;
        }
        case PlacementGuide::Kind::Line: {
            // A controller's tip, where its ray starts, goes straight onto the line; a mouse takes the point of the
            // line nearest its ray, or where the stroke began when it looks along the line.
            const Vec3 anchor = placementGuide.anchor, along = placementGuide.normal;
            result.position = m_spatial ? anchor + along * dot(ray.origin - anchor, along)
                                        : lineNearestToRay(anchor, along, ray.origin, ray.direction).value_or(anchor);
            result.rotation = placementGuide.anchorRotation;
            if (hit) hit->hit = true;
            return result;
        }
        case PlacementGuide::Kind::Surface: break;
    }
    if (!m_editor) return result;
    Ray cast = ray;
    const std::optional<SurfaceHit> surface = m_editor->raycastSurface(cast, m_editor->scopeIsolated);
    if (!surface) return result;
    result.position = surface->position;
    const bool hasNormal = surface->normal != Vec3();
    if (hasNormal && placementGuide.alignToSurface) {
        // Under the pointer the brush keeps the view's turn; in the hand it keeps the controller's.
        const Pose oriented = orientToSurface(surface->normal, m_spatial ? source : placementGuide.viewPose);
        result.rotation = oriented.rotation;
        result.scale = oriented.scale;
    }
    if (hit) {
        hit->hit = true;
        hit->point = surface->position;
        if (hasNormal) hit->normal = surface->normal;
    }
    return result;
}

Pose withUnitScale(Pose pose) {
    pose.scale = pose.scaleSign();
    return pose;
}

Pose orientToSurface(Vec3 normal, const Pose& frame) {
    const float sign = frame.scaleSign();
    Vec3 reference = frame.rotation.rotate({0, 0, sign});
    if (std::abs(double(dot(normal, reference))) > kNearlyAlong) reference = frame.rotation.rotate({sign, 0, 0});
    const Vec3 x = normalize(cross(reference, normal));
    const Vec3 y = cross(normal, x);
    return Pose::fromRotation(quatFromBasis(x, y, normal));
}

namespace {

/// What the constraints remember across frames and tools: where the grid snap last sounded, and where the locks hold
/// the stroke while the primary action is pressed.
struct SnapMemory {
    Vec3 lastGridPosition;
    /// None before the first snap.
    float lastGridScale = 0;
    Pose lineAnchor;
    Pose planeAnchor;
};
SnapMemory& snapMemory() {
    static SnapMemory memory;
    return memory;
}

/// One cell of the grid is this much of the hand's size in the scene.
constexpr float kGridCellFactor = 0.05f;

} // namespace

Pose ToolShared::applySnapping(const FrameInput& input, const Pose& stroke) {
    const InteractionArbiter& arbiter = input.frame->arbiter;
    SnapMemory& memory = snapMemory();
    if (!input.gridSnapOn || (!isGizmoPlacement() && !arbiter.isRunning(Interaction::Tool, owner)))
        memory.lastGridScale = 0;
    Pose snapped = stroke;
    const Pose frame = input.useScopeFrame ? input.scopeFramePose : input.layerFramePose;
    PrimitiveDraw* draw = g_primitiveDraw;

    if (input.gridSnapOn) {
        const float cell = kGridCellFactor * (m_spatial ? std::abs(applicator3D.handScenePose.scale) : 1.f);
        snapped = gridSnap.apply(stroke, frame, cell, draw);
        if (memory.lastGridScale > 0 &&
            (snapped.position != memory.lastGridPosition || snapped.scale != memory.lastGridScale))
            // Heard where the brush lands, in the room: the tool's place of the frame before is the cell it left.
            playSoundEvent(SoundEvent::MISC_GRID_SNAP,
                           {.anchor = SoundAnchor::Explicit,
                            .position = input.frame->input.pose(RugFromScene).transformPoint(snapped.position)});
        memory.lastGridPosition = snapped.position;
        memory.lastGridScale = snapped.scale;
    }
    if (input.rotationSnapOn)
        snapped.rotation =
            frame.rotation * snapRotation(frame.rotation.inverse() * snapped.rotation, input.rotationSnapSteps);

    const bool free = brushState && brushState->placementMode(m_spatial) == PlacementMode::Free;
    const auto axesOf = [](const Pose& anchor) {
        const float sign = anchor.scaleSign();
        return std::array{anchor.rotation.rotate({sign, 0, 0}), anchor.rotation.rotate({0, sign, 0}),
                          anchor.rotation.rotate({0, 0, sign})};
    };
    const auto lock = [&](Pose& anchor, bool alongLine) {
        if (primaryAmount > 0) {
            const Vec3 axis = axesOf(anchor)[2];
            const float along = dot(snapped.position - anchor.position, axis);
            snapped = {anchor.rotation, alongLine ? anchor.position + along * axis : snapped.position - along * axis,
                       anchor.scale};
        } else {
            anchor = snapped;
        }
        if (!draw || !arbiter.isToolActiveFor(owner)) return;
        // Drawn along the anchor as it stands now, which follows the stroke while the action is released.
        const auto [across, up, axis] = axesOf(anchor);
        const float reach = gizmoHandles.viewScale(anchor.position);
        const Mat4 identity = Mat4::identity();
        const color4 guide{1, 1, 1, 1};
        if (alongLine) {
            draw->addLine(anchor.position + axis * (0.5f * reach), anchor.position - axis * (0.5f * reach), identity,
                          guide, guide);
            return;
        }
        for (const Vec3 direction : {across, up})
            draw->addLine(anchor.position + direction * (0.5f * reach), anchor.position - direction * (0.5f * reach),
                          identity, guide, guide);
    };
    if (input.lineLockOn && free) lock(memory.lineAnchor, true);
    if (input.planeLockOn && free) lock(memory.planeAnchor, false);
    return snapped;
}

void ToolShared::captureGuide(const FrameInput& input, const Pose& stroke, const GuideHit& hit) {
    if (primaryAmount <= 0) placementGuide.kind = PlacementGuide::Kind::Surface;
    const bool starts = primaryAmount > 0 && previousPrimaryAmount == 0;
    if (!(placementGuide.enabled || placementGuide.enabledAlt) || !hit.hit || !starts) return;
    placementGuide.anchor = hit.point.value_or(stroke.position);
    placementGuide.anchorRotation = stroke.rotation;
    if (guideKind == GuideKind::Normal && hit.normal) {
        placementGuide.normal = *hit.normal;
        placementGuide.kind = PlacementGuide::Kind::Line;
    } else if (guideKind == GuideKind::SurfacePlane && hit.normal) {
        placementGuide.normal = *hit.normal;
        placementGuide.kind = PlacementGuide::Kind::Plane;
    } else if (guideKind == GuideKind::ViewPlane) {
        const float sign = input.viewerPose.scaleSign();
        placementGuide.normal = input.viewerPose.rotation.rotate({0, -sign, 0});
        placementGuide.kind = PlacementGuide::Kind::Plane;
    }
}

void ToolShared::drawLineGuide() const {
    if (placementGuide.kind != PlacementGuide::Kind::Line) return;
    PrimitiveDraw* draw = g_primitiveDraw;
    if (!draw) return;
    // The stroke keeps to the line out of the surface where it began: a short stretch of it shows which way.
    const color4 guide{1, 1, 1, 1};
    draw->addLine(placementGuide.anchor, placementGuide.anchor + kLineGuideLength * placementGuide.normal,
                  Mat4::identity(), guide, guide, DebugDrawPass::Alpha);
}

void ToolShared::decideCursor(const FrameInput& input, const Pose& stroke, const GuideHit& hit) {
    const InteractionArbiter& arbiter = input.frame->arbiter;
    const Coordinator* coordinator = input.coordinator;
    const auto offsetOf = [&](const ToolState<Pose>& table) {
        const Pose* entry =
            coordinator && input.tool ? table.entry(input.tool->toolName(), coordinator->inputType()) : nullptr;
        return entry ? *entry : Pose{};
    };
    bool recompose = false;
    if (arbiter.isRunning(Interaction::ScrubBrushParams) || arbiter.isRunning(Interaction::QuickTweakNode)) {
        strokeStopped = true;
    } else if (arbiter.isAwakeFor(Interaction::Tool, owner)) {
        recompose = !(placementGuide.enabled || placementGuide.enabledAlt) || hit.hit;
        strokeFrozen |= !recompose;
    } else {
        strokeFrozen |= placementMode() == PlacementMode::Surface;
        strokeStopped = true;
    }
    if (arbiter.isBlockingAll()) strokeFrozen = true;
    if (recompose && coordinator) composeCursor(input, stroke * offsetOf(coordinator->gizmoFromCursor));
}

void ToolShared::composeCursor(const FrameInput& input, const Pose& cursor) {
    const InteractionArbiter& arbiter = input.frame->arbiter;
    // A stroke in the headset starts unmirrored.
    if (m_spatial && arbiter.wasStarted(Interaction::Tool, owner)) flipOffset = {};
    sceneFromCursor = cursor * flipOffset;
    // The gesture starts only with the controllers, but a gesture under way still ends where it was let go.
    if (flipEnabled && (m_spatial || flipState.active)) {
        const Pose relative =
            Pose::fromRotation(snapRotation(cursor.rotation.inverse() * input.viewerPose.rotation, kQuarterTurnSteps));
        // The palette opens on the same button, and a brush on the gizmo leaves the tool free beside it: the press is
        // the gesture's only where the palette can take none, as during a stroke, and only there is it labelled so.
        const bool pressIsFlips = arbiter.isActive(Interaction::Tool, owner) && !arbiter.isActive(Interaction::Palette);
        runFlipGesture(input, relative, sceneFromCursor * relative, pressIsFlips);
    }
}

void ToolShared::runFlipGesture(const FrameInput& input, const Pose& relative, const Pose& cursor, bool pressIsFlips) {
    InputBinder& binder = input.frame->input;
    const Pose supportFrame =
        input.sceneFromRoom * binder.pose(RugFromSupportDevice) * Pose::fromPosition({0, kFlipFrameLift, 0});
    if (pressIsFlips && binder.isDown(SpatialInputInUse) && binder.wasPressed(NamedInput::FlipGesture, true))
        flipState = {.start = supportFrame, .active = true};
    if (!flipState.active) return;

    // How far the support frame moved since the start, along its axes as they are now, in the controller's units.
    const Pose turnedAtStart{supportFrame.rotation, flipState.start.position, flipState.start.scale};
    const Vec3 moved = turnedAtStart.inverseTransformPoint(supportFrame.position);
    int32_t axis = -1;
    float furthest = 0;
    for (int32_t i = 0; i < 3; ++i) {
        if (std::abs(moved[i]) > furthest) {
            furthest = std::abs(moved[i]);
            axis = i;
        }
    }
    flipState.handFrame = turnedAtStart;
    flipState.cursorFrame = cursor;
    flipState.axis = axis;
    flipState.fade = std::clamp(furthest / kFlipFadeStart - 1, 0.f, 1.f);
    flipState.shown = true;

    const bool released = binder.wasReleased(NamedInput::FlipGesture);
    if (!binder.isDown(NamedInput::FlipGesture)) flipState.active = false;
    // Without an axis that the hand moved along there is no plane to mirror across.
    if (!released || axis < 0) return;
    // A half turn about the axis with a negative scale mirrors across the plane through the origin across it.
    const Pose mirror{Quat(0, axis == 0 ? 1.f : 0.f, axis == 1 ? 1.f : 0.f, axis == 2 ? 1.f : 0.f), {}, -1};
    Pose flipped = relative * (mirror * relative.inverse()) * flipOffset;
    flipped.position = {};
    flipped.rotation = normalize(flipped.rotation);
    flipped.scale = flipped.scaleSign();
    flipOffset = flipped;
}

void ToolShared::updateBrush(const FrameInput& input, const GuideHit& hit) {
    const ToolFrame& frame = *input.frame;
    const bool isMove = currentTool && currentTool->toolName() == ToolName::Move;
    if ((!frame.input.isDown(PointerInputInUse) || !isMove) && frame.arbiter.isActive(Interaction::GizmoToggle) &&
        (frame.input.wasPressed(GizmoToggle, true) || frame.signals.isSet(Signal::GizmoToggle))) {
        const PlacementMode current = brushState->placementMode(m_spatial);
        setPlacementMode(
            *brushState, m_spatial,
            current == PlacementMode::Gizmo ? brushState->previousPlacementMode(m_spatial) : PlacementMode::Gizmo);
    }
    std::optional<PlacementMode> requested = std::exchange(m_heldPlacement, std::nullopt);
    if (const std::optional<int32_t> mode = frame.signals.payload(Signal::SetPlacementMode))
        requested = PlacementMode(*mode);
    // A tool chosen during the stroke comes once the stroke has ended, and the placement chosen with it is that tool's.
    const bool toolSwitchPending = input.coordinator && input.coordinator->requestedTool() != kNoTool;
    if (requested && (frame.arbiter.isRunning(Interaction::Tool, owner) || toolSwitchPending))
        m_heldPlacement = std::exchange(requested, {});
    if (requested) {
        const PlacementMode before = brushState->placementMode(m_spatial);
        brushState->setPlacement(m_spatial, *requested);
        // A brush on the surface stands where the surface was last met; off it, the gizmo stays where it was.
        const bool onSurface = before == PlacementMode::Surface && input.surfacePlacement && hit.hit;
        if (*requested == PlacementMode::Gizmo && (before == PlacementMode::Free || onSurface)) {
            const Pose atCursor = withUnitScale(sceneFromCursor);
            if (!(atCursor == sceneFromGizmo)) gizmoChanged = true;
            sceneFromGizmo = atCursor;
        }
        if (currentTool && m_editor) currentTool->onEvent(*requested, *this, *m_editor);
    }
    // A brush on the shape gizmo has been reshaped by the gizmo's drag already.
    if (!(useShapeGizmo && isGizmoPlacement()))
        brushState->updateShapeQuickTune(frame.input, frame.arbiter, *this, input.gridSnapOn, gridSnap.cellSize);
    if (frame.arbiter.isBlockingAll() || !currentTool || !input.coordinator) return;
    if (brushInputNeedsIdleTool && frame.arbiter.isRunning(Interaction::Tool, owner)) return;
    const ToolName name = currentTool->toolName();
    if (!input.coordinator->scale.entry(name, InputType::Mouse)) return;
    float* hardness = input.coordinator->hardness.entry(name, input.coordinator->inputType());
    const Pose frameOfGizmo = input.useScopeFrame ? input.scopeFramePose : input.layerFramePose;
    brushState->updateSize(frame.input, frame.arbiter,
                           {.factor = gizmoScaleFactor,
                            .snap = input.gridSnapOn,
                            .referenceScale = absScale(frameOfGizmo),
                            .gizmoPlacement = isGizmoPlacement(),
                            .stylus = applicator3D.stylus,
                            .hardness = hardness});
}

void ToolShared::snapshotLayersAtStrokeStart(const FrameInput& input) {
    // The tool's interaction may start a frame after the button went down, so the stroke starts at its first applied
    // frame rather than at the press. Until the layers are held the brush rides the surface that its own dabs move, and
    // each dab lifts the brush for the next one.
    if (!snapshotLayersAtStroke || !isStrokeTriggered(input.frame->arbiter) || !(primaryAmount > 0) ||
        !touchedLayers.empty() || !input.editor)
        return;
    Editor& editor = *input.editor;
    const InstanceCache& cache = editor.instanceCache();
    for (int32_t instance = 0; instance < cache.count(); ++instance) {
        const NodeRef layer = cache.node[instance];
        if (!cache.inScope[instance] || !cache.formEntry[instance]) continue;
        if (std::ranges::any_of(touchedLayers, [&](NodeRef held) { return held.isSameHandle(layer); })) continue;
        touchedLayers.push_back(layer);
        editor.getFormAPI({}, layer).holdPickState();
    }
}

} // namespace zq
