#include "editor/tools/warp/WarpTool.h"

#include <cmath>

#include "editor/document/forms/FormAPI.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "editor/input/InputBinder.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/MovePreview.h"
#include "editor/tools/ToolFrame.h"
#include "editor/tools/shared/ToolShared.h"
#include "editor/tools/warp/WarpFieldViews.h"
#include "engine/core/Hash.h"
#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/reflect/ArchiveFormat.h"
#include "engine/reflect/BinaryArchiveReader.h"
#include "engine/reflect/BinaryArchiveWriter.h"
#include "engine/reflect/ValueCodec.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "ui/theme/SvgIcon.h"

namespace zq {
namespace {

using enum NamedInput;

/// A warp that ends within this time shows no progress entry.
constexpr double kProgressDelaySeconds = 0.4;
/// In voxels.
constexpr float kIntegratorMaxError = 0.1f;
/// Stiffness runs from 5 at strength 0 down to 1 at full strength.
constexpr float kStiffnessAtRest = 5, kStiffnessPerStrength = 4;
/// A half turn about the pose's own z axis: the scalar is cos(π/2) and the axis part sin(π/2) · z.
constexpr Quat kHalfTurnAboutZ{0, 0, 0, 1};

/// The brush at `pose`, as a deformer pose: at the centre of the brush's own box.
Pose deformerPose(const BrushState& brush, const Pose& pose) {
    const PosedSdFunction shape = brush.makeSdFunction(pose, pose);
    const Aabb3f bound = shape.function.bound();
    return shape.pose * Pose::fromPosition(bound.isEmpty() ? Vec3(0) : bound.center());
}

SurfaceDeformation::Shape falloffShape(PrimClass primClass) {
    switch (primClass) {
        case PrimClass::Capsule: return SurfaceDeformation::Shape::Capsule;
        case PrimClass::Cuboid: return SurfaceDeformation::Shape::Cube;
        default: return SurfaceDeformation::Shape::Sphere;
    }
}

/// The compressibility that the Kelvinlets take from the tool's setting c: 1.5 − 2^(20 c), 0.5 at c = 0.
float kelvinletCompressibility(float setting) {
    constexpr float kBase = 1.5f, kSteepness = 20;
    return kBase - std::exp2(kSteepness * setting);
}

/// Whether the warp acts on the instance: a layer occurrence in scope and shown, and, while any is selected, the very
/// copy through which its layer was selected, so that a layer that shows twice is not warped where its other copy
/// stands.
bool reachesInstance(const InstanceCache& cache, int32_t instance, bool selectionOnly) {
    return cache.formEntry[instance] && cache.inScope[instance] && !cache.hidden[instance] && cache.isLeaf(instance) &&
           (!selectionOnly || cache.selectedCopy[instance]);
}

} // namespace

std::vector<CoMoveToolStateDeformer> warpDeformers(const BrushState& brush, const Repetition& symmetry,
                                                   const Pose& sceneFromLayer, const Pose& from, const Pose& to) {
    const int32_t count = std::min(symmetry.copyCount(), MoveToolState::kMaxDeformers);
    std::vector<CoMoveToolStateDeformer> deformers;
    deformers.reserve(count);
    const Pose layerFromScene = sceneFromLayer.inverse();
    for (int32_t copy = 0; copy < count; ++copy) {
        // The copy's motion, carried through the layer's frame back into the scene.
        const Pose mirror = sceneFromLayer * symmetry.instancePose(copy) * layerFromScene;
        deformers.push_back(
            {.startPose = deformerPose(brush, mirror * from), .endPose = deformerPose(brush, mirror * to)});
    }
    return deformers;
}

WarpTool::WarpTool(bool elastic, std::vector<BrushShapeEntry> palette)
    : m_elastic(elastic), m_brush(std::move(palette), 0) {
    m_brush.setPlacement(false, PlacementMode::Surface);
}

void WarpTool::onInteractionBegin(Editor&, ToolShared& shared) {
    m_strokePoses.clear();
    m_cursorScale = 1;
    // In the hand, a brush that rides the surface is held free for the drag: the surface that it would ride is the
    // one that the drag moves.
    m_savedSpatialPlacement.reset();
    if (!shared.isSpatialInput()) return;
    m_savedSpatialPlacement = m_brush.placementMode(true);
    if (m_savedSpatialPlacement == PlacementMode::Surface) m_brush.setPlacement(true, PlacementMode::Free);
}

void WarpTool::onInteractionEnd(Editor& editor, ToolShared& shared, bool) {
    // The hand's brush is placed again as the drag found it, however the drag ended, also when the desk has the work by
    // then: the drag freed it for itself alone.
    if (m_savedSpatialPlacement && m_brush.placementMode(true) != *m_savedSpatialPlacement)
        m_brush.setPlacement(true, *m_savedSpatialPlacement);
    // Locked deformers are shown, never applied.
    if (m_deformersLocked) return;
    // A cancelled drag ends as a finished one does.
    if (single()) {
        m_endPending = true;
        return;
    }
    // The motion since the last piece waited for a busy sculpt thread: it goes behind the jobs there, into the
    // stroke's group, rather than being lost with the drag.
    if (m_strokePoses.size() >= 2 && interactionGroup) {
        WarpApplyContext context = applyContext(editor, shared);
        context.group = interactionGroup;
        applyToLayers(context, editor);
    }
}

void WarpTool::prepare(const ToolPrepareInput& input) {
    ToolShared& shared = input.toolShared;
    // The brush keeps its size for the drag: what it holds is measured by it.
    shared.brushInputNeedsIdleTool = true;
    shared.pointerRayKind = PointerRayKind::Aim;
    // In the hand the drag eases after the controller.
    if (shared.isSpatialInput()) shared.strokeMode = kStrokeEased;
    const std::optional<PlacementMode> placement = shared.placementMode();
    if (placement == PlacementMode::Surface)
        shared.guideKind = input.coreContext.input.isDown(AlongNormal) ? GuideKind::Normal : GuideKind::ViewPlane;
    if (placement == PlacementMode::Gizmo) shared.useShapeGizmo = true;
}

void WarpTool::fillState(const ToolShared& shared, float outerRadius) {
    m_state.ToolInnerOuterRadius = {hardness(1.0f) * outerRadius, outerRadius};
    m_state.ToolStrength = strength(1.0f);
    m_state.ToolApplying = m_state.ToolActiveLayerOnly = m_state.ToolMoveTool = true;
    m_state.ToolPinchTool = false;
    m_state.ToolPinchToolMode = 0;
    m_state.ToolUseKelvinlets = m_elastic;
    m_state.ToolKelvinletStiffness = kStiffnessAtRest - kStiffnessPerStrength * m_state.ToolStrength;
    const float* compressibility =
        toolStates ? toolStates->compressibility.entry(toolName(), toolStates->inputType()) : nullptr;
    m_state.ToolKelvinletCompressibility = kelvinletCompressibility(compressibility ? *compressibility : 0);
    m_state.ToolIntegratorMaxError = kIntegratorMaxError;
    m_state.ToolShape = falloffShape(shared.brushState ? shared.brushState->primClass() : PrimClass::Ellipsoid);
    m_state.ToolFalloffCurve = falloffCurve(0);
}

void WarpTool::update(const Tool::UpdateInput& input) {
    ToolShared& shared = input.toolShared;
    const InputBinder& binder = input.coreContext.input;
    const bool running = input.interactionState == InteractionState::Active;
    m_roomScale = absScale(binder.pose(RugFromScene));
    if (running) {
        const float dt = binder.frameDeltaSeconds();
        const float rate = binder.value(ScaleCursorUp) - binder.value(ScaleCursorDown);
        applyExponentialDrag(m_cursorScale, rate, dt);
        m_cursorScale *= shared.gizmoScaleFactor;
    }

    // The brush's reach: half its smallest extent.
    const Aabb3f bound = m_brush.makeSdFunction({}, {}).function.bound();
    const Vec3 size = bound.isEmpty() ? Vec3(0) : bound.max - bound.min;
    const float outerRadius = 0.5f * std::min({size.x, size.y, size.z});

    Pose pose = withUnitScale(shared.sceneFromCursor) * Pose::fromScale(m_cursorScale);
    if (running) {
        // A drag that the hand began on the surface holds the brush turned half about its own z axis.
        if (shared.isSpatialInput() && m_savedSpatialPlacement == PlacementMode::Surface)
            pose.rotation = pose.rotation * kHalfTurnAboutZ;
        // The shorter way round from the pose before, so that poses can be blended.
        if (!m_strokePoses.empty() && dot(pose.rotation, m_strokePoses.back().rotation) < 0)
            pose.rotation = -pose.rotation;
        m_strokePoses.push_back(pose);
        fillState(shared, outerRadius);
        if (!m_singleApplyPending) m_singleApplyPending = single();
    }
    if (m_deformersLocked) m_state = m_lockedState;
    drawFieldViews();

    Editor& editor = input.editor;
    if (!running || m_deformersLocked || single() || editor.sculptLayers().pendingJobCount() != 0 ||
        m_strokePoses.size() < 2)
        return;
    // Piece by piece: the jobs run on, and the stroke's group takes their changes.
    WarpApplyContext context = applyContext(editor, shared);
    context.group = interactionGroup;
    applyToLayers(context, editor);
    m_strokePoses = {m_strokePoses.back()};
}

void WarpTool::drawFieldViews() const {
    PrimitiveDraw* draw = g_primitiveDraw;
    if (!draw) return;
    if (m_fieldViews.showScrewCurve && m_strokePoses.size() >= 2)
        warp::drawScrewCurve(m_strokePoses.front(), m_strokePoses.back(), *draw);
    if (m_fieldViews.showHedgehogs) warp::drawHedgehogs({}, m_state, *draw);
    if (m_fieldViews.showDisplacementField) warp::drawDisplacementField({}, m_state, *draw);
    if (m_fieldViews.showPathlines) warp::drawPathlines({}, m_state, *draw);
}

void WarpTool::setDeformersLocked(bool locked) {
    if (locked == m_deformersLocked) return;
    m_deformersLocked = locked;
    if (locked) {
        m_lockedState = m_state;
    } else {
        m_state.ToolApplying = false;
    }
}

Path WarpTool::lockedDeformersFile() const {
    return Path(PathRoot::UserAssetsDirectory, "LockedWarpDeformers")
        .join(m_elastic ? "state_elastic.bin" : "state_inelastic.bin");
}

Result WarpTool::loadLockedDeformers() {
    const Path path = lockedDeformersFile();
    const std::optional<std::string> bytes = path.isFile() ? path.readAll() : std::nullopt;
    if (!bytes) return Result::internalErrorFmt("Can't read the locked deformers from {}", path);
    BinaryArchiveReader reader(std::as_bytes(std::span(*bytes)), kCurrentArchiveVersion);
    const bool read = reader.read(m_lockedState);
    m_deformersLocked = true;
    if (!read)
        return Result::internalErrorFmt("The locked deformers in {} are damaged; what came before the damage is locked",
                                        path);
    return {};
}

Result WarpTool::saveLockedDeformers() const {
    BinaryArchiveWriter writer;
    writer.write(m_state);
    return replaceFile(lockedDeformersFile(), writer.takeBytes());
}

void WarpTool::preUpdate(const Tool::UpdateInput& input) {
    if (m_endPending) applyStroke(input);
    previewStroke(input);
}

WarpApplyContext WarpTool::applyContext(const Editor& editor, const ToolShared& shared) const {
    return {.shared = shared,
            .cache = editor.instanceCache(),
            .selectionOnly = shared.frameFeedback.selectedLayerCount > 0,
            .fromPose = m_strokePoses.empty() ? Pose{} : m_strokePoses.front(),
            .toPose = m_strokePoses.empty() ? Pose{} : m_strokePoses.back()};
}

void WarpTool::previewStroke(const Tool::UpdateInput& input) {
    if (!m_singleApplyPending) {
        m_previewLayers.clear();
        return;
    }
    if (!input.movePreview) return;
    const NodeGraph& graph = input.editor.graph();
    WarpApplyContext context = applyContext(input.editor, input.toolShared);
    context.preview = input.movePreview;
    context.insertLayers = m_previewLayers.empty();
    graph.forEachNode([&](NodeRef node) { _previewLayer(context, graph, node); });
    input.movePreview->state = m_state;
}

void WarpTool::_previewLayer(WarpApplyContext& context, const NodeGraph& graph, NodeRef node) {
    if (graph.type(node) != NodeType::Layer) return;
    const FormHandle& form = graph.getForm(node);
    if (!form || !form->layer) return;
    // The state that is drawn: once the applied warp is published in its place, the preview of it ends. A layer
    // that shows no occurrence yet is recorded too, so that it is previewed once one shows.
    const uint64_t identity = pointerKey(form->layer->publishedState().get());
    if (context.insertLayers) {
        m_previewLayers.insert(identity);
    } else if (!m_previewLayers.contains(identity)) {
        return;
    }
    const InstanceCache& cache = context.cache;
    std::vector<int32_t> reached;
    for (const int32_t instance : cache.instancesOf(node))
        if (reachesInstance(cache, instance, context.selectionOnly)) reached.push_back(instance);
    if (reached.empty()) return;

    // Each instance shows the brush as every instance of the layer sees it, since they share one form.
    const Repetition symmetry = graph.getSymmetries(node);
    const int32_t copies = symmetry.copyCount();
    const auto count =
        static_cast<uint32_t>(std::min<size_t>(size_t(copies) * reached.size(), size_t{MoveToolState::kMaxDeformers}));
    for (const int32_t shown : reached) {
        const std::span<CoMoveToolStateDeformer> deformers = context.preview->addRange(shown, count);
        size_t next = 0;
        for (const int32_t seen : reached) {
            const Pose layerFromScene = cache.pose[seen].inverse();
            for (int32_t copy = 0; copy < copies && next < deformers.size(); ++copy, ++next) {
                const Pose mirror = symmetry.instancePose(copy) * layerFromScene;
                deformers[next] = {.startPose = cache.pose[shown] * deformerPose(m_brush, mirror * context.fromPose),
                                   .endPose = cache.pose[shown] * deformerPose(m_brush, mirror * context.toPose)};
            }
        }
    }
}

void WarpTool::applyToLayers(WarpApplyContext& context, Editor& editor) {
    context.state = &m_state;
    editor.graph().forEachNode([&](NodeRef node) { _applyToLayer(context, editor, node); });
}

void WarpTool::_applyToLayer(WarpApplyContext& context, Editor& editor, NodeRef node) {
    const NodeGraph& graph = editor.graph();
    if (graph.type(node) != NodeType::Layer) return;
    const InstanceCache& cache = context.cache;
    const uint32_t color = context.shared.packedBrushColor();
    MoveToolState& state = *context.state;
    for (const int32_t instance : cache.instancesOf(node)) {
        const FormBigDataEntry* entry = cache.formEntry[instance];
        if (!entry || !reachesInstance(cache, instance, context.selectionOnly)) continue;
        const FormAPI form = editor.getFormAPI(context.group, node, color);
        if (!form.isValid()) continue;
        const Pose& sceneFromLayer = cache.pose[instance];
        state.Deformers =
            warpDeformers(m_brush, graph.getSymmetries(node), sceneFromLayer, context.fromPose, context.toPose);
        state.ToolNumPoses = int32_t(state.Deformers.size());
        // A finer layer costs more, as the cube of its voxels per unit.
        const float voxelsPerUnit = entry->getVoxelSize() / absScale(sceneFromLayer);
        auto tracker = std::make_shared<SimpleProgressTracker>();
        context.trackers.emplace_back(tracker, voxelsPerUnit * voxelsPerUnit * voxelsPerUnit * state.ToolNumPoses);
        context.futures.push_back(form.applyWarpMove(state, sceneFromLayer, tracker));
    }
}

void WarpTool::applyStroke(const Tool::UpdateInput& input) {
    m_endPending = false;
    // Without its undo group a stroke never ran, and an edit made now could not be undone.
    if (!interactionGroup) {
        m_singleApplyPending = false;
        return;
    }
    Editor& editor = input.editor;
    // What the blocking task holds until the whole stroke is applied.
    struct WarpCompletion {
        WarpTool* tool;
        std::optional<EditorXaGroup> group;
        std::shared_ptr<ProgressTracker> tracker;
        std::vector<Future<bool>> jobs;
        Promise<Unit> promise;
    };
    auto completion = std::make_shared<WarpCompletion>();
    completion->tool = this;
    completion->group = std::move(interactionGroup);
    interactionGroup.reset();
    WarpApplyContext context = applyContext(editor, input.toolShared);
    context.group = completion->group;
    applyToLayers(context, editor);
    completion->tracker = makeWeightedProgressTracker(std::move(context.trackers));
    completion->tracker->setCancellable(Cancellable());
    completion->jobs = std::move(context.futures);
    if (input.coordinator)
        completion->promise =
            input.coordinator->_addProgressTask(completion->tracker, "Edit.ToastWarpProgress", kProgressDelaySeconds);

    input.coreContext.arbiter.blockAllUntil([completion, &editor] {
        if (!std::ranges::all_of(completion->jobs, [](const Future<bool>& job) { return job.isReady(); })) return false;
        // The preview shows until the warped surfaces are published in its place, so that no frame shows the layers
        // as they were before the warp.
        if (!editor.sculptLayers().checkQueuesEmpty()) return false;
        bool ok = true;
        for (Future<bool>& job : completion->jobs)
            ok = ok && !job.hasException() && job.get();
        WarpTool& tool = *completion->tool;
        tool.m_state.ToolApplying = tool.m_state.ToolMoveTool = tool.m_state.ToolPinchTool = false;
        tool.m_singleApplyPending = false;
        completion->promise.setValue({});
        // A warp that failed on one layer, or was cancelled, goes whole; with a group that another opened, the part
        // that was done stays in it.
        if ((!ok || completion->tracker->isCancelled()) && completion->group && completion->group->isExclusive())
            completion->group->rollback();
        completion->group.reset();
        return true;
    });
}

float WarpTool::feedbackIntensity() const {
    if (m_strokePoses.empty()) return 0;
    // The drag is heard by how far it went in the room, whatever the scene's scale there.
    return strength(1.0f) * length(m_strokePoses.back().position - m_strokePoses.front().position) * m_roomScale;
}

void WarpTool::draw(const Tool::DrawInput& input) {
    if (input.interactionState == InteractionState::Active) return;
    ToolShared& shared = input.toolShared;
    const Pose cursor = withUnitScale(shared.cursorFollower.pose);
    const CursorPreviewStyle style =
        shared.placementMode() == PlacementMode::Surface
            ? CursorPreviewStyle{.kind = CursorPreviewStyle::Kind::ColoredShell,
                                 .color1 = {0, 0, 0, 0},
                                 .color2 = {1, 1, 1, 0.75f}}
            : CursorPreviewStyle{
                  .kind = CursorPreviewStyle::Kind::Shell, .color1 = {1, 1, 1, 0.125f}, .color2 = {1, 1, 1, 0.75f}};
    shared.drawCursorPreview(input.editor, input.visualManager, cursor, cursor, style);
}

ElasticWarpTool::ElasticWarpTool()
    : WarpTool(true, {makeShapeOption(int32_t(PrimClass::Ellipsoid), true, kSphereLabel)}) {}

int ElasticWarpTool::iconId() const {
    return int(SvgIcon::WarpModeElastic);
}

uint32_t ElasticWarpTool::idHash() const {
    return hashId("ToolElasticWarp");
}

InelasticWarpTool::InelasticWarpTool()
    : WarpTool(false, {makeShapeOption(int32_t(PrimClass::Ellipsoid), true, kSphereLabel),
                       makeShapeOption(int32_t(PrimClass::Cuboid), true, kCubeLabel),
                       makeShapeOption(int32_t(PrimClass::Capsule), true)}) {}

int InelasticWarpTool::iconId() const {
    return int(SvgIcon::WarpModeInelastic);
}

uint32_t InelasticWarpTool::idHash() const {
    return hashId("ToolInelasticWarp");
}

} // namespace zq
