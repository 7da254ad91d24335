/*
 * Checks the surface uploader from both ends: what a sculpt edit sends to the GPU, and how
 * faithfully a packed heap vertex gives back its values. The upload test builds a layer, keeps its
 * published state, runs a small dab and compares the uploader's statistics with the blocks that
 * differ between the two states. The comparison goes by block address, so an unchanged block must
 * be shared by both surface maps to count as not uploaded. The vertex test needs only pack and its
 * accessors.
 */
#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "engine/gpu/testing/GpuTest.h"
#include "sculpt/mesher/SculptSurfaceGenerator.h"
#include "sculpt/mesher/SurfaceMap.h"
#include "sculpt/ops/brush/BooleanStamping.h"
#include "sculpt/render/SculptGpuState.h"
#include "sculpt/render/SculptHeapVertex.h"
#include "sculpt/render/SculptSurfaceUploader.h"
#include "sculpt/volume/testing/SculptRuntime.h"

namespace morvane::test {
namespace {

/// A manager whose layers upload to the shared device, with the uploader at hand.
class UploadingRuntime {
public:
    explicit UploadingRuntime(RenderDevice& device, SculptGpuHeapSizes sizes = {})
        : runtime([this, &device, sizes](SculptLayerManager& manager) {
              auto sink = std::make_unique<SculptSurfaceUploader>(device, manager.updateQueue(), sizes);
              // The address is taken before the sink is moved into the generator, which owns it
              // from then on.
              uploader = sink.get();
              return std::make_unique<SculptSurfaceGenerator>(std::move(sink));
          }) {}

    // Declared before `runtime`, since members are initialised in this order: a factory run during
    // the construction of `runtime` sets this pointer, and a later initialiser would reset it to
    // null.
    SculptSurfaceUploader* uploader = nullptr;
    SculptRuntime runtime;
};

/// The mesh blocks with triangles that `after` holds and `before` does not share.
uint32_t countNewMeshBlocks(const SurfaceMap* before, const SurfaceMap& after) {
    uint32_t count = 0;
    after.forEachChunk([&](const SurfaceChunk& chunk) {
        for (int level = 0; level < kLevelCount; ++level) {
            for (const auto& [key, block] : chunk.levelMaps[level]) {
                if (block->empty()) continue;
                // Without an earlier map, or where none of its blocks is found under the key,
                // `old` is null and the block counts as new.
                const MeshBlock* old = before ? before->findBlock(level, key) : nullptr;
                if (old != block.get()) ++count;
            }
        }
    });
    return count;
}

void stampSphere(SculptLevelSet& levelSet, float radius, const Vec3& centre) {
    applySdFunction(levelSet, SdFunction::makeSphere(radius), Pose::fromPosition(centre), {}, {},
                    BooleanOperator::Union);
    levelSet.refreshSurface();
}

class SculptSurfaceUploaderTest : public GpuTest {};

TEST_F(SculptSurfaceUploaderTest, ADabUploadsTheBlocksThatItChangesAndNotTheLayer) {
    UploadingRuntime uploading(device);
    auto layer = uploading.runtime.makeLayer(analyticSphere(60));
    const SculptUploadStatistics whole = uploading.uploader->lastUpload();
    const cow<SculptState> before = layer->publishedState();
    ASSERT_TRUE(before->gpu && before->gpu->rootIndexBuffer);
    EXPECT_EQ(whole.meshBlocks, countNewMeshBlocks(nullptr, *before->surface));

    const auto start = std::chrono::steady_clock::now();
    // The centre lies 60 units along x, so on a sphere of radius 60 about the origin the dab
    // straddles the surface.
    uploading.runtime.run(layer, [](SculptLevelSet& levelSet) { stampSphere(levelSet, 4, {60, 0, 0}); });
    const double dabMilliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const SculptUploadStatistics dab = uploading.uploader->lastUpload();
    const cow<SculptState> after = layer->publishedState();
    EXPECT_EQ(dab.meshBlocks, countNewMeshBlocks(before->surface.get(), *after->surface));
    EXPECT_GT(dab.meshBlocks, 0u);
    EXPECT_LT(dab.vertexBytes + dab.indexBytes, (whole.vertexBytes + whole.indexBytes) / 10);
    std::printf(
        "[ measured ] sphere of radius 60: %u mesh blocks, %llu bytes; a dab of radius 4: %u blocks, %llu bytes "
        "(%llu of vertices and indices), %.1f ms from its job to its state\n",
        whole.meshBlocks, static_cast<unsigned long long>(whole.totalBytes()), dab.meshBlocks,
        static_cast<unsigned long long>(dab.totalBytes()),
        static_cast<unsigned long long>(dab.vertexBytes + dab.indexBytes), dabMilliseconds);
}

TEST_F(SculptSurfaceUploaderTest, HeapVerticesKeepTheirPositionColourAndNormal) {
    // The steps include 32768, which needs a sixteenth bit, and 513, whose two bytes differ.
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
        EXPECT_EQ(vertex.rgb(), rgba & 0xffffff);
        // The normal may lose precision in packing, but must stay within half a degree: a cosine
        // above about 0.99996.
        EXPECT_GT(dot(vertex.normal(), normal), std::cos(0.5f * 3.14159265f / 180));
    }
}

} // namespace
} // namespace morvane::test
