#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/PendingFile.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/PolledExecutor.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/gpu/AccelStruct.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/ComputeCommandContext.h"
#include "engine/gpu/Fence.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/gpu/vulkan/PipelineDatabase.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/image/ImageFile.h"
#include "engine/math/Ray.h"
#include "engine/math/Sphere.h"
#include "engine/mesh/Mesh.h"
#include "engine/reflect/RTTIRegistry.h"
#include "engine/render/HighlightFlags.h"
#include "engine/render/testing/SceneTest.h"
#include "engine/resource/ResMan.h"
#include "engine/shader/preprocessor/Preprocessor.h"
#include "sculpt/mesher/SurfaceExtraction.h"
#include "sculpt/ops/warp/MoveToolState.h"
#include "sculpt/render/RaytraceSceneView.h"
#include "sculpt/render/SculptGpuHeaps.h"
#include "sculpt/render/SculptGpuState.h"
#include "sculpt/render/SculptRaytraceData.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/render/SculptViewTrace.h"
#include "sculpt/volume/BlockRegion.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "sculpt/volume/testing/SculptRuntime.h"
#include "tests/support/BusyAsyncPool.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

constexpr float kResolution = 40;
constexpr uint32_t kSide = 96;

/// What a trace read back, plane by plane.
struct TracedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> planes;

    size_t at(uint32_t x, uint32_t y) const { return size_t{y} * width + x; }
    uint32_t color(uint32_t x, uint32_t y) const { return planes[at(x, y)]; }
    Vec3 normal(uint32_t x, uint32_t y) const {
        const uint32_t packed = planes[size_t{width} * height + at(x, y)];
        const auto channel = [&](int shift) { return static_cast<float>((packed >> shift) & 0xFF) / 255 * 2 - 1; };
        return {channel(0), channel(8), channel(16)};
    }
    /// The linear colour before the tone curve.
    Vec3 radiance(uint32_t x, uint32_t y) const {
        Vec3 value;
        std::memcpy(&value, &planes[4 * size_t{width} * height + 3 * at(x, y)], sizeof(value));
        return value;
    }
    float depth(uint32_t x, uint32_t y) const {
        float value = 0;
        std::memcpy(&value, &planes[3 * size_t{width} * height + at(x, y)], sizeof(value));
        return value;
    }
    /// Two pixels or more inside the silhouette, where both views see the surface.
    bool inside(uint32_t x, uint32_t y) const {
        for (uint32_t d = 0; d <= 4; ++d)
            if (depth(x + d - 2, y) <= 0 || depth(x, y + d - 2) <= 0) return false;
        return true;
    }
};

class RaytraceViewTest : public SceneTest {
protected:
    RaytraceViewTest() { resize(kSide, kSide); }
    ~RaytraceViewTest() override {
        renderer.layerInstances().clear();
        drawFrame();
        renderer._setInstance(nullptr);
    }

    /// As the application switches it: the frame's, and the main view's ray-traced mode with it.
    void switchRenderMode(RenderMode mode) {
        frame.renderMode = mode;
        view->setRayTraced(mode == RenderMode::Trace);
    }

    /// Builds the layers' ray-tracing data on the sculpt thread and waits for its states.
    void buildRaytraceData(std::span<const SculptLayerInstance> instances) {
        const uint64_t ticket = buildRaytraceDataOnSculptPipe(device, instances);
        runtime.manager().waitUntilIdle();
        EXPECT_GE(raytraceBuildsCompleted(), ticket);
    }

    /// Until the programs and their pipelines are made on the thread pool: a still asked for before is refused.
    void waitForPrograms() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (!raytraceProgramsReady(device) && std::chrono::steady_clock::now() < deadline) {
            pumpMainThread();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(raytraceProgramsReady(device)) << "the ray-trace programs were not made";
    }

    /// Each sample in one dispatch, or in submissions of `bandRows` rows of cells; the first as of a new scene when
    /// `newScene`. With `eyes`, each traced from its own camera, side by side in the targets.
    void traceSamples(std::span<const SculptLayerInstance> instances, const RenderFrameInfo& traced,
                      const RayTraceTextureSet& targets, RaytraceAccumulation& accumulation, uint32_t samples,
                      uint32_t bandRows = ~0u, bool newScene = true, std::span<const ViewCamera> eyes = {}) {
        for (uint32_t sample = 0; sample < samples; ++sample) {
            const uint32_t rows = std::max(raytraceCellRows(targets), 1u);
            for (uint32_t first = 0; first < rows; first += bandRows) {
                auto context = device.beginComputeContext("trace");
                const RaytraceScene scene = buildTopLevelAS(*context, instances);
                EXPECT_TRUE(rayTrace(*context, scene, newScene && sample == 0 && first == 0, traced, targets,
                                     accumulation, true, false, {first, bandRows}, eyes));
                device.submit(std::move(context))->wait();
            }
        }
    }

    TracedImage readBack(const RenderFrameInfo& traced, const RayTraceTextureSet& targets,
                         const RaytraceAccumulation& accumulation) {
        const RaytracePlanes planes = copyRaytraceResult(device, targets, traced, accumulation, false);
        EXPECT_TRUE(planes);
        return {targets.width, targets.height, planes ? *planes : std::vector<uint32_t>()};
    }

    /// Each sample in one dispatch, or in submissions of `bandRows` rows of cells.
    TracedImage trace(std::span<const SculptLayerInstance> instances, uint32_t samples, uint32_t bandRows = ~0u) {
        RaytraceSceneView still(device);
        EXPECT_NE(still.createRayTraceTextures(output->width(), output->height()), 0u);
        const RayTraceTextureSet& targets = still.rayTraceTextures;
        RaytraceAccumulation accumulation;
        traceSamples(instances, frame, targets, accumulation, samples, bandRows);
        const TracedImage traced = readBack(frame, targets, accumulation);
        // The same planes come back in bands of a few rows.
        const RaytracePlanes banded = copyRaytraceResult(device, targets, frame, accumulation, false, 7);
        EXPECT_TRUE(banded && *banded == traced.planes);
        return traced;
    }

    SculptSurfaceRenderer& renderer = startSystem<SculptSurfaceRenderer>();
    SculptRuntime runtime{&SculptSurfaceRenderer::makeSurfaceUpdater};
};

Ray cameraRay(const ViewCamera& camera, Vec2 pixel, Vec2 size) {
    const Vec2 device = pixel / size * 2 - Vec2(1);
    const Mat4 inverse = camera.inverseViewProjection();
    const Vec3 nearPoint = projectPoint(inverse, Vec3(device, 1.0f));
    return {nearPoint, normalize(projectPoint(inverse, Vec3(device, 0.5f)) - nearPoint)};
}

TEST_F(RaytraceViewTest, ASphereTracesAtItsAnalyticDepthNormalsAndTheRasterSilhouette) {
    // White on black, so that the rasterised view shows the silhouette.
    lightByAmbientAlone();
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    const SculptMaterial white{.diffuseColor = {1, 1, 1}, .vertexColorRole = VertexColorRole::None};
    const std::vector<SculptLayerInstance> instances = {
        {.layer = layer, .material = white, .flags = HighlightFlags::InScope}};
    renderer.layerInstances() = instances;
    render();
    const PixelImage raster = render();

    buildRaytraceData(instances);
    ASSERT_TRUE(layer->publishedState()->raytrace);
    EXPECT_TRUE(raytraceDataCurrent(*layer->publishedState()));
    trace(instances, 1);
    const auto start = std::chrono::steady_clock::now();
    const TracedImage traced = trace(instances, 1);
    std::printf("[ measured ] one traced sample of a sphere at %ux%u with its read-back: %.1f ms\n", kSide, kSide,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());

    const Vec2 size(kSide, kSide);
    const Sphere sphere{Vec3(0), 1};
    const float halfVoxel = 0.5f / kResolution;
    int hits = 0, depthOff = 0, normalOff = 0, silhouetteOff = 0;
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            const Ray ray = cameraRay(frame.camera, {x + 0.5f, y + 0.5f}, size);
            const auto analytic = rayIntersectsSphere(ray, sphere);
            const bool tracedHit = traced.depth(x, y) > 0;
            // Beside the edge a pixel may go either way.
            bool nearEdge = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const uint32_t nx = std::clamp<int>(static_cast<int>(x) + dx, 0, kSide - 1);
                    const uint32_t ny = std::clamp<int>(static_cast<int>(y) + dy, 0, kSide - 1);
                    nearEdge |= (raster.at(nx, ny)[0] > 0.5f) != (raster.at(x, y)[0] > 0.5f);
                }
            if (!nearEdge) silhouetteOff += tracedHit != (raster.at(x, y)[0] > 0.5f);
            if (!analytic || !tracedHit) continue;
            ++hits;
            const Vec3 point = ray.at(analytic->entry);
            const float depth = dot(point - frame.camera.eyePose.position, frame.camera.forward);
            depthOff += std::abs(traced.depth(x, y) - depth) > halfVoxel;
            const float cosine = dot(normalize(traced.normal(x, y)), normalize(point));
            normalOff += cosine < std::cos(3.0f * 3.14159265f / 180);
        }
    }
    EXPECT_GT(hits, 2000);
    EXPECT_EQ(depthOff, 0);
    EXPECT_EQ(normalOff, 0);
    EXPECT_EQ(silhouetteOff, 0);
}

TEST_F(RaytraceViewTest, AGlossySphereUnderTheKeyLightTracesAsTheRasterViewLightsIt) {
    // The key light alone, as bright and wrapped as it ships, on a glossy tinted sphere: nothing that path tracing adds
    // (bounces, reflections, occlusion of a convex shape) changes what the two views show.
    frame.toneMapEnabled = false;
    frame.clearColor = {0, 0, 0, 1};
    frame.studioLighting.filLightEnable = frame.studioLighting.rimLightEnable = false;
    frame.studioLighting.iblEnable = false;
    frame.studioLighting.keyLightAzimElevDeg = {20, 30};
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    const SculptMaterial glossy{
        .diffuseColor = {0.8f, 0.5f, 0.4f}, .vertexColorRole = VertexColorRole::None, .roughness = 0.3f};
    const std::vector<SculptLayerInstance> instances = {
        {.layer = layer, .material = glossy, .flags = HighlightFlags::InScope}};
    renderer.layerInstances() = instances;
    render();
    const PixelImage raster = render();
    savePng(*output->colorTexture(), "raytrace-lit-sphere-raster");
    buildRaytraceData(instances);
    const TracedImage traced = trace(instances, 1);
    EXPECT_TRUE(writePng(Image({.format = PixelFormat::RGBA8, .width = kSide, .height = kSide}, traced.planes.data()),
                         Path::external("test-images/raytrace-lit-sphere-traced.png")));

    int compared = 0, off = 0;
    float rasterPeak = 0, tracedPeak = 0;
    Vec2 rasterPeakAt, tracedPeakAt;
    for (uint32_t y = 2; y + 2 < kSide; ++y) {
        for (uint32_t x = 2; x + 2 < kSide; ++x) {
            // Inside the silhouette, where both views see the sphere.
            if (!traced.inside(x, y)) continue;
            const Vec3 rasterColor(raster.at(x, y)[0], raster.at(x, y)[1], raster.at(x, y)[2]);
            const Vec3 tracedColor = traced.radiance(x, y);
            ++compared;
            for (int c = 0; c < 3; ++c)
                off += std::abs(tracedColor[c] - rasterColor[c]) > 0.02f + 0.1f * rasterColor[c];
            if (rasterColor[0] > rasterPeak) rasterPeak = rasterColor[0], rasterPeakAt = Vec2(x, y);
            if (tracedColor[0] > tracedPeak) tracedPeak = tracedColor[0], tracedPeakAt = Vec2(x, y);
        }
    }
    EXPECT_GT(compared, 2000);
    EXPECT_LE(off, compared / 50) << "of " << compared << " pixels' channels";
    // The highlight stands where the raster view has it, as bright.
    EXPECT_LT(rasterPeak, 1.0f) << "the raster view's highlight is not clipped";
    EXPECT_GT(rasterPeak, 1.2f * raster.at(uint32_t(rasterPeakAt.x), 60)[0]) << "a highlight";
    EXPECT_LE(length(tracedPeakAt - rasterPeakAt), 3.0f);
    EXPECT_NEAR(tracedPeak, rasterPeak, 0.1f * rasterPeak);
}

TEST_F(RaytraceViewTest, OnlyAStudioLightWhoseShadowsAreOnCastsThemInTheTrace) {
    // The key light alone, which wraps round the sphere: where it reaches past the side that faces it, the sphere
    // stands between the light and the surface, unless the light's shadows are off.
    frame.toneMapEnabled = false;
    frame.studioLighting.filLightEnable = frame.studioLighting.rimLightEnable = false;
    frame.studioLighting.iblEnable = false;
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    const std::vector<SculptLayerInstance> instances = {{.layer = layer, .flags = HighlightFlags::InScope}};
    renderer.layerInstances() = instances;
    render();
    buildRaytraceData(instances);
    const auto traced = [&](bool shadows) {
        frame.studioLighting.keyLightShadows = shadows;
        return trace(instances, 1);
    };
    const TracedImage shadowed = traced(true);
    const TracedImage open = traced(false);
    int darker = 0, brighter = 0;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            const float difference = open.radiance(x, y).x - shadowed.radiance(x, y).x;
            darker += difference > 0.02f;
            brighter += difference < -0.02f;
        }
    EXPECT_GT(darker, 30);
    EXPECT_EQ(brighter, 0);
}

TEST_F(RaytraceViewTest, AClaySphereTracesAsBrightAsTheRasterViewShowsItUnderEachPartOfTheLighting) {
    // A sphere without a material, as a stamp leaves it, lit by what ships and by each of its parts alone: the traced
    // picture keeps every term of the raster view's lighting, channel by channel.
    frame.toneMapEnabled = false;
    frame.clearColor = {0, 0, 0, 1};
    const StudioLightingSettings shipped = frame.studioLighting;
    // The rim light stands behind the sphere.
    const auto alone = [&](bool key, bool fill, bool environment) {
        StudioLightingSettings lighting = shipped;
        lighting.keyLightEnable = key;
        lighting.filLightEnable = fill;
        lighting.iblEnable = environment;
        return lighting;
    };
    const struct {
        const char* name;
        StudioLightingSettings lighting;
    } cases[] = {
        {"shipped", shipped},
        {"environment", alone(false, false, true)},
        {"key", alone(true, false, false)},
        {"fill", alone(false, true, false)},
    };
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    const std::vector<SculptLayerInstance> instances = {{.layer = layer, .flags = HighlightFlags::InScope}};
    renderer.layerInstances() = instances;
    buildRaytraceData(instances);
    for (const auto& lit : cases) {
        SCOPED_TRACE(lit.name);
        frame.studioLighting = lit.lighting;
        render();
        const PixelImage raster = render();
        const TracedImage traced = trace(instances, 1);
        Vec3 rasterSum(0), tracedSum(0);
        int compared = 0;
        for (uint32_t y = 2; y + 2 < kSide; ++y) {
            for (uint32_t x = 2; x + 2 < kSide; ++x) {
                if (!traced.inside(x, y)) continue;
                ++compared;
                rasterSum += Vec3(raster.at(x, y)[0], raster.at(x, y)[1], raster.at(x, y)[2]);
                tracedSum += traced.radiance(x, y);
            }
        }
        ASSERT_GT(compared, 2000);
        std::printf("[ measured ] %s: raster %.4f %.4f %.4f traced %.4f %.4f %.4f\n", lit.name, rasterSum.x / compared,
                    rasterSum.y / compared, rasterSum.z / compared, tracedSum.x / compared, tracedSum.y / compared,
                    tracedSum.z / compared);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(tracedSum[c], rasterSum[c], 0.05f * rasterSum[c]) << "channel " << c;
    }
}

TEST_F(RaytraceViewTest, TheAlternateViewHoldsTheMeanOfTheSamplesSoFar) {
    // Without waiting for the copy, the alternate view shows what the samples add up to, clamped to what it can hold.
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    const std::vector<SculptLayerInstance> instances = {{.layer = layer, .flags = HighlightFlags::InScope}};
    renderer.layerInstances() = instances;
    buildRaytraceData(instances);
    RaytraceSceneView still(device);
    ASSERT_NE(still.createRayTraceTextures(kSide, kSide), 0u);
    RaytraceAccumulation accumulation;
    traceSamples(instances, frame, still.rayTraceTextures, accumulation, 3);
    const TracedImage traced = readBack(frame, still.rayTraceTextures, accumulation);
    const PixelImage alternate = readPixels(*still.rayTraceTextures[RayTraceTextureSet::AltView]);
    int surface = 0, differing = 0;
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            surface += traced.depth(x, y) > 0;
            const Vec3 mean = traced.radiance(x, y);
            for (int c = 0; c < 3; ++c)
                differing += std::abs(alternate.at(x, y)[c] - std::clamp(mean[c], 0.0f, 1.0f)) > 1e-3f;
        }
    }
    EXPECT_GT(surface, 2000);
    EXPECT_EQ(differing, 0);
}

TEST_F(RaytraceViewTest, ASculptedShapeTracesWhereEmbreeCastsItsMesh) {
    // A torus, tilted, with a box cut into it, all from the sculpt's own distances.
    auto layer = runtime.makeLayer(analyticTorus(0.6f * kResolution, 0.3f * kResolution), kResolution);
    runtime.run(layer, [](SculptLevelSet& levelSet) {
        addShape(levelSet, analyticBox(Vec3(0.25f, 0.25f, 0.5f) * kResolution, Vec3(0.6f, 0, 0) * kResolution));
        levelSet.refreshSurface();
    });
    runtime.manager().waitUntilIdle();
    lookAt({0.4f, -2.5f, 1.6f});
    const std::vector<SculptLayerInstance> instances = {{.layer = layer, .flags = HighlightFlags::InScope}};
    buildRaytraceData(instances);
    // The first sample looks through the pixels' centres, as the rays below do.
    const TracedImage traced = trace(instances, 1);
    // To look at: the traced colours under the studio lights, after a few samples.
    const TracedImage look = trace(instances, 8);
    EXPECT_TRUE(writePng(Image({.format = PixelFormat::RGBA8, .width = kSide, .height = kSide}, look.planes.data()),
                         Path::external("test-images/raytrace-sculpted-shape.png")));

    const MeshPosColor extracted = extractSurfaceMesh(*layer->publishedState());
    std::vector<RigidVertex> vertices;
    for (const ColoredVertex& vertex : extracted.vertices)
        vertices.push_back({vertex.position});
    MeshData data;
    data.addSubMesh(vertices, extracted.indices, 0);
    const Mesh mesh(std::move(data));
    const Mat4 voxelFromScene = inverse(instances[0].getVoxelPose(*layer->publishedState()).toMatrix());

    const Vec2 size(kSide, kSide);
    int compared = 0, agreeing = 0;
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            const Ray ray = cameraRay(frame.camera, {x + 0.5f, y + 0.5f}, size);
            const Ray voxelRay{transformPoint(voxelFromScene, ray.origin),
                               transformVector(voxelFromScene, ray.direction)};
            const auto cast = mesh.raycast(voxelRay);
            const float depth = traced.depth(x, y);
            ++compared;
            if (!cast) {
                agreeing += depth == 0;
                continue;
            }
            const Vec3 point = ray.at(cast->distance);
            const float castDepth = dot(point - frame.camera.eyePose.position, frame.camera.forward);
            agreeing += depth > 0 && std::abs(depth - castDepth) * kResolution <= 1;
        }
    }
    EXPECT_GE(agreeing, 0.99 * compared) << agreeing << " of " << compared;
}

/// The shape's pixels of an image on black.
int litPixels(const PixelImage& image) {
    int lit = 0;
    for (const auto& pixel : image.pixels)
        lit += pixel[0] > 0.2f;
    return lit;
}

TEST_F(RaytraceViewTest, EachBoxKeepsItsBoxAndTheRecordsOfTheBlocksAroundIt) {
    auto layer = runtime.makeLayer(analyticTorus(0.6f * kResolution, 0.3f * kResolution), kResolution);
    const std::vector<SculptLayerInstance> instances = {{.layer = layer, .flags = HighlightFlags::InScope}};
    buildRaytraceData(instances);
    const cow<SculptState> state = layer->publishedState();
    ASSERT_TRUE(state->raytrace && state->gpu);
    ASSERT_GE(state->raytrace->firstBox, 0);
    const std::vector<BlockBox> blocks = findBlocksWithSurface(*state);
    ASSERT_EQ(blocks.size(), state->raytrace->boxCount);
    const SculptGpuHeapBuffers& heaps = state->gpu->heaps->buffers;
    ASSERT_TRUE(heaps.aabbHeap && heaps.neighbourHeap);

    const auto readBack = [&](const Buffer& buffer) {
        auto readable = std::make_shared<Buffer>(
            device, BufferDesc{.kind = BufferKind::Staging, .size = buffer.size(), .flags = BufferFlags::ReadBack});
        auto context = device.beginComputeContext("read back");
        context->copyBuffer(buffer, *readable, 0, 0, buffer.size());
        device.submit(std::move(context))->wait();
        return readable;
    };
    const auto aabbs = readBack(*heaps.aabbHeap);
    const auto neighbours = readBack(*heaps.neighbourHeap);
    const auto boxWords = aabbs->mappedAs<const float>();
    const auto records = neighbours->mappedAs<const uint32_t>();
    const auto first = static_cast<size_t>(state->raytrace->firstBox);
    ASSERT_LE((first + blocks.size()) * SculptGpuHeaps::kNeighbourRecordBytes, neighbours->size());
    int wrongBoxes = 0, wrongRecords = 0, present = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const BlockBox& block = blocks[i];
        const float* box = &boxWords[(first + i) * 6];
        wrongBoxes += box[0] != block.min[0] - kRaytraceBoxPadding || box[4] != block.max[1] + kRaytraceBoxPadding;
        const uint32_t* record = &records[(first + i) * (SculptGpuHeaps::kNeighbourRecordBytes / 4)];
        wrongRecords += (uint64_t{record[28]} << 32 | record[27]) != block.key;
        const Vec3i origin = blockOrigin(block.key);
        for (int n = 0; n < 27; ++n) {
            const Vec3i around = origin + Vec3i(n % 3 - 1, n / 3 % 3 - 1, n / 9 - 1) * kBlockSize;
            const SDFBlockReadPtr found = state->blocks.find(blockKeyOf(around));
            present += found ? 1 : 0;
            wrongRecords += record[n] != (found ? found.recordIndex() : kNoElement);
        }
    }
    EXPECT_EQ(wrongBoxes, 0);
    EXPECT_EQ(wrongRecords, 0);
    // Blocks on both sides of the surface: some neighbours are there and some are not.
    EXPECT_GT(present, 0);
    EXPECT_LT(present, static_cast<int>(27 * blocks.size()));
}

/// Takes the shape out of the volume by plain sampling. The surface is not updated.
void carveShape(SculptLevelSet& levelSet, const AnalyticShape& shape) {
    const Aabb3i region = blockAlignedVoxelBox(shape.bounds, kNarrowBand);
    levelSet.editBlocks(blockKeysInRegion(region), [&](size_t, const SDFBlockReadPtr& old, SDFBlockData& result) {
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            const Vec3 position(blockOrigin(result.key) + voxelOffset(voxel));
            const float carved = std::clamp(-shape.distance(position), kInsideDistance, kOutsideDistance);
            result.distances[voxel] = std::max(old.distance(voxel), carved);
            result.colors[voxel] = old.color(voxel, levelSet.fillColor());
        }
        return BlockEdit::Write;
    });
}

TEST_F(RaytraceViewTest, ARefreshBuildsOnlyTheChunksThatEditsChangedAndTracesWhatAFullBuildTraces) {
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    const std::vector<SculptLayerInstance> instances = {{.layer = layer, .flags = HighlightFlags::InScope},
                                                        {.layer = layer}};
    {
        // Two instances of one layer make one build, whose line counts every record the pools hold.
        const LogCapture log;
        buildRaytraceData(instances);
        const uint32_t records = layer->publishedState()->blocks.pools().records().capacity();
        EXPECT_EQ(log.count(fmt::format("1 unique layers {} totalBlockCount cpu time ", records)), 1);
        EXPECT_EQ(log.count(" ms copy time "), 1);
        EXPECT_EQ(log.count("color: "), 1);
    }
    const uint32_t chunks = layer->publishedState()->raytrace->builtChunks;
    ASSERT_GT(chunks, 4u);
    const TracedImage before = trace(instances, 1);

    // Material added on the right and above, and taken away on the left: blocks come and go in several chunks, and
    // the others keep their parts from one refresh to the next.
    const std::vector<std::function<void(SculptLevelSet&)>> edits = {
        [](SculptLevelSet& levelSet) { addShape(levelSet, analyticSphere(12, Vec3(40, 0, 0))); },
        [](SculptLevelSet& levelSet) { carveShape(levelSet, analyticSphere(15, Vec3(-30, -25, 10))); },
        [](SculptLevelSet& levelSet) { addShape(levelSet, analyticSphere(10, Vec3(5, -20, 36))); },
    };
    for (const auto& edit : edits) {
        runtime.run(layer, [&](SculptLevelSet& levelSet) {
            edit(levelSet);
            levelSet.refreshSurface();
        });
        buildRaytraceData(instances);
        const SculptRaytraceData& data = *layer->publishedState()->raytrace;
        EXPECT_GT(data.builtChunks, 0u);
        EXPECT_GT(data.keptChunks, 0u);
        EXPECT_EQ(data.boxCount, findBlocksWithSurface(*layer->publishedState()).size());
    }
    const TracedImage refreshed = trace(instances, 1);
    EXPECT_NE(refreshed.planes, before.planes);

    // Built again from nothing, the structure traces the same picture, bit for bit.
    queueRaytraceDataRelease(instances);
    runtime.manager().waitUntilIdle();
    buildRaytraceData(instances);
    EXPECT_EQ(layer->publishedState()->raytrace->keptChunks, 0u);
    const TracedImage rebuilt = trace(instances, 1);
    ASSERT_EQ(rebuilt.planes.size(), refreshed.planes.size());
    size_t differing = 0;
    for (size_t i = 0; i < rebuilt.planes.size(); ++i)
        differing += rebuilt.planes[i] != refreshed.planes[i];
    EXPECT_EQ(differing, 0u);
}

/// The sRGB colour of a packed RGBA8 value, red in the lowest byte.
Vec3 unpacked(uint32_t packed) {
    return {static_cast<float>(packed & 0xFF) / 255, static_cast<float>((packed >> 8) & 0xFF) / 255,
            static_cast<float>((packed >> 16) & 0xFF) / 255};
}

TEST_F(RaytraceViewTest, TracedPicturesShowThePaintedColoursAndFollowRepainting) {
    constexpr uint32_t kRed = 0xff2020e0;
    constexpr uint32_t kBlue = 0xffe02020;
    constexpr uint32_t kGreen = 0xff20e020;
    AnalyticShape sphere = analyticSphere(kResolution);
    sphere.color = [](const Vec3& voxel) { return voxel.x > 0 ? kRed : kBlue; };
    auto layer = runtime.makeLayer(sphere, kResolution);
    // Paint under a white material that lets it show, as the rasterised view does.
    const SculptMaterial painted{.diffuseColor = {1, 1, 1}, .vertexColorRole = VertexColorRole::Diffuse};
    const std::vector<SculptLayerInstance> instances = {
        {.layer = layer, .material = painted, .flags = HighlightFlags::InScope}};
    buildRaytraceData(instances);

    // The camera looks along +y: the sphere's +x half is on the right of the picture.
    const auto albedoAt = [](const TracedImage& image, uint32_t x, uint32_t y) {
        return unpacked(image.planes[2 * size_t{image.width} * image.height + image.at(x, y)]);
    };
    const auto countColored = [&](const TracedImage& image, const Vec3& wanted, bool rightHalf) {
        int matching = 0;
        for (uint32_t y = kSide / 4; y < 3 * kSide / 4; ++y)
            for (uint32_t x = rightHalf ? kSide / 2 + 4 : kSide / 4; x < (rightHalf ? 3 * kSide / 4 : kSide / 2 - 4);
                 ++x)
                matching += length(albedoAt(image, x, y) - wanted) < 0.1f;
        return matching;
    };
    const int halfArea = (kSide / 2) * (kSide / 4 - 4);
    const TracedImage first = trace(instances, 1);
    EXPECT_GT(countColored(first, unpacked(kRed), true), 0.9 * halfArea);
    EXPECT_GT(countColored(first, unpacked(kBlue), false), 0.9 * halfArea);

    // Repainting the blue half green reaches the traced picture once the data is built again.
    AnalyticShape repaint = analyticSphere(kResolution + 0.25f);
    repaint.color = [](const Vec3& voxel) { return voxel.x > 0 ? kRed : kGreen; };
    runtime.run(layer, [&](SculptLevelSet& levelSet) {
        addShape(levelSet, repaint);
        levelSet.refreshSurface();
    });
    buildRaytraceData(instances);
    const TracedImage second = trace(instances, 1);
    EXPECT_GT(countColored(second, unpacked(kGreen), false), 0.9 * halfArea);
    EXPECT_GT(countColored(second, unpacked(kRed), true), 0.9 * halfArea);
    EXPECT_EQ(countColored(second, unpacked(kBlue), false), 0);
    EXPECT_TRUE(writePng(Image({.format = PixelFormat::RGBA8, .width = kSide, .height = kSide}, second.planes.data()),
                         Path::external("test-images/raytrace-painted-sphere.png")));

    // Leaving ray tracing drops the colours; tracing again sends them all anew.
    queueRaytraceDataRelease(instances);
    runtime.manager().waitUntilIdle();
    EXPECT_FALSE(layer->publishedState()->raytrace);
    buildRaytraceData(instances);
    EXPECT_GT(countColored(trace(instances, 1), unpacked(kGreen), false), 0.9 * halfArea);
}

TEST_F(RaytraceViewTest, TheViewTracesOnceTheDataIsBuiltAccumulatesAndFollowsADab) {
    lightByAmbientAlone();
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    const SculptMaterial white{.diffuseColor = {1, 1, 1}, .vertexColorRole = VertexColorRole::None};
    renderer.layerInstances() = {{.layer = layer, .material = white, .flags = HighlightFlags::InScope}};
    const PixelImage raster = render();
    switchRenderMode(RenderMode::Trace);
    EXPECT_EQ(Vec2u(view->rayTraceTextures.width, view->rayTraceTextures.height), Vec2u(kSide, kSide))
        << "the view holds its targets from the switch on, before it is traced";
    SculptViewTrace& trace = *renderer.viewTrace();

    // The first frame asks for the data and rasterises; once it is there, frames trace.
    render();
    EXPECT_FALSE(trace.accumulationOf(*view));
    EXPECT_FALSE(view->showsTracedPicture());
    runtime.manager().waitUntilIdle();
    std::vector<uint32_t> indices;
    PixelImage traced;
    for (int i = 0; i < 4; ++i) {
        traced = render();
        ASSERT_TRUE(trace.accumulationOf(*view));
        // Which the view's own occlusion leaves alone.
        EXPECT_TRUE(view->showsTracedPicture());
        indices.push_back(trace.accumulationOf(*view)->accumulationIndex);
    }
    // New targets reset the frame that makes them and the next; then each unchanged frame adds a sample.
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 0, 1, 2}));
    // The view holds the targets that it is traced into, at its size, and the tracer's record of them.
    const uint32_t generation = view->rayTraceTextures.generation;
    EXPECT_EQ(Vec2u(view->rayTraceTextures.width, view->rayTraceTextures.height), Vec2u(kSide, kSide));
    EXPECT_EQ(trace.accumulationOf(*view)->viewRevision, int32_t(generation));
    savePng(*output->colorTexture(), "raytrace-view-sphere");
    EXPECT_NEAR(litPixels(traced), litPixels(raster), 0.03 * litPixels(raster));
    // The blit puts each traced pixel where it was traced: the view shows the sphere on the pixels whose last sample
    // met it, and on no other.
    const TracedImage targets = readBack(frame, view->rayTraceTextures, *trace.accumulationOf(*view));
    int misplaced = 0;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            misplaced += (targets.depth(x, y) > 0) != (traced.at(x, y)[0] > 0.02f);
    EXPECT_EQ(misplaced, 0);

    resize(kSide + 8, kSide);
    indices.clear();
    for (int i = 0; i < 3; ++i) {
        render();
        indices.push_back(trace.accumulationOf(*view)->accumulationIndex);
    }
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 0, 1}));
    EXPECT_EQ(view->rayTraceTextures.generation, generation + 1) << "made again, once, at the new size";
    EXPECT_EQ(view->rayTraceTextures.width, kSide + 8);
    EXPECT_EQ(trace.accumulationOf(*view)->viewRevision, int32_t(generation + 1));
    resize(kSide, kSide);

    // Material beside the sphere, outside its old boxes, shows once the data is built again.
    const int before = litPixels(render());
    runtime.run(layer, [](SculptLevelSet& levelSet) {
        addShape(levelSet, analyticSphere(0.5f * kResolution, Vec3(1.2f * kResolution, 0, 0)));
        levelSet.refreshSurface();
    });
    render();
    runtime.manager().waitUntilIdle();
    render();
    const PixelImage dabbed = render();
    savePng(*output->colorTexture(), "raytrace-view-dab");
    EXPECT_EQ(trace.accumulationOf(*view)->accumulationIndex, 1u);
    EXPECT_GT(litPixels(dabbed), before + 200);
    EXPECT_TRUE(raytraceDataCurrent(*layer->publishedState()));

    // Back to rasterising: the view's targets go at the switch, the tracer's record and the layers' data after it.
    switchRenderMode(RenderMode::Forward);
    EXPECT_TRUE(view->rayTraceTextures.empty());
    render();
    EXPECT_FALSE(view->showsTracedPicture());
    EXPECT_TRUE(view->rayTraceTextures.empty());
    EXPECT_FALSE(trace.accumulationOf(*view));
    runtime.manager().waitUntilIdle();
    EXPECT_FALSE(layer->publishedState()->raytrace);
}

TEST_F(RaytraceViewTest, AWarpBeingDraggedIsRasterisedAndTheTraceComesBackWhenItEnds) {
    lightByAmbientAlone();
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    const SculptMaterial white{.diffuseColor = {1, 1, 1}, .vertexColorRole = VertexColorRole::None};
    renderer.layerInstances() = {{.layer = layer, .material = white, .flags = HighlightFlags::InScope}};
    switchRenderMode(RenderMode::Trace);
    render();
    runtime.manager().waitUntilIdle();
    const PixelImage traced = render();
    ASSERT_TRUE(view->showsTracedPicture());
    // Beyond the sphere's right flank, which the warp pulls out.
    const Vec2 pulled = pixelOf({1.2f, 0, 0});
    ASSERT_LT(pixelAt(traced, pulled)[0], 0.2f);

    // Only the rasterised surface shows a warp before it is applied.
    auto warp = std::make_shared<MoveToolState>();
    warp->setNumDeformers(1);
    warp->Deformers[0] = {.startPose = Pose::fromPosition({1, 0, 0}), .endPose = Pose::fromPosition({1.6f, 0, 0})};
    warp->ToolInnerOuterRadius = {0.2f, 0.5f};
    renderer.layerInstances().front().deformation = warp;
    const PixelImage warped = render();
    savePng(*output->colorTexture(), "raytrace-view-warp-dragged");
    EXPECT_FALSE(view->showsTracedPicture());
    EXPECT_GT(pixelAt(warped, pulled)[0], 0.5f);

    renderer.layerInstances().front().deformation = nullptr;
    EXPECT_LT(pixelAt(render(), pulled)[0], 0.2f);
    EXPECT_TRUE(view->showsTracedPicture());
}

TEST_F(RaytraceViewTest, AViewOfTwoEyesTracesEachHalfAndStartsAgainEveryFrame) {
    lightByAmbientAlone();
    // Each eye a square, as the camera of the square image sees it.
    const ViewCamera camera = frame.camera;
    resize(2 * kSide, kSide);
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    const SculptMaterial white{.diffuseColor = {1, 1, 1}, .vertexColorRole = VertexColorRole::None};
    renderer.layerInstances() = {{.layer = layer, .material = white, .flags = HighlightFlags::InScope}};
    switchRenderMode(RenderMode::Trace);
    SculptViewTrace& trace = *renderer.viewTrace();
    // Both eyes look from the one camera, each over its half of the image.
    const auto drawBothEyes = [&] {
        const std::vector<ViewEye> eyes = {{{0, 0, int32_t(kSide), int32_t(kSide)}, camera},
                                           {{int32_t(kSide), 0, int32_t(2 * kSide), int32_t(kSide)}, camera}};
        view->setCameras(output.get(), eyes, camera, eyes.front());
        graph.drawViews({view}, frame);
        graph.endFrame();
        return readPixels(*output->colorTexture());
    };
    drawBothEyes();
    runtime.manager().waitUntilIdle();
    std::vector<uint32_t> indices;
    PixelImage traced;
    for (int i = 0; i < 3; ++i) {
        traced = drawBothEyes();
        ASSERT_TRUE(trace.accumulationOf(*view));
        EXPECT_TRUE(view->showsTracedPicture());
        indices.push_back(trace.accumulationOf(*view)->accumulationIndex);
    }
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 0, 0}));
    savePng(*output->colorTexture(), "raytrace-view-two-eyes");
    // The same sphere in each half.
    int lit[2] = {};
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < 2 * kSide; ++x)
            lit[x / kSide] += traced.at(x, y)[0] > 0.2f;
    EXPECT_GT(lit[0], 200);
    EXPECT_NEAR(lit[1], lit[0], 0.02 * lit[0]);
}

/// What Debian's own Python, with PIL, and ImageMagick read of a still's files: one line per file.
std::string readWithOtherPrograms(const std::string& base, bool png) {
    const std::string script = base + "-read.py";
    FILE* file = std::fopen(script.c_str(), "w");
    std::fprintf(file, R"(import subprocess, sys
from PIL import Image
base = sys.argv[1]
ext = ".png" if sys.argv[2] == "1" else ".bmp"
for suffix in ["", "_normal", "_albedo"]:
    image = Image.open(base + suffix + ext)
    print(suffix or "colour", image.size[0], image.size[1], image.mode)
    if image.mode == "RGBA":
        print(suffix or "colour", "corner alpha", image.getpixel((0, 0))[3])
if ext == ".png":
    depth = Image.open(base + "_depth.png")
    header = open(base + "_depth.png", "rb").read(26)
    print("depth", depth.size[0], depth.size[1], "bits", header[24], "colour type", header[25], depth.getpixel((0, 0)))
print("hdr", subprocess.run(["identify", "-format", "%%w %%h", base + ".hdr"], capture_output=True, text=True).stdout)
)");
    std::fclose(file);
    const std::string command = "/usr/bin/python3 '" + script + "' '" + base + "' " + (png ? "1" : "0") + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char chunk[512];
    for (size_t read; (read = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0;)
        output.append(chunk, read);
    pclose(pipe);
    return output;
}

/// With the program's thread pool, started before the device's first programs are asked for.
class WithAsyncPool {
protected:
    static constexpr uint32_t kPoolThreads = 2;
    const AsyncPoolScope pool{kPoolThreads};
};

class RaytraceStillOnThePoolTest : public WithAsyncPool, public RaytraceViewTest {};

TEST_F(RaytraceStillOnThePoolTest,
       AStillAskedForWhileItsProgramsCompileIsRefusedAndOneAfterNeedsNoneMadeOnTheMainThread) {
    resize(128, 96);
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    const std::vector<SculptLayerInstance> instances = {{.layer = layer, .flags = HighlightFlags::InScope}};
    buildRaytraceData(instances);
    const Path base(PathRoot::Scratch, "raytrace-first-still/sphere");
    base.parent().deleteDirectory();
    RaytraceSnapshotRequest request{.instances = instances, .frame = frame};
    request.snapshot = {.path = base, .sampleCount = 4, .width = 128, .height = 96};

    // Programs asked for again while the pool is held cannot be made before the still is asked for: it fails at once,
    // as the still view's set-up does, and writes nothing.
    const PipelineDatabase& pipelines = device.platform().pipelines();
    const size_t madeAtUse = pipelines.madeAtUseCount();
    releaseRaytracePrograms();
    {
        const BusyAsyncPool busy(kPoolThreads);
        Future<Result> refused = renderSnapshotInSteps(device, request, std::make_shared<RaytraceStillProgress>());
        ASSERT_TRUE(refused.isReady());
        const Result result = refused.get();
        ASSERT_FALSE(result.ok());
        EXPECT_STREQ(result.error().id(), "Error.RaytraceSetupFail");
    }
    EXPECT_FALSE(raytraceStillRunning());
    EXPECT_FALSE((base.parent() / "sphere.png").exists());

    // Once they are made, on the pool, a still finds every pipeline of its dispatches made: none is compiled, or
    // waited for, by the thread that records the bands, which is the window's.
    const auto began = std::chrono::steady_clock::now();
    waitForPrograms();
    Future<Result> still = renderSnapshotInSteps(device, request, std::make_shared<RaytraceStillProgress>());
    int steps = 0;
    double longest = 0;
    while (!still.isReady()) {
        const auto start = std::chrono::steady_clock::now();
        pumpMainThread();
        longest = std::max(longest,
                           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        ++steps;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(still.get().ok());
    EXPECT_EQ(pipelines.madeAtUseCount(), madeAtUse);
    std::printf(
        "[ measured ] the programs made again and a still of 4 samples at 128x96 in %.1f s, the still over %d "
        "frames, the longest %.0f ms\n",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), steps, longest);
    EXPECT_TRUE((base.parent() / "sphere.png").exists());
    base.parent().deleteDirectory();
}

TEST_F(RaytraceStillOnThePoolTest, TheStillViewRefusesWhileItsProgramsCompileAndMakesItsTargetsOncePerSize) {
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    const std::vector<SculptLayerInstance> instances = {{.layer = layer, .flags = HighlightFlags::InScope}};
    buildRaytraceData(instances);
    const Path base(PathRoot::Scratch, "raytrace-still-view/sphere");
    base.parent().deleteDirectory();
    RaytraceSnapshotRequest request{.instances = instances, .frame = frame};
    request.snapshot = {.path = base,
                        .sampleCount = 0,
                        .width = 64,
                        .height = 48,
                        .writeAlbedo = false,
                        .writeDepth = false,
                        .writeNormal = false,
                        .writeHdr = false};

    // Programs asked for again while the pool is held cannot be made before the still is asked for.
    releaseRaytracePrograms();
    {
        const BusyAsyncPool busy(kPoolThreads);
        RaytraceSceneView view(device);
        Future<Result> refused = view.renderSnapshot(request);
        ASSERT_TRUE(refused.isReady());
        const Result result = refused.get();
        ASSERT_FALSE(result.ok());
        EXPECT_STREQ(result.error().id(), "Error.RaytraceSetupFail");
    }
    EXPECT_FALSE((base.parent() / "sphere.png").exists());
    waitForPrograms();

    // One view, whose targets are made again only for a still of another size. A still of no samples traces nothing
    // and is still read back and written.
    RaytraceSceneView view(device);
    const LogCapture log;
    for (const auto [width, height] : {std::pair{64u, 48u}, std::pair{96u, 64u}, std::pair{96u, 64u}}) {
        (base.parent() / "sphere.png").deleteFile();
        request.snapshot.width = width;
        request.snapshot.height = height;
        ASSERT_TRUE(waitAndGet(view.renderSnapshot(request)).ok());
        const std::optional<std::string> file = (base.parent() / "sphere.png").readAll();
        ASSERT_TRUE(file);
        const Image written = decodeImage(std::as_bytes(std::span(*file)));
        EXPECT_EQ(written.width(), width);
        EXPECT_EQ(written.height(), height);
    }
    EXPECT_EQ(log.count("resize 64 48 "), 1);
    EXPECT_EQ(log.count("resize 96 64 "), 1);
    EXPECT_EQ(view.accumulation().frameCounter, 0u);
    // The view looks through the request's camera alone, over the whole still, into no target.
    ASSERT_EQ(view.eyeCount(), 1u);
    EXPECT_EQ(view.eyes()[0].viewport, PixelRect::ofSize(96, 64));
    EXPECT_EQ(view.outputTarget(), nullptr);
    base.parent().deleteDirectory();
}

TEST(RaytraceSceneViewClass, IsASceneViewThatTheRegistryMakesByItsName) {
    const RTTIClass* type = RTTIRegistry::instance().findByName("RaytraceSceneView");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->parent(), &SceneView::rttiClass());
    EXPECT_EQ(type->labelPattern(), "{name}");
}

TEST(RaytracePrograms, AreMissingOnADeviceWithoutTheBlitOfTheTracedPicture) {
    // The ray tracer's compute programs alone, on a device of their own: what they trace could not be shown.
    const Path folder(PathRoot::TempDirectory, "raytrace-without-blit");
    folder.deleteDirectory();
    ASSERT_TRUE(folder.createDirectory());
    const std::optional<std::string> programs = (slpp::shippedShaderFolder() / "sculpt/RayTrace.glfx").readAll();
    ASSERT_TRUE(programs);
    ASSERT_TRUE(replaceFile(folder / "RayTrace.glfx", *programs));
    const std::unique_ptr<RenderDevice> own = RenderDevice::create({}).value();
    own->programRegistry().loadPrograms(folder);

    const LogCapture log;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (raytraceProgramsReadiness(*own) == RaytraceReadiness::Compiling &&
           std::chrono::steady_clock::now() < deadline) {
        pumpMainThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(raytraceProgramsReadiness(*own) == RaytraceReadiness::Missing) << "the programs count as ready";
    EXPECT_TRUE(log.contains("The ray-trace program BlitTrace is missing")) << testing::PrintToString(log.lines());
    releaseRaytracePrograms();
    folder.deleteDirectory();
}

TEST_F(RaytraceStillOnThePoolTest, AStillEndsAndIsWrittenWhileTheAsyncPoolIsBusy) {
    resize(128, 96);
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    const std::vector<SculptLayerInstance> instances = {{.layer = layer, .flags = HighlightFlags::InScope}};
    buildRaytraceData(instances);
    const Path base(PathRoot::Scratch, "raytrace-busy-pool/sphere");
    base.parent().deleteDirectory();
    RaytraceSnapshotRequest request{.instances = instances, .frame = frame};
    request.snapshot = {.path = base, .sampleCount = 4, .width = 128, .height = 96};
    // The frame loop's work without its growing of the pool, which would hide a still that waits on the pool.
    const auto trace = [&](std::chrono::minutes bound) {
        Future<Result> still = renderSnapshotInSteps(device, request, std::make_shared<RaytraceStillProgress>());
        const auto began = std::chrono::steady_clock::now();
        while (!still.isReady() && std::chrono::steady_clock::now() - began < bound) {
            pollMainThreadWaiters();
            mainThreadExecutor().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return still;
    };
    // The programs are made on the pool before it is busy, and a first still is traced with them.
    waitForPrograms();
    Future<Result> first = trace(std::chrono::minutes(10));
    ASSERT_TRUE(first.isReady());
    ASSERT_TRUE(first.get().ok());
    (base.parent() / "sphere.png").deleteFile();

    // Work that holds every thread of the pool, for as long as the still takes and longer, must not hold it up: it
    // takes seconds on a quiet machine.
    const BusyAsyncPool busy{kPoolThreads};
    const auto began = std::chrono::steady_clock::now();
    Future<Result> still = trace(std::chrono::minutes(3));
    ASSERT_TRUE(still.isReady()) << "the still waits behind the pool's work";
    ASSERT_TRUE(still.get().ok());
    std::printf("[ measured ] a still of 4 samples at 128x96 beside a busy pool in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    EXPECT_TRUE((base.parent() / "sphere.png").exists());
    base.parent().deleteDirectory();
}

TEST_F(RaytraceViewTest, AStillRendersInStepsAndWritesFilesThatOtherProgramsRead) {
    resize(128, 96);
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    const std::vector<SculptLayerInstance> instances = {{.layer = layer, .flags = HighlightFlags::InScope}};
    buildRaytraceData(instances);
    waitForPrograms();
    const Path base(PathRoot::Scratch, "raytrace-still/sphere");
    base.parent().deleteDirectory();
    RaytraceSnapshotRequest request{.instances = instances, .frame = frame};
    request.snapshot = {.path = base, .sampleCount = 10, .width = 128, .height = 96};

    for (const bool png : {true, false}) {
        request.snapshot.png = png;
        auto progress = std::make_shared<RaytraceStillProgress>();
        Future<Result> still = renderSnapshotInSteps(device, request, progress);
        int steps = 0;
        int workingSteps = 0;
        double longest = 0;
        const auto began = std::chrono::steady_clock::now();
        while (!still.isReady()) {
            const auto start = std::chrono::steady_clock::now();
            // What the frame loop counts as work that may have changed the picture.
            const bool waiterDone = pollMainThreadWaiters();
            if (mainThreadExecutor().drain() || waiterDone) ++workingSteps;
            longest = std::max(
                longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            ++steps;
            // The pace of a window's frames, which leaves the processors to the device meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(still.get().ok());
        EXPECT_FLOAT_EQ(progress->done, 1);
        // Many short steps, between which the window would draw its frames; only the still's end asks for one.
        EXPECT_GT(steps, 10);
        EXPECT_LE(workingSteps, 2);
        std::printf("[ measured ] a still of 10 samples at 128x96 in %.1f s over %d frames, the longest %.0f ms\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), steps, longest);
        const std::string read = readWithOtherPrograms(base.toString(), png);
        if (png) {
            // Four channels each: the colour opaque, the normals and albedo clear where no surface was hit.
            EXPECT_NE(read.find("colour 128 96 RGBA\ncolour corner alpha 255\n"), std::string::npos) << read;
            EXPECT_NE(read.find("_normal 128 96 RGBA\n_normal corner alpha 0\n"), std::string::npos) << read;
            EXPECT_NE(read.find("_albedo 128 96 RGBA\n_albedo corner alpha 0\n"), std::string::npos) << read;
            EXPECT_NE(read.find("depth 128 96 bits 16 colour type 0 "), std::string::npos) << read;
            EXPECT_NE(read.find(" 65535\n"), std::string::npos) << read;
            EXPECT_FALSE((base.parent() / "sphere.bmp").exists());
        } else {
            EXPECT_NE(read.find("colour 128 96 RGB\n"), std::string::npos) << read;
            EXPECT_NE(read.find("_albedo 128 96 RGB\n"), std::string::npos) << read;
        }
        EXPECT_NE(read.find("hdr 128 96"), std::string::npos) << read;
    }
    EXPECT_TRUE((base.parent() / "sphere_depth.png").exists());
    EXPECT_FALSE((base.parent() / "sphere_depth.bmp").exists());

    // The colour keeps its coverage as alpha when asked to. The still tells how long its read-back and its files took.
    request.snapshot.png = true;
    request.snapshot.alpha = true;
    auto progress = std::make_shared<RaytraceStillProgress>();
    Future<Result> still;
    {
        const LogCapture log;
        still = renderSnapshotInSteps(device, request, progress);
        while (!still.isReady())
            pumpMainThread();
        EXPECT_EQ(log.count("RT Snapshot: Copy "), 1);
        EXPECT_EQ(log.count(" ms  Write "), 1);
    }
    ASSERT_TRUE(still.get().ok());
    const std::string kept = readWithOtherPrograms(base.toString(), true);
    EXPECT_NE(kept.find("colour 128 96 RGBA\ncolour corner alpha 0\n"), std::string::npos) << kept;

    // A still that is stopped ends as aborted; one too large for the device is refused before it starts.
    progress = std::make_shared<RaytraceStillProgress>();
    still = renderSnapshotInSteps(device, request, progress);
    progress->cancel = true;
    while (!still.isReady())
        pumpMainThread();
    EXPECT_EQ(std::string(still.get().error().id()), "Error.Aborted");
    request.snapshot.width = device.capabilities().maxTextureSize2d + 1;
    request.snapshot.height = 64;
    still = renderSnapshotInSteps(device, request, progress);
    ASSERT_TRUE(still.isReady());
    EXPECT_EQ(std::string(still.get().error().id()), "Error.RaytraceSetupFail");
    base.parent().deleteDirectory();
}

TEST_F(RaytraceViewTest, TheLayersKeepTheirDataWhileAStillIsTracedAndLoseItOnceItEndsWithTheViewRasterising) {
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    renderer.layerInstances() = {{.layer = layer, .flags = HighlightFlags::InScope}};
    switchRenderMode(RenderMode::Trace);
    render();
    runtime.manager().waitUntilIdle();
    ASSERT_TRUE(layer->publishedState()->raytrace);

    const Path folder(PathRoot::Scratch, "raytrace-still-kept");
    folder.deleteDirectory();
    RaytraceSnapshotRequest request{.instances = renderer.layerInstances(), .frame = frame};
    request.snapshot = {.path = folder / "sphere", .sampleCount = 4, .width = 32, .height = 32};
    Future<Result> still = renderSnapshotInSteps(device, request, std::make_shared<RaytraceStillProgress>());
    // The view goes back to rasterising while the still has yet to take a step.
    switchRenderMode(RenderMode::Forward);
    render();
    runtime.manager().waitUntilIdle();
    render();
    EXPECT_TRUE(layer->publishedState()->raytrace);
    while (!still.isReady())
        pumpMainThread();
    EXPECT_TRUE(still.get().ok());
    EXPECT_TRUE((folder / "sphere.png").exists());

    // The still is done and the view rasterises: the data goes.
    render();
    runtime.manager().waitUntilIdle();
    EXPECT_FALSE(layer->publishedState()->raytrace);
    folder.deleteDirectory();
}

TEST_F(RaytraceViewTest, AStillKeepsWhatItTracesWhileTheViewBuildsTheLayersDataAgain) {
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    renderer.layerInstances() = {{.layer = layer, .flags = HighlightFlags::InScope}};
    switchRenderMode(RenderMode::Trace);
    render();
    runtime.manager().waitUntilIdle();
    ASSERT_TRUE(layer->publishedState()->raytrace);
    const std::weak_ptr<const AccelStruct> traced = layer->publishedState()->raytrace->structure;

    const Path folder(PathRoot::Scratch, "raytrace-still-rebuilt");
    folder.deleteDirectory();
    // More samples than its first steps queue: the still takes a step only when the main thread is pumped.
    RaytraceSnapshotRequest request{.instances = renderer.layerInstances(), .frame = frame};
    request.snapshot = {.path = folder / "sphere", .sampleCount = 64, .width = 32, .height = 32};
    auto progress = std::make_shared<RaytraceStillProgress>();
    Future<Result> still = renderSnapshotInSteps(device, request, progress);
    // Its first band takes the scene that it traces to its end.
    while (progress->done == 0 && !still.isReady())
        pumpMainThread();
    ASSERT_FALSE(still.isReady());

    // A dab, after which the view builds the layer's data again, and every state of the old is dropped.
    runtime.run(layer, [](SculptLevelSet& levelSet) {
        addShape(levelSet, analyticSphere(0.5f * kResolution, Vec3(1.2f * kResolution, 0, 0)));
        levelSet.refreshSurface();
    });
    render();
    runtime.manager().waitUntilIdle();
    render();
    ASSERT_TRUE(layer->publishedState()->raytrace);
    ASSERT_NE(layer->publishedState()->raytrace->structure, traced.lock());
    device.flush();
    // Dropped states are taken apart on the sculpt thread in the order they were dropped: once one dropped now is
    // gone, so are the older.
    std::weak_ptr<const SculptRaytraceData> marker;
    {
        cow<SculptState> dropped = runtime.manager().makeEmptyState(1);
        auto data = std::make_shared<const SculptRaytraceData>();
        marker = data;
        dropped.write().raytrace = std::move(data);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!marker.expired() && std::chrono::steady_clock::now() < deadline) {
        runtime.manager().processUpdateQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(marker.expired());
    EXPECT_FALSE(traced.expired());

    progress->cancel = true;
    while (!still.isReady())
        pumpMainThread();
    EXPECT_TRUE(traced.expired());
    folder.deleteDirectory();
}

std::string fileBytes(const Path& path) {
    std::ifstream file(path.toString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(StillBands, ABandTakesAboutItsTimeOfTheDeviceButNeverFewerCellsThanKeepTheProcessorsBusy) {
    struct Case {
        const char* what;
        uint32_t lastRows;
        double lastMilliseconds;
        uint32_t columns, rows;
        uint32_t expected;
    };
    const Case cases[] = {
        {"the first band of a still of 512 columns", 0, 40, 512, 512, 64},
        {"a band slowed down by a busy machine", 64, 400, 512, 512, 64},
        {"a band that took its time", 100, 40, 512, 512, 100},
        {"a band that took twice its time", 200, 80, 512, 512, 100},
        {"a quick band, which grows at most twofold", 64, 1, 512, 512, 128},
        {"a quick band near the end of the still", 400, 1, 512, 512, 512},
        {"a still of fewer cells than the least band", 0, 40, 128, 96, 96},
        {"a wide still, whose least band is of whole rows", 20, 400, 3840, 2160, 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextStillBandRows(c.lastRows, c.lastMilliseconds, 40, c.columns, c.rows), c.expected) << c.what;
}

TEST_F(RaytraceViewTest, AStillTracedInBandsEqualsTheSameStillTracedWhole) {
    // Of more cells than the least band, which ends inside a workgroup's rows.
    constexpr uint32_t kWidth = 384, kHeight = 96, kSamples = 6;
    static_assert((kMinStillBandCells + kWidth - 1) / kWidth % 8 != 0 &&
                  kMinStillBandCells < uint64_t{kWidth} * kHeight);
    resize(kWidth, kHeight);
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    const std::vector<SculptLayerInstance> instances = {{.layer = layer, .flags = HighlightFlags::InScope}};
    buildRaytraceData(instances);
    waitForPrograms();
    const Path folder(PathRoot::Scratch, "raytrace-bands");
    folder.deleteDirectory();
    RaytraceSnapshotRequest request{.instances = instances, .frame = frame};
    request.snapshot = {.path = folder / "whole", .sampleCount = kSamples, .width = kWidth, .height = kHeight};

    // Bands whose rows are no multiple of a workgroup's.
    const TracedImage whole = trace(instances, 3);
    EXPECT_TRUE(trace(instances, 3, 7).planes == whole.planes);

    RaytraceSceneView view(device);
    ASSERT_TRUE(waitAndGet(view.renderSnapshot(request)).ok());

    // Bands of the least size, several queued at once behind slow frames, until the last pass: two a sample, however
    // busy the machine, on which bands sized by their time alone shrink to a few rows.
    request.snapshot.path = folder / "banded";
    const LogCapture log;
    Future<Result> still = renderSnapshotInSteps(device, request, std::make_shared<RaytraceStillProgress>());
    while (!still.isReady()) {
        pumpMainThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(still.get().ok());
    const std::vector<std::string> lines = log.lines();
    const auto traced = std::ranges::find_if(
        lines, [](const std::string& line) { return line.find("RT still ") != std::string::npos; });
    ASSERT_NE(traced, lines.end());
    unsigned samples = 0, bands = 0;
    ASSERT_EQ(std::sscanf(traced->c_str() + traced->find("RT still "), "RT still %*u x %*u: %u samples in %u bands",
                          &samples, &bands),
              2)
        << *traced;
    EXPECT_EQ(samples, kSamples);
    EXPECT_LE(bands, 2 * kSamples) << *traced;
    // The sphere shows: its centre is not the background of the corner.
    const std::string colour = fileBytes(folder / "whole.png");
    const Image picture = decodeImage(std::as_bytes(std::span(colour)));
    ASSERT_EQ(picture.width(), kWidth);
    const std::span<const uint32_t> pixels = picture.channels<uint32_t>();
    EXPECT_NE(pixels[kHeight / 2 * kWidth + kWidth / 2], pixels[0]);
    for (const char* suffix : {".png", "_normal.png", "_albedo.png", "_depth.png", ".hdr"}) {
        const std::string whole = fileBytes(folder / (std::string("whole") + suffix));
        EXPECT_FALSE(whole.empty()) << suffix;
        EXPECT_TRUE(whole == fileBytes(folder / (std::string("banded") + suffix))) << suffix;
    }
    folder.deleteDirectory();
}

TEST_F(RaytraceViewTest, AStillThatQueuesItsSamplesWithoutWaitingWritesWhatAWaitingStillWrites) {
    constexpr uint32_t kWidth = 128, kHeight = 96;
    resize(kWidth, kHeight);
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    const std::vector<SculptLayerInstance> instances = {{.layer = layer, .flags = HighlightFlags::InScope}};
    buildRaytraceData(instances);
    waitForPrograms();
    const Path folder(PathRoot::Scratch, "raytrace-queued");
    folder.deleteDirectory();
    RaytraceSnapshotRequest request{.instances = instances, .frame = frame};
    request.snapshot = {.path = folder / "waited", .sampleCount = 4, .width = kWidth, .height = kHeight};

    RaytraceSceneView waiting(device);
    ASSERT_TRUE(waitAndGet(waiting.renderSnapshot(request)).ok());
    EXPECT_EQ(waiting.progress(), 1.0f);

    // Only the read-back waits: no sample tells its progress, and the samples have run by the time it is written.
    request.waitForCompletion = false;
    request.snapshot.path = folder / "queued";
    RaytraceSceneView queuing(device);
    ASSERT_TRUE(waitAndGet(queuing.renderSnapshot(request)).ok());
    EXPECT_EQ(queuing.progress(), 0.0f);
    // The new targets start the accumulation again in the first sample and in the next.
    EXPECT_EQ(queuing.accumulation().accumulationIndex, 2u);
    for (const char* suffix : {".png", "_normal.png", "_albedo.png", "_depth.png", ".hdr"}) {
        const std::string waited = fileBytes(folder / (std::string("waited") + suffix));
        EXPECT_FALSE(waited.empty()) << suffix;
        EXPECT_TRUE(waited == fileBytes(folder / (std::string("queued") + suffix))) << suffix;
    }
    // Its samples are done, so the view is free for the next still, which goes on accumulating.
    request.snapshot.path = folder / "again";
    ASSERT_TRUE(waitAndGet(queuing.renderSnapshot(request)).ok());
    EXPECT_EQ(queuing.accumulation().accumulationIndex, 6u);
    folder.deleteDirectory();
}

/// The pixels that no sample reached: the background has colour too, and a pixel without a sample has none.
int untracedPixels(const TracedImage& traced) {
    int untraced = 0;
    for (uint32_t y = 0; y < traced.height; ++y)
        for (uint32_t x = 0; x < traced.width; ++x) {
            const Vec3 radiance = traced.radiance(x, y);
            untraced += radiance.x + radiance.y + radiance.z <= 0 && traced.depth(x, y) <= 0;
        }
    return untraced;
}

TEST_F(RaytraceViewTest, PixelCyclingReachesEveryPixelOfAnImageThatEndsInsideACycle) {
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    const std::vector<SculptLayerInstance> instances = {{.layer = layer, .flags = HighlightFlags::InScope}};
    buildRaytraceData(instances);
    SculptRayTraceSettings& current = currentRayTraceSettings();
    const SculptRayTraceSettings kept = current;
    struct Case {
        uint32_t width, height, cycleX, cycleY;
    };
    // Narrower and lower than a cycle, and sizes that leave a part of one over, as a band of one row of cells does.
    for (const Case c : {Case{1, 1, 2, 2}, Case{5, 3, 2, 2}, Case{13, 11, 4, 2}}) {
        current.pixelCycleX = c.cycleX;
        current.pixelCycleY = c.cycleY;
        resize(c.width, c.height);
        const std::string shown = fmt::format("{} x {} in cycles of {} x {}", c.width, c.height, c.cycleX, c.cycleY);
        const uint32_t cells = c.cycleX * c.cycleY;
        // A sample for each pixel of a cycle, and one more: new targets start the accumulation again in their first
        // two samples.
        EXPECT_EQ(untracedPixels(trace(instances, cells + 1)), 0) << shown;
        EXPECT_EQ(untracedPixels(trace(instances, cells + 1, 1)), 0) << shown << ", a row of cells at a time";

        // A view of two eyes starts again in every frame, and still reaches every pixel of both in as many frames.
        RaytraceSceneView stereo(device);
        ASSERT_NE(stereo.createRayTraceTextures(2 * c.width, c.height), 0u);
        RaytraceAccumulation accumulation;
        const std::array eyes = {frame.camera, frame.camera};
        traceSamples(instances, frame, stereo.rayTraceTextures, accumulation, cells, ~0u, true, eyes);
        EXPECT_EQ(accumulation.accumulationIndex, 0u);
        EXPECT_EQ(untracedPixels(readBack(frame, stereo.rayTraceTextures, accumulation)), 0) << shown << ", two eyes";
    }

    // A still of fewer samples than a cycle has pixels traces a whole cycle, and leaves no pixel black on its grey.
    current.pixelCycleX = current.pixelCycleY = 2;
    waitForPrograms();
    const Path base(PathRoot::Scratch, "raytrace-cycled-still/sphere");
    base.parent().deleteDirectory();
    RaytraceSnapshotRequest request{.instances = instances, .frame = frame};
    request.frame.bgColorLo = request.frame.bgColorHi = color3::fromBytes(128, 128, 128);
    request.snapshot = {.path = base,
                        .sampleCount = 1,
                        .width = 13,
                        .height = 11,
                        .writeAlbedo = false,
                        .writeDepth = false,
                        .writeNormal = false,
                        .writeHdr = false};
    RaytraceSceneView still(device);
    ASSERT_TRUE(waitAndGet(still.renderSnapshot(request)).ok());
    EXPECT_EQ(still.accumulation().frameCounter, 4u);
    const std::string file = fileBytes(base.parent() / "sphere.png");
    const Image picture = convertToRgba8(decodeImage(std::as_bytes(std::span(file))));
    ASSERT_EQ(picture.width(), 13u);
    const std::span<const uint8_t> channels = picture.channels<uint8_t>();
    int black = 0;
    for (size_t pixel = 0; pixel < channels.size() / 4; ++pixel)
        black += channels[4 * pixel] == 0 && channels[4 * pixel + 1] == 0 && channels[4 * pixel + 2] == 0;
    EXPECT_EQ(black, 0);
    base.parent().deleteDirectory();
    current = kept;
}

TEST_F(RaytraceViewTest, AfterAChangeEveryPixelOfACycleShowsOnlyWhatItWasTracedWithSince) {
    auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
    const std::vector<SculptLayerInstance> instances = {{.layer = layer, .flags = HighlightFlags::InScope}};
    buildRaytraceData(instances);
    SculptRayTraceSettings& current = currentRayTraceSettings();
    const SculptRayTraceSettings kept = current;
    current.pixelCycleX = current.pixelCycleY = 2;
    constexpr uint32_t kWidth = 13, kHeight = 11, kCells = 4;
    RenderFrameInfo changed = frame;
    changed.bgColorLo = color3::fromBytes(200, 40, 10);
    changed.bgColorHi = color3::fromBytes(10, 160, 220);

    // Many samples of one background, then a cycle's worth of another, which the accumulation starts again for.
    RaytraceSceneView view(device);
    ASSERT_NE(view.createRayTraceTextures(kWidth, kHeight), 0u);
    RaytraceAccumulation accumulation;
    traceSamples(instances, frame, view.rayTraceTextures, accumulation, 3 * kCells);
    traceSamples(instances, changed, view.rayTraceTextures, accumulation, kCells, ~0u, false);
    EXPECT_EQ(accumulation.accumulationIndex, kCells - 1);
    const TracedImage after = readBack(changed, view.rayTraceTextures, accumulation);

    // The background of a pixel is the same in every sample: as a view that only ever traced the new one shows it.
    RaytraceSceneView fresh(device);
    ASSERT_NE(fresh.createRayTraceTextures(kWidth, kHeight), 0u);
    RaytraceAccumulation own;
    traceSamples(instances, changed, fresh.rayTraceTextures, own, kCells + 1);
    const TracedImage only = readBack(changed, fresh.rayTraceTextures, own);
    int background = 0, mixed = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            if (after.depth(x, y) > 0 || only.depth(x, y) > 0) continue;
            ++background;
            mixed += length(after.radiance(x, y) - only.radiance(x, y)) > 1e-4f * length(only.radiance(x, y));
        }
    EXPECT_GT(background, int(kWidth * kHeight / 4));
    EXPECT_EQ(mixed, 0) << "of " << background << " pixels of the background";
    current = kept;
}

TEST(RaytraceCopyProgram, WritesBothHeapsThroughTheirOwnSlotsAndTakesItsCountAndPlaceInSixteenBytes) {
    RenderDevice& device = sharedDevice();
    const ComputeProgram* program = device.programRegistry().loadComputeTechnique("SculptCopyRtx").get();
    ASSERT_NE(program, nullptr);
    const auto bound = [&](const std::vector<BufferBinding>& bindings, int slot) {
        return std::ranges::find(bindings, slot, &BufferBinding::slot);
    };
    const std::vector<BufferBinding>& storage = program->bindings().storageBuffers;
    for (const char* name : {"Buffer_Src", "Buffer_Dst2", "u_dst3", "Buffer_SrcBlockIndex"})
        EXPECT_NE(bound(storage, device.storageBufferSlot(name)), storage.end()) << name;
    const std::vector<BufferBinding>& uniforms = program->bindings().uniformBuffers;
    const auto args = bound(uniforms, device.uniformBufferSlot("Uniform_CopyRtxArgs"));
    ASSERT_NE(args, uniforms.end());
    EXPECT_EQ(args->size, 16u);
}

TEST(RaytraceCopyProgram, ADeviceMadeInTheLastOnesPlaceBuildsTheLayersDataWithAProgramOfItsOwn) {
    // As the device of an application started after another in the same process may be. The shared device is made
    // first, so that each of these is the newest, which the renderer takes.
    sharedDevice();
    std::optional<RenderDevice> device;
    for (int made = 0; made < 2; ++made) {
        device.emplace(RenderDeviceParams{.debugContext = true});
        ASSERT_FALSE(device->createError());
        loadShippedTechniques(*device);
        {
            ResMan resources;
            registerResourceTypes(resources);
            SculptSurfaceRenderer renderer;
            renderer._setInstance(&renderer);
            ASSERT_TRUE(renderer._onAddedToScene());
            {
                SculptRuntime runtime{&SculptSurfaceRenderer::makeSurfaceUpdater};
                const auto layer = runtime.makeLayer(analyticSphere(kResolution), kResolution);
                const std::vector<SculptLayerInstance> instances = {{.layer = layer, .flags = HighlightFlags::InScope}};
                const uint64_t ticket = buildRaytraceDataOnSculptPipe(*device, instances);
                runtime.manager().waitUntilIdle();
                EXPECT_GE(raytraceBuildsCompleted(), ticket) << made;
                EXPECT_TRUE(layer->publishedState()->raytrace) << made;
            }
            renderer._onRemovedFromScene();
            renderer._setInstance(nullptr);
        }
        device->flush();
        device.reset();
    }
}

} // namespace
} // namespace morvane::test
