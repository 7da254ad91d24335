/*
 * Checks the GPU's prefix sums, maximum and distance stage against the CPU. The scan tests upload
 * values, record into a compute context, submit it, wait, and compare the mapped results with
 * std::exclusive_scan or known numbers. The distance tests run gpuMeshToSdf and the CPU's
 * calcDistanceToTriangles on level sets of the same size and hand both to `compare`, which counts
 * differing cells, distances and colours. Random input comes from fixed seeds, so a failure can be
 * repeated. The last test runs the whole conversion with the GPU stage switched on and off.
 */
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <random>

#include <gmock/gmock.h>

#include "engine/core/async/ProcessExecutors.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/ComputeCommandContext.h"
#include "engine/gpu/Fence.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/gpu/program/Program.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/gpu/testing/GpuTest.h"
#include "sculpt/convert/GpuDistanceStage.h"
#include "sculpt/convert/MeshToSdf.h"
#include "sculpt/convert/details/TriangleDistances.h"
#include "sculpt/mesher/testing/TestMeshes.h"
#include "sculpt/render/convert/GpuMeshToSdf.h"
#include "sculpt/render/convert/GpuPrefixSums.h"

namespace morvane::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

class GpuPrefixSums : public GpuTest {
protected:
    struct Scan {
        std::vector<uint32_t> outputs;
        uint32_t total = 0;
    };

    Scan scan(const std::vector<uint32_t>& values, PrefixSumTerms terms) { return scanOn(device, values, terms); }

    static Scan scanOn(RenderDevice& device, const std::vector<uint32_t>& values, PrefixSumTerms terms) {
        const uint64_t bytes = values.size() * sizeof(uint32_t);
        const Buffer input(device, {.size = bytes}, values.data());
        const Buffer output(device, {.size = bytes, .flags = BufferFlags::ReadBack});
        auto context = device.beginComputeContext("Scan");
        const std::shared_ptr<Buffer> total =
            gpuPrefixSum(device, *context, terms, input, output, uint32_t(values.size()));
        // The context is submitted and waited for even when nothing was recorded; the mapped
        // results may be read only after the wait.
        device.submit(std::move(context))->wait();
        if (!total) return {};
        const std::span<const uint32_t> outputs = output.mappedAs<const uint32_t>();
        return {{outputs.begin(), outputs.end()}, total->mappedAs<const uint32_t>()[0]};
    }

    uint32_t maximum(const std::vector<uint32_t>& values) { return maximumOn(device, values); }

    static uint32_t maximumOn(RenderDevice& device, const std::vector<uint32_t>& values) {
        const Buffer input(device, {.size = values.size() * sizeof(uint32_t)}, values.data());
        auto context = device.beginComputeContext("Maximum");
        const std::shared_ptr<Buffer> result = gpuReduceMaxUInt(device, *context, input, uint32_t(values.size()));
        device.submit(std::move(context))->wait();
        return result ? result->mappedAs<const uint32_t>()[0] : ~0u;
    }

    static std::vector<uint32_t> cpuScan(const std::vector<uint32_t>& values, PrefixSumTerms terms) {
        std::vector<uint32_t> terms32(values);
        if (terms == PrefixSumTerms::NonZero)
            std::ranges::transform(values, terms32.begin(), [](uint32_t value) { return uint32_t(value != 0); });
        std::vector<uint32_t> prefix(values.size());
        // The start value 0u makes this a 32-bit unsigned sum that wraps like the GPU's. An
        // exclusive sum leaves out the last term, so the tests get the expected total by adding
        // that term to the last prefix.
        std::exclusive_scan(terms32.begin(), terms32.end(), prefix.begin(), 0u);
        return prefix;
    }
};

TEST_F(GpuPrefixSums, RankTheNonZeroValuesOrSumThemAllAndFindTheLargest) {
    const std::vector<uint32_t> values{3, 0, 5, 0, 0, 1};
    const Scan ranks = scan(values, PrefixSumTerms::NonZero);
    // A rank counts the non-zero values before a place: the 5 at index 2 has only the 3 before it,
    // so its rank is 1, and the 1 at the end has rank 2.
    EXPECT_THAT(ranks.outputs, ElementsAre(0, 1, 1, 2, 2, 2));
    EXPECT_EQ(ranks.total, 3u);
    const Scan sums = scan(values, PrefixSumTerms::Values);
    EXPECT_THAT(sums.outputs, ElementsAre(0, 3, 3, 8, 8, 8));
    EXPECT_EQ(sums.total, 9u);
    EXPECT_EQ(maximum(values), 5u);
}

TEST_F(GpuPrefixSums, ADeviceMadeInTheLastOnesPlaceScansWithProgramsOfItsOwn) {
    // As the device of an application started after another in the same process may be.
    const std::vector<uint32_t> values{3, 0, 5, 0, 0, 1};
    std::optional<RenderDevice> later;
    for (int made = 0; made < 2; ++made) {
        // Emplacing into the same optional builds the second device at the first one's address, so
        // the program table has to tell them apart by serial and not by pointer.
        later.emplace(RenderDeviceParams{.debugContext = true});
        ASSERT_FALSE(later->createError());
        loadShippedTechniques(*later);
        EXPECT_THAT(scanOn(*later, values, PrefixSumTerms::NonZero).outputs, ElementsAre(0, 1, 1, 2, 2, 2)) << made;
        EXPECT_EQ(maximumOn(*later, values), 5u) << made;
        later->flush();
        later.reset();
    }
}

TEST_F(GpuPrefixSums, OneWorkgroupsSliceTakesOnePassAndOneValueMoreTakesTwo) {
    // The values in one workgroup's slice: 32 per invocation, as kScanElementsPerInvocation in
    // GpuPrefixSums.cpp, times the invocations. `slice` values make one group, whose subtotal is
    // returned as the total; `slice + 1` make two and need the pass that adds the offsets.
    const uint32_t slice = 32 * device.programRegistry().getComputeProgram("PrefixTest")->localSize()[0];
    std::mt19937 random(3);
    for (const uint32_t count : {slice, slice + 1}) {
        std::vector<uint32_t> values(count);
        for (uint32_t& value : values)
            value = random() % 4;
        for (const PrefixSumTerms terms : {PrefixSumTerms::Values, PrefixSumTerms::NonZero}) {
            const std::vector<uint32_t> expected = cpuScan(values, terms);
            const Scan result = scan(values, terms);
            EXPECT_EQ(result.outputs, expected) << count;
            EXPECT_EQ(result.total,
                      expected.back() + (terms == PrefixSumTerms::NonZero ? values.back() != 0 : values.back()))
                << count;
        }
    }
}

TEST_F(GpuPrefixSums, RandomArraysOfOneTo2To24ValuesEqualTheCpuScan) {
    std::mt19937 random(5);
    for (const uint32_t count : {1u, 2u, 255u, 8191u, 100'003u, (1u << 20) + 3, 1u << 24}) {
        std::vector<uint32_t> values(count);
        // Half of them zero, and sums that pass 2^32 for the largest arrays, as unsigned sums wrap.
        for (uint32_t& value : values)
            value = random() % 2 ? random() % 1000 : 0;
        // This value is 4096 short of 2^32, so a sum wraps as soon as the other values add 4096 to
        // it. It is also the largest of the array, and a signed comparison would take it for a
        // negative number.
        values[random() % count] = 0xfffff000u;
        for (const PrefixSumTerms terms : {PrefixSumTerms::Values, PrefixSumTerms::NonZero}) {
            const std::vector<uint32_t> expected = cpuScan(values, terms);
            const Scan result = scan(values, terms);
            ASSERT_EQ(result.outputs.size(), count);
            EXPECT_TRUE(result.outputs == expected) << count << " values";
            const uint32_t last = terms == PrefixSumTerms::NonZero ? values.back() != 0 : values.back();
            EXPECT_EQ(result.total, expected.back() + last) << count << " values";
        }
        EXPECT_EQ(maximum(values), *std::ranges::max_element(values)) << count << " values";
    }
}

TEST_F(GpuPrefixSums, NoValuesOrAnOutputOfAnotherLengthRecordNothing) {
    // 64 bytes hold 16 values. The scan refuses a count of 0, and one of 8, whose 32 bytes are not
    // the output's exact length. The maximum refuses 0, and 17, which would need 68 bytes.
    const Buffer values(device, {.size = 64});
    auto context = device.beginComputeContext("Refused");
    EXPECT_EQ(gpuPrefixSum(device, *context, PrefixSumTerms::Values, values, values, 0), nullptr);
    EXPECT_EQ(gpuPrefixSum(device, *context, PrefixSumTerms::Values, values, values, 8), nullptr);
    EXPECT_EQ(gpuReduceMaxUInt(device, *context, values, 0), nullptr);
    EXPECT_EQ(gpuReduceMaxUInt(device, *context, values, 17), nullptr);
    device.submit(std::move(context))->wait();
}

/// A mesh as a conversion hands it to its distance stage: in the frame of its box, snapped, with a box to match.
struct PreparedMesh {
    MeshPosColor mesh;
    Vec3i size;
};

PreparedMesh prepare(MeshPosColor mesh) {
    const VoxelBox box = computeMeshVoxelBounds(std::vector<const MeshPosColor*>{&mesh});
    // The box is measured first, and its lower corner then sets the origin of the level set's
    // frame. Snapping comes after the move, so both passes receive exactly the snapped positions.
    translateMeshes({&mesh}, box.min);
    for (ColoredVertex& vertex : mesh.vertices)
        vertex.position = mapComponents(vertex.position, snapToConversionGrid);
    return {std::move(mesh), box.size()};
}

/// Colours that differ from vertex to vertex, so that a wrong nearest point shows.
void paint(MeshPosColor& mesh, uint32_t seed) {
    std::mt19937 random(seed);
    for (ColoredVertex& vertex : mesh.vertices)
        vertex.color = 0xff000000u | (random() & 0xffffffu);
}

// Counts of what differs between two level sets. When the cells differ, the voxel counts stay 0
// because the voxels are not looked at, so they mean nothing unless cellMismatches is checked
// along with them.
struct StageComparison {
    size_t blocks = 0;
    size_t cellMismatches = 0;
    size_t distanceMismatches = 0;
    size_t colorMismatches = 0;
    float largestDifference = 0;
};

/// Cell by cell: the CPU pass adds the blocks of each mesh's cells in turn.
StageComparison compare(const CompactLevelSet& gpu, const CompactLevelSet& cpu) {
    StageComparison comparison{.blocks = gpu.blocks().size()};
    const Vec3i cells = cpu.cellCounts();
    const int64_t cellCount = int64_t(cells.x) * cells.y * cells.z;
    // A cell counts when just one of the two has a block there. Block numbers are not compared, as
    // the two may store their blocks in different orders.
    for (int64_t cell = 0; cell < cellCount; ++cell)
        comparison.cellMismatches += (gpu.blockIndexOf(cell) == CompactLevelSet::kNoBlock) !=
                                     (cpu.blockIndexOf(cell) == CompactLevelSet::kNoBlock);
    // Past this point a cell with a CPU block has a GPU block too, which makes the indexing below
    // valid.
    if (gpu.blocks().size() != cpu.blocks().size() || comparison.cellMismatches) return comparison;
    for (int64_t cell = 0; cell < cellCount; ++cell) {
        if (cpu.blockIndexOf(cell) == CompactLevelSet::kNoBlock) continue;
        const CompactLevelSet::Block &ours = gpu.blocks()[gpu.blockIndexOf(cell)],
                                     &reference = cpu.blocks()[cpu.blockIndexOf(cell)];
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            const float a = ours.distance[voxel], b = reference.distance[voxel];
            // Plain equality covers two voxels without a distance. A distance against none is a
            // mismatch however close the numbers are, and two real distances may differ by 1e-4.
            // Colours get no tolerance.
            const bool same = a == b || (a < CompactLevelSet::kNoDistance && b < CompactLevelSet::kNoDistance &&
                                         std::abs(a - b) <= 1e-4f);
            comparison.distanceMismatches += !same;
            if (a < CompactLevelSet::kNoDistance && b < CompactLevelSet::kNoDistance)
                comparison.largestDifference = std::max(comparison.largestDifference, std::abs(a - b));
            comparison.colorMismatches += ours.color[voxel] != reference.color[voxel];
        }
    }
    return comparison;
}

class GpuDistanceStage : public GpuTest {
protected:
    CompactLevelSet onCpu(const std::vector<MeshPosColor*>& meshes, const Vec3i& size) {
        CompactLevelSet levelSet(size);
        // One pass per mesh, in list order, as that order decides which mesh keeps a voxel at
        // equal distances.
        for (const MeshPosColor* mesh : meshes)
            EXPECT_TRUE(CompactLevelSetDetails::calcDistanceToTriangles(levelSet, *mesh));
        return levelSet;
    }

    CompactLevelSet onGpu(const std::vector<MeshPosColor*>& meshes, const Vec3i& size) {
        CompactLevelSet levelSet(size);
        EXPECT_TRUE(gpuMeshToSdf(device, levelSet, meshes));
        return levelSet;
    }

    // `leastBlocks` keeps the comparison from passing on two level sets that are both empty. The
    // mesh comes by value because both passes take pointers to non-const meshes.
    void expectSameAsCpu(PreparedMesh prepared, size_t leastBlocks, const char* name) {
        const CompactLevelSet gpu = onGpu({&prepared.mesh}, prepared.size);
        const CompactLevelSet cpu = onCpu({&prepared.mesh}, prepared.size);
        const StageComparison comparison = compare(gpu, cpu);
        EXPECT_EQ(gpu.blocks().size(), cpu.blocks().size()) << name;
        EXPECT_GE(comparison.blocks, leastBlocks) << name;
        EXPECT_EQ(comparison.cellMismatches, 0u) << name;
        EXPECT_EQ(comparison.distanceMismatches, 0u) << name << ", largest difference " << comparison.largestDifference;
        EXPECT_EQ(comparison.colorMismatches, 0u) << name;
    }

    RealtimePoolScope pool{3};
};

TEST_F(GpuDistanceStage, TheBunnyGetsTheCpuPasssBlocksDistancesAndColours) {
    MeshPosColor bunny = readObj("/usr/share/glmark2/models/bunny.obj", 1);
    ASSERT_EQ(bunny.triangleCount(), 69666u);
    Vec3 low(kInfinity), high(-kInfinity);
    for (const ColoredVertex& vertex : bunny.vertices) {
        low = min(low, vertex.position);
        high = max(high, vertex.position);
    }
    // Scales the longest side to 256 voxels, or 32 cells of 8: a side of 0.5 gives a factor of
    // 512. The mesh may still lie away from the origin, which `prepare` takes care of.
    const float scale = 256 / maxComponent(high - low);
    for (ColoredVertex& vertex : bunny.vertices)
        vertex.position = vertex.position * scale;
    paint(bunny, 1);
    expectSameAsCpu(prepare(std::move(bunny)), 1000, "bunny");
}

TEST_F(GpuDistanceStage, CrowdedCellsListsAreSortedAndTakenInStretchesOfWhatTheDriversLoopsAllow) {
    // Triangles whose bands all lie in the cell from (8, 8, 8): a list sorted in one dispatch, and one sorted a step a
    // dispatch and taken in stretches.
    for (const uint32_t triangles : {2'000, 100'000}) {
        MeshPosColor mesh;
        std::mt19937 random(9);
        // Grown by the band's 2 voxels, corners between 11 and 12.9 reach from 9 to 14.9, inside
        // the cell's range from 8 to 16, so the triangles share one list.
        std::uniform_real_distribution<float> inside(11, 12.9f);
        for (uint32_t triangle = 0; triangle < triangles; ++triangle) {
            for (int corner = 0; corner < 3; ++corner) {
                mesh.indices.push_back(uint32_t(mesh.vertices.size()));
                mesh.vertices.push_back({{inside(random), inside(random), inside(random)}, 0});
            }
        }
        paint(mesh, 2);
        for (ColoredVertex& vertex : mesh.vertices)
            vertex.position = mapComponents(vertex.position, snapToConversionGrid);
        // The mesh is already placed in the level set's frame, so it skips `prepare`, and its cell
        // stays the middle one of the 3 that 24 voxels give along each axis.
        expectSameAsCpu({std::move(mesh), Vec3i(24)}, 1, "one crowded cell");
    }
}

TEST_F(GpuDistanceStage, ABandOfMoreCellsThanADispatchAndMoreBytesThanABindingIsSplit) {
    // Faces inside single layers of cells, 106 cells across: 66,144 blocks of 4 KiB.
    MeshPosColor box = boxMesh(Vec3(4.5f), Vec3(843.5f));
    paint(box, 3);
    const PreparedMesh prepared{std::move(box), Vec3i(848)};
    const CompactLevelSet gpu = onGpu({const_cast<MeshPosColor*>(&prepared.mesh)}, prepared.size);
    // These make sure that the mesh does pass this device's limits. Where the limits are larger,
    // the test fails here rather than comparing results that needed no split.
    ASSERT_GT(gpu.blocks().size(), size_t{device.capabilities().maxDispatchGroups});
    ASSERT_GT(gpu.blocks().size() * sizeof(CompactLevelSet::Block),
              uint64_t{device.capabilities().maxStorageBufferRange});
    const CompactLevelSet cpu = onCpu({const_cast<MeshPosColor*>(&prepared.mesh)}, prepared.size);
    const StageComparison comparison = compare(gpu, cpu);
    EXPECT_EQ(gpu.blocks().size(), cpu.blocks().size());
    EXPECT_EQ(comparison.cellMismatches, 0u);
    EXPECT_EQ(comparison.distanceMismatches, 0u) << "largest difference " << comparison.largestDifference;
    EXPECT_EQ(comparison.colorMismatches, 0u);
}

TEST_F(GpuDistanceStage, ATriangleFillsTheCellsItsBandReachesAndNothingElse) {
    MeshPosColor triangle;
    triangle.vertices = {{{3, 3, 3}, 0xff0000ffu}, {{13, 4, 3.5f}, 0xff00ff00u}, {{4, 12, 5}, 0xffff0000u}};
    triangle.indices = {0, 1, 2};
    // Its band, grown by 2 and clamped, reaches x and y from 1 to 15 and z from 1 to 7: four cells.
    const CompactLevelSet gpu = onGpu({&triangle}, Vec3i(32));
    // 1 to 15 spans the cells 0 and 1 along x and y, and 1 to 7 only cell 0 along z: 2 * 2 * 1 =
    // 4.
    EXPECT_EQ(gpu.blocks().size(), 4u);
    const CompactLevelSet cpu = onCpu({&triangle}, Vec3i(32));
    const StageComparison comparison = compare(gpu, cpu);
    EXPECT_EQ(comparison.cellMismatches + comparison.distanceMismatches + comparison.colorMismatches, 0u);
}

/// Colours blend as fractions of the byte range with half a byte step added after the blend, as on the CPU: on the
/// edge from the first corner to the second, at the weights 0.375 and 0.625, the blends 66, 71 and 69 come out a
/// float step short and truncate to the bytes below.
TEST_F(GpuDistanceStage, ColoursBlendAsFractionsOfTheByteRangeWithHalfAStepAdded) {
    // Packs red into the lowest byte and leaves alpha 0, as the level set's blended colours have
    // it.
    const auto word = [](uint32_t red, uint32_t green, uint32_t blue) { return red | green << 8 | blue << 16; };
    MeshPosColor triangle;
    triangle.vertices = {{{1, 2, 3}, word(173, 173, 181)}, {{9, 2, 3}, word(1, 9, 1)}, {{1, 6, 3}, 0xffffffffu}};
    triangle.indices = {0, 1, 2};
    const CompactLevelSet gpu = onGpu({&triangle}, Vec3i(16));
    const CompactLevelSet::Block* block = gpu.getBlock({6, 2, 3});
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->distance[voxelIndex({6, 2, 3})], 0);
    // The voxel lies (6 - 1) / 8 = 0.625 of the way along the edge from x = 1 to x = 9, so the
    // third corner has no weight. Red is 173 * 0.375 + 1 * 0.625 = 65.5, and half a step more is
    // 66, which in floats falls just short and truncates to 65. Green at 70.5 and blue at 68.5
    // give 70 and 68 in the same way.
    EXPECT_EQ(block->color[voxelIndex({6, 2, 3})], word(65, 70, 68));
    const StageComparison comparison = compare(gpu, onCpu({&triangle}, Vec3i(16)));
    EXPECT_EQ(comparison.cellMismatches + comparison.distanceMismatches + comparison.colorMismatches, 0u);
}

/// A sliver, whose single-precision weights pass 0 and 1 a little at the voxel (7, 5, 4), blends its colours within
/// the byte range as on the CPU: with its first corner red and the others black, nothing spills into green, blue or
/// alpha.
TEST_F(GpuDistanceStage, ASliversColoursStayWithinTheByteRangeAsOnTheCpu) {
    MeshPosColor sliver;
    sliver.vertices = {{{0x1.a1b8p+2f, 0x1.1a5p+1f, 0x1.587p+1f}, 0xFFu},
                       {{0x1.ac2p+2f, 0x1.ad7p+2f, 0x1.a22p+2f}, 0u},
                       {{0x1.aab8p+2f, 0x1.8628p+2f, 0x1.80ap+2f}, 0u}};
    sliver.indices = {0, 1, 2};
    const CompactLevelSet gpu = onGpu({&sliver}, Vec3i(16));
    const CompactLevelSet::Block* block = gpu.getBlock({7, 5, 4});
    ASSERT_NE(block, nullptr);
    // Without a distance here, the loop below would skip the very voxel whose weights leave the
    // range.
    ASSERT_LT(block->distance[voxelIndex({7, 5, 4})], CompactLevelSet::kNoDistance);
    for (const CompactLevelSet::Block& each : gpu.blocks())
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel)
            if (each.distance[voxel] < CompactLevelSet::kNoDistance)
                ASSERT_EQ(each.color[voxel] & ~0xFFu, 0u) << std::hex << each.color[voxel];
    const StageComparison comparison = compare(gpu, onCpu({&sliver}, Vec3i(16)));
    EXPECT_EQ(comparison.cellMismatches + comparison.distanceMismatches + comparison.colorMismatches, 0u);
}

TEST_F(GpuDistanceStage, NoTrianglesOrNoneWithinTheBoxGiveNoBlock) {
    // Even grown by 2 voxels this box starts at 38, beyond the 16 of the largest level set below.
    MeshPosColor outside = boxMesh(Vec3(40), Vec3(50));
    MeshPosColor flat;
    // The corners lie on one line, so the triangle has no area and yields no block, though it is
    // well inside the box.
    flat.vertices = {{{1, 1, 1}, 0}, {{5, 5, 5}, 0}, {{9, 9, 9}, 0}};
    flat.indices = {0, 1, 2};
    MeshPosColor empty;
    const struct {
        std::vector<MeshPosColor*> meshes;
        Vec3i size;
    } cases[] = {
        {{}, Vec3i(16)}, {{&empty}, Vec3i(16)}, {{&outside}, Vec3i(16)}, {{&flat}, Vec3i(16)}, {{&outside}, Vec3i(0)}};
    for (const auto& [meshes, size] : cases) {
        CompactLevelSet levelSet(size);
        // Finding no block is still a success; false is kept for programs, memory or bindings that
        // are not to be had.
        EXPECT_TRUE(gpuMeshToSdf(device, levelSet, meshes));
        EXPECT_TRUE(levelSet.blocks().empty());
    }
}

TEST_F(GpuDistanceStage, SeveralMeshesAreOneWithTheLaterIndicesMovedPastTheEarlierVertices) {
    MeshPosColor first = boxMesh(Vec3(3), Vec3(20)), second = boxMesh(Vec3(14.25f), Vec3(30.5f));
    paint(first, 4);
    paint(second, 5);
    MeshPosColor both = first;
    const auto base = uint32_t(both.vertices.size());
    both.vertices.insert(both.vertices.end(), second.vertices.begin(), second.vertices.end());
    for (const uint32_t index : second.indices)
        both.indices.push_back(base + index);
    const CompactLevelSet gpu = onGpu({&first, &second}, Vec3i(40));
    const CompactLevelSet cpu = onCpu({&both}, Vec3i(40));
    const StageComparison comparison = compare(gpu, cpu);
    EXPECT_GT(comparison.blocks, 0u);
    EXPECT_EQ(comparison.cellMismatches + comparison.distanceMismatches + comparison.colorMismatches, 0u);
}

TEST_F(GpuDistanceStage, OfTrianglesAtTheSameDistanceTheOneThatTheCpuPassMeetsFirstKeepsTheVoxel) {
    constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0xFF00FF00;
    // Planes one voxel below and above the layer z = 4, whose bands start at z = 1 and z = 3: in one mesh the second
    // reaches the layer first, and of two meshes the first keeps it.
    const auto plane = [](float z, uint32_t color) {
        MeshPosColor mesh;
        // The long side runs along x + y = 40, and the voxels of the 16-wide box reach at most 15
        // + 15 = 30, so the nearest point lies straight above or below a voxel. The layer z = 4 is
        // thus exactly 1 away from both planes.
        mesh.vertices = {{{-20, -20, z}, color}, {{60, -20, z}, color}, {{-20, 60, z}, color}};
        mesh.indices = {0, 1, 2};
        return mesh;
    };
    const auto join = [](MeshPosColor first, const MeshPosColor& second) {
        const auto base = uint32_t(first.vertices.size());
        first.vertices.insert(first.vertices.end(), second.vertices.begin(), second.vertices.end());
        for (const uint32_t index : second.indices)
            first.indices.push_back(base + index);
        return first;
    };
    MeshPosColor below = plane(3, kRed), above = plane(5, kGreen);
    MeshPosColor belowThenAbove = join(below, above), aboveThenBelow = join(above, below);
    // Within one mesh the order of the triangles doesn't matter here: z = 4 is the second layer of
    // the upper plane's band, which starts at 3, and the fourth of the lower plane's, which starts
    // at 1, so green wins both times. Across meshes the earlier one is done before the later
    // starts, so below before above gives red.
    const struct {
        std::vector<MeshPosColor*> meshes;
        uint32_t winner;
    } cases[] = {
        {{&belowThenAbove}, kGreen},
        {{&aboveThenBelow}, kGreen},
        {{&below, &above}, kRed},
        {{&above, &below}, kGreen},
    };
    for (size_t index = 0; index < std::size(cases); ++index) {
        const auto& [meshes, winner] = cases[index];
        const CompactLevelSet gpu = onGpu(meshes, Vec3i(16));
        const CompactLevelSet cpu = onCpu(meshes, Vec3i(16));
        // Both bands stay between z = 1 and z = 7, in the lower layer of cells, and cover its 2 *
        // 2 cells.
        ASSERT_EQ(gpu.blocks().size(), 4u) << index;
        const StageComparison comparison = compare(gpu, cpu);
        EXPECT_EQ(comparison.cellMismatches + comparison.distanceMismatches + comparison.colorMismatches, 0u) << index;
        for (const CompactLevelSet::Block& block : gpu.blocks()) {
            for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
                if (voxelOffset(voxel).z != 4) continue;
                ASSERT_EQ(block.distance[voxel], 1) << index;
                // The stored colours have no alpha, so the corner's alpha is masked off before
                // comparing.
                ASSERT_EQ(block.color[voxel], winner & 0xFFFFFF) << index << " at voxel " << voxel;
            }
        }
    }
}

TEST_F(GpuDistanceStage, AConversionWithTheSwitchOnFillsTheSameLevelSetAsOnTheCpu) {
    MeshPosColor box = boxMesh(Vec3(2.3f), Vec3(37.6f));
    paint(box, 6);
    const auto convert = [&](bool onGpu) {
        // Each run gets a fresh copy, as meshToSdf takes a pointer through which the mesh may be
        // changed.
        MeshPosColor mesh = box;
        auto levelSet = std::make_unique<CompactLevelSet>(Vec3i(48));
        useGpuMeshToSdf = onGpu;
        EXPECT_TRUE(meshToSdf(*levelSet, {&mesh}));
        // The switch outlives this call, so it is put back for the conversions and tests that
        // follow.
        useGpuMeshToSdf = false;
        return levelSet;
    };
    std::unique_ptr<CompactLevelSet> gpu;
    {
        // The stage has to be alive while the GPU conversion runs; the scope ends it before the
        // CPU one.
        const GpuMeshToSdfStage stage(device);
        gpu = convert(true);
    }
    const std::unique_ptr<CompactLevelSet> cpu = convert(false);
    const StageComparison comparison = compare(*gpu, *cpu);
    EXPECT_GT(comparison.blocks, 0u);
    EXPECT_EQ(comparison.cellMismatches + comparison.distanceMismatches + comparison.colorMismatches, 0u);
    // The conversion also gives columns of spans, which `compare` does not look at. Sizes are
    // asserted before the elements are indexed.
    ASSERT_EQ(gpu->columns().size(), cpu->columns().size());
    for (size_t column = 0; column < cpu->columns().size(); ++column) {
        ASSERT_EQ(gpu->columns()[column].size(), cpu->columns()[column].size()) << column;
        for (size_t span = 0; span < cpu->columns()[column].size(); ++span) {
            const CompactLevelSet::Span &a = gpu->columns()[column][span], &b = cpu->columns()[column][span];
            EXPECT_TRUE(a.start == b.start && a.length == b.length && a.colorStart == b.colorStart &&
                        a.colorEnd == b.colorEnd)
                << column;
        }
    }
}

} // namespace
} // namespace morvane::test
