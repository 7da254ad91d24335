// A solid from a mesh that rays cannot classify: distances from closest-point queries, signs from generalised winding
// numbers (Jacobson, Kavan and Sorkine-Hornung, "Robust Inside-Outside Segmentation using Generalized Winding Numbers",
// 2013), and a band grown by flooding from the blocks that triangles touch.

#include "sculpt/convert/solid/SolidFromNonManifoldMesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_set>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/math/ClosestPoint.h"
#include "engine/mesh/Mesh.h"
#include "libs/veltrix/winding/FastWindingNumber.h"
#include "sculpt/convert/CompactLevelSet.h"
#include "sculpt/convert/details/DeepDepthBuffer.h"
#include "sculpt/convert/details/TriangleDistances.h"
#include "sculpt/convert/solid/ModelToLayerProgress.h"
#include "sculpt/volume/SculptLevelSet.h"

namespace morvane {

using Stage = ModelToLayerProgress::Stage;

namespace {

constexpr float kFourPi = 12.566371f;
/// The inside pass counts a finished item for this many blocks.
constexpr int64_t kInsideBlocksPerItem = 256;
constexpr uint32_t kColorBits = 0x00ffffff;

/// Block origins, multiples of 8.
struct BlockOriginHash {
    static uint32_t mix(uint32_t c) {
        const uint32_t a = (c ^ 0xBC602Fu) * 0x9E3779B9u;
        const uint32_t b = a ^ std::rotl(a, 6);
        const uint32_t c2 = b * 0x9E3779B9u;
        return c2 + ((c2 >> 12) ^ (c2 << 5));
    }
    size_t operator()(const Vec3i& origin) const {
        return mix(uint32_t(origin.x)) ^ mix(uint32_t(origin.y)) ^ uint32_t(origin.z);
    }
};

using OriginSet = std::unordered_set<Vec3i, BlockOriginHash>;

/// What every block of the solid reads, and nothing writes while the blocks are computed.
struct SolidInputs {
    const Mesh& model;
    Pose modelToVoxel;
    Pose voxelToModel;
    float voxelsPerModelUnit = 1;
    std::vector<MeshPosColorUVWithTexture> meshes;
    /// Mesh j's indices start at prefix[j] of the model's indices counted through all meshes.
    std::vector<uint32_t> indexPrefix;
    std::unique_ptr<veltrix::winding::FastWindingNumber> winding;
    /// The block origins that the band may grow into: the meshes' box grown by a block, within the domain.
    Aabb3i reach;
};

/// The share of the full sphere of directions that a solid angle covers, clamped to 0..1: near 1 inside. Faces wound
/// inward give the same share with the opposite sign, and enclose the same solid.
float windingOfSolidAngle(float solidAngle) {
    return std::min(std::abs(solidAngle) / kFourPi, 1.0f);
}

/// The winding number of the model at a point.
float windingNumber(const SolidInputs& inputs, const Vec3& point) {
    return windingOfSolidAngle(inputs.winding->compute_solid_angle({point.x, point.y, point.z}));
}

/// The colour of the point `onSurface` (in voxels) of the model's triangle `primitive`, counted through all meshes.
uint32_t colorOfPrimitive(const SolidInputs& inputs, uint32_t primitive, const Vec3& onSurface) {
    const uint64_t first = uint64_t(primitive) * 3;
    size_t mesh = 0;
    while (mesh + 1 < inputs.meshes.size() && !(first < inputs.indexPrefix[mesh + 1]))
        ++mesh;
    const MeshPosColorUVWithTexture& target = inputs.meshes[mesh];
    const uint64_t local = first - inputs.indexPrefix[mesh];
    if (local + 3 > target.indices.size()) return CompactLevelSet::kNoColor;
    // The textured triangle may have been turned to agree with its neighbours, so the model's weights, which follow
    // the model's order of corners, are taken again on its own corners.
    const uint32_t* corners = &target.indices[size_t(local)];
    const Vec3 weights =
        closestPointOnTriangle(onSurface, target.vertices[corners[0]].position, target.vertices[corners[1]].position,
                               target.vertices[corners[2]].position);
    return target.interpolateColor(corners[0], corners[1], corners[2], weights) & kColorBits;
}

/// The winding numbers of a block's voxels. The engine walks its tree once for every eight points that it is given
/// together, and the closer they lie the less it opens for them: they go in cubes of two voxels a side.
std::array<float, kVoxelsPerBlock> blockWindingNumbers(const SolidInputs& inputs, const Vec3i& origin) {
    constexpr int kCubeSide = 2, kCubeVoxels = kCubeSide * kCubeSide * kCubeSide,
                  kCubesPerSide = kBlockSize / kCubeSide;
    std::array<int, kVoxelsPerBlock> voxels;
    std::array<std::array<float, 3>, kVoxelsPerBlock> points;
    for (int point = 0; point < kVoxelsPerBlock; ++point) {
        const int cube = point / kCubeVoxels, corner = point % kCubeVoxels;
        const Vec3i offset =
            kCubeSide * Vec3i(cube % kCubesPerSide, cube / kCubesPerSide % kCubesPerSide,
                              cube / (kCubesPerSide * kCubesPerSide)) +
            Vec3i(corner % kCubeSide, corner / kCubeSide % kCubeSide, corner / (kCubeSide * kCubeSide));
        voxels[point] = voxelIndex(offset);
        const Vec3 position(origin + offset);
        points[point] = {position.x, position.y, position.z};
    }
    std::array<float, kVoxelsPerBlock> angles;
    inputs.winding->compute_solid_angles(points, angles);
    std::array<float, kVoxelsPerBlock> windings;
    for (int point = 0; point < kVoxelsPerBlock; ++point)
        windings[voxels[point]] = windingOfSolidAngle(angles[point]);
    return windings;
}

void computeSolidBlock(const SolidInputs& inputs, const Vec3i& origin, IsoBlock& distances, ColorBlock& colors) {
    const std::array<float, kVoxelsPerBlock> windings = blockWindingNumbers(inputs, origin);
    for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
        const Vec3 position(origin + voxelOffset(voxel));
        const float w = windings[voxel];
        // The value saturates once the distance passes the band over the winding number's weight, so the search
        // need not go farther; at w = 0.5 it is unbounded, and the distance stays exact where a hole is closed.
        const float weight = 2 * (1 - w) - 1;
        const float reach = kOutsideDistance / std::abs(weight) / inputs.voxelsPerModelUnit;
        const std::optional<Mesh::SurfacePoint> nearest =
            inputs.model.closestPoint(inputs.voxelToModel.transformPoint(position), reach);
        if (!nearest) {
            distances[voxel] = weight < 0 ? kInsideDistance : kOutsideDistance;
            colors[voxel] = CompactLevelSet::kNoColor;
            continue;
        }
        const float d = inputs.voxelsPerModelUnit * nearest->distance;
        distances[voxel] = std::max(std::min(weight * d, kOutsideDistance), kInsideDistance);
        colors[voxel] =
            colorOfPrimitive(inputs, nearest->triangle, inputs.modelToVoxel.transformPoint(nearest->position));
    }
}

/// The neighbours across the faces whose voxels are not all saturated on one side: the surface may go on there.
void solidBlockNeighbours(const Vec3i& origin, const IsoBlock& distances, const Aabb3i& reach,
                          std::vector<Vec3i>& proposals) {
    for (int axis = 0; axis < 3; ++axis) {
        for (const int side : {0, kBlockSize - 1}) {
            float low = kOutsideDistance, high = kInsideDistance;
            for (int a = 0; a < kBlockSize; ++a) {
                for (int b = 0; b < kBlockSize; ++b) {
                    Vec3i voxel;
                    voxel[axis] = side, voxel[(axis + 1) % 3] = a, voxel[(axis + 2) % 3] = b;
                    const float value = distances[voxelIndex(voxel)];
                    low = std::min(low, value), high = std::max(high, value);
                }
            }
            if (high <= kInsideDistance || low >= kOutsideDistance) continue;
            Vec3i neighbour = origin;
            neighbour[axis] += side == 0 ? -kBlockSize : kBlockSize;
            if (reach.contains(neighbour)) proposals.push_back(neighbour);
        }
    }
}

/// A block of the band that the current wave computes, held for writing until the wave ends.
struct SolidWaveEntry {
    Vec3i origin;
    SDFBlockSharedPtr block;
};

/// Computes one block of a wave and adds to `proposals` the neighbours that no wave has reached yet.
void processSolidWaveBlock(const SolidWaveEntry& entry, const SolidInputs& inputs, const OriginSet& visited,
                           std::vector<Vec3i>& proposals) {
    const SDFBlockSharedPtr& block = entry.block;
    computeSolidBlock(inputs, entry.origin, block.distances(), block.colors());
    block.updateRange();
    const size_t first = proposals.size();
    solidBlockNeighbours(entry.origin, block.distances(), inputs.reach, proposals);
    // The set is only read while the wave runs.
    proposals.erase(std::remove_if(proposals.begin() + ptrdiff_t(first), proposals.end(),
                                   [&](const Vec3i& neighbour) { return visited.contains(neighbour); }),
                    proposals.end());
}

struct SolidMeshTimings {
    struct Wave {
        double milliseconds;
        int64_t blocks;
    };
    double bvhBuild = 0, narrowBand = 0, propagation = 0, insideBlocks = 0;
    double updateSurface1 = 0, generateSdf = 0, updateSurface2 = 0, totalSeconds = 0;
    int64_t boxBlocks = 0;
    std::vector<Wave> waves;

    void log() const {
        int64_t computed = 0;
        for (const Wave& wave : waves)
            computed += wave.blocks;
        logInfo(" --- -------------------------");
        logInfo(" --- solidFromNonManifoldMesh");
        logInfo(" --- -------------------------");
        logInfo("     BVH build: {} ms", float(bvhBuild));
        logInfo("     Initial narrowband acquisition: {} ms", float(narrowBand));
        logInfo("     Surface propagation: {} ms", float(propagation));
        logInfo("     Number of waves: {}", int(waves.size()));
        for (size_t i = 0; i < waves.size(); ++i)
            logInfo("     Wave [{}] {} ms for {} blocks", int(i), float(waves[i].milliseconds), int(waves[i].blocks));
        logInfo("     Block computations ratio: {} / {} ({}%) ", int(computed), int(boxBlocks),
                float(computed) * 100 / float(std::max<int64_t>(boxBlocks, 1)));
        logInfo("     Inside blocks: {} ms", float(insideBlocks));
        logInfo("     UpdateSurface1: {} ms", float(updateSurface1));
        logInfo("     GenerateSdf: {} ms", float(generateSdf));
        logInfo("     UpdateSurface2: {} ms", float(updateSurface2));
        logInfo(" --- -------------------------");
        logInfo("     Total: {} seconds", totalSeconds);
        logInfo(" --- -------------------------");
    }
};

std::unique_ptr<veltrix::winding::FastWindingNumber> buildWindingNumbers(
    const std::vector<MeshPosColorUVWithTexture>& meshes) {
    veltrix::SurfaceMesh<float, uint32_t> surface(3);
    uint32_t firstVertex = 0;
    for (const MeshPosColorUVWithTexture& mesh : meshes) {
        surface.add_vertices(uint32_t(mesh.vertices.size()), [&](uint32_t vertex, std::span<float> position) {
            const Vec3& p = mesh.vertices[vertex].position;
            position[0] = p.x, position[1] = p.y, position[2] = p.z;
        });
        surface.add_triangles(uint32_t(mesh.indices.size() / 3), [&](uint32_t triangle, std::span<uint32_t> corners) {
            for (size_t corner = 0; corner < 3; ++corner)
                corners[corner] = firstVertex + mesh.indices[3 * triangle + corner];
        });
        firstVertex += uint32_t(mesh.vertices.size());
    }
    return std::make_unique<veltrix::winding::FastWindingNumber>(surface);
}

/// Whether some triangle of the bucket comes within the band of a voxel of its block.
bool reachesBlock(const MeshPosColorUVWithTexture& mesh, const CompactLevelSetDetails::TriangleBucket& bucket) {
    constexpr float kHalfBlock = (kBlockSize - 1) * 0.5f;
    // From the block's centre, the band of its farthest voxel.
    const float reach = kHalfBlock * std::sqrt(3.0f) + kOutsideDistance;
    const Vec3 centre = Vec3(bucket.origin) + Vec3(kHalfBlock);
    return std::ranges::any_of(bucket.triangles, [&](uint32_t first) {
        const Vec3& a = mesh.vertices[mesh.indices[first]].position;
        const Vec3& b = mesh.vertices[mesh.indices[first + 1]].position;
        const Vec3& c = mesh.vertices[mesh.indices[first + 2]].position;
        const Vec3 weights = closestPointOnTriangle(centre, a, b, c);
        return length(a * weights.x + b * weights.y + c * weights.z - centre) <= reach;
    });
}

/// The blocks within the band of some triangle, each once, in the order the triangles first reach them.
std::vector<Vec3i> narrowBandOrigins(const SolidInputs& inputs, const VoxelBox& box, OriginSet& visited) {
    std::vector<Vec3i> origins;
    for (MeshPosColorUVWithTexture mesh : inputs.meshes) {
        // Buckets are worked out in the box's own frame.
        translateMeshes(std::vector<MeshPosColorUVWithTexture*>{&mesh}, box.min);
        const std::vector<CompactLevelSetDetails::TriangleBucket> buckets =
            CompactLevelSetDetails::bucketTrianglesPerBlock(mesh, box.size());
        std::vector<uint8_t> reached(buckets.size());
        parallelForRange(buckets.size(), [&](size_t bucket) { reached[bucket] = reachesBlock(mesh, buckets[bucket]); });
        for (size_t bucket = 0; bucket < buckets.size(); ++bucket) {
            const Vec3i origin = buckets[bucket].origin + box.min;
            if (reached[bucket] && inputs.reach.contains(origin) && visited.insert(origin).second)
                origins.push_back(origin);
        }
    }
    return origins;
}

/// The blocks of the box that no wave reached and whose centre lies inside the solid, z outermost, then y, then x.
/// Rows of blocks are tested at the same time; the progress counts an item for every `kInsideBlocksPerItem` tested.
std::vector<BlockKey> insideBlocks(const SolidInputs& inputs, const VoxelBox& box, const OriginSet& visited,
                                   ModelToLayerProgress& progress, const std::atomic<bool>& cancelled) {
    const Vec3i blocks = box.size() / kBlockSize;
    std::vector<std::vector<BlockKey>> rows(size_t(blocks.y) * size_t(blocks.z));
    std::atomic<int64_t> counted = 0;
    parallelForRange(
        rows.size(), defaultBatchCount(),
        [&](size_t row) {
            const int y = box.min.y + int(row % size_t(blocks.y)) * kBlockSize;
            const int z = box.min.z + int(row / size_t(blocks.y)) * kBlockSize;
            for (int x = box.min.x; x < box.max.x; x += kBlockSize) {
                const Vec3i origin(x, y, z);
                if (visited.contains(origin)) continue;
                if ((counted.fetch_add(1, std::memory_order_relaxed) + 1) % kInsideBlocksPerItem == 0)
                    progress.advance();
                constexpr float kBlockCentre = (kBlockSize - 1) * 0.5f;
                if (isInDomain(origin) && windingNumber(inputs, Vec3(origin) + Vec3(kBlockCentre)) >= 0.5f)
                    rows[row].push_back(blockKeyOf(origin));
            }
        },
        &cancelled);
    std::vector<BlockKey> inside;
    for (const std::vector<BlockKey>& row : rows)
        inside.insert(inside.end(), row.begin(), row.end());
    return inside;
}

} // namespace

bool solidFromNonManifoldMesh(SculptLevelSet& layer, const ModelToConvert& model, const Pose& modelPose,
                              ModelToLayerProgress& progress) {
    const Stopwatch total;
    const std::atomic<bool>& cancelled = *cancelFlagOf(&progress);
    SolidMeshTimings timings;

    SolidInputs inputs{.model = model.mesh,
                       .modelToVoxel = modelPose,
                       .voxelToModel = modelPose.inverse(),
                       .voxelsPerModelUnit = std::abs(modelPose.scale),
                       .meshes = buildTexturedSculptMeshes(model.mesh.data(), model.textures, modelPose)};
    inputs.indexPrefix.push_back(0);
    for (const MeshPosColorUVWithTexture& mesh : inputs.meshes)
        inputs.indexPrefix.push_back(inputs.indexPrefix.back() + uint32_t(mesh.indices.size()));
    if (inputs.indexPrefix.back() < 3) {
        logWarning("Convert to morvane: a model without triangles has no solid");
        return false;
    }
    std::vector<const MeshPosColorUVWithTexture*> meshPointers;
    for (const MeshPosColorUVWithTexture& mesh : inputs.meshes)
        meshPointers.push_back(&mesh);
    const VoxelBox box = computeMeshVoxelBounds(meshPointers);
    const Vec3i boxCells = box.size() / kBlockSize;
    timings.boxBlocks = int64_t(boxCells.x) * boxCells.y * boxCells.z;
    // Block origins on the domain's last block still have all their voxels within it.
    inputs.reach =
        Aabb3i(max(box.min - kBlockSize, kVoxelDomain.min), min(box.max, kVoxelDomain.max - Vec3i(kBlockSize - 1)));

    Stopwatch step;
    inputs.winding = buildWindingNumbers(inputs.meshes);
    timings.bvhBuild = step.milliseconds();
    if (cancelled) return false;

    step.restart();
    progress.setStage(Stage::NarrowBand, 1);
    OriginSet visited;
    std::vector<SolidWaveEntry> wave;
    for (const Vec3i& origin : narrowBandOrigins(inputs, box, visited))
        wave.push_back({origin, layer.getWritableBlock(origin)});
    timings.narrowBand = step.milliseconds();

    step.restart();
    std::vector<std::vector<Vec3i>> proposals(parallelWorkerCount());
    for (uint64_t index = 0; !wave.empty(); ++index) {
        if (cancelled) return false;
        const Stopwatch waveTime;
        progress.setStage(Stage::Propagation, wave.size(), index);
        parallelForRange(
            wave.size(), defaultBatchCount(),
            [&](size_t entry, uint32_t worker) {
                processSolidWaveBlock(wave[entry], inputs, visited, proposals[worker]);
                progress.advance();
            },
            &cancelled);
        if (cancelled) return false;
        timings.waves.push_back({waveTime.milliseconds(), int64_t(wave.size())});
        wave.clear();
        for (std::vector<Vec3i>& list : proposals) {
            for (const Vec3i& origin : list)
                if (visited.insert(origin).second) wave.push_back({origin, layer.getWritableBlock(origin)});
            list.clear();
        }
    }
    timings.propagation = step.milliseconds();

    if (cancelled) return false;
    step.restart();
    const int64_t unvisited = timings.boxBlocks - int64_t(visited.size());
    progress.setStage(Stage::InsideBlocks, uint64_t(std::max<int64_t>(1, unvisited / (kInsideBlocksPerItem - 1))));
    const std::vector<BlockKey> inside = insideBlocks(inputs, box, visited, progress, cancelled);
    if (cancelled) return false;
    layer.fillBlocksInside(inside);
    timings.insideBlocks = step.milliseconds();

    if (cancelled) return false;
    progress.setStage(Stage::FinishSurface, 3);
    step.restart();
    layer.refreshSurface();
    timings.updateSurface1 = step.milliseconds();
    progress.advance();
    step.restart();
    if (model.regenerateDistances) model.regenerateDistances(layer);
    timings.generateSdf = step.milliseconds();
    progress.advance();
    step.restart();
    layer.refreshSurface();
    timings.updateSurface2 = step.milliseconds();
    progress.advance();

    timings.totalSeconds = total.seconds();
    if (cancelled) return false;
    progress.setStage(Stage::Done, 1);
    timings.log();
    return true;
}

} // namespace morvane
