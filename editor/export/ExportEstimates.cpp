/*
 * Predicts polygon counts for an export without meshing anything, in two independent ways.
 * `countExportPolygons` walks the instance cache and adds up what the layers' published states
 * record, so it needs no payload. `estimatePayloadPolyCount` works on a built payload whose volume
 * leaves already carry their states: it finds one count per leaf, then copies that count to the
 * instances placed from the leaf. Raw meshes take their level 0 triangles, while other topologies
 * divide the polygon target by weights of area, scale and detail.
 */
#include "editor/export/ExportEstimates.h"

#include "editor/document/forms/FormBigData.h"
#include "editor/document/instances/InstanceCache.h"
#include "engine/core/async/ParallelFor.h"
#include "exchange/export/ExportMeshProcessor.h"
#include "sculpt/mesher/SurfaceExtraction.h"
#include "sculpt/mesher/SurfaceMap.h"
#include "sculpt/volume/runtime/SculptLayer.h"

#include <cmath>
#include <unordered_map>

namespace zq::exporter {
namespace {

/// The coarse surface that the weights measure: cheap to read, and close enough in area.
constexpr int kWeightSurfaceLevel = 2;

// Null for a leaf of another kind and for a volume leaf that has no state. The pointer refers to
// the state the leaf holds, so the payload has to outlive its use.
const SculptState* stateOf(const meshio::LeafPayload& leaf) {
    const auto* volume = dynamic_cast<const volumeio::LayerMorvanePayload*>(&leaf);
    return volume && volume->state ? &*volume->state : nullptr;
}

/// Twice the area of the state's surface at `kWeightSurfaceLevel`, read from its mesh blocks where they are: the same
/// triangles, in the same order, as the extracted surface gives.
double doubledArea(const SculptState& state) {
    if (!state.surface) return 0;
    double sum = 0;
    state.surface->forEachChunk([&](const SurfaceChunk& chunk) {
        for (const auto& [key, block] : chunk.levelMaps[kWeightSurfaceLevel]) {
            const std::span<const MeshVertex> vertices = block->subMeshVertices(kRegularSubMesh);
            const std::span<const uint16_t> indices = block->subMeshIndices(kRegularSubMesh);
            for (size_t t = 0; t + 2 < indices.size(); t += 3) {
                const Vec3 a = block->toVoxels(vertices[indices[t]].position);
                const Vec3 b = block->toVoxels(vertices[indices[t + 1]].position);
                const Vec3 c = block->toVoxels(vertices[indices[t + 2]].position);
                // The cross product's length is twice the triangle's area. The half can be left
                // out because a weight is only ever divided by the total of the weights, where a
                // common factor cancels.
                sum += double(length(cross(b - a, c - a)));
            }
        }
    });
    return sum;
}

/// The indices of the state's surface at `level`, as many as the extracted surface holds.
size_t regularIndexCount(const SculptState& state, int level) {
    // Adds up the counts stored in the block ranges, without reading an index.
    size_t count = 0;
    if (!state.surface) return count;
    state.surface->forEachChunk([&](const SurfaceChunk& chunk) {
        for (const auto& entry : chunk.levelMaps[level])
            count += entry.value->subMeshes[kRegularSubMesh].range.indexCount;
    });
    return count;
}

void forEachEntry(const meshio::Payload& payload, auto&& visit) {
    // The flat node list reaches entries at any depth without recursion.
    for (const auto& node : payload.nodes)
        for (const meshio::InstanceEntry& entry : node->entries)
            visit(entry);
}

} // namespace

ExportPolygonCounts countExportPolygons(const InstanceCache& cache, const meshio::ExportOptions& options) {
    ExportPolygonCounts counts;
    const bool selection = options.content == meshio::Content::Selection;
    for (int32_t i = 0; i < cache.count(); ++i) {
        const FormBigDataEntry* form = cache.formEntry[i];
        const bool model = cache.modelEntry[i] != nullptr;
        // Neither a form nor a model, so there is nothing to count.
        if (!form && !model) continue;
        const bool selected = cache.ownerSelected[i];
        if ((selection && !selected) || (!options.includeHidden.value_or(true) && cache.hidden[i])) continue;
        if (model) {
            if (options.fileFormat == meshio::FileFormat::vdb) continue;
            ++counts.meshes;
            counts.selectedMeshes += selected;
        } else if (form->layer) {
            // Added once per instance: a layer placed three times counts its triangles three
            // times.
            const SculptStateRef state = form->layer->publishedState();
            // The finest surface, which an export at the highest level writes.
            const uint64_t triangles = state ? state->statistics.indexCountLevel0 / 3 : 0;
            counts.triangles += triangles;
            if (selected) counts.selectedTriangles += triangles;
        }
    }
    return counts;
}

void estimatePayloadPolyCount(const meshio::Payload& payload, const meshio::ExportOptions& options,
                              std::span<uint32_t> counts) {
    const meshio::ExportTopology topology = options.topology.value();
    std::unordered_map<const meshio::LeafPayload*, size_t> indexOf;
    for (size_t leaf = 0; leaf < payload.leaves.size(); ++leaf)
        indexOf[payload.leaves[leaf].get()] = leaf;
    std::vector<uint32_t> leafCounts(payload.leaves.size(), 0);

    if (topology == meshio::ExportTopology::RawMesh) {
        // Each call writes the slot of its own leaf, so the parallel calls need no lock.
        parallelForRange(payload.leaves.size(), [&](size_t leaf) {
            const SculptState* state = stateOf(*payload.leaves[leaf]);
            leafCounts[leaf] = state ? uint32_t(regularIndexCount(*state, 0) / 3) : 0;
        });
    } else {
        // A negative scale is as large as its positive twin, hence the absolute value below. A
        // leaf that no entry places stays at 0 and takes no share of the target.
        std::vector<float> largestScale(payload.leaves.size(), 0);
        forEachEntry(payload, [&](const meshio::InstanceEntry& entry) {
            if (const auto found = indexOf.find(entry.leaf); found != indexOf.end())
                largestScale[found->second] = std::max(largestScale[found->second], std::abs(entry.pose.scale));
        });
        // Leaves that hold one state, as copies of a layer do, measure its surface once.
        std::unordered_map<const SculptState*, size_t> stateIndex;
        std::vector<const SculptState*> states;
        std::vector<size_t> stateOfLeaf(payload.leaves.size(), 0);
        for (size_t leaf = 0; leaf < payload.leaves.size(); ++leaf) {
            const SculptState* state = stateOf(*payload.leaves[leaf]);
            if (!state) continue;
            const auto [found, added] = stateIndex.try_emplace(state, states.size());
            if (added) states.push_back(state);
            stateOfLeaf[leaf] = found->second;
        }
        std::vector<double> areas(states.size(), 0);
        parallelForRange(states.size(), [&](size_t state) { areas[state] = doubledArea(*states[state]); });
        // Finer topology, more surface and a larger instance each ask for more of the target.
        const auto leafAreaWeight = [&](size_t leaf) {
            // A leaf without a state still has 0 in `stateOfLeaf`, which is also the index of the
            // first state. Returning early keeps it from borrowing that area, or from reading
            // `areas` when it is empty.
            if (!stateOf(*payload.leaves[leaf])) return 0.0;
            const auto* volume = static_cast<const volumeio::LayerMorvanePayload*>(payload.leaves[leaf].get());
            // Topology detail 1 doubles the weight and -1 halves it. Detail 1, a doubled area of
            // 10 and scale 2 give 2 * 10 * 2 = 40.
            return std::ldexp(1.0, volume->detail.topology) * areas[stateOfLeaf[leaf]] * largestScale[leaf];
        };
        std::vector<double> weights(payload.leaves.size(), 0);
        double total = 0;
        for (size_t leaf = 0; leaf < payload.leaves.size(); ++leaf) {
            weights[leaf] = leafAreaWeight(leaf);
            total += weights[leaf];
        }
        // Just the target of the chosen topology is read, so the other may be unset.
        const uint32_t target = meshio::clampedPolygonTarget(
            topology == meshio::ExportTopology::Quads ? options.targetQuadCount.value() : options.targetTris.value());
        for (size_t leaf = 0; leaf < weights.size(); ++leaf) {
            // Without any surface there is nothing to share, and every leaf gets the least count.
            const double share = total > 0 ? weights[leaf] / total : 0;
            // With a target of 10000, weights of 3 and 1 give 7500 and 2500. Fractions are cut off
            // and tiny shares raised to the minimum, so the counts need not add up to the target.
            leafCounts[leaf] = std::max(meshio::kSmallestPolygonTarget, uint32_t(double(target) * share));
        }
    }
    forEachEntry(payload, [&](const meshio::InstanceEntry& entry) {
        const auto found = indexOf.find(entry.leaf);
        // All bits set means the entry has no instance. Such an entry, an index beyond `counts`
        // and an unknown leaf are skipped.
        if (entry.instance != ~uint32_t(0) && entry.instance < counts.size() && found != indexOf.end())
            counts[entry.instance] = leafCounts[found->second];
    });
}

} // namespace zq::exporter
