#include "editor/tools/surface/SmoothTool.h"

#include <numbers>

#include "editor/document/forms/FormAPI.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "editor/settings/EditingSettings.h"
#include "editor/tools/ToolFrame.h"
#include "editor/tools/shared/ToolShared.h"
#include "engine/core/Clock.h"
#include "engine/core/Hash.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "ui/theme/SvgIcon.h"

namespace zq {
namespace {

using SurfaceDeformation::DeformationMode;

/// The smoothing passes are given for a layer of this voxel size in the scene; coarser layers get as many, finer ones
/// more, so that a pass reaches as far in the scene.
constexpr float kReferenceVoxel = 1.0f / 512;
/// The direct smoothing moves each voxel this share of the way per unit of strength and press.
constexpr float kDirectSpeed = 0.4f;
constexpr float kDefaultIterations = 6;
/// Held at the controller's tip the brush keeps this share of its size; it grows to all of it as the brush leaves the
/// tip (`ToolShared::proximityFade`, always 1 on the desktop).
constexpr float kSizeAtTheTip = 0.08f;

float sizeForReach(const ToolShared& shared) {
    return kSizeAtTheTip + (1 - kSizeAtTheTip) * shared.proximityFade;
}

} // namespace

SmoothTool::SmoothTool() : SurfaceTool(DeformationMode::Smooth) {
    m_brushState = BrushState({makeShapeOption(int32_t(PrimClass::Ellipsoid), false)}, 0);
    m_brushState.setPlacement(false, PlacementMode::Surface);
    m_brushState.setPlacement(true, PlacementMode::Surface);
    settings::enableNewSmooth.set(true);
    settings::numLaplacianIterations.set(kDefaultIterations);
}

int SmoothTool::iconId() const {
    return int(SvgIcon::ToolSmooth);
}

uint32_t SmoothTool::idHash() const {
    return hashId("ToolSurfaceSmooth");
}

void SmoothTool::onInteractionBegin(Editor& editor, ToolShared& shared) {
    SurfaceTool::onInteractionBegin(editor, shared);
    m_lastPose.reset();
    m_lastTicks.reset();
    m_elapsedSeconds = 0;
}

void SmoothTool::prepare(const ToolPrepareInput& input) {
    input.toolShared.pointerRayKind = PointerRayKind::Aim;
    input.toolShared.useShapeGizmo = input.toolShared.placementMode() == PlacementMode::Gizmo;
}

std::optional<int> SmoothTool::pace(const Pose& dab, float radius) {
    const int iterations = settings::numLaplacianIterations.get();
    if (strokeMode() == 0) {
        if (m_lastPose && length(dab.position - m_lastPose->position) < 2 * radius * moveSpacing) return std::nullopt;
        m_lastPose = dab;
        return iterations;
    }
    const double period = 1.0 / applyRate;
    const int64_t now = Clock::ticks();
    const double frame = m_lastTicks ? double(now - *m_lastTicks) * Clock::kSecondsPerTick : period;
    m_lastTicks = now;
    m_elapsedSeconds += frame;
    if (m_elapsedSeconds < period) return std::nullopt;
    const int applications = int(m_elapsedSeconds / period);
    m_elapsedSeconds -= applications * period;
    // A frame that makes up for a long pause does no more passes than one dab runs.
    return std::min(iterations * applications, SurfaceDeformation::kMostSmoothingPasses);
}

void SmoothTool::update(const Tool::UpdateInput& input) {
    Editor& editor = input.editor;
    ToolShared& shared = input.toolShared;
    // The brush where the stroke stands waits for a busy thread, so that a stroke let go then still smooths there.
    if (waitForSculptThread(input) || !editor.scopeNode()) return;
    const float size = sizeForReach(shared);
    const std::optional<Dab> brush = strokeBrush(input);
    if (!brush) return;
    if (!settings::enableNewSmooth.get()) {
        const Pose dab{brush->pose.rotation, brush->pose.position, brush->cursorScaleSign};
        return smoothDirectly(input, dab, strength(1.0f), brush->trigger, size);
    }
    const Pose& dab = brush->pose;
    const float force = strength(1.0f) * brush->pressure;
    const float radius = brush->radius * size;
    const std::optional<int> iterations = pace(dab, radius);
    if (!iterations) return;

    SurfaceDeformation::Desc desc{.shape = SurfaceDeformation::Shape::Sphere,
                                  .innerRadius = hardness(0.0f) * radius,
                                  .outerRadius = radius,
                                  .strength = force * force,
                                  .falloffCurve = 1,
                                  .deformationMode = DeformationMode::Smooth};
    const InstanceCache& cache = editor.instanceCache();
    const bool restrictedOnly = shared.frameFeedback.selectedLayerCount > 0;
    SurfaceStrokeArgs args{
        .shared = shared,
        .instances = cache,
        .undoGroup = interactionGroup,
        .restrictedOnly = restrictedOnly,
        .dabPose = Pose{dab.rotation, dab.position, radius},
        .desc = desc,
        .fitToInstance = [&](int32_t instance, SurfaceDeformation::Desc& smoothing) {
            // Finer instances take more passes to smooth as far in the scene.
            const float voxel = absScale(cache.pose[instance]) / cache.formEntry[instance]->getVoxelSize();
            smoothing.smoothDesc = {
                .numLaplacianIterations = std::min(int(float(*iterations) * std::max(1.0f, kReferenceVoxel / voxel)),
                                                   SurfaceDeformation::kMostSmoothingPasses),
                .effect = effect};
        }};
    std::vector<NodeRef> smoothed;
    for (int32_t instance = 0; instance < cache.count(); ++instance) {
        const NodeRef layer = cache.node[instance];
        if (!takesSurfaceDab(cache, instance, restrictedOnly) || editor.graph().type(layer) != NodeType::Layer ||
            std::ranges::find(smoothed, layer) != smoothed.end())
            continue;
        smoothed.push_back(layer);
        _applyStroke(args, editor, layer);
    }
}

void SmoothTool::draw(const Tool::DrawInput& input) {
    drawCursor(input, sizeForReach(input.toolShared));
}

void SmoothTool::smoothDirectly(const Tool::UpdateInput& input, const Pose& dab, float strength, float trigger,
                                float size) {
    ToolShared& shared = input.toolShared;
    const SmoothUtils::ApplyType applyType = shared.placementMode() == PlacementMode::Surface
                                                 ? SmoothUtils::ApplyType::Connected
                                                 : SmoothUtils::ApplyType::Spherical;
    const float speed = strength * trigger * kDirectSpeed;
    shared.applyBrushToLayersExpanded(
        input.editor, interactionGroup, dab, dab,
        [&](const LayerBrush& brush) {
            const float reach = length(brush.function.function.bound().size()) / 2;
            brush.form.smooth({.centre = brush.function.pose.position,
                               .radius = reach * absScale(brush.function.pose) / std::numbers::sqrt3_v<float> * size,
                               .speedScalar = speed,
                               .direction = mode,
                               .applyType = applyType},
                              strength);
        },
        whenSculptThreadBusy());
}

} // namespace zq
