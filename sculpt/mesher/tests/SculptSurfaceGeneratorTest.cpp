/*
 * Tests the surface generator from whole shapes down to single masks. Analytic solids fix volume
 * and topology, while random edits are compared byte for byte with a reference that meshes every
 * block. For that, drawnMeshes() walks what a state would draw and bruteForceMeshes() builds the
 * reference from the blocks, both through record(). HeapSink takes the place of an upload target,
 * so that the last test can follow descriptors back to triangles and see the heap space returned.
 */
#include <gtest/gtest.h>

#include <map>
#include <numbers>

#include "engine/core/async/ParallelFor.h"
#include "engine/core/progress/ProgressTracker.h"
#include "sculpt/mesher/ChunkLevelMasks.h"
#include "sculpt/mesher/SculptSurfaceGenerator.h"
#include "sculpt/mesher/SurfaceMap.h"
#include "sculpt/mesher/tests/RandomFields.h"

namespace morvane::test {
namespace {

using std::numbers::pi;

TEST(SculptSurfaceGenerator, ShapesHaveTheirAnalyticVolumeAndGenus) {
    const RealtimePoolScope workers;
    const struct {
        AnalyticShape shape;
        double volume;
        int eulerCharacteristic;
    } cases[] = {{analyticSphere(100), 4 * pi / 3 * 1e6, 2},
                 {analyticTorus(70, 30, {300.3f, -7.1f, 0.6f}), 2 * pi * pi * 70 * 30 * 30, 0}};
    for (const auto& [shape, volume, eulerCharacteristic] : cases) {
        const SculptStateRef state = makeMeshedLevelSet(shape)->state();
        EXPECT_NEAR(meshVolume(*state), volume, 0.001 * volume);
        EXPECT_TRUE(nearlyEqual(state->bounds.size(), shape.bounds.size(), 0.1f));
        EXPECT_EQ(state->statistics.indexCountLevel0, extractSurfaceMesh(*state).indices.size());

        for (int level = 0; level < kLevelCount; ++level) {
            const MeshPosColor mesh = extractSurfaceMesh(*state, level);
            const MeshTopology topology = meshTopology(mesh);
            EXPECT_TRUE(topology.isClosed());
            EXPECT_EQ(topology.eulerCharacteristic, eulerCharacteristic);
            for (const auto& [position, color] : mesh.vertices) {
                ASSERT_NEAR(shape.distance(position), 0, 0.05);
                ASSERT_EQ(color, kClayColor);
            }
        }
    }
}

using MeshContents = std::map<std::pair<int, BlockKey>, std::string>;

// Empty blocks leave no entry, so both maps list only blocks with triangles. Bytes are appended,
// so a block reached twice gets a longer string than the reference and the comparison fails.
void record(MeshContents& contents, const MeshBlock& block) {
    if (block.empty()) return;
    std::string& bytes = contents[{block.level, block.key}];
    for (const auto list : {std::as_bytes(std::span(block.vertices)), std::as_bytes(std::span(block.indices))})
        bytes.append(reinterpret_cast<const char*>(list.data()), list.size());
}

/// The blocks that the flat octrees reach.
MeshContents drawnMeshes(const SculptState& state) {
    MeshContents contents;
    state.surface->forEachChunk([&](const SurfaceChunk& chunk) {
        // Child offsets count from the node itself: a node at index 2 with offset 1 has its first
        // child at index 3, one level finer. Node 0 is the root, so a chunk without nodes makes
        // at() throw.
        const auto descend = [&](const auto& self, size_t index, int level) -> void {
            const FlatOctreeNode& node = chunk.flatOctreeNodes.at(index);
            const MeshBlock& block = *chunk.findBlock(level, node.key);
            EXPECT_TRUE(!block.empty() || node.childCount() > 0);
            record(contents, block);
            for (uint32_t child = 0; child < node.childCount(); ++child)
                self(self, index + node.firstChildOffset() + child, level - 1);
        };
        descend(descend, 0, kCoarsestLevel);
    });
    return contents;
}

/// Meshes every block of the eight chunks round the origin, skipping nothing.
MeshContents bruteForceMeshes(const SculptLevelSet& levelSet) {
    MeshContents contents;
    for (int corner = 0; corner < 8; ++corner) {
        // Voxels -1 and 0 lie in different chunks on each axis, so the eight corners of this box
        // name the eight chunks that meet at the origin.
        const ChunkKey chunk = chunkKeyOfBlock(blockKeyOf(Aabb3i{Vec3i(-1), Vec3i(0)}.corner(corner)));
        const MeshingScratch grid =
            SculptSurfaceGenerator::gatherNeighbourhood(levelSet.blocks(), chunk, levelSet.fillColor());
        for (int level = 0; level < kLevelCount; ++level) {
            for (int index = 0; index < kBlocksPerChunk; ++index) {
                // A block spans 1 << level finest blocks a side, so it can start only at multiples
                // of that: at level 2 the mask is 3, and offset (4, 0, 4) passes while (2, 0, 4)
                // does not.
                if ((voxelOffset(index) & ((1 << level) - 1)) == Vec3i(0))
                    record(contents, SculptSurfaceGenerator::meshBlock(grid, blockKeyInChunk(chunk, index), level));
            }
        }
    }
    return contents;
}

TEST(SculptSurfaceGenerator, RandomEditsEqualMeshingEverythingAndLeaveSnapshotsAlone) {
    const RealtimePoolScope workers;
    std::mt19937 random(3);
    const auto within = [&](int low, int high) { return std::uniform_int_distribution(low, high)(random); };
    SculptLevelSet levelSet = makeMeshedLevelSet();
    std::vector<std::pair<SculptStateRef, MeshContents>> snapshots;

    for (int edit = 0; edit < 40; ++edit) {
        // A sphere reaches at most 30 + 22 = 52 voxels from the origin along an axis. Edits have
        // to stay within the eight chunks of bruteForceMeshes(), or the state draws blocks that
        // the reference lacks.
        const Vec3i centre(within(-30, 30), within(-30, 30), within(-30, 30));
        const Aabb3i box = Aabb3i::fromCenter(centre, Vec3i(within(1, 20)));
        const std::vector<BlockKey> keys = levelSet.blocks().keysInBox(box);
        switch (edit % 4) {
            case 0: addShape(levelSet, analyticSphere(static_cast<float>(within(5, 22)), Vec3(centre))); break;
            case 1: addShape(levelSet, analyticSphere(1.2f, Vec3(centre))); break;
            case 2: levelSet.fillBlocksInside(keys); break;
            default: levelSet.setBlocksOutside(keys);
        }
        levelSet.updateSurface();
        snapshots.emplace_back(levelSet.state(), bruteForceMeshes(levelSet));
        ASSERT_TRUE(drawnMeshes(*levelSet.state()) == snapshots.back().second) << "edit " << edit;
    }
    // The older states are walked again after all 40 edits: an update that changed a shared chunk
    // or block in place, instead of replacing it, would show up here.
    for (const auto& [state, meshes] : snapshots)
        EXPECT_TRUE(drawnMeshes(*state) == meshes);

    levelSet.setBlocksOutside(levelSet.blocks().keys());
    levelSet.updateSurface();
    EXPECT_EQ(levelSet.state()->surface->chunkCount(), 0);
    EXPECT_TRUE(levelSet.state()->bounds.isEmpty());
    EXPECT_EQ(levelSet.state()->statistics.indexCount, 0);
}

TEST(SculptSurfaceGenerator, OneDirtyBlockReachesOnlyTheMeshesThatReadIt) {
    // A block is read by the mesh block that covers it and by those just before it on each axis,
    // at each of the four levels. Block (0, 0, 0) sits at a chunk corner: 8 chunks * 4 levels =
    // 32. Block (1, 1, 1) has 8 readers at level 0 and one at each coarser level, 11 in all. At
    // the domain's lowest corner nothing lies before the block, which leaves one reader per level.
    const struct {
        Vec3i voxel;
        size_t chunks;
        int meshBlocks;
    } cases[] = {{{0, 0, 0}, 8, 32}, {{8, 8, 8}, 1, 11}, {Vec3i(-kDomainExtent), 1, 4}};
    for (const auto& [voxel, chunks, meshBlocks] : cases) {
        SparseSdfBlocksSet dirty;
        dirty.insert(blockKeyOf(voxel));
        const ChunkLevelMaskMap reached = meshBlocksReading(dirty);
        int count = 0;
        for (const auto& [chunk, masks] : reached) {
            for (const ChunkMask& mask : masks.levels)
                count += mask.count();
        }
        EXPECT_EQ(reached.size(), chunks);
        EXPECT_EQ(count, meshBlocks);
    }
}

TEST(SculptSurfaceGenerator, ABlockIndexOutsideAChunkMaskIsAnError) {
    ChunkMask mask;
    mask.set(0);
    mask.set(kBlocksPerChunk - 1);
    EXPECT_EQ(mask.count(), 2);
    for (const int index : {-1, -64, kBlocksPerChunk, kBlocksPerChunk + 63}) {
        EXPECT_THROW(mask.set(index), std::out_of_range) << index;
        EXPECT_THROW((void)mask.test(index), std::out_of_range) << index;
    }
    EXPECT_EQ(mask.count(), 2);
}

TEST(SculptSurfaceGenerator, SolidBlocksShowTheFillColourAndCloseAtTheDomainsCorners) {
    SculptLevelSet levelSet = makeMeshedLevelSet();
    levelSet.setFillColor(kClayColor);
    levelSet.fillBlocksInside(std::array{blockKeyOf({})});
    levelSet.updateSurface();
    const MeshPosColor mesh = extractSurfaceMesh(*levelSet.state());
    EXPECT_EQ(mesh.vertices.front().color, kClayColor);
    // The surface runs midway between a solid and an empty voxel: the block holds voxels 0 to 7,
    // so it spans -0.5 to 7.5.
    EXPECT_EQ(levelSet.state()->bounds, (Aabb3f{Vec3(-0.5f), Vec3(7.5f)}));

    // These blocks lie at the limits of the domain, with no neighbours beyond it; the mesh has to
    // close there all the same.
    levelSet.fillBlocksInside(std::array{blockKeyOf(kVoxelDomain.min), blockKeyOf(kVoxelDomain.max)});
    levelSet.updateSurface();
    EXPECT_TRUE(meshTopology(*levelSet.state()).isClosed());
}

/// Copies what it is given into two plain heaps.
class HeapSink final : public SurfaceUploadSink {
public:
    static constexpr size_t kCapacity = 1 << 20;

    void beginUpdate(SculptState&, const SparseSdfBlocksSet&, CollectionProgressTracker* progress) override {
        if (progress) progress->complete();
    }

    void stageBlocks(std::span<MeshBlock* const> blocks, uint32_t worker) override {
        EXPECT_LT(worker, parallelWorkerCount());
        for (MeshBlock* block : blocks) {
            // With starts other than zero, a descriptor that left them out would name the wrong
            // elements. Both allocations are larger by the same amount to make room.
            block->firstVertex = 1;
            block->firstIndex = kIndexPadding;
            block->vertexAllocation = vertexHeap.allocate((block->vertices.size() + 1) * kHeapVertexBytes);
            block->indexAllocation = indexHeap.allocate((block->indices.size() + kIndexPadding) * sizeof(uint16_t));
            // Heap offsets are in bytes while these arrays hold one element per slot, hence the
            // divisions. Each block writes only to its own allocations.
            std::ranges::transform(block->vertices, &positions[block->vertexAllocation->offset / kHeapVertexBytes + 1],
                                   [&](const MeshVertex& vertex) { return block->toVoxels(vertex.position); });
            std::ranges::copy(block->indices,
                              &indices[block->indexAllocation->offset / sizeof(uint16_t) + kIndexPadding]);
        }
    }

    void endUpdate(SculptState& state, std::span<SurfaceChunk* const> chunks,
                   CollectionProgressTracker* progress) override {
        updatedChunks = chunks.size();
        for (const SurfaceChunk* chunk : chunks)
            EXPECT_EQ(state.surface->findChunk(chunk->key), chunk);
        if (progress) progress->complete();
    }

    /// The regular sub-meshes of a level, as the descriptors name them.
    MeshPosColor draw(const SurfaceMap& surface, int level) const {
        MeshPosColor mesh;
        surface.forEachChunk([&](const SurfaceChunk& chunk) {
            for (const FlatOctreeNode& node : chunk.flatOctreeNodes) {
                if (node.meshDescIndex[kRegularSubMesh] == FlatOctreeNode::kNoMeshDesc) continue;
                const MeshDesc& desc = chunk.meshDescs.at(node.meshDescIndex[kRegularSubMesh]);
                // The level sits above the index count, as in 3 | 1 << 16 for three indices at
                // level 1, so descriptors of other levels are skipped.
                if (desc.countAndLevel != (desc.indexCount | level << MeshDesc::kLevelShift)) continue;
                for (const uint16_t index : std::span(indices).subspan(desc.firstIndex, desc.indexCount)) {
                    mesh.indices.push_back(static_cast<uint32_t>(mesh.vertices.size()));
                    mesh.vertices.push_back({positions[desc.firstVertex + index]});
                }
            }
        });
        return mesh;
    }

    ChunkAllocator vertexHeap{kCapacity * kHeapVertexBytes, "vertices"};
    ChunkAllocator indexHeap{kCapacity * sizeof(uint16_t), "indices"};
    std::vector<Vec3> positions = std::vector<Vec3>(kCapacity);
    std::vector<uint16_t> indices = std::vector<uint16_t>(kCapacity);
    size_t updatedChunks = 0;
};

TEST(SculptSurfaceGenerator, DescriptorsNameWhatTheSinkPlacedAndStatesGiveItBack) {
    const RealtimePoolScope workers;
    auto owned = std::make_unique<HeapSink>();
    HeapSink& sink = *owned;
    SculptSurfaceGenerator generator(std::move(owned));
    {
        const auto levelSet = makeShapeLevelSet(analyticSphere(40), &generator);
        EXPECT_EQ(sink.updatedChunks, 8);
        const SculptStateRef before = levelSet->state();

        // The ball spans 18 to 30 on each axis, so it changes only one of the eight chunks.
        addShape(*levelSet, analyticSphere(6, Vec3(24)));
        ComposedProgressTracker progress;
        levelSet->updateSurface(&progress);
        EXPECT_EQ(sink.updatedChunks, 1);
        EXPECT_FLOAT_EQ(progress.progress(), 1);

        // The earlier state still draws its own triangles after the update, since its blocks keep
        // their allocations.
        for (const SculptStateRef& state : {before, levelSet->state()}) {
            for (int level = 0; level < kLevelCount; ++level)
                EXPECT_NEAR(meshVolume(sink.draw(*state->surface, level)),
                            meshVolume(extractSurfaceMesh(*state, level)), 1e-3);
        }
    }
    // The level set and both states are gone, and with them the last owners of the allocations.
    EXPECT_EQ(sink.vertexHeap.usedBytes() + sink.indexHeap.usedBytes(), 0);
}

} // namespace
} // namespace morvane::test
