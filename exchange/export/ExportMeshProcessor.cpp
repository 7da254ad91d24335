/*
 * Remeshes a payload's layer meshes to a polygon budget and puts the results back into the same
 * leaves. The meshes and placements are copied into a scene, whose fingerprint may find finished
 * meshes in the cache. Otherwise the scene is decimated or quadrangulated, given normals,
 * unwrapped if asked, and its colours clamped. The payload's meshes are replaced only from the
 * cache or after the last step, so a failed or cancelled run leaves them as they were. Index m
 * stands for the same layer in the scene, the layer list and the material ids, and the steps rely
 * on that order surviving.
 */
#include "exchange/export/ExportMeshProcessor.h"
#include "exchange/export/ProcessedMeshCache.h"

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/math/MathFormat.h"
#include "libs/veltrix/core/VertexNormal.h"
#include "libs/veltrix/core/cleanup/RemoveSmallAreaFacets.h"
#include "libs/veltrix/decimation/DecimateScene.h"
#include "libs/veltrix/quadrangulation/Quadrangulate.h"
#include "libs/veltrix/scene/SimpleScene.h"
#include "libs/veltrix/unwrapping/Unwrap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <unordered_set>

namespace meshio {
namespace {

using Scene = veltrix::scene::SimpleScene32f3;
using morvane::Result;

constexpr std::string_view kNormals = "normals";
constexpr std::string_view kDisplayColor = "displayColor";
constexpr std::string_view kUvs = "st";
/// Below this the adaptivity counts as none, and meshes share the budget by area rather than by one error bound.
constexpr float kLeastSynchronisedAdaptivity = 0.01f;
// The float 0.1 widened to double is about 0.10000000149, which differs slightly from the double
// literal 0.1.
constexpr double kColorWeight = double(0.1f);
/// UDIM tile t spans [t mod 10, +1) x [t div 10, +1).
constexpr int32_t kUdimTilesPerRow = 10;

/// Progress from the geometry library's workers lands in the tracker's current stage.
veltrix::decimation::ProgressCallback stageProgress(const std::shared_ptr<ExportProgressTracker>& tracker) {
    // The callback holds its own reference to the tracker, so the tracker lives at least as long
    // as the callback. The library's message is ignored and only the fraction is used.
    return [tracker](const std::string&, float fraction) { tracker->setStageProgress(fraction); };
}

const std::atomic<bool>* cancelFlag(const std::shared_ptr<ExportProgressTracker>& tracker) {
    return morvane::cancelFlagOf(tracker.get());
}

bool wantsVertexColors(const ExportOptions& options) {
    return options.colorFormat == ColorFormat::VertexOrMesh;
}

void scaleValues(std::span<float> values, float factor) {
    // Batches cover separate index ranges, so the workers write to different elements and need no
    // lock.
    morvane::parallelForBatch(values.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            values[i] *= factor;
    });
}

void scalePositions(ExportMesh& mesh, float factor) {
    scaleValues(mesh.ref_vertex_to_position().ref_all(), factor);
}

void normalizeNormals(ExportMesh& mesh) {
    if (!mesh.has_attribute(kNormals)) return;
    const std::span<float> normals = mesh.ref_attribute<float>(kNormals).ref_all();
    // The work is divided by vertices rather than by floats, so a batch boundary cannot split the
    // three components of one normal.
    morvane::parallelForBatch(normals.size() / 3, [&](size_t begin, size_t end) {
        for (size_t v = begin; v < end; ++v) {
            float* n = &normals[v * 3];
            const float size = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // A zero normal stays zero; dividing by its length would turn it into NaN.
            if (size > 0)
                for (int axis = 0; axis < 3; ++axis)
                    n[axis] /= size;
        }
    });
}

void computeNormals(ExportMesh& mesh, veltrix::NormalWeighting weighting) {
    veltrix::compute_vertex_normal(mesh, {.output_attribute_name = kNormals,
                                          .weight_type = weighting,
                                          .recompute_weighted_corner_normals = true,
                                          .keep_weighted_corner_normals = false,
                                          .distance_tolerance = 0});
}

veltrix::NormalWeighting weightingOf(ComputeNormals mode) {
    switch (mode) {
        case ComputeNormals::Uniform: return veltrix::NormalWeighting::Uniform;
        case ComputeNormals::Angle: return veltrix::NormalWeighting::Angle;
        // UseExisting would land here too, but processExportMeshes calls this only for the modes
        // that recompute normals.
        default: return veltrix::NormalWeighting::CornerArea;
    }
}

/// Puts every painted colour back in 0-1: the remeshers and the unwrapper interpolate colours, and their fits overshoot
/// where the paint changes sharply, which readers that check the range refuse.
void clampColors(ExportMesh& mesh) {
    if (!mesh.has_attribute(kDisplayColor)) return;
    const veltrix::AttributeId id = mesh.get_attribute_id(kDisplayColor);
    if (!mesh.is_attribute_type<float>(id)) return;
    // An indexed attribute keeps its values in a buffer apart from the indices, so only that
    // buffer is changed. Both forms end up as one flat list of floats.
    const std::span<float> values = mesh.is_attribute_indexed(id)
                                        ? mesh.ref_indexed_attribute<float>(id).values().ref_all()
                                        : mesh.ref_attribute<float>(id).ref_all();
    // NaN needs its own test because comparisons with it are false, so std::clamp would return it
    // unchanged. A value of 1.04 becomes 1 and -0.02 becomes 0.
    for (float& value : values)
        value = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

/// The UV tile of each material id, in the unwrapper's numbering: ids in ascending order, one tile each.
std::map<uint32_t, int32_t> tileOfMaterial(const std::vector<uint32_t>& materialIds) {
    // The set removes duplicates and sorts, and the map's size before each insertion is the next
    // tile. Ids 7, 3, 7 give tile 0 to 3 and tile 1 to 7.
    std::map<uint32_t, int32_t> tiles;
    for (const uint32_t id : std::set<uint32_t>(materialIds.begin(), materialIds.end()))
        tiles.emplace(id, int32_t(tiles.size()));
    return tiles;
}

/// Moves a mesh's charts from its material's tile to the first, so that without UDIMs every chart lies in 0-1. Each
/// material has a texture of its own, so the materials' charts may overlap.
void moveToFirstTile(ExportMesh& mesh, int32_t tile) {
    if (tile == 0 || !mesh.has_attribute(kUvs)) return;
    const veltrix::AttributeId id = mesh.get_attribute_id(kUvs);
    const std::span<float> values = mesh.is_attribute_indexed(id)
                                        ? mesh.ref_indexed_attribute<float>(id).values().ref_all()
                                        : mesh.ref_attribute<float>(id).ref_all();
    // Tile 12 gives u = 2 and v = 1, so a point at (2.3, 1.6) moves to (0.3, 0.6).
    const float u = float(tile % kUdimTilesPerRow), v = float(tile / kUdimTilesPerRow);
    for (size_t i = 0; i + 1 < values.size(); i += 2) {
        values[i] -= u;
        values[i + 1] -= v;
    }
}

/// What the processor takes in, fingerprinted: the scene's meshes and placements, and each mesh's material and details.
uint64_t inputFingerprint(const Scene& scene, const std::vector<LayerMeshPayload*>& layers,
                          const std::vector<uint32_t>& materialIds, const ExportOptions& options) {
    // These lists hold pointers into the scene, so it must stay alive and unchanged until the
    // fingerprint is computed.
    std::vector<const ExportMesh*> meshes;
    std::vector<float> transforms;
    std::vector<LeafDetail> details;
    for (uint32_t m = 0; m < scene.get_num_meshes(); ++m) {
        meshes.push_back(&scene.get_mesh(m));
        details.push_back(layers[m]->detail);
        for (uint32_t i = 0; i < scene.get_num_instances(m); ++i) {
            const auto& matrix = scene.get_instance(m, i).transform.matrix;
            transforms.insert(transforms.end(), matrix.data(), matrix.data() + matrix.size());
        }
        // Without the marker, two meshes with one and two instances could flatten to the same list
        // of numbers as two meshes with two and one.
        transforms.push_back(NAN); // where one mesh's instances end
    }
    return ProcessedMeshCache::fingerprint(meshes, transforms, materialIds, details, options);
}

std::vector<LayerMeshPayload*> layerLeaves(const Payload& payload, const IndexMappers& mappers) {
    std::vector<LayerMeshPayload*> layers;
    // The static cast holds because leafOfMesh lists only leaves that passed the dynamic cast in
    // buildIndexMappers. The pointers are borrowed from the payload and come in mesh order.
    for (const size_t leaf : mappers.leafOfMesh)
        layers.push_back(static_cast<LayerMeshPayload*>(payload.leaves[leaf].get()));
    return layers;
}

Scene buildExportScene(const Payload& payload, const IndexMappers& mappers) {
    Scene scene;
    // Meshes are added in the mappers' order, so a mesh's index in the scene is the one that
    // meshOfLeaf gives; the instances below refer to it.
    for (const LayerMeshPayload* layer : layerLeaves(payload, mappers))
        scene.add_mesh(layer->mesh);
    std::unordered_set<const InstanceEntry*> entries;
    collectInstanceEntries(payload.root(), entries);
    std::vector<const InstanceEntry*> ordered(entries.begin(), entries.end());
    // A hash set of pointers has no dependable order. Sorting by instance number keeps the
    // instance list, and with it the fingerprint, from depending on memory addresses.
    std::ranges::sort(ordered, {}, [](const InstanceEntry* entry) { return entry->instance; });
    for (const InstanceEntry* entry : ordered) {
        const auto found =
            std::ranges::find_if(payload.leaves, [&](const auto& leaf) { return leaf.get() == entry->leaf; });
        // Entries whose leaf is not among the payload's leaves, or is not a layer mesh, get no
        // instance in the scene.
        if (found == payload.leaves.end()) continue;
        const auto mesh = mappers.meshOfLeaf[size_t(found - payload.leaves.begin())];
        if (!mesh) continue;
        // The pose is a copy, so bringing its rotation to unit length does not touch the payload's
        // entry.
        morvane::Pose pose = entry->pose;
        pose.rotation = normalize(pose.rotation);
        const morvane::Mat4 matrix = pose.toMatrix();
        veltrix::scene::MeshInstance32f3 instance{.mesh_index = *mesh};
        // The elements are copied as they lie in memory, so both matrix types must agree in
        // element type and order.
        std::memcpy(instance.transform.matrix.data(), matrix.data(), sizeof(instance.transform.matrix));
        scene.add_instance(std::move(instance));
    }
    return scene;
}

/// Scales each mesh by 2 to the power of its detail, so that the shared budget gives it more or fewer facets.
void _applyDetail(Scene& scene, const std::vector<LayerMeshPayload*>& layers, bool inverse, auto detailOf) {
    for (uint32_t m = 0; m < scene.get_num_meshes(); ++m) {
        const int32_t detail = detailOf(*layers[m]);
        if (detail == 0) continue;
        // Detail 1 doubles lengths and so quadruples area; detail -1 halves lengths and quarters
        // area. The inverse factor is an exact power of two as well, so undoing the scaling adds
        // no rounding of its own in the normal float range.
        const float factor = std::ldexp(1.0f, inverse ? -detail : detail);
        ExportMesh& mesh = scene.ref_mesh(m);
        scalePositions(mesh, factor);
        // Normals grow with the positions so that the balance between the two stays the same for
        // the decimation.
        if (mesh.has_attribute(kNormals)) scaleValues(mesh.ref_attribute<float>(kNormals).ref_all(), factor);
    }
}

veltrix::scene::RemeshingOptions remeshingOptions(const ExportOptions& options) {
    // Both conditions are needed: with global adaptivity on but an amount of 0.01 or less, the
    // budget is still shared by transformed area.
    const bool synchronised = options.globalAdaptivity.value() &&
                              clampedAdaptivity(options.adaptiveAmount.value()) > kLeastSynchronisedAdaptivity;
    // Meshes without placements are kept because later loops pair scene mesh m with layers[m];
    // dropping one would shift the rest.
    return {.facet_allocation_strategy = synchronised ? veltrix::scene::FacetAllocationStrategy::Synchronized
                                                      : veltrix::scene::FacetAllocationStrategy::ByTransformedArea,
            .min_target_per_mesh = kSmallestPolygonTarget,
            .uninstanced_meshes = veltrix::scene::UninstancedMeshPolicy::Keep};
}

Result _decimate(Scene& scene, const ExportOptions& options, const veltrix::scene::RemeshingOptions& remeshing,
                 const std::shared_ptr<ExportProgressTracker>& tracker) {
    tracker->beginStage(ExportStage::Decimate);
    const veltrix::decimation::DecimationOptions engine{
        .max_num_facets = clampedPolygonTarget(options.targetTris.value()),
        .algorithm = veltrix::decimation::DecimationAlgorithm::Parallel,
        .skip_manifold_check = true};
    const float adaptivity = clampedAdaptivity(options.adaptiveAmount.value());
    // This falls steeply as adaptivity rises: 0 gives 1, 0.5 gives about 0.003 and 1 gives
    // 0.00001. It serves as both the vertex weight and sigma_n.
    const float closeness = std::pow(0.1f, 5 * adaptivity);
    veltrix::decimation::QuadricCollapseOptions policy{.triangle_quality_weighting = true,
                                                       .triangle_quality_threshold = 0.3,
                                                       .geometry_check = 0,
                                                       .preserve_topology = true};
    policy.vertex_weight = closeness;
    policy.sigma_n = closeness;

    // The colour weight applies to the whole scene, so a single mesh without colours turns it off
    // for all of them. An empty scene counts as having none.
    bool allHaveColors = scene.get_num_meshes() > 0;
    for (uint32_t m = 0; m < scene.get_num_meshes(); ++m)
        allHaveColors &= scene.get_mesh(m).has_attribute(kDisplayColor);
    if (wantsVertexColors(options) && allHaveColors)
        policy.vertex_attribute_weights[std::string(kDisplayColor)] = kColorWeight;

    const float normalWeight = options.normalWeight.value();
    // With zero adaptivity the weight below would be zero, so the normals are neither computed nor
    // scaled.
    if (normalWeight > 0 && adaptivity > 0) {
        for (uint32_t m = 0; m < scene.get_num_meshes(); ++m) {
            ExportMesh& mesh = scene.ref_mesh(m);
            if (!mesh.has_attribute(kNormals)) computeNormals(mesh, veltrix::NormalWeighting::CornerArea);
            // Normals weigh against positions: a dense mesh's edges are short, and its normals count for less.
            const float density = _get_mesh_density(mesh);
            // A density of 50 shortens unit normals to 0.02. The test also skips a density of zero
            // or NaN, which would put infinities or NaN into the normals.
            if (density > 0) scaleValues(mesh.ref_attribute<float>(kNormals).ref_all(), 1 / density);
        }
        // Adaptivity enters squared: 0.5 with a normal weight of 2 gives 0.5, while full
        // adaptivity gives 2.
        policy.vertex_attribute_weights[std::string(kNormals)] = double(adaptivity * adaptivity * normalWeight);
    }
    // The quadric type follows from whether colours or normals were given a weight above, so this
    // choice must come after both blocks.
    if (!policy.vertex_attribute_weights.empty()) {
        policy.quadric_type = veltrix::decimation::QuadricType::Q_PLANE;
        policy.normalize_features = true;
        policy.normalization_scope = 1;
    } else {
        policy.quadric_type = veltrix::decimation::QuadricType::PQ_PLANE;
    }

    try {
        // The decimation takes the scene itself: nothing reads it after a failure, and the payload keeps its own
        // meshes, so the decimation's writes need no copies of the attributes that only the scene holds.
        Scene decimated = veltrix::decimation::decimate(std::move(scene), engine, policy, remeshing,
                                                        stageProgress(tracker), cancelFlag(tracker));
        if (tracker->isCancelled()) return morvane::Result::aborted();
        scene = std::move(decimated);
    } catch (const std::exception& error) {
        // Cancellation is tested before the error is logged, so an exception raised in a cancelled
        // run is reported as aborted and not as a failed decimation.
        if (tracker->isCancelled()) return morvane::Result::aborted();
        morvane::logSevere("An exception was raised during decimation {}", error.what());
        return morvane::LocId("Error.ExportDecimation");
    }
    // Kept normals may still carry the density scaling, so they return to unit length here. The
    // other modes compute new normals later and do not depend on these lengths.
    if (options.recomputeNormals.value() == ComputeNormals::UseExisting)
        for (uint32_t m = 0; m < scene.get_num_meshes(); ++m)
            normalizeNormals(scene.ref_mesh(m));
    return {};
}

Result _quadrangulate(Scene& scene, const ExportOptions& options, const veltrix::scene::RemeshingOptions& remeshing,
                      const std::shared_ptr<ExportProgressTracker>& tracker) {
    // Quadrangulation reports under the same stage as decimation, which is also the stage a cache
    // hit begins.
    tracker->beginStage(ExportStage::Decimate);
    const veltrix::quadrangulation::Options quads{
        .target_quad_count = int32_t(clampedPolygonTarget(options.targetQuadCount.value())),
        .adaptive_amount = clampedAdaptivity(options.adaptiveAmount.value()),
        .adapt_quad_count = false,
        .color_attribute_name = wantsVertexColors(options) ? kDisplayColor : std::string_view(),
        .min_quads_per_facet = 0.02f,
        .allow_downsampling = true};
    try {
        // The scene is lent here, not moved as in the decimation, and is replaced only once a
        // result exists and the run is not cancelled.
        Scene remeshed = veltrix::quadrangulation::quadrangulate_scene(scene, quads, remeshing, stageProgress(tracker),
                                                                       cancelFlag(tracker));
        if (tracker->isCancelled()) return morvane::Result::aborted();
        scene = std::move(remeshed);
    } catch (const std::exception& error) {
        if (tracker->isCancelled()) return morvane::Result::aborted();
        morvane::logSevere("An exception was raised during quadrangulation {}", error.what());
        return morvane::LocId("Error.ExportQuadrangulation");
    }
    return {};
}

Result _computeUVs(Scene& scene, const ExportOptions& options, const std::vector<uint32_t>& materialIds,
                   const std::shared_ptr<ExportProgressTracker>& tracker) {
    // A threshold of zero targets facets without area, which have no extent to lay out as a chart.
    // Vertices left without a facet go with them.
    for (uint32_t m = 0; m < scene.get_num_meshes(); ++m)
        veltrix::remove_small_area_facets(scene.ref_mesh(m), {.area_threshold = 0, .remove_isolated_vertices = true});
    tracker->beginStage(ExportStage::Unwrap);
    const std::set<uint32_t> distinct(materialIds.begin(), materialIds.end());
    // Extra tiles count only with UDIMs on. Without them there is exactly one tile for each
    // material, which tileOfMaterial relies on when the charts are moved back.
    const int32_t extraTiles =
        options.enableUdims.value() ? std::clamp(options.additionalUvTiles.value(), 0, kMostAdditionalUvTiles) : 0;
    // Material ids 3, 3, 7 with two extra tiles ask for four tiles.
    veltrix::tovafold::UnwrapOptions unwrap{.num_uv_tiles = int32_t(distinct.size()) + extraTiles,
                                            .output_attribute_name = kUvs};
    // An unset, negative or NaN scale leaves the unwrapper's own default in place.
    if (options.minimumIslandScale && *options.minimumIslandScale >= 0)
        unwrap.minimum_island_scale = *options.minimumIslandScale;
    // There is one id for each mesh, in mesh order, so meshes with the same material share a
    // texture set.
    const veltrix::tovafold::SceneOptions sets{.texture_set_ids = materialIds};
    try {
        Scene unwrapped =
            veltrix::tovafold::unwrap_scene(scene, unwrap, sets, stageProgress(tracker), cancelFlag(tracker));
        if (tracker->isCancelled()) return morvane::Result::aborted();
        scene = std::move(unwrapped);
    } catch (const std::exception& error) {
        if (tracker->isCancelled()) return morvane::Result::aborted();
        morvane::logSevere("An exception was raised during uv unwrap {}", error.what());
        return morvane::LocId::format("Error.Internal_s", morvane::LocId("Error.ExportUnwrap").text());
    }
    return {};
}

} // namespace

uint32_t clampedPolygonTarget(uint32_t target) {
    return std::clamp(target, kSmallestPolygonTarget, kLargestPolygonTarget);
}

float clampedAdaptivity(float adaptivity) {
    // NaN is mapped to 0 first, because std::clamp would hand it back and it would spread into the
    // weights computed from it.
    return std::isnan(adaptivity) ? 0.0f : std::clamp(adaptivity, 0.0f, 1.0f);
}

// Builds the two directions of the leaf and mesh numbering in one pass. For leaves volume, layer,
// layer, meshOfLeaf is none, 0, 1 and leafOfMesh is 1, 2.
IndexMappers buildIndexMappers(const Payload& payload) {
    IndexMappers mappers;
    for (size_t leaf = 0; leaf < payload.leaves.size(); ++leaf) {
        if (dynamic_cast<const LayerMeshPayload*>(payload.leaves[leaf].get())) {
            mappers.meshOfLeaf.push_back(uint32_t(mappers.leafOfMesh.size()));
            mappers.leafOfMesh.push_back(leaf);
        } else {
            mappers.meshOfLeaf.push_back(std::nullopt);
        }
    }
    return mappers;
}

// Divides the longest side of the bounding box by the average edge length, so uniform scaling does
// not change the result. A single 2 by 1 rectangle has edges 2, 1, 2, 1 with average 1.5, and its
// density is about 1.33.
float _get_mesh_density(const ExportMesh& mesh) {
    if (mesh.get_num_vertices() == 0 || mesh.get_num_facets() == 0) {
        MORVANE_FAIL("Invalid mesh passed to _get_mesh_density");
        return 0;
    }
    const auto positions = mesh.get_vertex_to_position().get_all();
    // The box starts at the first vertex and then grows only by facet corners, so other vertices
    // that no facet uses do not widen it.
    morvane::Vec3 low(positions[0], positions[1], positions[2]), high = low;
    double sum = 0;
    uint64_t count = 0;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto corners = mesh.get_facet_vertices(f);
        for (size_t i = 0; i < corners.size(); ++i) {
            // The remainder joins the last corner to the first, which closes the polygon. An edge
            // shared by two facets is counted twice.
            const auto a = mesh.get_position(corners[i]), b = mesh.get_position(corners[(i + 1) % corners.size()]);
            const morvane::Vec3 p(a[0], a[1], a[2]), q(b[0], b[1], b[2]);
            sum += double(length(q - p));
            low = min(low, min(p, q));
            high = max(high, max(p, q));
            ++count;
        }
    }
    const morvane::Vec3 extent = max(high - low, morvane::Vec3(0));
    // If all corners coincide, the later division is 0 by 0 and gives NaN, which the caller's test
    // for a positive density rejects.
    const double average = sum / double(count);
    const float longest = std::max({extent.x, extent.y, extent.z});
    const float density = float(longest / average);
    morvane::logInfo("Computed average over {} edges: {}", count, average);
    morvane::logInfo("Bbox [min={}, max={}]", low, high);
    morvane::logInfo("Longest axis: {}", longest);
    morvane::logInfo("Computed density on longest axis = {}", density);
    return density;
}

Result processExportMeshes(Payload& payload, const ExportOptions& options,
                           std::shared_ptr<ExportProgressTracker> tracker) {
    const ExportTopology topology = options.topology.value();
    // Raw meshes leave before the cache is consulted, so they get no new normals, UVs or colour
    // clamping here.
    if (topology == ExportTopology::RawMesh) return {};
    if (!tracker) tracker = std::make_shared<ExportProgressTracker>();

    const IndexMappers mappers = buildIndexMappers(payload);
    const std::vector<LayerMeshPayload*> layers = layerLeaves(payload, mappers);
    std::vector<uint32_t> materialIds;
    for (const LayerMeshPayload* layer : layers)
        materialIds.push_back(uint32_t(layer->materialIndex));

    // This scene must be fingerprinted before the detail scaling and remeshing below change it,
    // since the cache is keyed by the input and not by the result.
    Scene scene = buildExportScene(payload, mappers);
    // Another format of the same scene, processed the same way, takes the meshes that the last export made.
    const uint64_t input = inputFingerprint(scene, layers, materialIds, options);
    if (tracker->isCancelled()) return morvane::Result::aborted();
    if (std::optional<std::vector<ExportMesh>> processed = ProcessedMeshCache::instance().find(input)) {
        morvane::logInfo("Export meshes taken from the previous export of the same scene and processing");
        // The stages pass at once, as the progress shows them.
        tracker->beginStage(ExportStage::Decimate);
        if (options.enableUv.value()) tracker->beginStage(ExportStage::Unwrap);
        // The cache was filled with one mesh for each layer in this same order, so the index alone
        // matches them.
        for (size_t m = 0; m < layers.size(); ++m)
            layers[m]->mesh = std::move((*processed)[m]);
        return {};
    }
    const veltrix::scene::RemeshingOptions remeshing = remeshingOptions(options);
    const auto topologyDetail = [](const LayerMeshPayload& layer) { return layer.detail.topology; };
    const auto uvDetail = [](const LayerMeshPayload& layer) { return layer.detail.uv; };

    // Scaling, remeshing and inverse scaling belong together: the budget is shared at the enlarged
    // or reduced size, and the inverse pass restores the real size before normals and UVs are
    // made.
    _applyDetail(scene, layers, false, topologyDetail);
    const Result remeshed = topology == ExportTopology::Quads ? _quadrangulate(scene, options, remeshing, tracker)
                                                              : _decimate(scene, options, remeshing, tracker);
    // Returning here leaves the payload untouched, because only the scene has been changed so far.
    if (!remeshed) return remeshed;
    _applyDetail(scene, layers, true, topologyDetail);

    const ComputeNormals normals = options.recomputeNormals.value();
    for (uint32_t m = 0; m < scene.get_num_meshes(); ++m) {
        if (normals == ComputeNormals::UseExisting)
            normalizeNormals(scene.ref_mesh(m)); // the inverse scaling left them 2^-detail long
        else
            computeNormals(scene.ref_mesh(m), weightingOf(normals));
    }
    if (tracker->isCancelled()) return morvane::Result::aborted();

    // The normals are already final, so only positions are scaled around the unwrap, and uniform
    // scaling does not turn them. The UV detail is separate from the topology detail undone above.
    if (options.enableUv.value()) {
        // A layer's UV detail gives its charts four times the area for each step up.
        for (uint32_t m = 0; m < scene.get_num_meshes(); ++m)
            if (const int32_t detail = uvDetail(*layers[m]))
                scalePositions(scene.ref_mesh(m), std::ldexp(1.0f, detail));
        TRY(_computeUVs(scene, options, materialIds, tracker));
        for (uint32_t m = 0; m < scene.get_num_meshes(); ++m)
            if (const int32_t detail = uvDetail(*layers[m]))
                scalePositions(scene.ref_mesh(m), std::ldexp(1.0f, -detail));
        // With UDIMs on, the charts stay in their tiles. Otherwise the numbering here must match
        // the unwrapper's, or charts would be shifted by the wrong whole number.
        if (!options.enableUdims.value()) {
            const std::map<uint32_t, int32_t> tiles = tileOfMaterial(materialIds);
            for (uint32_t m = 0; m < scene.get_num_meshes(); ++m)
                moveToFirstTile(scene.ref_mesh(m), tiles.at(materialIds[m]));
        }
    }
    // This is the last point where cancelling has an effect; after it the payload's meshes are
    // replaced and the cache is filled.
    if (tracker->isCancelled()) return morvane::Result::aborted();

    std::vector<ExportMesh> processed;
    for (uint32_t m = 0; m < scene.get_num_meshes(); ++m) {
        // Clamping comes before both copies, so the payload and the cache receive the same
        // colours.
        clampColors(scene.ref_mesh(m));
        layers[m]->mesh = scene.get_mesh(m);
        processed.push_back(scene.get_mesh(m));
    }
    // The key is the fingerprint taken before processing, which an equal scene with equal settings
    // will produce again.
    ProcessedMeshCache::instance().store(input, std::move(processed));
    return {};
}

} // namespace meshio
