#include "editor/tools/surface/SurfaceTool.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "editor/document/forms/FormAPI.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "editor/editing/sampling/SurfaceSampling.h"
#include "editor/tools/ToolFrame.h"
#include "editor/tools/shared/ToolShared.h"
#include "engine/core/Clock.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "ui/theme/SvgIcon.h"

namespace zq {
namespace {

using SurfaceDeformation::DeformationMode;

/// How far a raise or build-up moves the surface at full strength, as a share of the brush's radius.
constexpr float kDisplacementShare = 0.5f;
/// The share of full strength that a dab of strength setting 1 has at full pressure.
constexpr float kStrengthScale = 0.32f;
/// A smoothing stroke lays its dabs this much closer.
constexpr float kSmoothSpacing = 1.0f / 16;
/// A single dab shorter than this is not placed.
constexpr double kLeastDrag = 1e-6;
/// However far the brush went since the last dab, one frame feeds the sculpt thread no more dabs than this.
constexpr int kMostDabsPerFrame = 32;
/// The sculpt thread's work that one frame may queue, as the stroke's dabs took so far: a stroke ends about this
/// soon after the hand lets go.
constexpr double kQueuedWorkSeconds = 1.0 / 30;

const color4 kWhiteFill{1, 1, 1, 0.125f}, kWhiteOutline{1, 1, 1, 0.75f};
const color4 kRedFill{0.8f, 0.2f, 0.2f, 0.25f}, kRedOutline{0.8f, 0.2f, 0.2f, 0.75f};

/// A rotation whose y axis is `back` and whose z axis lies as close to `up` as it can. `fallback` where the two are
/// parallel or either is not a direction.
Quat orientAlong(Vec3 back, Vec3 up, Quat fallback) {
    const Vec3 y = normalize(back);
    const Vec3 side = cross(y, up);
    const float sideLength = length(side);
    constexpr float kLeastSine = 1e-4f;
    if (!std::isfinite(sideLength) || !(sideLength > kLeastSine) || !isFinite(y)) return fallback;
    const Vec3 x = side / sideLength;
    return quatFromBasis(x, y, cross(x, y));
}

/// A surface brush is a footprint on the surface, and its buttons say so.
BrushShapeEntry footprintEntry(PrimClass primClass, const char* name, SvgIcon icon) {
    BrushShapeEntry entry = makeShapeOption(int32_t(primClass), false);
    entry.name = name;
    entry.icon = int32_t(icon);
    return entry;
}

template <class Key>
bool containsHandle(const std::vector<Key>& nodes, NodeRef node) {
    return std::ranges::any_of(nodes, [&](const auto& each) {
        if constexpr (std::is_same_v<Key, NodeRef>)
            return each.isSameHandle(node);
        else
            return each.first.isSameHandle(node);
    });
}

/// The layers that the cache shows, each once, in the order of their first instance.
std::vector<NodeRef> shownLayers(const Editor& editor) {
    const InstanceCache& cache = editor.instanceCache();
    std::vector<NodeRef> layers;
    for (int32_t instance = 0; instance < cache.count(); ++instance) {
        const NodeRef node = cache.node[instance];
        if (!editor.graph().contains(node) || editor.graph().type(node) != NodeType::Layer) continue;
        if (!containsHandle(layers, node)) layers.push_back(node);
    }
    return layers;
}

} // namespace

bool takesSurfaceDab(const InstanceCache& cache, int32_t instance, bool restrictedOnly) {
    return !cache.hidden[instance] && cache.formEntry[instance] && cache.isLeaf(instance) &&
           (!restrictedOnly || cache.selected[instance]);
}

SurfaceTool::SurfaceTool(DeformationMode mode)
    : SurfaceTool(mode, {footprintEntry(PrimClass::Cuboid, "Literal.ShapeSquare", SvgIcon::ShapeSquareNew),
                         footprintEntry(PrimClass::Ellipsoid, "Literal.ShapeCircle", SvgIcon::ShapeCircleNew)}) {}

SurfaceTool::SurfaceTool(DeformationMode mode, std::vector<BrushShapeEntry> palette)
    : m_brushState(std::move(palette), 0), m_averagePlane(std::make_shared<SurfaceDeformation::AveragePlaneSlot>()) {
    m_brushState.setPlacement(false, PlacementMode::Surface);
    settings.mode = mode;
    m_lastSeenSettings = settings;
}

SurfaceTool::~SurfaceTool() = default;

bool SurfaceTool::settingsChanged() {
    if (settings == m_lastSeenSettings) return false;
    m_lastSeenSettings = settings;
    return true;
}

nlohmann::json SurfaceTool::saveSettings() const {
    return {{"use_alpha", settings.useAlpha},
            {"alpha_tiling", double(settings.alphaTiling)},
            {"alpha_midValue", double(settings.alphaMidValue)},
            {"alpha_intensity", double(settings.alphaIntensity)},
            {"mode", int32_t(settings.mode)}};
}

void SurfaceTool::loadSettings(const nlohmann::json& json) {
    if (!json.is_object()) return;
    const auto read = [&](const char* key, auto& field) {
        if (const auto found = json.find(key); found != json.end())
            field = found->get<std::remove_cvref_t<decltype(field)>>();
    };
    read("use_alpha", settings.useAlpha);
    read("alpha_tiling", settings.alphaTiling);
    read("alpha_midValue", settings.alphaMidValue);
    read("alpha_intensity", settings.alphaIntensity);
    if (const auto found = json.find("mode"); found != json.end()) {
        // A stored mode outside the deformations would reach the sculpt thread as no deformation at all.
        const double mode = found->get<double>();
        if (mode >= 0 && mode <= double(DeformationMode::Smooth)) settings.mode = DeformationMode(int32_t(mode));
    }
}

void SurfaceTool::onInteractionBegin(Editor&, ToolShared&) {
    m_strokeStarted = false;
    m_lastDabPose.reset();
    m_owedDab.reset();
    m_savedStates.clear();
    // Dabs of the stroke before that are still queued keep their own.
    m_averagePlane = std::make_shared<SurfaceDeformation::AveragePlaneSlot>();
}

void SurfaceTool::onInteractionEnd(Editor&, ToolShared&, bool) {
    // A dab still owed to the stroke deforms the layers as they were before it, as the stroke's others did.
    if (!m_owedDab) m_savedStates.clear();
}

void SurfaceTool::prepare(const ToolPrepareInput& input) {
    ToolShared& shared = input.toolShared;
    const std::optional<PlacementMode> placement = shared.placementMode();
    shared.snapshotLayersAtStroke = placement == PlacementMode::Surface || settings.mode == DeformationMode::Buildup;
    shared.pointerRayKind = PointerRayKind::Aim;
    shared.useShapeGizmo = placement == PlacementMode::Gizmo;
    shared.guideKind = single() ? GuideKind::SurfacePlane : GuideKind::None;
}

float SurfaceTool::spacingFactor() const {
    return spacing(1.0f) * (settings.mode == DeformationMode::Smooth ? kSmoothSpacing : 1);
}

SurfaceTool::Dab SurfaceTool::measureBrush(const ToolShared& shared) const {
    const PosedSdFunction brush = shared.makeBrushFunction({}, {});
    Dab dab;
    dab.radius = minComponent(brush.function.bound().size()) / 2;
    // Only a plain box dabs a square, one with nothing but its half extents: rounded, tapered or bevelled ones dab
    // round.
    constexpr size_t kBoxHalfExtents = 3;
    const bool plainBox = brush.function.func == SdFuncType::RoundedCuboid &&
                          std::all_of(brush.function.params.begin() + kBoxHalfExtents, brush.function.params.end(),
                                      [](float extra) { return extra == 0; });
    if (brush.function.func == SdFuncType::Capsule)
        dab.shape = SurfaceDeformation::Shape::Capsule;
    else if (plainBox)
        dab.shape = SurfaceDeformation::Shape::RadialSquare;
    dab.hardnessRadius = hardness(1.0f) * dab.radius;
    dab.pose = {shared.sceneFromCursor.rotation, shared.sceneFromCursor.position, dab.radius};
    dab.cursorScaleSign = shared.sceneFromCursor.scaleSign();
    dab.pressure = shared.pressureFactor();
    dab.trigger = shared.primaryAmount;
    return dab;
}

void SurfaceTool::noteStrokeStart(const Dab& brush) {
    if (single()) {
        if (m_strokeStarted) return;
        m_strokeStarted = true;
        m_strokeStartPosition = brush.pose.position;
        m_strokeStartAxis = brush.pose.zAxis();
    } else if (!m_lastDabPose) {
        m_lastDabPose = brush.pose;
    }
}

bool SurfaceTool::waitForSculptThread(const Tool::UpdateInput& input) {
    if (!waitsForSculptThread(input.editor)) return false;
    if (m_queuedDabs != 0) ++m_busyFrames;
    ToolShared& shared = input.toolShared;
    if (!shared.isStrokeTriggered(input.coreContext.arbiter)) return true;
    const Dab brush = measureBrush(shared);
    noteStrokeStart(brush);
    m_owedDab = brush;
    return true;
}

std::optional<SurfaceTool::Dab> SurfaceTool::strokeBrush(const Tool::UpdateInput& input) {
    const std::optional<Dab> owed = std::exchange(m_owedDab, std::nullopt);
    if (input.interactionState != InteractionState::Active && !owed) m_savedStates.clear();
    if (strokeTriggered(input)) return measureBrush(input.toolShared);
    return owed;
}

void SurfaceTool::togglePolarity(const Tool::UpdateInput& input) {
    if (makesOnlyOwedEnd()) return;
    if (input.coreContext.input.wasPressed(NamedInput::SwitchToolPolarity, true) ||
        input.coreContext.signals.isSet(Signal::SwitchToolPolarity))
        polarityInverted = 1 - polarityInverted;
}

std::optional<SurfaceTool::Dab> SurfaceTool::placeDab(const Tool::UpdateInput& input) {
    const std::optional<Dab> brush = strokeBrush(input);
    const bool applying = brush.has_value();
    Dab dab = brush.value_or(measureBrush(input.toolShared));

    if (single()) {
        if (applying) noteStrokeStart(dab);
        const double drag = length(dab.pose.position - m_strokeStartPosition);
        dab.hardnessRadius = hardness(1.0f) * float(drag);
        if (drag < kLeastDrag) return std::nullopt;
        dab.pose.rotation =
            orientAlong(m_strokeStartPosition - dab.pose.position, m_strokeStartAxis, dab.pose.rotation);
        dab.pose.position = m_strokeStartPosition;
        dab.pose.scale = dab.radius = float(drag);
    }
    if (!applying) {
        m_lastDabPose.reset();
        return std::nullopt;
    }
    if (single()) return dab;

    if (!m_lastDabPose) m_lastDabPose = dab.pose;
    const Vec3 back = m_lastDabPose->position - dab.pose.position;
    const float travelled = length(back);
    if (!(travelled > 2 * dab.radius * spacingFactor())) return std::nullopt;
    const Vec3 up = dab.pose.rotation.rotate({0, 0, std::copysign(1.0f, dab.radius)});
    dab.pose.rotation = orientAlong(back, up, dab.pose.rotation);
    // The dab lands where the one before ended, turned along the stroke.
    const Vec3 reached = dab.pose.position;
    dab.pose.position = m_lastDabPose->position;
    m_lastDabPose = Pose{dab.pose.rotation, reached, dab.pose.scale};
    return dab;
}

SurfaceDeformation::Desc SurfaceTool::describeDab(const ToolShared& shared, const Dab& dab) const {
    return {.shape = dab.shape,
            .innerRadius = dab.hardnessRadius,
            .outerRadius = dab.radius,
            .strength = kStrengthScale * dab.pressure * strength(1.0f),
            .falloffCurve = falloffCurve(0),
            .colorSrgb = shared.brushColorRgb(),
            .colorIntensity = colorIntensity(1.0f),
            .deformationMode = settings.mode,
            .averagePlane = m_averagePlane,
            .buildupDesc = {.additive = polarityInverted == 0,
                            .heightScale = 1,
                            .displacementHeight = dab.radius * kDisplacementShare},
            .heightTexture = alphaOf(shared)};
}

std::optional<SurfaceDeformation::HeightTexture> SurfaceTool::alphaOf(const ToolShared& shared) const {
    if (!settings.useAlpha) return std::nullopt;
    const BrushAlpha* alpha = shared.alphaTextures.selectedTexture();
    // An alpha that is still loading projects nothing, as the default texture would.
    return SurfaceDeformation::HeightTexture{.tiling = settings.alphaTiling,
                                             .midValue = settings.alphaMidValue,
                                             .intensity = settings.alphaIntensity,
                                             .alignToPlane = shared.placementMode() != PlacementMode::Surface,
                                             .projectionFlag = single(),
                                             .projector = alpha ? alpha->projector : nullptr};
}

void SurfaceTool::update(const Tool::UpdateInput& input) {
    // The sculpt thread is not fed faster than it works; the next idle frame goes on from the last dab, and a stroke
    // let go meanwhile still reaches where it ended.
    if (waitForSculptThread(input)) return;
    noteFinishedDabs();
    togglePolarity(input);
    const std::optional<Dab> dab = placeDab(input);
    if (!dab) return;
    const SurfaceDeformation::Desc desc = describeDab(input.toolShared, *dab);
    if (single()) {
        applyDab(input, *dab, desc);
        return;
    }
    // A slow frame finds the brush several spacings on: the dabs keep their spacing along the whole way.
    const Vec3 way = m_lastDabPose->position - dab->pose.position;
    const float spacing = 2 * dab->radius * spacingFactor();
    // Fewer of them, further apart, where each takes the sculpt thread long; but a stroke that has been let go has no
    // later frame to fill in after them.
    const std::optional<Dab> closing = closingDab(input, *dab);
    const int limit = m_dabLimit > 0 && !closing ? m_dabLimit : kMostDabsPerFrame;
    const int count = spacing > 0 ? std::clamp(int(length(way) / spacing), 1, limit) : 1;
    m_queuedDabs = count + (closing ? 1 : 0);
    m_busyFrames = 0;
    m_dabsQueuedAt = Clock::now();
    applyDab(input, *dab, desc);
    // Between the dabs the way runs over the surface, not straight through it.
    Dab along = *dab;
    for (int placed = 1; placed < count; ++placed) {
        along.pose.position = dab->pose.position + way * (float(placed) / float(count));
        const std::optional<Pose> onSurface = input.toolShared.projectFromPointer(along.pose);
        if (!onSurface) continue;
        along.pose.position = onSurface->position;
        applyDab(input, along, desc);
    }
    if (closing) applyDab(input, *closing, desc);
}

std::optional<SurfaceTool::Dab> SurfaceTool::closingDab(const Tool::UpdateInput& input, const Dab& placed) const {
    if (strokeTriggered(input) || single() || !m_lastDabPose) return std::nullopt;
    Dab closing = placed;
    closing.pose = *m_lastDabPose;
    return closing;
}

void SurfaceTool::noteFinishedDabs() {
    if (m_queuedDabs == 0) return;
    if (m_busyFrames == 0) {
        // Done by the next frame: the sculpt thread keeps up, and may be given more.
        m_dabLimit = std::min(2 * std::max(m_dabLimit, m_queuedDabs), kMostDabsPerFrame);
    } else {
        // Seen from the frames, so a dab seems at most a frame slower than it is.
        const double secondsPerDab = Clock::secondsSince(m_dabsQueuedAt) / m_queuedDabs;
        m_dabLimit = int(std::clamp(kQueuedWorkSeconds / secondsPerDab, 1.0, double(kMostDabsPerFrame)));
    }
    m_queuedDabs = 0;
}

void SurfaceTool::applyDab(const Tool::UpdateInput& input, const Dab& dab, SurfaceDeformation::Desc desc) {
    Editor& editor = input.editor;
    ToolShared& shared = input.toolShared;
    std::vector<NodeRef> touched;
    if (single())
        for (const NodeRef layer : shownLayers(editor))
            _restoreOrCaptureLayer(input, layer, touched);

    if (!single() || !m_averagePlane->get())
        queueSurfaceDeformation(editor, {.brushPose = dab.pose, .shape = dab.shape},
                                shared.frameFeedback.selectedLayerCount > 0, false, m_averagePlane);

    applyToEveryLayer(editor, shared, interactionGroup, dab.pose, desc);

    if (single()) restoreUntouchedLayers(input, touched);
}

void SurfaceTool::applyToEveryLayer(Editor& editor, ToolShared& shared, XaGroupRef undoGroup, const Pose& dabPose,
                                    SurfaceDeformation::Desc& desc) {
    SurfaceStrokeArgs args{.shared = shared,
                           .instances = editor.instanceCache(),
                           .undoGroup = undoGroup,
                           .restrictedOnly = shared.frameFeedback.selectedLayerCount > 0,
                           .dabPose = dabPose,
                           .desc = desc};
    for (const NodeRef layer : shownLayers(editor))
        _applyStroke(args, editor, layer);
}

void SurfaceTool::_applyStroke(SurfaceStrokeArgs& args, Editor& editor, NodeRef node) {
    const NodeGraph& graph = editor.graph();
    if (!graph.contains(node) || graph.type(node) != NodeType::Layer) return;
    const FormAPI form = editor.getFormAPI(args.undoGroup, node, args.shared.packedBrushColor());
    const Repetition symmetry = graph.getSymmetries(node);
    const InstanceCache& cache = args.instances;

    bool reached = false;
    for (const int32_t instance : cache.instancesOf(node)) {
        if (!takesSurfaceDab(cache, instance, args.restrictedOnly)) continue;
        const Pose sceneFromLayer = cache.pose[instance];
        const Pose inLayer = relativePose(sceneFromLayer, args.dabPose);
        args.desc.deformerPoses.resize(size_t(symmetry.copyCount()));
        for (int32_t copy = 0; copy < symmetry.copyCount(); ++copy) {
            const Pose copyPose = sceneFromLayer * symmetry.instancePose(copy) * inLayer;
            const PosedSdFunction brush = args.shared.makeBrushFunction(copyPose, copyPose);
            args.desc.deformerPoses[size_t(copy)] = brush.pose * Pose::fromPosition(brush.function.bound().center());
        }
        if (args.fitToInstance) args.fitToInstance(instance, args.desc);
        (void)form.deformSurface(args.desc, sceneFromLayer);
        reached = true;
    }
    if (reached) form.updateSurface();
}

void SurfaceTool::_restoreOrCaptureLayer(const Tool::UpdateInput& input, NodeRef layer, std::vector<NodeRef>& touched) {
    Editor& editor = input.editor;
    if (!editor.graph().contains(layer) || editor.graph().type(layer) != NodeType::Layer) return;
    const InstanceCache& cache = editor.instanceCache();
    const bool restrictedOnly = input.toolShared.frameFeedback.selectedLayerCount > 0;
    const auto instances = cache.instancesOf(layer);
    if (std::ranges::none_of(instances, [&](int32_t i) { return takesSurfaceDab(cache, i, restrictedOnly); })) return;
    if (containsHandle(touched, layer)) return;
    touched.push_back(layer);
    const auto saved = std::ranges::find_if(m_savedStates, [&](const auto& s) { return s.first.isSameHandle(layer); });
    if (saved == m_savedStates.end())
        m_savedStates.emplace_back(layer, editor.graph().getForm(layer)->layer->publishedState());
    else
        editor.getFormAPI(interactionGroup, layer, input.toolShared.packedBrushColor()).setState(saved->second);
}

void SurfaceTool::restoreUntouchedLayers(const Tool::UpdateInput& input, const std::vector<NodeRef>& touched) {
    Editor& editor = input.editor;
    for (const auto& [layer, state] : m_savedStates) {
        if (!editor.graph().contains(layer) || containsHandle(touched, layer)) continue;
        const FormAPI form = editor.getFormAPI(interactionGroup, layer, input.toolShared.packedBrushColor());
        form.setState(state);
        form.updateSurface();
    }
}

void SurfaceTool::draw(const Tool::DrawInput& input) {
    if (input.interactionState == InteractionState::Active) return;
    drawCursor(input, 1);
}

void SurfaceTool::drawCursor(const Tool::DrawInput& input, float scale) const {
    ToolShared& shared = input.toolShared;
    Pose cursor = shared.cursorFollower.pose;
    cursor.scale = cursor.scaleSign() * scale;
    const bool red = drawsRed();
    const CursorPreviewStyle style = shared.placementMode() == PlacementMode::Surface
                                         ? CursorPreviewStyle{.kind = CursorPreviewStyle::Kind::ColoredShell,
                                                              .color1 = {0, 0, 0, 0},
                                                              .color2 = red ? kRedOutline : kWhiteOutline}
                                         : CursorPreviewStyle{.kind = CursorPreviewStyle::Kind::Shell,
                                                              .color1 = red ? kRedFill : kWhiteFill,
                                                              .color2 = red ? kRedOutline : kWhiteOutline};
    shared.drawCursorPreview(input.editor, input.visualManager, cursor, cursor, style);
}

} // namespace zq
