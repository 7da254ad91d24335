/*
 * Turns sculpt surfaces and mesh vertices into flat lists of x, y, z floats for a shape query.
 * Gathering runs over the instance cache twice: first it collects the eligible instances and the
 * volumes of their boxes, then it gives each a share of the point budget and samples its surface
 * or mesh in the reference frame. The samplers append to the caller's vector, so the instances
 * build up one cloud. A single form can also be sampled alone, with the whole budget.
 */
#include "editor/shapesearch/PointCloudGathering.h"

#include <cmath>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/NodeGraph.h"
#include "editor/document/instances/InstanceCache.h"
#include "editor/document/stores/ModelBigData.h"
#include "engine/core/Log.h"
#include "engine/mesh/Mesh.h"
#include "sculpt/mesher/SurfaceMap.h"
#include "sculpt/volume/runtime/SculptLayer.h"

namespace zq::shape_search {

using morvane::Pose;
using morvane::Vec3;

namespace {

/// An instance whose share would give it less than one point of the budget gives none.
constexpr double kSmallestShare = 1.0 / kPointBudget;
/// Room for twice the budget before the cloud grows.
constexpr size_t kInitialCapacity = 3 * 2 * kPointBudget;

// An inverted box counts as zero along that axis, so two negative extents cannot multiply into a
// positive volume. A flat box has volume zero as well.
double boxVolume(const morvane::Aabb3f& box) {
    double volume = 1;
    for (int axis = 0; axis < 3; ++axis)
        volume *= std::max(0.0, double(box.max[axis]) - double(box.min[axis]));
    return volume;
}

void appendPoint(std::vector<float>& points, Vec3 point) {
    points.insert(points.end(), {point.x, point.y, point.z});
}

} // namespace

uint64_t countSurfaceVertices(const morvane::SculptState& state, int level) {
    uint64_t count = 0;
    if (!state.surface) return 0;
    state.surface->forEachChunk([&](const morvane::SurfaceChunk& chunk) {
        for (const auto& [key, block] : chunk.levelMaps[level])
            count += block->vertices.size();
    });
    return count;
}

void sampleLayerSurface(const morvane::SculptState& state, const Pose& pose, int32_t budget,
                        std::vector<float>& points) {
    if (!state.surface || budget <= 0) return;
    // Surface positions are in voxels; the division by the resolution brings them to the layer's
    // units, which the pose expects.
    const Pose voxelPose = pose * Pose::fromScale(1 / state.resolution);
    int level = morvane::kCoarsestLevel;
    uint64_t count = countSurfaceVertices(state, level);
    // Steps to finer levels until one has enough vertices. Level 0 is taken even if it has fewer
    // than the budget.
    while (count < uint64_t(budget) && level > 0)
        count = countSurfaceVertices(state, --level);
    // Rounded down, so the result can exceed the budget: 5000 vertices for 2048 points give a
    // stride of 2 and about 2500 points.
    const uint64_t stride = uint64_t(budget) < count ? count / uint64_t(budget) : 1;
    // Vertex positions within a block count in cells of the level, while block origins are in
    // voxels: at level 2 a cell is 4 voxels wide, so 0.5 becomes 2.
    const float cell = float(1 << level);
    state.surface->forEachChunk([&](const morvane::SurfaceChunk& chunk) {
        for (const auto& [key, block] : chunk.levelMaps[level]) {
            const morvane::Vec3i origin = morvane::blockOrigin(key);
            const Vec3 originVoxels(float(origin.x), float(origin.y), float(origin.z));
            // The stride starts anew in each block, so a block that has vertices gives at least
            // its first one, however small it is.
            for (size_t v = 0; v < block->vertices.size(); v += stride)
                appendPoint(points, voxelPose.transformPoint(originVoxels + block->vertices[v].position * cell));
        }
    });
}

void sampleMeshVertices(std::span<const Vec3> vertices, const Pose& pose, int32_t budget, std::vector<float>& points) {
    if (vertices.empty()) return;
    const float step = float(vertices.size()) / float(budget);
    float running = 0;
    // With fewer vertices than the budget, vertices repeat: 3 vertices for 6 points give a step of
    // 0.5 and the indices 0, 0, 1, 1, 2, 2. The clamp below catches rounding errors that build up
    // in the running sum.
    for (int32_t j = 0; j < budget; ++j, running += step) {
        const auto index = std::min(size_t(running), vertices.size() - 1);
        appendPoint(points, pose.transformPoint(vertices[index]));
    }
}

std::vector<float> gatherPointCloud(const zq::InstanceCache& cache, const Pose& reference) {
    std::vector<float> points;
    std::vector<int32_t> eligible;
    std::vector<double> weights;
    double total = 0;
    for (int32_t i = 0; i < cache.count(); ++i) {
        if (!(cache.formEntry[i] || cache.modelEntry[i]) || !cache.selected[i] || cache.hidden[i]) continue;
        // eligible and weights grow together, so the same position in both belongs to one
        // instance.
        eligible.push_back(i);
        weights.push_back(boxVolume(cache.sceneBounds[i]));
        total += weights.back();
    }
    // Also covers an empty selection, and keeps the division by the total below from dividing by
    // zero.
    if (total <= 0) return points;
    if (points.capacity() < kInitialCapacity) points.reserve(kInitialCapacity);
    const Pose fromScene = reference.inverse();
    for (size_t e = 0; e < eligible.size(); ++e) {
        const int32_t i = eligible[e];
        const double share = weights[e] / total;
        if (share < kSmallestShare) continue;
        const Pose relative = fromScene * cache.pose[i];
        // Rounds to the nearest count: a share of 0.3 is 614.4 points and gives 614. The threshold
        // above makes this at least 1.
        const auto budget = static_cast<int32_t>(std::floor(share * kPointBudget + 0.5));
        if (const zq::FormBigDataEntry* form = cache.formEntry[i]) {
            if (!form->layer) {
                morvane::logWarning("[ShapeSearch] Invalid form handle at instance {}", i);
                // The skipped instance's volume stays in the total, so its points are not handed
                // to the others and the cloud comes out smaller.
                continue;
            }
            sampleLayerSurface(*form->layer->publishedState(), relative, budget, points);
        }
        if (const zq::ModelBigDataEntry* model = cache.modelEntry[i]) {
            if (!model->mesh) {
                morvane::logWarning("[ShapeSearch] Invalid mesh handle at instance {}", i);
                continue;
            }
            // The sampler takes a contiguous span of positions, so they are first copied out of
            // the mesh's vertex records.
            std::vector<Vec3> positions;
            positions.reserve(model->mesh->data().vertices.size());
            for (const morvane::RigidVertex& vertex : model->mesh->data().vertices)
                positions.push_back(vertex.position);
            sampleMeshVertices(positions, relative, budget, points);
        }
    }
    points.shrink_to_fit();
    return points;
}

} // namespace zq::shape_search

namespace zq {

// Gives an empty list for a node that is not in the graph, is not a form, or has no layer.
std::vector<float> FormBigData::sampleSurfacePoints(const NodeGraph& graph, NodeRef node, const morvane::Pose& pose) {
    std::vector<float> points;
    if (!graph.contains(node) || !IsFormType(graph.type(node))) return points;
    // A layer may hold no form at all.
    const FormBigDataEntry* form = graph.getForm(node).tryGet();
    if (!form || !form->layer) return points;
    shape_search::sampleLayerSurface(*form->layer->publishedState(), pose, shape_search::kPointBudget, points);
    return points;
}

} // namespace zq
