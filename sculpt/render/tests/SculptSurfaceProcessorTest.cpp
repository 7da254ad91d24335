/*
 * Drives the sculpt upload path on a real device and compares what reaches GPU memory with values
 * recomputed on the CPU. Most tests run a job on a layer through UploadingRuntime, take the
 * layer's published state, and then read back buffers or the processor's upload statistics, which
 * the next update replaces. The helpers near the top decode the block tables, node tables and
 * atlas slabs byte by byte, so they have to follow any change in those layouts. Later tests leave
 * the runtime out and call the staging slot, the colour tables and the heaps directly with small
 * hand-made inputs. Blocks, ranges and buffers are often compared by address, so the older states
 * that own them are held until the comparison is done.
 */
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/progress/ProgressTracker.h"
#include "engine/gpu/ComputeCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/testing/GpuTest.h"
#include "sculpt/mesher/SculptSurfaceGenerator.h"
#include "sculpt/mesher/SurfaceMap.h"
#include "sculpt/ops/brush/BooleanStamping.h"
#include "sculpt/render/SculptGpuMemory.h"
#include "sculpt/render/SculptGpuState.h"
#include "sculpt/render/SculptSurfaceProcessor.h"
#include "sculpt/render/SculptVolumeTables.h"
#include "sculpt/render/tests/HeapVertex.h"
#include "sculpt/volume/SculptAllocator.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/testing/SculptRuntime.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

/// A manager whose layers upload to the shared device, with the processor at hand.
class UploadingRuntime {
public:
    explicit UploadingRuntime(RenderDevice& device, SculptGpuHeapSizes sizes = {}, IsoAtlasSlabSize atlasSlab = {},
                              uint32_t copyCommandsPerSubmission = SculptSurfaceProcessor::kCopyCommandsPerSubmission)
        : runtime([this, &device, sizes, atlasSlab, copyCommandsPerSubmission](SculptLayerManager& manager) {
              // The sink is built inside the manager's callback because it needs that manager's
              // update queue.
              auto sink = std::make_unique<SculptSurfaceProcessor>(device, manager.updateQueue(), sizes, atlasSlab,
                                                                   copyCommandsPerSubmission);
              // The raw pointer is taken before the move. The generator owns the processor from
              // then on, so the pointer is valid only as long as the generator lives.
              processor = sink.get();
              return std::make_unique<SculptSurfaceGenerator>(std::move(sink));
          }) {}

    // Declared before the runtime because members are initialised in this order: the null is
    // written first, and the callback handed to the runtime then sets the pointer. The other way
    // round, this initialiser could wipe the pointer out again.
    SculptSurfaceProcessor* processor = nullptr;
    SculptRuntime runtime;
};

/// The mesh blocks with triangles that `after` holds and `before` does not share.
uint32_t countNewMeshBlocks(const SurfaceMap* before, const SurfaceMap& after) {
    // Blocks are told apart by address, not by content, so a block that was meshed again counts as
    // new even if its triangles came out the same.
    uint32_t count = 0;
    after.forEachChunk([&](const SurfaceChunk& chunk) {
        for (int level = 0; level < kLevelCount; ++level) {
            for (const auto& [key, block] : chunk.levelMaps[level]) {
                if (block->empty()) continue;
                // A null `before`, or a key that it lacks, gives null here, which never equals a
                // live block. Passing null therefore counts every block that has triangles.
                const MeshBlock* old = before ? before->findBlock(level, key) : nullptr;
                if (old != block.get()) ++count;
            }
        }
    });
    return count;
}

void stampSphere(SculptLevelSet& levelSet, float radius, const Vec3& centre) {
    // The union only changes the distances. The surface is meshed from them by the refresh that
    // follows, so a job that calls this needs no refresh of its own.
    applySdFunction(levelSet, SdFunction::makeSphere(radius), Pose::fromPosition(centre), {}, {},
                    BooleanOperator::Union);
    levelSet.refreshSurface();
}

class SculptSurfaceProcessorTest : public GpuTest {};

/// The entries of the GPU's block table, by record.
struct BlockEntry {
    // Four members of four bytes make 16 bytes a record, and the table is read back straight into
    // this struct, so their order and sizes must match what the GPU holds.
    float minDistance;
    float maxDistance;
    uint32_t isoBlock;
    uint32_t colorBlock;
    bool operator==(const BlockEntry&) const = default;
};

/// The slots of a node's block table that hold a block, read back.
std::map<BlockKey, PoolIndex> nodeTableContents(const Buffer& table, uint32_t& capacity) {
    // The capacity stands in the first four bytes and the slots start at byte 8, 16 bytes each,
    // with the key first and the record 8 bytes after it. Slot 2, for example, has its key at byte
    // 40 and its record at byte 48.
    const std::vector<std::byte> bytes = readBytes(table);
    std::memcpy(&capacity, bytes.data(), sizeof(capacity));
    std::map<BlockKey, PoolIndex> blocks;
    for (size_t slot = 0; slot < capacity; ++slot) {
        BlockKey key;
        PoolIndex record;
        std::memcpy(&key, bytes.data() + 8 + 16 * slot, sizeof(key));
        std::memcpy(&record, bytes.data() + 16 + 16 * slot, sizeof(record));
        // A key of all ones marks an empty slot. Occupied slots may be scattered over the whole
        // table, so the scan goes through the full capacity and does not stop at the first gap.
        if (key != ~BlockKey{0}) blocks.emplace(key, record);
    }
    return blocks;
}

/// The node keys that the root table names, with their tables' addresses.
std::map<NodeKey, uint64_t> rootTableContents(const SculptGpuState& gpu) {
    std::map<NodeKey, uint64_t> nodes;
    // A state without a root table reads as one that names no nodes.
    if (!gpu.rootNodeTable) return nodes;
    const std::vector<uint64_t> slots = readBack<uint64_t>(*gpu.rootNodeTable);
    // A slot is two 64-bit words, the node key and the device address of that node's table, so
    // there are twice as many words as slots.
    EXPECT_EQ(slots.size(), 2 * size_t{gpu.rootNodeTableCapacity});
    for (size_t slot = 0; slot + 1 < slots.size(); slot += 2) {
        if (slots[slot] != ~uint64_t{0}) nodes.emplace(slots[slot], slots[slot + 1]);
    }
    return nodes;
}

/// Checks the tables of a state against its blocks, node by node and record by record.
void expectTablesOf(const SculptState& state, const SculptVolumeBuffers& volume) {
    // A fatal failure returns from this helper only; the test that called it goes on.
    ASSERT_TRUE(state.gpu && state.gpu->nodeTables);
    std::map<NodeKey, std::map<BlockKey, PoolIndex>> expected;
    state.blocks.forEachBlock([&](BlockKey key, const SDFBlockReadPtr& block) {
        // The expected tables are built from the state's own blocks, grouped by the node that each
        // belongs to, so a node without blocks is expected to have no table.
        expected[topLevelKeyOfBlock(key)].emplace(key, block.recordIndex());
    });
    const std::map<NodeKey, uint64_t> root = rootTableContents(*state.gpu);
    // Equal sizes, together with the lookup of each expected node below, show that the root table
    // names no node beyond the expected ones.
    EXPECT_EQ(root.size(), expected.size());
    for (const auto& [nodeKey, blocks] : expected) {
        const std::shared_ptr<Buffer>* table = state.gpu->nodeTables->find(nodeKey);
        ASSERT_TRUE(table) << nodeKey;
        // A node missing from the root table compares as address 0, which reports a mismatch where
        // a bare `at` would throw.
        EXPECT_EQ(root.contains(nodeKey) ? root.at(nodeKey) : 0, (*table)->deviceAddress());
        uint32_t capacity = 0;
        EXPECT_EQ(nodeTableContents(**table, capacity), blocks);
        // The capacity was filled in by the read on the line before. It must be a power of two
        // that leaves at least half the slots free: 5 blocks need 10 slots or more, so the
        // smallest table that passes has 16.
        EXPECT_TRUE(std::has_single_bit(capacity) && capacity >= 2 * blocks.size()) << capacity;
    }

    // The table is indexed by the record's place in the pool, not by the order in which the blocks
    // are visited.
    const std::vector<BlockEntry> entries = readBack<BlockEntry>(*volume.sdfBlocks);
    std::vector<std::vector<std::byte>> slabs;
    for (const auto& slab : volume.isoBlockAtlas)
        slabs.push_back(readBytes(*slab));
    const IsoAtlasLayout& layout = volume.layout;
    // Mismatches are counted and checked once at the end; an expectation for each texel would
    // flood the output when a whole slab is wrong.
    int wrongRecords = 0, wrongTexels = 0, isoBlocks = 0;
    state.blocks.forEachBlock([&](BlockKey, const SDFBlockReadPtr& block) {
        const SDFBlock& record = state.blocks.pools().records()[block.recordIndex()];
        const BlockEntry entry{block.range().min, block.range().max, record.isoBlock, record.colorBlock};
        wrongRecords += entries.at(block.recordIndex()) != entry;
        // A block without distances has no place in the atlas, but its record has been compared by
        // now.
        if (!block.distanceData()) return;
        ++isoBlocks;
        // The iso block's number picks the slab, and the remainder its place within, running along
        // x, then y, then z. With 8 by 8 by 8 blocks a slab, block 700 is in slab 1 as local block
        // 188, which starts at texel (32, 56, 16).
        const uint32_t slab = record.isoBlock / layout.blocksPerSlab;
        const uint32_t local = record.isoBlock % layout.blocksPerSlab;
        const uint32_t width = layout.blocksX * 8, height = layout.blocksY * 8;
        const uint32_t originX = local % layout.blocksX * 8, originY = local / layout.blocksX % layout.blocksY * 8,
                       originZ = local / (layout.blocksX * layout.blocksY) * 8;
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            const Vec3i offset = voxelOffset(voxel);
            // One byte a texel, x fastest, then y, then z. The first factor is widened to size_t
            // so that the slice offset is not computed in 32 bits.
            const size_t texel =
                (originZ + offset.z) * size_t{width} * height + (originY + offset.y) * width + originX + offset.x;
            // 255 steps across the band of two voxels either side.
            const float distance = std::clamp((*block.distanceData())[voxel], -kNarrowBand, kNarrowBand);
            // Distance 0 maps to 127.5 and rounds to 128, and the ends of the band map to 0 and
            // 255. A difference of one step is allowed because a tie like 127.5 may round either
            // way on the GPU.
            const long expectedTexel = std::lround((distance / kNarrowBand * 0.5f + 0.5f) * 255);
            wrongTexels += std::abs(static_cast<long>(slabs.at(slab).at(texel)) - expectedTexel) > 1;
        }
    });
    EXPECT_EQ(wrongRecords, 0);
    EXPECT_EQ(wrongTexels, 0);
    // Without this the texel check would pass on a state that has no distances at all.
    EXPECT_GT(isoBlocks, 0);
}

double medianOf(std::vector<double> values) {
    // The values are taken by copy, so sorting leaves the caller's order alone. The list must not
    // be empty; five values give the third smallest, and an even count gives the upper of the
    // middle two.
    std::ranges::sort(values);
    return values[values.size() / 2];
}

TEST_F(SculptSurfaceProcessorTest, ADabUploadsTheBlocksThatItChangesAndNotTheLayer) {
    UploadingRuntime uploading(device);
    auto layer = uploading.runtime.makeLayer(analyticSphere(60));
    // Copied, since the dabs below replace the processor's last upload.
    const SculptUploadStatistics whole = uploading.processor->lastUpload();
    const auto timedJob = [&](auto job) {
        const auto start = std::chrono::steady_clock::now();
        uploading.runtime.run(layer, std::move(job));
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };

    std::vector<double> dabTimes, remeshTimes;
    for (int dab = 0; dab < 5; ++dab) {
        // Held across the job so that the old blocks stay allocated. If they were freed, a new
        // block could take an old one's address and be missed by the count.
        const cow<SculptState> before = layer->publishedState();
        ASSERT_TRUE(before->gpu && before->gpu->rootIndexBuffer);
        // The centres are 8 apart in y, twice the radius, so each dab lands beside the one before.
        // A repeat of the same sphere would leave nothing new to upload.
        dabTimes.push_back(
            timedJob([dab](SculptLevelSet& levelSet) { stampSphere(levelSet, 4, {60, 8.0f * dab, 0}); }));
        const SculptUploadStatistics upload = uploading.processor->lastUpload();
        // The upload must match the blocks that changed identity exactly: a higher figure means
        // shared blocks were sent again, a lower one that new blocks were left out.
        EXPECT_EQ(upload.meshBlocks, countNewMeshBlocks(before->surface.get(), *layer->publishedState()->surface));
        EXPECT_GT(upload.meshBlocks, 0u);
        // Only mesh data is bounded here, as the volume's tables are counted separately in the
        // total that is printed below.
        EXPECT_LT(upload.vertexBytes + upload.indexBytes, (whole.vertexBytes + whole.indexBytes) / 10);
    }
    const SculptUploadStatistics dab = uploading.processor->lastUpload();
    // Meshing every block again uploads the whole surface again.
    for (int remesh = 0; remesh < 5; ++remesh) {
        remeshTimes.push_back(timedJob([](SculptLevelSet& levelSet) {
            // Marking comes first because the shapes have not changed: it is what gives the
            // refresh blocks to mesh again.
            levelSet.markAllBlocksDirty();
            levelSet.refreshSurface();
        }));
        EXPECT_EQ(uploading.processor->lastUpload().meshBlocks,
                  countNewMeshBlocks(nullptr, *layer->publishedState()->surface));
    }
    // The times are only reported. What the test asserts are counts and bytes, which do not depend
    // on how busy the machine is.
    std::printf(
        "[ measured ] sphere of radius 60: %u mesh blocks, %llu bytes, meshed again in %.1f ms (median of 5); a dab of "
        "radius 4: %u blocks, %llu bytes (%llu of vertices and indices), %.1f ms (median of 5) from its job to its "
        "state\n",
        whole.meshBlocks, static_cast<unsigned long long>(whole.totalBytes()), medianOf(remeshTimes), dab.meshBlocks,
        static_cast<unsigned long long>(dab.totalBytes()),
        static_cast<unsigned long long>(dab.vertexBytes + dab.indexBytes), medianOf(dabTimes));
}

TEST_F(SculptSurfaceProcessorTest, TheFirstHalfOfAnUpdateCountsItsFiveStages) {
    UploadingRuntime uploading(device);
    auto layer = uploading.runtime.makeLayer(analyticSphere(20));
    CollectionProgressTracker begin(1), end(1);
    uploading.runtime.run(layer, [&](SculptLevelSet& levelSet) {
        applySdFunction(levelSet, SdFunction::makeSphere(6), Pose::fromPosition({20, 0, 0}), {}, {},
                        BooleanOperator::Union);
        // The two halves are called by hand on a copy of the state, so what they write into it
        // stays out of the level set, whose own update runs in the refresh at the end of the job.
        SculptState state = *levelSet.state();
        // Called before the refresh, while the dab's blocks are still listed as dirty.
        uploading.processor->beginUpdate(state, levelSet.dirtyBlocks(), &begin);
        // The node tables, the block table, the atlases, the block records and the distances.
        EXPECT_EQ(begin.total(), 5u);
        EXPECT_EQ(begin.done(), 5u);
        // The second half closes the update that was begun above. It is given no mesh blocks, and
        // its progress must still reach 1.
        uploading.processor->endUpdate(state, {}, &end);
        levelSet.refreshSurface();
    });
    EXPECT_EQ(end.progress(), 1);
}

TEST_F(SculptSurfaceProcessorTest, HeapVerticesKeepTheirPositionColourAndNormal) {
    // The steps take in both ends of the x range used here, 0 and 32768, along with small and odd
    // values that lose their low bits if a field is packed too narrowly. The normals include both
    // directions along z.
    const struct {
        Vec3 steps;
        uint32_t rgba;
        Vec3 normal;
    } cases[] = {{{0, 0, 0}, 0xff000000, {0, 0, 1}},
                 {{32768, 1, 32767}, 0xff4070c0, normalize(Vec3(1, -2, 0.5f))},
                 {{513, 20000, 7}, 0xffffffff, {0, 0, -1}}};
    for (const auto& [steps, rgba, normal] : cases) {
        const HeapVertex vertex = HeapVertex::pack(steps, rgba, normal);
        EXPECT_EQ(vertex.stepsFromOrigin(), steps);
        // Alpha is left out of the comparison: of 0xff4070c0 only 0x4070c0 has to come back.
        EXPECT_EQ(vertex.rgb(), rgba & 0xffffff);
        // Positions and colours must return exactly, but a normal is stored in a rounded code, so
        // it only has to lie within half a degree, a cosine above about 0.99996.
        EXPECT_GT(dot(vertex.normal(), normal), std::cos(0.5f * 3.14159265f / 180));
    }
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

TEST_F(SculptSurfaceProcessorTest, TheGpuTablesHoldTheBlocksOfTheStateAndForgetRemovedNodes) {
    // Slabs of 512 blocks, so that a sphere's distances fill more than one.
    LogCapture logs;
    UploadingRuntime uploading(device, {}, {.width = 64, .height = 64, .depth = 64});
    auto layer = uploading.runtime.makeLayer(analyticSphere(40));
    const SculptVolumeBuffers& volume = uploading.processor->volumeTables().buffers();
    EXPECT_GT(volume.isoBlockAtlas.size(), 1u);
    EXPECT_TRUE(logs.contains("Allocated new isoblockstextureatlas slab (numSlabs = 2)"));
    // The sphere's centre is a corner of eight nodes.
    const cow<SculptState> whole = layer->publishedState();
    EXPECT_EQ(whole->gpu->nodeTables->size(), 8u);
    expectTablesOf(*whole, volume);
    const SculptVolumeUploadStatistics wholeUpload = uploading.processor->volumeTables().lastUpload();

    // This takes the whole octant of positive x, y and z out of the sphere, and with it a node.
    const NodeKey octant = topLevelKeyOfBlock(blockKeyOf({0, 0, 0}));
    uploading.runtime.run(layer, [](SculptLevelSet& levelSet) {
        // The tips of the octant, such as (40, 0, 0), and the sphere's centre are all 34.6 voxels
        // from (20, 20, 20), within the radius of 40, so nothing of the sphere is left there. The
        // opposite tip at (-40, 0, 0) is 66 away and stays.
        applySdFunction(levelSet, SdFunction::makeSphere(40), Pose::fromPosition({20, 20, 20}), {}, {},
                        BooleanOperator::Subtract);
        levelSet.refreshSurface();
    });
    const cow<SculptState> cut = layer->publishedState();
    // The state itself must have lost the node first; otherwise the checks on the GPU's tables
    // below would be looking for a removal that never took place.
    ASSERT_FALSE(cut->blocks.nodes().contains(octant));
    EXPECT_FALSE(cut->gpu->nodeTables->contains(octant));
    EXPECT_EQ(cut->gpu->nodeTables->size(), 7u);
    // Compared with the same buffers as the first state, so records and texels that were reused or
    // left alone by the cut are checked again as well.
    expectTablesOf(*cut, volume);
    const SculptVolumeUploadStatistics cutUpload = uploading.processor->volumeTables().lastUpload();
    std::printf(
        "[ measured ] sphere of radius 40: %u node tables, %u block records, %u iso blocks; the cut: %u, %u, %u\n",
        wholeUpload.nodeTables, wholeUpload.blockRecords, wholeUpload.isoBlocks, cutUpload.nodeTables,
        cutUpload.blockRecords, cutUpload.isoBlocks);
    // The older state keeps the tables that it was drawn with.
    EXPECT_TRUE(whole->gpu->nodeTables->contains(octant));
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

/// The distances as the GPU reads them from the atlas, in 255 steps over the band of four voxels.
std::unique_ptr<SculptLevelSet> asInTheAtlas(const BlockMap& blocks, const Aabb3f& bounds) {
    constexpr float kSteps = 255;
    return makeShapeLevelSet(
        {.distance =
             [&](const Vec3& voxel) {
                 // Clamping before scaling keeps the value in 0 to 1, as a distance beyond the
                 // band is stored as the band's end.
                 const float texel = std::clamp(blocks.distance(Vec3i(voxel)) / kNarrowBand, -1.0f, 1.0f) * 0.5f + 0.5f;
                 // Distance 0 becomes 127.5 steps, rounds to 128 and reads back as about 0.008
                 // voxels. Normals taken from exact distances would differ from the GPU's by this
                 // rounding.
                 return (std::round(texel * kSteps) / kSteps * 2 - 1) * kNarrowBand;
             },
         .bounds = bounds});
}

/// The normal that the GPU gives a vertex of a level's mesh, from the volume's distances.
Vec3 cpuVolumeNormal(const BlockMap& blocks, const Vec3& voxel, int level) {
    const Vec3 gradient = distanceGradient(blocks, voxel, level);
    const float size = length(gradient);
    // A flat or non-finite gradient has no direction, and dividing by its length would give NaN,
    // so such a vertex gets the z axis.
    return size > 0 && std::isfinite(size) ? gradient / size : Vec3(0, 0, 1);
}

/// The first `size` bytes of a buffer that the CPU cannot read.
std::vector<std::byte> readPrefix(RenderDevice& device, const Buffer& buffer, uint64_t size) {
    // The copy goes through a staging buffer flagged for read back, whose memory the CPU can map.
    Buffer readable(device, {.kind = BufferKind::Staging, .size = size, .flags = BufferFlags::ReadBack});
    std::unique_ptr<ComputeCommandContext> context = device.beginComputeContext("Read back");
    context->copyBuffer(buffer, readable, 0, 0, size);
    // The wait is needed before the mapped memory is read; until the submission has finished, the
    // bytes may not have arrived.
    device.submit(std::move(context))->wait();
    // The bytes are copied into the vector before the staging buffer goes out of scope and its
    // mapping with it.
    return {readable.mapped(), readable.mapped() + size};
}

/// Bounds on the copy commands of one submission: the default, which takes this surface whole, and one that cuts it
/// after every dispatch.
struct CopyBound {
    // Handed to the processor as its limit on the copy commands in one submission; with 1, the
    // copies must spread over several.
    uint32_t commandsPerSubmission;
    // Whether the limit is small enough to split this surface's copies, which selects the
    // submission count that the test expects.
    bool cut;
};

class GpuCopiesTest : public SculptSurfaceProcessorTest, public testing::WithParamInterface<CopyBound> {};

// The same body runs for both limits, so the heaps must end up with the same contents however the
// copies are divided.
INSTANTIATE_TEST_SUITE_P(Submissions, GpuCopiesTest,
                         testing::Values(CopyBound{SculptSurfaceProcessor::kCopyCommandsPerSubmission, false},
                                         CopyBound{1, true}));

TEST_P(GpuCopiesTest, TheGpuCopiesHoldTheMeshesWithTheNormalsOfTheVolume) {
    UploadingRuntime uploading(device, {}, {}, GetParam().commandsPerSubmission);
    auto layer = uploading.runtime.makeLayer(analyticSphere(40));
    // Kept for the whole test: it supplies the older distances for the untouched blocks, and it
    // keeps their addresses from being reused.
    const cow<SculptState> before = layer->publishedState();
    // A painted dab changes some blocks of every level, and their colours.
    ComposedProgressTracker progress;
    uploading.runtime.run(layer, [&](SculptLevelSet& levelSet) {
        // The centre is 37.6 voxels from the origin, so with a radius of 10 the dab reaches
        // through the surface at 40 and adds painted skin outside it while most of the sphere
        // stays as it was.
        applySdFunction(levelSet, SdFunction::makeSphere(10), Pose::fromPosition({36, 10, 4}), {},
                        {.color = {0.2f, 0.6f, 0.9f}}, BooleanOperator::Union);
        levelSet.refreshSurface(&progress);
    });
    // Every submission's copy commands are counted once they have run.
    EXPECT_EQ(progress.progress(), 1);
    const cow<SculptState> state = layer->publishedState();

    std::vector<const MeshBlock*> blocks;
    uint64_t vertexEnd = 0, indexEnd = 0;
    state->surface->forEachChunk([&](const SurfaceChunk& chunk) {
        for (const MeshBlockMap& level : chunk.levelMaps) {
            for (const auto& [key, block] : level) {
                if (block->empty()) continue;
                blocks.push_back(block.get());
                // Only the first heap of each kind is read back below, so an offset into another
                // heap would be looked up in the wrong bytes.
                EXPECT_EQ(block->vertexHeapIndex, 0u);
                EXPECT_EQ(block->indexHeapIndex, 0u);
                // The furthest byte that any block uses, so that the read back covers what was
                // written and not the whole heap. The allocation's offset is in bytes, while the
                // block's place within it counts vertices.
                vertexEnd = std::max(vertexEnd, block->vertexAllocation->offset +
                                                    (block->firstVertex + block->vertices.size()) * kHeapVertexBytes);
                indexEnd = std::max(indexEnd, block->indexAllocation->offset +
                                                  (block->firstIndex + block->indices.size()) * sizeof(uint16_t));
            }
        }
    });
    // Enough blocks that the comparison covers many meshes and not a handful.
    ASSERT_GT(blocks.size(), 100u);
    const SculptUploadStatistics& upload = uploading.processor->lastUpload();
    if (GetParam().cut) {
        // At least the vertex pass and the index pass, each in submissions of its own.
        EXPECT_GE(upload.copySubmissions, 2u);
    } else {
        EXPECT_EQ(upload.copySubmissions, 1u);
    }
    const SculptGpuHeapBuffers heaps = uploading.processor->heaps().buffers();
    const std::vector<std::byte> vertexHeap = readPrefix(device, *heaps.vertexHeaps.at(0), vertexEnd);
    const std::vector<std::byte> indexHeap = readPrefix(device, *heaps.indexHeaps.at(0), indexEnd);

    // A block that the dab leaves unmeshed keeps the normals that it was copied with, though they read voxels a little
    // beyond it that the dab may have changed.
    std::set<const MeshBlock*> kept;
    // Filled by address, so a block counts as kept when the new state shares the very object.
    // Blocks that the dab replaced are in the set too, but none of the new state's blocks match
    // them.
    before->surface->forEachChunk([&](const SurfaceChunk& chunk) {
        for (const MeshBlockMap& level : chunk.levelMaps) {
            for (const auto& [key, block] : level)
                kept.insert(block.get());
        }
    });
    // Two sets of distances are needed: a new block's normals come from the volume after the dab,
    // a kept block's from the volume before it.
    const auto atlas = asInTheAtlas(state->blocks, state->bounds);
    const auto atlasBefore = asInTheAtlas(before->blocks, before->bounds);
    int wrongPositions = 0, wrongColors = 0, wrongIndices = 0;
    double angleSum = 0, worstAngle = 0;
    size_t vertexCount = 0;
    std::set<uint32_t> colors;
    for (const MeshBlock* block : blocks) {
        // Vertex positions are in cells of the block's level, and a cell spans two to the power of
        // the level in voxels. At level 2 a cell is 4 voxels, so one cell is four times the steps
        // per voxel.
        const float stepsPerCell = HeapVertex::kStepsPerVoxel * static_cast<float>(1 << block->level);
        for (size_t i = 0; i < block->vertices.size(); ++i) {
            const MeshVertex& vertex = block->vertices[i];
            HeapVertex copied;
            std::memcpy(
                &copied,
                vertexHeap.data() + block->vertexAllocation->offset + (block->firstVertex + i) * kHeapVertexBytes,
                sizeof(copied));
            // Packing the expected vertex the same way puts both through the same rounding, so
            // positions and colours can be compared for equality.
            const HeapVertex expected =
                HeapVertex::pack(vertex.position * stepsPerCell, vertex.color,
                                 cpuVolumeNormal((kept.contains(block) ? atlasBefore : atlas)->blocks(),
                                                 block->toVoxels(vertex.position), block->level));
            wrongPositions += copied.stepsFromOrigin() != expected.stepsFromOrigin();
            wrongColors += copied.rgb() != expected.rgb();
            colors.insert(copied.rgb());
            // Rounding can push the dot product just past 1, where acos gives NaN. The maximum
            // below would then ignore that vertex without a word, while the mean would be spoilt.
            const double angle =
                std::acos(std::clamp(dot(copied.normal(), expected.normal()), -1.0f, 1.0f)) * 180 / 3.14159265358979;
            angleSum += angle;
            worstAngle = std::max(worstAngle, angle);
            ++vertexCount;
        }
        std::vector<uint16_t> indices(block->indices.size());
        std::memcpy(indices.data(),
                    indexHeap.data() + block->indexAllocation->offset + block->firstIndex * sizeof(uint16_t),
                    indices.size() * sizeof(uint16_t));
        // Counts blocks whose index list differs anywhere, not single indices.
        wrongIndices += indices != block->indices;
    }
    EXPECT_EQ(wrongPositions, 0);
    EXPECT_EQ(wrongColors, 0);
    EXPECT_EQ(wrongIndices, 0);
    // Both the sphere's own colour and the dab's must show up; a copy that wrote one colour
    // everywhere would fail here.
    EXPECT_GE(colors.size(), 2u);
    // Both read the distances in the atlas's 255 steps over the band of four voxels; the normal's code has 4095.
    EXPECT_LT(worstAngle, 0.5);
    std::printf(
        "[ measured ] %zu mesh blocks, %zu vertices copied on the GPU: normals within %.2f degrees of the CPU's "
        "(mean %.3f)\n",
        blocks.size(), vertexCount, worstAngle, angleSum / static_cast<double>(vertexCount));
}

/// A block of `vertices` numbered vertices and `indices` indices, both told apart by `tag`.
std::unique_ptr<MeshBlock> numberedBlock(int level, uint32_t vertices, uint32_t indices, uint32_t tag) {
    // The key moves on by 8 voxels, one block, for each tag, so blocks with different tags never
    // share a key.
    auto block = std::make_unique<MeshBlock>(blockKeyOf({8 * static_cast<int>(tag), 0, 0}), level);
    for (uint32_t i = 0; i < vertices; ++i)
        block->vertices.push_back({.position = {static_cast<float>(i), 0, 0}, .color = tag});
    // Starting at the tag gives each block a list of its own: tag 2 with 1,200 indices runs from 2
    // to 1,201. The values are a pattern to compare and need not form sensible triangles.
    for (uint32_t i = 0; i < indices; ++i)
        block->indices.push_back(static_cast<uint16_t>(tag + i));
    return block;
}

template <class Command>
std::vector<Command> commandsOf(const CopyCommandBuffer& commands) {
    // Only the used part of the buffer is read, since what lies behind it is not commands. The
    // command type must be plain data because it is filled with memcpy.
    std::vector<Command> read(commands.usedBytes / sizeof(Command));
    std::memcpy(read.data(), commands.buffer->mapped(), commands.usedBytes);
    return read;
}

TEST_F(SculptSurfaceProcessorTest, AWorkerStartsAStagingBufferWithCommandsOfItsOwnWhenTheLastIsFull) {
    constexpr uint32_t kGroupWidth = 64;
    // The ranges are made up and have no heap behind them: the slot only writes commands that name
    // them, and nothing here submits those commands.
    const auto allocation = [](uint32_t heap, uint64_t offset) {
        return SculptGpuHeaps::ListAllocation{
            .heapIndex = heap, .allocation = std::make_shared<const ChunkAllocator::Handle>(offset, uint64_t{1} << 24)};
    };
    // The first chunk nearly fills a staging buffer, the second does not fit behind it, the third does behind that.
    const struct {
        // The index counts are multiples of 8, as copies go in units of 16 bytes and an index
        // takes 2.
        std::vector<std::array<uint32_t, 2>> blocks; // vertices, indices
        SculptGpuHeaps::ListAllocation vertices, indices;
    } chunks[] = {
        {{{60'000, 16}, {60'000, 8}, {60'000, 1'200}, {60'000, 8}}, allocation(0, 12 * 1000), allocation(1, 16 * 10)},
        {{{20'000, 24}, {20'000, 8}}, allocation(2, 0), allocation(0, 0)},
        {{{100, 8}}, allocation(1, 120), allocation(2, 32)},
    };
    MeshingWorkerSlot slot;
    // Owns the blocks until the end of the test; the slot is given bare pointers, and the checks
    // below read the blocks again.
    std::vector<std::vector<std::unique_ptr<MeshBlock>>> staged;
    // Counts on across the chunks, so a command that mixes up blocks from two chunks shows up in
    // the key and the contents.
    uint32_t tag = 0;
    for (const auto& chunk : chunks) {
        std::vector<MeshBlock*> blocks;
        // This reference holds only until the next chunk is added to the list, which may move it,
        // so it is taken afresh for each chunk.
        auto& owned = staged.emplace_back();
        for (const auto& [vertices, indices] : chunk.blocks) {
            owned.push_back(numberedBlock(static_cast<int>(tag % kLevelCount), vertices, indices, tag));
            blocks.push_back(owned.back().get());
            ++tag;
        }
        ASSERT_TRUE(slot.stageChunk(device, blocks, chunk.vertices, chunk.indices, kGroupWidth));
    }

    ASSERT_EQ(slot.vertices.size(), 2u);
    ASSERT_EQ(slot.indices.size(), 1u) << "the indices fit one buffer";
    EXPECT_EQ(slot.meshBlocks, 7u);
    // Every command reads its own staging buffer, where the block's vertices and indices stand as they were made, and
    // writes where the block's place in its chunk's allocations says.
    std::vector<VertexCopyCommand> vertexCommands;
    // Runs parallel to the commands: a command's source counts from the start of its own staging
    // buffer, so the buffer has to be remembered along with it.
    std::vector<const CopyStagingBuffer*> vertexSources;
    for (const CopyStagingBuffer& buffer : slot.vertices) {
        ASSERT_EQ(buffer.commands.size(), 1u);
        for (const VertexCopyCommand& command : commandsOf<VertexCopyCommand>(buffer.commands.front())) {
            vertexCommands.push_back(command);
            vertexSources.push_back(&buffer);
        }
    }
    ASSERT_EQ(slot.indices.front().commands.size(), 1u);
    const std::vector<IndexCopyCommand> indexCommands =
        commandsOf<IndexCopyCommand>(slot.indices.front().commands.front());
    ASSERT_EQ(vertexCommands.size(), 7u);
    EXPECT_EQ(vertexCommands[4].source, 0u) << "the second chunk starts the second buffer";
    EXPECT_EQ(vertexCommands[6].source, 40'000u) << "the third follows it there";

    // Both counters run on across chunks, since the commands are expected in the order in which
    // the blocks were staged.
    size_t command = 0, indexCommand = 0;
    for (size_t c = 0; c < staged.size(); ++c) {
        for (const auto& block : staged[c]) {
            const VertexCopyCommand& copy = vertexCommands[command];
            EXPECT_EQ(copy.key, block->key);
            // The level is a single bit shifted up from kFirstLevelBit and the vertex count fills
            // the bits below it, so the two share a word as long as the count stays under that
            // bit.
            EXPECT_EQ(copy.countAndLevel, (VertexCopyCommand::kFirstLevelBit << block->level) | block->vertices.size());
            EXPECT_EQ(copy.heap, chunks[c].vertices.heapIndex);
            EXPECT_EQ(block->vertexAllocation, chunks[c].vertices.allocation);
            // Counted in vertices from the start of the heap, not in bytes. The first chunk starts
            // at vertex 1,000, so its second block, behind 60,000 vertices, goes to 61,000.
            EXPECT_EQ(copy.destination, chunks[c].vertices.allocation->offset / kHeapVertexBytes + block->firstVertex);
            EXPECT_EQ(std::memcmp(vertexSources[command]->buffer->mapped() + copy.source * sizeof(MeshVertex),
                                  block->vertices.data(), block->vertices.size() * sizeof(MeshVertex)),
                      0)
                << "block " << command;
            ++command;

            // The indices in pieces of at most a group's width, back to back.
            std::vector<uint16_t> indices;
            // Index places count 16-byte units, or 8 indices. The first chunk starts at byte 160,
            // and its second block stands behind 16 indices, or 32 bytes, so it goes to unit 12.
            uint32_t destination = static_cast<uint32_t>(
                (chunks[c].indices.allocation->offset + block->firstIndex * sizeof(uint16_t)) / 16);
            // Pieces are gathered until the block's list is full. The 1,200 indices are 150 units
            // and take three pieces of 64, 64 and 22; `at` throws if the commands run out early.
            while (indices.size() < block->indices.size()) {
                const IndexCopyCommand& piece = indexCommands.at(indexCommand++);
                EXPECT_LE(piece.units, kGroupWidth);
                EXPECT_EQ(piece.heap, chunks[c].indices.heapIndex);
                EXPECT_EQ(piece.destination, destination);
                destination += piece.units;
                const auto* first =
                    reinterpret_cast<const uint16_t*>(slot.indices.front().buffer->mapped() + 16 * piece.source);
                indices.insert(indices.end(), first, first + 8 * piece.units);
            }
            EXPECT_EQ(indices, block->indices) << "block " << command - 1;
        }
    }
    // No commands may be left over once the last block's list is complete.
    EXPECT_EQ(indexCommand, indexCommands.size());
    // Behind two blocks of 60,000 vertices. The start no longer fits 16 bits, so it is kept with
    // the block and stays out of its 16-bit indices.
    EXPECT_EQ(staged[0][2]->firstVertex, 120'000u);
    EXPECT_EQ(staged[1][1]->firstIndex, 24u);
}

TEST_F(SculptSurfaceProcessorTest, IndexCopiesGoInPiecesOfAGroupWidth) {
    // Sizes and places go in as bytes and come out in units of 16. So 2,000 bytes are 125 units,
    // split into 64 and 61, while 1,024 bytes are exactly one group of 64 with no empty piece
    // behind it. A width of 2 splits 3 units into 2 and 1, and zero bytes give no command.
    const struct {
        uint32_t bytes, sourceByte;
        uint64_t destinationByte;
        uint32_t groupWidth;
        std::vector<IndexCopyCommand> commands;
    } cases[] = {
        {2000,
         0,
         0,
         64,
         {{.units = 64, .source = 0, .destination = 0}, {.units = 61, .source = 64, .destination = 64}}},
        {1024, 32, 4096, 64, {{.units = 64, .source = 2, .destination = 256}}},
        {48, 16, 160, 2, {{.units = 2, .source = 1, .destination = 10}, {.units = 1, .source = 3, .destination = 12}}},
        {0, 0, 0, 64, {}},
    };
    for (const auto& [bytes, sourceByte, destinationByte, groupWidth, expected] : cases) {
        std::vector<IndexCopyCommand> commands;
        appendIndexCopyCommands(commands, bytes, sourceByte, destinationByte, 0, groupWidth);
        EXPECT_EQ(commands, expected) << bytes << " bytes from " << sourceByte;
    }
}

TEST_F(SculptSurfaceProcessorTest, TheColourAtlasSendsEveryReferencedColourBlockInBatches) {
    SculptVolumeTables tables(device, {.width = 64, .height = 64, .depth = 64});
    SculptAllocator pools(kTestPoolLimits);
    pools.colorBlocks().setCapacity(0x10000);
    ASSERT_EQ(pools.colorBlocks().capacity(), 0x10000u);
    {
        LogCapture log;
        EXPECT_TRUE(tables.growColorBlockAtlas(pools.colorBlocks().capacity()));
        // With no colour block in use the highest index is -1, so the upload sends nothing, though
        // the atlas has been made at full capacity.
        EXPECT_EQ(tables.uploadAllColorBlocksToGPU(pools), 0u);
        EXPECT_TRUE(tables.lastColorUpload().batches.empty());
        EXPECT_TRUE(log.contains("highestColorBlockIndexReferenced -1/capacity 65536"));
    }
    const IsoAtlasLayout& layout = tables.buffers().colorLayout;
    EXPECT_GE(uint64_t{layout.slabCount} * layout.blocksPerSlab, 0x10000u);
    EXPECT_EQ(layout.slabCount, tables.buffers().colorBlockAtlas.size());

    // The colour blocks 0 to 40,000, of which only the last is still referred to.
    ColorBlock colors;
    colors.fill(0xff336699);
    const BlockContents contents{.range = {-1, 1}, .colors = &colors};
    std::vector<SharedRecord> records;
    // Each record takes a colour block of its own, so 40,001 records hand out the indices 0 to
    // 40,000.
    for (int block = 0; block <= 40000; ++block)
        records.push_back(pools.createRecord(contents));
    // This second reference keeps the last record alive when the list is cleared; the other 40,000
    // are released there.
    const SharedRecord last = records.back();
    records.clear();
    // The pool must have numbered the blocks in order, or the counts expected below would not
    // follow.
    ASSERT_EQ(pools.records()[last.index()].colorBlock, 40000u);
    LogCapture log;
    // The upload runs from block 0 to the highest one in use, gaps included, so a single live
    // block at 40,000 sends 40,001. Two full batches of 16,384 leave 7,233 for the third.
    EXPECT_EQ(tables.uploadAllColorBlocksToGPU(pools), 40001u);
    EXPECT_EQ(tables.lastColorUpload().batches, (std::vector<uint32_t>{16384, 16384, 7233}));
    EXPECT_EQ(tables.lastColorUpload().highestColorBlock, 40000);
    EXPECT_TRUE(log.contains("highestColorBlockIndexReferenced 40000/capacity 65536"));
    EXPECT_TRUE(log.contains("in 3 batches"));

    // Released, it holds nothing and sends nothing until it is made again.
    tables.releaseColorBlockAtlas();
    EXPECT_FALSE(tables.hasColorAtlas());
    EXPECT_EQ(tables.uploadAllColorBlocksToGPU(pools), 0u);
}

TEST(ColorAtlasSlabSize, ASlabTakesAnEighthOfTheHeapAtMostAndFitsTheDevice) {
    struct Case {
        uint64_t heap;
        uint32_t maxSide;
        IsoAtlasSlabSize expected;
    };
    constexpr uint64_t kGiB = 1ull << 30;
    // At four bytes a texel, 1024 by 1024 by 64 is 256 MiB, exactly an eighth of 2 GiB. The third
    // case has memory for more but stops at the device's side of 1024, and a heap of 0 still gives
    // a slab one block wide and not an empty one.
    for (const Case& c : {Case{16 * kGiB, 4096, {2048, 2048, 64}}, Case{2 * kGiB, 4096, {1024, 1024, 64}},
                          Case{16 * kGiB, 1024, {1024, 1024, 64}}, Case{0, 4096, {8, 8, 64}}}) {
        const IsoAtlasSlabSize size = colorAtlasSlabSize(c.heap, c.maxSide);
        EXPECT_EQ(size.width, c.expected.width) << c.heap;
        EXPECT_EQ(size.height, c.expected.height) << c.heap;
        EXPECT_EQ(size.depth, c.expected.depth) << c.heap;
    }
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

TEST_F(SculptSurfaceProcessorTest, TheHeapsUsageAddsUpEveryHeapOfAListWhileWorkersAddHeaps) {
    constexpr uint64_t kHeapBytes = uint64_t{1} << 20;
    SculptGpuHeaps heaps(device, {.vertexHeap = kHeapBytes, .meshDescHeap = 4096, .flatOctreeHeap = 4096});
    const SculptGpuHeapUsage fresh = heaps.usage();
    EXPECT_EQ(fresh.vertexHeaps.used, 0u);
    EXPECT_EQ(fresh.vertexHeaps.capacity, kHeapBytes);
    // Only the vertex heap's size is given above, and the index heap is expected to match it.
    EXPECT_EQ(fresh.indexHeaps.capacity, kHeapBytes);
    EXPECT_EQ(fresh.meshDescHeap.capacity, 4096u);
    // The ray tracer's heaps do not exist yet, so they report no capacity.
    EXPECT_EQ(fresh.aabbHeap.capacity, 0u);
    EXPECT_EQ(fresh.neighbourHeap.capacity, 0u);

    // Workers fill ten heaps while another thread reads the books, as the memory window does.
    constexpr int kWorkers = 4, kRangesEach = 200;
    constexpr uint32_t kVertices = 1000;
    // A request for 1,000 vertices takes up room for 1,024. At 12 bytes each that is 12,288 bytes,
    // so a heap of 1 MiB holds 85 of them with a little left over.
    constexpr uint64_t kRangeBytes = uint64_t{kHeapVertexBytes} * 1024;
    // Sized before the threads start, so that each worker appends only to its own list and the
    // lists need no lock.
    std::vector<std::vector<SculptGpuHeaps::ListAllocation>> held(kWorkers);
    std::atomic<bool> done = false;
    std::atomic<int> reads = 0;
    std::thread reader([&] {
        // Tests the flag after the read, so at least one read happens even if the workers are
        // already done.
        do {
            const SculptGpuHeapUsage usage = heaps.usage();
            // Use and capacity have to come from the same moment: a heap's ranges counted without
            // its capacity would break this bound while workers add heaps.
            EXPECT_LE(usage.vertexHeaps.used, usage.vertexHeaps.capacity);
            EXPECT_EQ(usage.vertexHeaps.capacity % kHeapBytes, 0u);
            ++reads;
        } while (!done);
    });
    // The workers start once the reader reads, so that however busy the machine, reading and filling overlap.
    while (reads == 0)
        std::this_thread::yield();
    std::vector<std::thread> workers;
    for (int worker = 0; worker < kWorkers; ++worker)
        workers.emplace_back([&, worker] {
            uint32_t hint = 0;
            for (int range = 0; range < kRangesEach; ++range)
                held[size_t(worker)].push_back(heaps.allocateVertices(kVertices, hint));
        });
    for (std::thread& worker : workers)
        worker.join();
    // Set after the workers have finished and before the reader is joined; the reader loops until
    // it sees this, so joining first would wait for ever.
    done = true;
    reader.join();

    std::set<uint32_t> heapIndices;
    for (const auto& ranges : held)
        for (const SculptGpuHeaps::ListAllocation& range : ranges) {
            ASSERT_TRUE(range.allocation);
            heapIndices.insert(range.heapIndex);
        }
    const SculptGpuHeapUsage full = heaps.usage();
    // A heap holds 85 ranges, and a full one is never passed over.
    EXPECT_EQ(heapIndices.size(), (kWorkers * kRangesEach + 84) / 85u);
    EXPECT_EQ(full.vertexHeaps.used, kWorkers * kRangesEach * kRangeBytes);
    // The highest index plus one must account for the whole capacity, so the heaps are numbered
    // without gaps and none was added that holds no range.
    EXPECT_EQ(full.vertexHeaps.capacity, (*heapIndices.rbegin() + 1) * kHeapBytes);
    // Dropping the allocations gives their ranges back, so one worker's 200 ranges leave the count
    // and 600 remain.
    held[0].clear();
    EXPECT_EQ(heaps.usage().vertexHeaps.used, (kWorkers - 1) * kRangesEach * kRangeBytes);

    // The ray tracer's heaps appear with its first boxes; each box has a neighbour record.
    const HeapAllocation boxes = heaps.allocateRaytraceBoxes(100);
    const SculptGpuHeapUsage traced = heaps.usage();
    EXPECT_EQ(traced.aabbHeap.used, 128u * SculptGpuHeaps::kRaytraceBoxBytes);
    EXPECT_EQ(traced.neighbourHeap.used, 128u * SculptGpuHeaps::kNeighbourRecordBytes);
    EXPECT_EQ(traced.neighbourHeap.capacity / SculptGpuHeaps::kNeighbourRecordBytes,
              traced.aabbHeap.capacity / SculptGpuHeaps::kRaytraceBoxBytes);
}

TEST_F(SculptSurfaceProcessorTest, AFullHeapsRangeDoublesUpTo256MiBStepsAndItsBufferCatchesUpOnce) {
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    SculptGpuHeaps heaps(device, {.vertexHeap = kMiB, .meshDescHeap = kMiB, .flatOctreeHeap = kMiB});
    // Clears what making the heaps may have flagged, so that later answers speak only of growth.
    heaps.takeChanged();
    const LogCapture log;

    // A request for nothing gives an empty allocation and must not touch the range.
    EXPECT_FALSE(heaps.allocateMeshDescs(0));
    EXPECT_EQ(heaps.meshDescHeap().allocator().usedBytes(), 0u);
    EXPECT_FALSE(log.contains("Resizing"));

    // One request of more than 512 MiB: the range doubles up to 512 MiB, then takes a step of 256 MiB, not another
    // doubling. The buffer is left as it is.
    const auto descriptors = static_cast<uint32_t>(600 * kMiB / sizeof(MeshDesc));
    const HeapAllocation large = heaps.allocateMeshDescs(descriptors);
    ASSERT_TRUE(large);
    EXPECT_EQ(heaps.meshDescHeap().allocator().capacity(), 768 * kMiB);
    // Going from 1 to 512 MiB takes nine doublings and the last step makes ten, which is the total
    // counted below.
    EXPECT_EQ(log.count("Resizing sculpt heap 1 -> 2mb (18k elts)"), 1);
    EXPECT_EQ(log.count("Resizing sculpt heap 128 -> 256mb (2340k elts)"), 1);
    EXPECT_EQ(log.count("Resizing sculpt heap 256 -> 512mb"), 1);
    EXPECT_EQ(log.count("Resizing sculpt heap 512 -> 768mb (7021k elts)"), 1);
    EXPECT_EQ(log.count("Resizing sculpt heap"), 10);
    // Growing the range is bookkeeping only: offsets may now lie beyond the buffer, which has to
    // be grown before anything is written there.
    EXPECT_EQ(heaps.meshDescHeap().buffer()->size(), kMiB);

    // A node list larger than the octree heap grows its range; the buffer follows at the end of the update, once.
    SculptGpuHeaps growing(device, {.vertexHeap = kMiB, .meshDescHeap = kMiB, .flatOctreeHeap = kMiB});
    growing.takeChanged();
    // One node more than fits into 1 MiB, the smallest request that forces the range to grow.
    const HeapAllocation nodes =
        growing.allocateFlatOctreeNodes(static_cast<uint32_t>(kMiB / sizeof(FlatOctreeNode)) + 1);
    ASSERT_TRUE(nodes);
    EXPECT_EQ(growing.flatOctreeHeap().allocator().capacity(), 2 * kMiB);
    // The range has grown but the buffer is still the same object, so no change is reported until
    // the buffer has been replaced.
    EXPECT_FALSE(growing.takeChanged());
    // Holding the old buffer keeps its address taken, so the comparison below cannot be fooled by
    // a new buffer at the same place.
    const std::shared_ptr<Buffer> before = growing.flatOctreeHeap().buffer();
    // The second round finds the buffer as large as its range and must leave it alone; the log
    // count of 1 below depends on that.
    for (int update = 0; update < 2; ++update) {
        std::unique_ptr<ComputeCommandContext> context = device.beginComputeContext("Grow");
        growing.growBuffers(*context);
        // The wait lets the copy from the old buffer to the new one finish before the next round
        // starts.
        device.submit(std::move(context))->wait();
    }
    EXPECT_NE(growing.flatOctreeHeap().buffer(), before);
    EXPECT_EQ(growing.flatOctreeHeap().buffer()->size(), 2 * kMiB);
    EXPECT_EQ(growing.meshDescHeap().buffer()->size(), kMiB);
    EXPECT_EQ(log.count("Resizing GPU buffer"), 1);
    EXPECT_EQ(log.count("Resizing GPU buffer 1 MB -> 2 MB"), 1);
    EXPECT_TRUE(growing.takeChanged());
}

TEST_F(SculptSurfaceProcessorTest, TheGpuRowsCountTheLayersBlocksAndTheRangesOfItsSurface) {
    UploadingRuntime uploading(device);
    auto layer = uploading.runtime.makeLayer(analyticSphere(40));
    const cow<SculptState> state = layer->publishedState();
    ASSERT_TRUE(state->surface);
    // Every range of the surface, counted once however many blocks share it.
    std::set<const ChunkAllocator::Handle*> vertexRanges, indexRanges;
    state->surface->forEachChunk([&](const SurfaceChunk& chunk) {
        for (int level = 0; level < kLevelCount; ++level)
            for (const auto& [key, block] : chunk.levelMaps[level]) {
                // A block may have no allocation, and a null must not get into the set because the
                // sum below follows each pointer.
                if (block->vertexAllocation) vertexRanges.insert(block->vertexAllocation.get());
                if (block->indexAllocation) indexRanges.insert(block->indexAllocation.get());
            }
    });
    const auto bytesOf = [](const std::set<const ChunkAllocator::Handle*>& ranges) {
        uint64_t bytes = 0;
        for (const ChunkAllocator::Handle* range : ranges)
            bytes += range->size;
        return bytes;
    };
    ASSERT_FALSE(vertexRanges.empty());

    // The null stands for the renderer, so the rows that depend on one have nothing to report.
    const std::vector<SculptMemoryRow> rows = sculptGpuMemoryRows(uploading.runtime.manager(), nullptr);
    // The placeholders are still unfilled in a row's label. The order matters as well, since the
    // checks below pick rows by their number.
    const char* const labels[] = {
        "GPU SDFBlocks size {} MB (capacity {} MB)",           "GPU IsoBlocks size {} MB (capacity {} MB)",
        "GPU ColorBlocks size {} MB (capacity {} MB)",         "GPU flat octree heap size {} MB (capacity {} MB)",
        "GPU mesh desc heap size {} MB (capacity {} MB)",      "GPU index heap size {} MB (capacity {} MB)",
        "GPU vertex heap size {} MB (capacity {} MB)",         "GPU DrawIndirect buffer size {} MB (capacity {} MB)",
        "GPU merged index buffer size {} MB (capacity {} MB)", "AABB heap size {} MB (capacity {} MB)",
        "Neighbour heap size {} MB (capacity {} MB)"};
    // Fatal, as the rows are indexed by fixed numbers from here on.
    ASSERT_EQ(rows.size(), std::size(labels));
    for (size_t row = 0; row < rows.size(); ++row)
        EXPECT_EQ(rows[row].label, labels[row]);

    const SculptAllocator& pools = *uploading.runtime.manager().pools();
    const SculptVolumeBuffers& volume = uploading.processor->volumeTables().buffers();
    // 16 bytes for each record in use, the size of a BlockEntry; the capacity is that of the GPU's
    // buffer and not of the pool.
    EXPECT_EQ(rows[0].size, uint64_t{pools.records().occupancy().used} * 16);
    EXPECT_EQ(rows[0].capacity, volume.sdfBlocks->size());
    EXPECT_GE(rows[0].capacity, rows[0].size);
    // 512 bytes a block: 8 by 8 by 8 voxels at one byte each.
    EXPECT_EQ(rows[1].size, uint64_t{pools.isoBlocks().occupancy().used} * 512);
    EXPECT_GE(rows[1].capacity, rows[1].size);
    // No colour atlas while nothing is ray traced.
    EXPECT_EQ(rows[2].size, 0u);
    EXPECT_EQ(rows[2].capacity, 0u);
    EXPECT_GT(rows[3].size, 0u);
    EXPECT_GT(rows[4].size, 0u);
    // The only layer here is this one, so the heap's use must equal the ranges that its surface
    // holds; anything more would be a range that no block refers to.
    EXPECT_EQ(rows[5].size, bytesOf(indexRanges));
    EXPECT_EQ(rows[6].size, bytesOf(vertexRanges));
    for (const SculptMemoryRow& row : std::span(rows).subspan(3, 4))
        EXPECT_LE(row.size, row.capacity) << row.label;
    // Without a renderer, no draws; without a traced view, no boxes.
    for (const SculptMemoryRow& row : std::span(rows).subspan(7))
        EXPECT_EQ(row.size + row.capacity, 0u) << row.label;
}

} // namespace
} // namespace morvane::test
