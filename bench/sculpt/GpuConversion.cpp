// The conversion's distance stage and its prefix sums on the device, against the same work on the CPU.

#include "bench/sculpt/GpuConversion.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include "bench/sculpt/Body.h"
#include "bench/sculpt/Conversion.h"
#include "engine/core/PathRoots.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/ComputeCommandContext.h"
#include "engine/gpu/Fence.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "sculpt/convert/MeshToSdf.h"
#include "sculpt/convert/details/TriangleDistances.h"
#include "sculpt/render/convert/GpuMeshToSdf.h"
#include "sculpt/render/convert/GpuPrefixSums.h"

namespace morvane::bench {

/// The off-screen device of the run, with the shipped programs. Null, with the reason on the benchmark, without one.
RenderDevice* benchDevice(benchmark::State& state) {
    // Created at the first call and shared by the benchmarks that ask for it. A failure is kept as
    // well: the null pointer stays, nothing is tried again, and each later caller is skipped with
    // the same error.
    static const std::unique_ptr<RenderDevice> device = [] {
        // The compiled programs are kept in a folder of the run's own unless one is named.
        const std::filesystem::path cache = std::filesystem::temp_directory_path() / "bench-sculpt-shaders";
        setenv("FORMWELL_SHADER_CACHE", cache.c_str(), false);
        if (!initPathRoots(FolderLayout::standard(), "bench-sculpt")) return std::unique_ptr<RenderDevice>();
        auto created = RenderDevice::create({});
        if (!created) {
            // The cause goes to the error stream once, at the failed creation; the benchmarks
            // themselves carry only the general message below.
            std::fprintf(stderr, "%s\n", created.error().text());
            return std::unique_ptr<RenderDevice>();
        }
        loadShippedTechniques(**created);
        return std::move(*created);
    }();
    if (!device) state.SkipWithError("No Vulkan device");
    return device.get();
}

namespace {

/// The closed body as the conversion hands it to its distance stage: in its box's frame, snapped.
struct StageInput {
    MeshPosColor mesh;
    Vec3i size;
};

// Prepared once, so that both stages read the same vertices and the same box size.
const StageInput& bodyStageInput() {
    static const StageInput input = [] {
        // A copy, since the steps below change the vertices in place and the shared body mesh must
        // keep its own.
        StageInput prepared{bodyMesh(), {}};
        const VoxelBox box = computeMeshVoxelBounds(std::vector<const MeshPosColor*>{&prepared.mesh});
        translateMeshes({&prepared.mesh}, box.min);
        // Comes after the move, because snapping rounds the coordinates of the box's frame; moving
        // the vertices afterwards could take them off the grid again.
        for (ColoredVertex& vertex : prepared.mesh.vertices)
            vertex.position = mapComponents(vertex.position, snapToConversionGrid);
        prepared.size = box.size();
        return prepared;
    }();
    return input;
}

// Fills a new level set on each call and returns null when the device's conversion reports
// failure.
std::unique_ptr<CompactLevelSet> distancesOnGpu(RenderDevice& device) {
    const StageInput& input = bodyStageInput();
    auto levelSet = std::make_unique<CompactLevelSet>(input.size);
    // The mesh is the static one that each round and the CPU's stage read, so a write through this
    // pointer would change the input of all later runs.
    MeshPosColor* const mesh = const_cast<MeshPosColor*>(&input.mesh);
    return gpuMeshToSdf(device, *levelSet, {mesh}) ? std::move(levelSet) : nullptr;
}

// The CPU's counterpart starts from an equally sized empty level set and the same mesh, so the two
// differ only in the stage itself.
std::unique_ptr<CompactLevelSet> distancesOnCpu() {
    const StageInput& input = bodyStageInput();
    auto levelSet = std::make_unique<CompactLevelSet>(input.size);
    CompactLevelSetDetails::calcDistanceToTriangles(*levelSet, input.mesh);
    return levelSet;
}

void voxelizeGpu(benchmark::State& state) {
    useAllCores();
    RenderDevice* device = benchDevice(state);
    if (!device) return;
    // One untimed run of each stage. It also prepares the shared input, which would otherwise fall
    // into the first timed round.
    const std::unique_ptr<CompactLevelSet> gpu = distancesOnGpu(*device), cpu = distancesOnCpu();
    // Compares the number of blocks, not the distances within them.
    if (!gpu || gpu->blocks().size() != cpu->blocks().size()) {
        state.SkipWithError("The GPU's blocks differ from the CPU's");
        return;
    }
    // Each round includes making the level set and releasing it, as the CPU's loop does too.
    for (auto _ : state)
        benchmark::DoNotOptimize(distancesOnGpu(*device));
    state.counters["triangles"] = double(bodyStageInput().mesh.triangleCount());
    state.counters["blocks"] = double(gpu->blocks().size());
}
BENCHMARK(voxelizeGpu)->Name("voxelize-gpu/formwell")->Apply(inRealTime);

void voxelizeCpu(benchmark::State& state) {
    useAllCores();
    for (auto _ : state)
        benchmark::DoNotOptimize(distancesOnCpu());
    state.counters["triangles"] = double(bodyStageInput().mesh.triangleCount());
}
BENCHMARK(voxelizeCpu)->Name("voxelize-gpu/cpu")->Apply(inRealTime);

/// Whether the scan of the values on the device gives their total.
bool scanOnGpu(RenderDevice& device, const Buffer& input, const Buffer& output, uint32_t expected) {
    auto context = device.beginComputeContext("Prefix sum");
    const std::shared_ptr<Buffer> total =
        gpuPrefixSum(device, *context, PrefixSumTerms::Values, input, output, uint32_t(prefixSumValues().size()));
    // The total is read through mapped memory, so the device must have finished before the next
    // line looks at it.
    device.submit(std::move(context))->wait();
    // A missing total counts as a failed scan and is never dereferenced.
    return total && total->mappedAs<const uint32_t>()[0] == expected;
}

// The buffers are made and filled once, outside the loop. A timed round covers recording the
// commands, submitting them and waiting for the device.
void prefixSum(benchmark::State& state) {
    RenderDevice* device = benchDevice(state);
    if (!device) return;
    const std::vector<uint32_t>& values = prefixSumValues();
    const uint64_t bytes = values.size() * sizeof(uint32_t);
    const Buffer input(*device, {.size = bytes}, values.data());
    const Buffer output(*device, {.size = bytes});
    // Cannot wrap: 2^24 values of at most 15 add up to at most 251,658,240, well below 2^32.
    uint32_t expected = 0;
    for (const uint32_t value : values)
        expected += value;
    // The first run also compiles the programs.
    if (!scanOnGpu(*device, input, output, expected)) return state.SkipWithError("The scan's total is wrong");
    // The comparison is still made in each round, but its answer is only kept from being optimized
    // away; the check above is the one that can fail the run.
    for (auto _ : state)
        benchmark::DoNotOptimize(scanOnGpu(*device, input, output, expected));
    state.counters["values"] = double(values.size());
}
BENCHMARK(prefixSum)->Name("prefix-sum/formwell")->Apply(inRealTime);

} // namespace

const std::vector<uint32_t>& prefixSumValues() {
    static const std::vector<uint32_t> values = [] {
        std::vector<uint32_t> made(1u << 24);
        // The standard fixes this generator's sequence for a given seed, and the remainder is
        // taken from its raw output, so the values are the same with each standard library.
        std::mt19937 random(24);
        for (uint32_t& value : made)
            value = random() % 16;
        return made;
    }();
    return values;
}

} // namespace morvane::bench
