#include "editor/host/InstanceDrawing.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <unordered_map>

#include "editor/camera/CameraHoverPreview.h"
#include "editor/document/csg/CsgCompiler.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/BooleanFlag.h"
#include "editor/document/stores/ModelBigData.h"
#include "editor/editing/Editor.h"
#include "editor/feedback/GizmoRenderer.h"
#include "editor/settings/DevTweaks.h"
#include "editor/settings/EditingSettings.h"
#include "editor/settings/ViewSettings.h"
#include "editor/tools/MovePreview.h"
#include "editor/tools/shared/MaterialShading.h"
#include "engine/core/Clock.h"
#include "engine/core/Hash.h"
#include "engine/core/Log.h"
#include "engine/core/RedrawRequest.h"
#include "engine/core/Timers.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/math/Frustum.h"
#include "engine/math/OrientedBox3.h"
#include "engine/render/HighlightFlags.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/mesh/MeshRenderer.h"
#include "engine/resource/ResMan.h"
#include "engine/resource/ResourceRecord.h"
#include "sculpt/kernels/Kernels.h"
#include "sculpt/ops/csg/CsgOutline.h"
#include "sculpt/volume/runtime/SculptLayer.h"

namespace zq {
namespace {

bool isHovered(const InstanceCache& cache, int32_t instance) {
    return cache.hasPreciseHover ? cache.preciseHovered[instance] != 0 : cache.hovered[instance] != HoverMode::None;
}

bool isShown(const InstanceCache& cache, int32_t i, bool moveToolActive, bool anySelected) {
    const bool emphasised = cache.inScope[i] && (!anySelected || cache.selected[i]);
    return moveToolActive ? cache.inScope[i] != 0 : emphasised;
}

uint32_t highlightFlagsOf(const InstanceCache& cache, int32_t i, bool moveToolActive, bool anySelected,
                          bool liveBooleanPreview) {
    const bool shown = isShown(cache, i, moveToolActive, anySelected);
    const bool selected = moveToolActive && cache.ownerSelected[i];
    uint32_t flags = 0;
    if (selected) flags |= HighlightFlags::Selected;
    if (cache.hasPreciseHover ? cache.preciseHovered[i] : shown && cache.hovered[i] != HoverMode::None)
        flags |= HighlightFlags::Hovered;
    if (cache.linkHovered[i]) flags |= HighlightFlags::LinkHovered;
    if (selected && !cache.selectedCopy[i]) flags |= HighlightFlags::SelectedElsewhere;
    if (cache.focused[i]) flags |= HighlightFlags::Focused;
    if (shown || !settings::deEmphasizeOutOfScope.get()) flags |= HighlightFlags::InScope;
    if (cache.linkSelected[i] && !selected) flags |= HighlightFlags::LinkSelected;
    if (liveBooleanPreview && cache.boolean[i] == BooleanFlag::Subtract) flags |= HighlightFlags::SubtractPreview;
    if (liveBooleanPreview && cache.boolean[i] == BooleanFlag::Intersect) flags |= HighlightFlags::IntersectPreview;
    return flags;
}

bool hasMemberInScope(const InstanceCache& cache, int32_t instance) {
    for (int32_t member = instance + 1; member < cache.subtreeEnd(instance); ++member)
        if (cache.inScope[member]) return true;
    return false;
}

/// A layer marked for a boolean shows in the colour of its operation.
SculptInstanceTint tintOf(uint8_t booleanMark) {
    switch (booleanMark) {
        case BooleanFlag::Union: return SculptInstanceTint::Green;
        case BooleanFlag::Subtract: return SculptInstanceTint::Red;
        case BooleanFlag::Intersect: return SculptInstanceTint::Magenta;
        case BooleanFlag::Split: return SculptInstanceTint::Orange;
        default: return SculptInstanceTint::None;
    }
}

/// What the move tool's selection lays over a model's own colours, and what every other model shows: nothing.
constexpr color4 kSelectedModelTint = {0.15f, 0.5f, 0.92f, 0.5f};
constexpr color4 kUntintedModel = {1, 1, 1, 0};

void drawModel(ZqMeshRenderer* meshes, const ModelBigDataEntry& model, const Pose& worldPose, uint32_t flags) {
    if (!meshes) {
        logWarning("No mesh renderer was passed to drawInstances. Cannot render static meshes");
        return;
    }
    if (!model.mesh) return;
    meshes->add({.meshData = model.mesh,
                 .materials = model.materials,
                 .pose = worldPose,
                 .colors = {flags & HighlightFlags::Selected ? kSelectedModelTint : kUntintedModel},
                 .tintMode = MeshRenderableDesc::TintMode::First,
                 .shadowCaster = false,
                 .tag = flags});
}

/// The preview's warp of one instance, carried from the scene into the world.
std::shared_ptr<const MoveToolState> deformationOf(const MovePreview& preview, int32_t instance,
                                                   const Pose& scenePose) {
    const std::span<const CoMoveToolStateDeformer> deformers = preview.deformersOf(instance);
    if (deformers.empty()) return nullptr;
    auto state = std::make_shared<MoveToolState>(preview.state);
    state->Deformers.clear();
    for (const CoMoveToolStateDeformer& deformer : deformers)
        state->Deformers.push_back({scenePose * deformer.startPose, scenePose * deformer.endPose});
    state->ToolNumPoses = static_cast<int32_t>(state->Deformers.size());
    state->ToolInnerOuterRadius = state->ToolInnerOuterRadius * std::abs(scenePose.scale);
    return state;
}

/// A record's layer where it stands, in voxels.
struct PlacedBounds {
    Pose voxelPose;
    Aabb3f bounds;
};

bool overlap(const PlacedBounds& marked, const PlacedBounds& other) {
    const OrientedBox3 placed = OrientedBox3::fit(marked.voxelPose.inverse() * other.voxelPose, other.bounds);
    return placed.intersectsAabb(marked.bounds) != Containment::Outside;
}

/// Pairs each marked layer with the unmarked layers in scope that it overlaps (the selected ones only, when any is),
/// and with the other marked layers that it overlaps. A layer marked to be joined or split takes part in a boolean
/// itself, and so is cut by neither.
void findOverlaps(const InstanceCache& cache, std::span<const SculptLayerInstance> layers,
                  SculptOverlapPairs& overlaps) {
    std::vector<std::optional<PlacedBounds>> placed;
    for (const SculptLayerInstance& layer : layers) {
        const cow<SculptState>& state = layer.layer->publishedState();
        const Aabb3f voxelBounds = layer.getVoxelBounds(*state);
        if (voxelBounds.isEmpty()) {
            placed.emplace_back();
            continue;
        }
        placed.push_back(PlacedBounds{layer.getVoxelPose(*state), voxelBounds});
    }
    const auto isMarked = [&](size_t r) {
        return (layers[r].flags & (HighlightFlags::SubtractPreview | HighlightFlags::IntersectPreview)) != 0;
    };
    const auto isTarget = [&](size_t r) {
        return cache.boolean[layers[r].objectIndex] == BooleanFlag::None &&
               (layers[r].flags & HighlightFlags::InScope) != 0;
    };
    bool selectedTargets = false;
    for (size_t r = 0; r < layers.size(); ++r)
        selectedTargets |= isTarget(r) && placed[r] && (layers[r].flags & HighlightFlags::Selected) != 0;

    std::vector<uint32_t> marked;
    for (size_t r = 0; r < layers.size(); ++r)
        if (placed[r] && isMarked(r)) marked.push_back(static_cast<uint32_t>(r));
    for (const uint32_t b : marked) {
        for (size_t t = 0; t < layers.size(); ++t) {
            if (!placed[t] || !isTarget(t)) continue;
            if (selectedTargets && !(layers[t].flags & HighlightFlags::Selected)) continue;
            if (overlap(*placed[b], *placed[t])) overlaps.booleanWithTarget.emplace_back(b, static_cast<uint32_t>(t));
        }
    }
    for (size_t i = 0; i < marked.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (overlap(*placed[marked[i]], *placed[marked[j]]))
                overlaps.booleanWithBoolean.emplace_back(marked[i], marked[j]);
        }
    }
}

/// Packed sRGB, red in the lowest byte.
constexpr uint32_t packRgba(uint8_t red, uint8_t green, uint8_t blue) {
    return red | uint32_t(green) << 8 | uint32_t(blue) << 16 | 0xffu << 24;
}

/// The outline of a CSG tree's member, by its operation: plain, hovered, selected, and selected and hovered.
uint32_t outlineColor(CsgOperation op, bool selected, bool hovered) {
    constexpr uint32_t kWhite = packRgba(255, 255, 255);
    constexpr uint32_t kCyan = packRgba(0, 255, 255);
    constexpr std::array<uint32_t, 3> kAdding = {packRgba(27, 127, 245), packRgba(114, 183, 249),
                                                 packRgba(84, 163, 246)};
    constexpr std::array<uint32_t, 3> kTaking = {packRgba(234, 56, 41), packRgba(255, 149, 129),
                                                 packRgba(255, 117, 94)};
    constexpr std::array<uint32_t, 3> kMeeting = {packRgba(157, 87, 243), packRgba(202, 159, 252),
                                                  packRgba(187, 135, 251)};
    const size_t column = (selected ? 2 : 0) + (hovered ? 1 : 0);
    // The three plain booleans show cyan until hovered or selected; the others white.
    const auto pick = [&](const std::array<uint32_t, 3>& lit, uint32_t plain) {
        return column == 0 ? plain : lit[column - 1];
    };
    switch (op) {
        case CsgOperation::Union: return pick(kAdding, kCyan);
        case CsgOperation::Subtract: return pick(kTaking, kCyan);
        case CsgOperation::Intersect: return pick(kMeeting, kCyan);
        case CsgOperation::Extrusion:
        case CsgOperation::Tongue:
        case CsgOperation::Avoid: return pick(kAdding, kWhite);
        case CsgOperation::InsetCut:
        case CsgOperation::Groove:
        case CsgOperation::Repel: return pick(kTaking, kWhite);
        default: return kWhite;
    }
}

/// Equal keys mean the same solid in the frame of the subtree's first instance.
uint32_t outlineKey(const InstanceCache& cache, int32_t member) {
    const Pose memberFromScene = cache.pose[member].inverse();
    uint32_t key = 0;
    for (int32_t i = member; i < cache.subtreeEnd(member); ++i) {
        const Pose relative = memberFromScene * cache.pose[i];
        const CsgParams& csg = cache.csgParams[i];
        // Field by field: the records have padding.
        const std::array<float, 17> fields = {relative.rotation.x,
                                              relative.rotation.y,
                                              relative.rotation.z,
                                              relative.rotation.w,
                                              relative.position.x,
                                              relative.position.y,
                                              relative.position.z,
                                              relative.scale,
                                              float(csg.op),
                                              float(csg.blendType),
                                              csg.blendingRadius,
                                              csg.innerBlendingRadius,
                                              csg.outerBlendingRadius,
                                              csg.depth,
                                              csg.width,
                                              csg.shellThickness,
                                              float(cache.hidden[i])};
        key = murmurHash3_x86_32(fields.data(), sizeof(fields), key);
        if (cache.sdFunction[i].shape.func != SdFuncType::Invalid) {
            const uint32_t shape = hashCsgPrimitive(memberFromScene, cache.pose[i], cache.sdFunction[i]);
            key = murmurHash3_x86_32(&shape, sizeof(shape), key);
        }
    }
    return key;
}

/// The outlines of the members that were shown last, in the member's frame, the most recently used first. For the
/// whole process, on the main thread.
class OutlineCache {
public:
    static constexpr size_t kCapacity = 256;

    const std::vector<ColoredVertex>* find(uint32_t key) {
        const auto found = m_outlines.find(key);
        if (found == m_outlines.end()) return nullptr;
        m_order.splice(m_order.begin(), m_order, found->second.second);
        return &found->second.first;
    }

    const std::vector<ColoredVertex>& store(uint32_t key, std::vector<ColoredVertex> points) {
        if (m_outlines.size() >= kCapacity) {
            m_outlines.erase(m_order.back());
            m_order.pop_back();
        }
        m_order.push_front(key);
        return m_outlines.insert_or_assign(key, std::pair(std::move(points), m_order.begin())).first->second.first;
    }

private:
    std::list<uint32_t> m_order;
    std::unordered_map<uint32_t, std::pair<std::vector<ColoredVertex>, std::list<uint32_t>::iterator>> m_outlines;
};

OutlineCache& outlineCache() {
    static OutlineCache cache;
    return cache;
}

/// A new outline is worked out only this early in a frame's drawing.
constexpr double kOutlineBudgetMilliseconds = 0.25;

/// The member's outline in the world, in `color`; nothing while it is unknown and there is no time to work it out.
void drawOutline(const Editor& editor, int32_t member, const Pose& worldPose, uint32_t color, bool mayCompute,
                 std::vector<PreviewVertex>& outlines) {
    const InstanceCache& cache = editor.instanceCache();
    const uint32_t key = outlineKey(cache, member);
    const std::vector<ColoredVertex>* points = outlineCache().find(key);
    if (!points) {
        if (!mayCompute) return;
        std::vector<ColoredVertex> computed;
        for (const CsgOutlineVertex& vertex : csgTreeOutline(compileCsgTree(editor.graph(), cache, member)))
            computed.push_back({vertex.position});
        points = &outlineCache().store(key, std::move(computed));
    }
    std::vector<ColoredVertex> placed(*points);
    simdInstanceKernel(placed.data(), placed.data(), color, worldPose.toMatrix(), static_cast<int32_t>(placed.size()));
    outlines.reserve(outlines.size() + placed.size());
    for (const ColoredVertex& point : placed)
        outlines.push_back({point.position, point.color});
}

/// The instance's own box and axes, in its frame; nothing for an empty box.
void drawInstanceBounds(PrimitiveDraw& lines, const Pose& instance, const Aabb3f& bounds) {
    if (bounds.isEmpty()) return;
    constexpr float kAxesLength = 0.015f;
    const ScopedDrawTransform frame(lines, instance);
    lines.addWireAabb(bounds.center(), bounds.halfExtents(), Mat4::identity(), {1, 1, 1, 1}, DebugDrawPass::Opaque);
    lines.addAxes(Pose::identity(), kAxesLength, 1);
}

/// The scene's cameras take one model, referenced at the first camera drawn and kept for the process; until it has
/// loaded a box and a cone stand in for it. A reference of a resource manager that has gone, that of an earlier
/// application of the process, names a model that no manager loads any more, and is taken anew from the current one.
const ResRef<Mesh>& cameraModel() {
    static ResRef<Mesh> model;
    ResMan* resources = ResMan::instance();
    if (resources && (model.empty() || model.record()->manager() != resources))
        model = resources->getRef<Mesh>(Path(PathRoot::DataDirectory, "big/models/Camera.glb"));
    return model;
}

/// Linear; the body, and the accent that its reels, lens and frustum take.
struct CameraColors {
    color4 body;
    color4 accent;
};

CameraColors cameraColorsOf(bool hovered, bool active) {
    const auto linear = [](float r, float g, float b) { return color4(r / 255, g / 255, b / 255, 1); };
    if (hovered) return {linear(0, 85, 206), linear(112, 188, 255)};
    if (active) return {linear(0, 72, 170), linear(30, 129, 254)};
    return {linear(188, 188, 188), linear(31, 31, 31)};
}

/// How deep the view of a selected camera is drawn, in metres: some six times the camera's length, enough to show
/// where it looks and near enough to stay among what it looks at.
constexpr float kShownViewDepth = 1;

/// The camera's projection, for a view along -Z, with depths from 0 at its near plane to 1 at `depth`: a perspective
/// camera has no far plane, and an orthographic one's lies far beyond any scene.
Mat4 projectionShown(const CameraConfig& camera, float depth) {
    Mat4 projection = camera.projectionMatrix();
    const float near = camera.near(), span = depth - near;
    if (camera.camType == CameraType::Perspective) {
        projection[2].z = -depth / span;
        projection[3].z = -near * depth / span;
    } else {
        projection[2].z = -1 / span;
        projection[3].z = -near / span;
    }
    return projection;
}

/// A camera at `worldPose`, which looks along its +y axis; with `active`, the edges of what it sees as well. Its model
/// is left out of `ownView`, the view that looks out of it.
void drawCamera(const CameraConfig& camera, const Pose& worldPose, bool hovered, bool active, ZqMeshRenderer* meshes,
                PrimitiveDraw* lines, const SceneView* ownView) {
    const CameraColors colors = cameraColorsOf(hovered, active);
    const Mat4 frame = worldPose.toMatrix();
    const ResRef<Mesh>& model = cameraModel();
    if (meshes && model.get()) {
        // The model's tint is in sRGB, and replaces the colours of its materials whole.
        constexpr float kToSrgb = 0.4545f;
        const auto srgb = [](color4 c) {
            return color4(std::pow(c.r, kToSrgb), std::pow(c.g, kToSrgb), std::pow(c.b, kToSrgb), c.a);
        };
        MeshRenderableDesc desc{.mesh = model,
                                .pose = worldPose,
                                .tintMode = MeshRenderableDesc::TintMode::PerSubmesh,
                                .shadowCaster = false,
                                .tag = HighlightFlags::Prop,
                                .hiddenFrom = ownView};
        desc.colors = {srgb(colors.accent), srgb(colors.body), srgb(colors.accent), {}};
        meshes->add(std::move(desc));
    } else if (lines) {
        // The model is on its way: the frame in which it comes draws it in place of these.
        if (!model.hasFailed()) requestRedraw();
        const Aabb3f body{{-0.03f, -0.16f, -0.03f}, {0.03f, -0.05f, 0.03f}};
        lines->addBox(body, frame, colors.body, DebugDrawPass::Opaque);
        constexpr float kLensHeight = 0.06f, kLensRadius = 0.05f;
        const Mat4 turned = frame * Pose::fromRotation(quatFromAxisAngle({1, 0, 0}, kPi)).toMatrix();
        lines->addCone({0, 0.03f, 0}, kLensHeight, kLensRadius, turned, colors.body, colors.body,
                       DebugDrawPass::Opaque);
    }
    if (!active || !lines) return;
    // The projection looks along -z; the camera, along its +y.
    const Mat4 projection = projectionShown(camera, kShownViewDepth);
    const Mat4 lookingAlongY = frame * Pose::fromRotation(quatFromAxisAngle({1, 0, 0}, kHalfPi)).toMatrix();
    lines->addFrustum(Frustum::fromMatrix(projection, inverse(projection)), lookingAlongY, colors.accent);
}

} // namespace

void drawInstances(const Editor& editor, const Pose& scenePose, bool moveToolActive, VisibilityMode visibility,
                   const MovePreview& preview, std::vector<SculptLayerInstance>& layers, SculptOverlapPairs& overlaps,
                   ZqMeshRenderer* meshes, PrimitiveDraw* lines, std::vector<PreviewVertex>* outlines,
                   NodeRef cameraLookedThrough, bool headsetShown, const CameraHoverPreview* cameraPreview) {
    const ScopedTimer timer("Instances Draw");
    const Stopwatch started;
    // The occlusion reaches as far in the document however large the hands have made it.
    if (SceneGraph* scene = SceneGraph::instance()) scene->renderSettings().documentScale = std::abs(scenePose.scale);
    layers.clear();
    overlaps.clear();
    const bool liveBooleanPreview = moveToolActive && settings::experimentalLiveBoolPreview.get();
    bool anyMarked = false;
    const InstanceCache& cache = editor.instanceCache();
    const NodeGraph& graph = editor.graph();
    const int32_t count = cache.count();
    bool anySelected = false;
    for (int32_t i = 0; i < count && !anySelected; ++i)
        anySelected = cache.selected[i] != 0;

    for (int32_t i = 0; i < count; ++i) {
        if (cache.hidden[i] || (editor.scopeIsolated && !cache.inScope[i])) continue;
        if (visibility == VisibilityMode::ShownOnly && !isShown(cache, i, moveToolActive, anySelected)) continue;
        if (lines && devTweaks().showInstanceBounds)
            drawInstanceBounds(*lines, scenePose * cache.pose[i], cache.localBounds[i]);
        if (const ModelBigDataEntry* model = cache.modelEntry[i]) {
            drawModel(meshes, *model, scenePose * cache.pose[i],
                      highlightFlagsOf(cache, i, moveToolActive, anySelected, liveBooleanPreview));
            continue;
        }
        const FormBigDataEntry* form = cache.formEntry[i];
        if (!form && cache.csgParams[i].isInCsg()) {
            const bool hovered = isHovered(cache, i);
            const bool selected = cache.selected[i] != 0;
            if (!hovered && !selected && !cache.focused[i]) continue;
            if (outlines) {
                drawOutline(editor, i, scenePose * cache.pose[i],
                            outlineColor(cache.csgParams[i].op, selected, hovered),
                            started.milliseconds() < kOutlineBudgetMilliseconds, *outlines);
            }
            // The outline shows all that the member holds.
            i = cache.subtreeEnd(i) - 1;
            continue;
        }
        if (!form && cache.camera[i].hasProjection()) {
            // The desktop's view looking through an orthographic camera would see only the inside of its model.
            const bool lookedThrough = cache.node[i] == cameraLookedThrough && !headsetShown;
            if (cache.camera[i].camType == CameraType::Orthographic && lookedThrough) continue;
            const bool active = cache.selected[i] && moveToolActive;
            const bool previewed = cameraPreview && cache.node[i].isSameHandle(cameraPreview->shownCamera());
            drawCamera(cache.camera[i], scenePose * cache.pose[i], isHovered(cache, i), active, meshes, lines,
                       previewed ? cameraPreview->view() : nullptr);
            continue;
        }
        if (!form || !form->layer) continue;
        uint32_t flags = highlightFlagsOf(cache, i, moveToolActive, anySelected, liveBooleanPreview);
        // A tree's surface is what its members make: while the scope lies among them, it shows as the scope does.
        if (graph.type(cache.node[i]) == NodeType::DynamicCsgTree && hasMemberInScope(cache, i))
            flags |= HighlightFlags::InScope;
        layers.push_back({
            .layer = form->layer,
            .scenePose = scenePose * cache.pose[i],
            .material = sculptMaterialOf(graph.materials(), graph.getMaterial(cache.node[i])),
            .flags = flags,
            .tint = tintOf(cache.boolean[i]),
            .objectIndex = static_cast<uint32_t>(i),
            .deformation = deformationOf(preview, i, scenePose),
            // What a merge would take in.
            .showsVoxelGrid = cache.selected[i] && cache.inScope[i] && !cache.boolean[i],
        });
        anyMarked |= (layers.back().flags & (HighlightFlags::SubtractPreview | HighlightFlags::IntersectPreview)) != 0;
        // The occurrence under the pointer stands for all that it holds.
        if (isHovered(cache, i)) i = cache.subtreeEnd(i) - 1;
    }
    if (anyMarked) findOverlaps(cache, layers, overlaps);
}

} // namespace zq
