#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/gpu/GpuCapabilities.h"
#include "engine/gpu/GraphicsSettings.h"
#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/math/Ray.h"
#include "engine/reflect/RTTIBuilder.h"
#include "engine/render/HighlightFlags.h"
#include "engine/render/ISceneGraphPlugin.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/view/DepthPyramid.h"
#include "engine/render/view/SceneView.h"
#include "engine/render/view/SettingsUniforms.h"
#include "engine/render/view/ShadowSceneView.h"
#include "sculpt/mesher/SculptSurfaceGenerator.h"
#include "sculpt/mesher/SurfaceMap.h"
#include "sculpt/ops/brush/BooleanStamping.h"
#include "sculpt/ops/warp/Warp.h"
#include "sculpt/render/SculptCullingResources.h"
#include "sculpt/render/SculptLayerDebugGeometry.h"
#include "sculpt/render/SculptSurfaceProcessor.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/volume/testing/SculptRuntime.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {

/// The opaque pass of a main view, into a target of its own: colour, the object word and reversed depth.
class OpaqueView final : public SceneView {
    MORVANE_RTTI_OBJECT(OpaqueView, SceneView);

    OpaqueView(RenderDevice& device, uint32_t width, uint32_t height, uint32_t samples = 1)
        : SceneView(RenderableFlags::Visible, passBits(RenderPass::Opaque)),
          target(device, {.width = width,
                          .height = height,
                          .colors = {{PixelFormat::RGBA16F}, {PixelFormat::R32UI}},
                          .depth = {PixelFormat::D32F},
                          .samples = samples}),
          m_noLights(device, {.width = 1, .height = 1, .depth = 2, .format = PixelFormat::R32UI},
                     kNoLightTexels.data()),
          m_lightGridSlot(device.textureSlot("light_grid")) {
        pyramids.emplace_back(device, width, height, Mat4::identity());
    }

    void _renderView(RenderCommandContext& context, const SceneGraph& graph, const RenderFrameInfo& frame) override {
        SettingsUniforms settings;
        fillSettingsUniforms(frame, settings);
        context.beginRenderPass(target, {.clear = ClearFlags::All, .reversedDepth = true});
        uploadSettings(context, settings);
        bindEnvironmentTextures(context, frame);
        context.bindTexture(m_lightGridSlot, &m_noLights);
        drawPass(context, graph, frame, RenderPass::Opaque);
        context.endRenderPass();
    }

    std::span<DepthPyramid> depthPyramids() override { return pyramids; }

    RenderTarget target;
    std::vector<DepthPyramid> pyramids;

private:
    static constexpr std::array<uint32_t, 2> kNoLightTexels{};
    /// A light grid in which no light reaches anywhere.
    Texture m_noLights;
    int m_lightGridSlot;
};

MORVANE_REFLECT(OpaqueView, "SculptTestOpaqueView") {}

namespace {

constexpr uint32_t kImageSize = 96;
constexpr float kFieldOfView = 45 * 3.14159265f / 180;
constexpr Vec3 kFrontEye{0, -150, 0};

/// What a frame left in the view's target.
struct Picture {
    std::vector<uint32_t> words;
    std::vector<float> depths;
    SculptSurfaceStatistics statistics;
};

/// How far a ray passes from the centre of a sphere, and where it first meets it.
struct SphereHit {
    float missDistance;
    std::optional<Vec3> point;
};

SphereHit hitSphere(const Ray& ray, const Vec3& centre, float radius) {
    const float along = dot(centre - ray.origin, ray.direction);
    const Vec3 closest = ray.origin + ray.direction * along;
    const float miss = length(centre - closest);
    if (miss > radius) return {miss, std::nullopt};
    return {miss, closest - ray.direction * std::sqrt(radius * radius - miss * miss)};
}

class SculptSurfaceRendererTest : public GpuTest {
protected:
    explicit SculptSurfaceRendererTest(SculptGpuHeapSizes sizes = {})
        : runtime([this, sizes](SculptLayerManager& manager) {
              auto sink = std::make_unique<SculptSurfaceProcessor>(device, manager.updateQueue(), sizes);
              processor = sink.get();
              return std::make_unique<SculptSurfaceGenerator>(std::move(sink));
          }) {
        // The renderer registers with the scene graph of the process.
        graph._setInstance(&graph);
        EXPECT_TRUE(renderer._onAddedToScene());
        lookFrom(kFrontEye);
    }
    ~SculptSurfaceRendererTest() override {
        renderer._onRemovedFromScene();
        graph._setInstance(nullptr);
    }

    /// The eye looks along +Y, with +Z up.
    void lookFrom(const Vec3& eye) {
        camera = makePerspectiveCamera(Pose::fromPosition(eye), kFieldOfView, 1);
        const ViewEye viewEye{PixelRect::ofSize(kImageSize, kImageSize), camera};
        view->setCameras(nullptr, {viewEye}, camera, viewEye);
    }

    Picture drawFrame() {
        RenderFrameInfo info = frame;
        info.camera = camera;
        graph.drawViews({view}, info);
        graph.endFrame();
        device.flush();
        return {readBack<uint32_t>(*view->target.colorTexture(1)), readBack<float>(*view->target.depthTextureRaw()),
                renderer.lastViewStatistics()};
    }

    /// The ray through the centre of a pixel.
    Ray rayThrough(uint32_t x, uint32_t y) const {
        const Mat4 inverse = camera.inverseViewProjection();
        const Vec2 device((x + 0.5f) / kImageSize * 2 - 1, (y + 0.5f) / kImageSize * 2 - 1);
        const Vec3 nearPoint = projectPoint(inverse, Vec3(device, 1.0f));
        const Vec3 farPoint = projectPoint(inverse, Vec3(device, 0.5f));
        return {nearPoint, normalize(farPoint - nearPoint)};
    }

    float depthOf(const Vec3& point) const {
        const Vec4 clip = camera.viewProjection * Vec4(point, 1);
        return clip.z / clip.w;
    }

    /// Checks every pixel that lies more than a pixel from the sphere's outline: covered, with `objectIndex`, inside
    /// it and empty outside. Gives the largest relative error of the depth.
    float expectSphere(const Picture& picture, const Vec3& centre, float radius, uint32_t objectIndex) const {
        const float pixelSize =
            length(centre - camera.inverseViewPose.position) * 2 * std::tan(kFieldOfView / 2) / kImageSize;
        int inside = 0, mismatches = 0;
        float worstDepth = 0;
        for (uint32_t y = 0; y < kImageSize; ++y) {
            for (uint32_t x = 0; x < kImageSize; ++x) {
                const SphereHit hit = hitSphere(rayThrough(x, y), centre, radius);
                if (std::abs(hit.missDistance - radius) < pixelSize) continue;
                const size_t index = size_t{y} * kImageSize + x;
                const bool drawn = picture.words[index] != 0;
                if (drawn != hit.point.has_value()) ++mismatches;
                if (!hit.point || !drawn) continue;
                ++inside;
                if (picture.words[index] >> 24 != objectIndex % 255 + 1) ++mismatches;
                const float expected = depthOf(*hit.point);
                worstDepth = std::max(worstDepth, std::abs(picture.depths[index] - expected) / expected);
            }
        }
        EXPECT_GT(inside, 500);
        EXPECT_EQ(mismatches, 0);
        return worstDepth;
    }

    SculptSurfaceProcessor* processor = nullptr;
    SculptRuntime runtime;
    SceneGraph graph;
    RenderFrameInfo frame = graph.renderSettings();
    SculptSurfaceRenderer renderer;
    std::shared_ptr<OpaqueView> view = std::make_shared<OpaqueView>(device, kImageSize, kImageSize);
    ViewCamera camera;
};

TEST_F(SculptSurfaceRendererTest, ASculptedSphereHasTheSilhouetteAndDepthOfTheTrueOne) {
    constexpr float kRadius = 40;
    auto layer = runtime.makeLayer(analyticSphere(kRadius));
    // A negative scale mirrors the layer, which turns its triangles round.
    const struct {
        const char* name;
        Pose pose;
    } cases[] = {{"plain", Pose::identity()}, {"mirrored", Pose::fromScale(-1)}};
    for (const auto& [name, pose] : cases) {
        renderer.layerInstances() = {{.layer = layer, .scenePose = pose, .objectIndex = 7}};
        const Picture picture = drawFrame();
        // Half a voxel at 110 units is a relative error of about 0.5%.
        EXPECT_LT(expectSphere(picture, {}, kRadius, 7), 0.005f) << name;
    }
    savePng(*view->target.colorTexture(0), "sculpt-sphere");

    const auto start = std::chrono::steady_clock::now();
    drawFrame();
    std::printf("[ measured ] a sphere of radius %g at %ux%u: %.1f ms for a frame and its read-back\n", kRadius,
                kImageSize, kImageSize,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
}

TEST_F(SculptSurfaceRendererTest, PixelsShowTheNormalsAndThePaintOfTheVolume) {
    constexpr float kRadius = 40;
    auto layer = runtime.makeLayer(analyticSphere(kRadius));
    const auto forEachInnerPixel = [&](const PixelImage& image, auto&& check) {
        for (uint32_t y = 0; y < kImageSize; ++y) {
            for (uint32_t x = 0; x < kImageSize; ++x) {
                const SphereHit hit = hitSphere(rayThrough(x, y), {}, kRadius);
                if (hit.point && hit.missDistance < kRadius - 3) check(image.at(x, y), *hit.point);
            }
        }
    };

    renderer.layerInstances() = {{.layer = layer}};
    frame.debugVisualization = SceneDebugModeVisualize::Normals;
    drawFrame();
    float worstAngle = 0;
    forEachInnerPixel(readPixels(*view->target.colorTexture(0)), [&](const PixelImage::Pixel& pixel,
                                                                     const Vec3& point) {
        const Vec3 normal = Vec3(pixel[0], pixel[1], pixel[2]) * 2 - Vec3(1);
        worstAngle = std::max(worstAngle, std::acos(std::clamp(dot(normalize(normal), normalize(point)), -1.0f, 1.0f)));
    });
    EXPECT_LT(worstAngle * 180 / 3.14159265f, 3.0f);
    std::printf("[ measured ] the normals of a sphere of radius %g are within %.2f degrees\n", kRadius,
                worstAngle * 180 / 3.14159265f);

    // A selected layer without a material takes a share of blue over its paint; a tint colours the paint as a
    // material would, selected or not.
    const color3 clay = srgbToLinear(color3::fromBytes(0xc0, 0x70, 0x40));
    const color3 blue = srgbToLinear(color3{0.15f, 0.5f, 0.92f});
    const auto tinted = [&](const color3& tint) {
        const color3 linear = srgbToLinear(tint);
        return color3{linear.r * clay.r, linear.g * clay.g, linear.b * clay.b};
    };
    const struct {
        uint32_t flags;
        SculptInstanceTint tint;
        color3 albedo;
    } cases[] = {
        {0, SculptInstanceTint::None, clay},
        {HighlightFlags::Selected,
         SculptInstanceTint::None,
         {clay.r + (blue.r - clay.r) * 0.35f, clay.g + (blue.g - clay.g) * 0.35f, clay.b + (blue.b - clay.b) * 0.35f}},
        {0, SculptInstanceTint::Red, tinted({0.9f, 0.1f, 0.1f})},
        {HighlightFlags::Selected, SculptInstanceTint::Magenta, tinted({0.9f, 0.15f, 0.9f})}};
    frame.debugVisualization = SceneDebugModeVisualize::Color;
    for (const auto& [flags, tint, albedo] : cases) {
        renderer.layerInstances() = {{.layer = layer, .flags = flags, .tint = tint}};
        drawFrame();
        // The colour mode shows the albedo raised to 1 / 2.2.
        const PixelImage::Pixel expected{std::pow(albedo.r, 1 / 2.2f), std::pow(albedo.g, 1 / 2.2f),
                                         std::pow(albedo.b, 1 / 2.2f), 1};
        int wrong = 0;
        forEachInnerPixel(readPixels(*view->target.colorTexture(0)), [&](const PixelImage::Pixel& pixel, const Vec3&) {
            wrong += !pixelNear(pixel, expected, 0.02f);
        });
        EXPECT_EQ(wrong, 0) << flags << " " << static_cast<int>(tint);
    }
}

// Without smooth shading each triangle takes the normal of its own plane, so a curved surface shows its facets; a flat
// face, whose vertices' normals are its plane's, looks as it does with smooth shading.
TEST_F(SculptSurfaceRendererTest, WithoutSmoothShadingTheTrianglesShowAndAFlatFaceStaysAsItWas) {
    constexpr float kRadius = 40;
    constexpr float kHalfSide = 30;
    const auto normalAt = [](const PixelImage& image, Vec2u pixel) {
        const PixelImage::Pixel& shown = image.at(pixel.x, pixel.y);
        return normalize(Vec3(shown[0], shown[1], shown[2]) * 2 - Vec3(1));
    };
    const auto degreesBetween = [](const Vec3& a, const Vec3& b) {
        return std::acos(std::clamp(dot(a, b), -1.0f, 1.0f)) * 180 / 3.14159265f;
    };
    const auto normalsWith = [&](bool smoothShading) {
        frame.smoothShading = smoothShading;
        drawFrame();
        return readPixels(*view->target.colorTexture(0));
    };
    frame.debugVisualization = SceneDebugModeVisualize::Normals;
    // Coarse triangles, so that their facets span many pixels.
    frame.lodTargetScreenArea = 400;

    auto sphere = runtime.makeLayer(analyticSphere(kRadius));
    renderer.layerInstances() = {{.layer = sphere}};
    std::vector<std::pair<Vec2u, Vec3>> onSphere;
    for (uint32_t y = 0; y < kImageSize; ++y) {
        for (uint32_t x = 0; x < kImageSize; ++x) {
            const SphereHit hit = hitSphere(rayThrough(x, y), {}, kRadius);
            if (hit.point && hit.missDistance < kRadius - 3) onSphere.emplace_back(Vec2u(x, y), normalize(*hit.point));
        }
    }
    const PixelImage smooth = normalsWith(true), faceted = normalsWith(false);
    savePng(*view->target.colorTexture(0), "sculpt-sphere-faceted");
    int apart = 0;
    float worstFacet = 0;
    for (const auto& [pixel, truth] : onSphere) {
        apart += degreesBetween(normalAt(smooth, pixel), normalAt(faceted, pixel)) > 1;
        worstFacet = std::max(worstFacet, degreesBetween(normalAt(faceted, pixel), truth));
    }
    EXPECT_GT(apart, std::ssize(onSphere) / 2);
    // Facets of the coarse cells still face outwards, as the surface does there.
    EXPECT_LT(worstFacet, 20.0f);

    // The finest level, whose cells bevel the box's edges least.
    frame.lodTargetScreenArea = 0;
    auto box = runtime.makeLayer(analyticBox(Vec3(kHalfSide)));
    renderer.layerInstances() = {{.layer = box}};
    const PixelImage smoothBox = normalsWith(true), facetedBox = normalsWith(false);
    int onFace = 0;
    float worstApart = 0;
    for (uint32_t y = 0; y < kImageSize; ++y) {
        for (uint32_t x = 0; x < kImageSize; ++x) {
            const Ray ray = rayThrough(x, y);
            const Vec3 point = ray.origin + ray.direction * ((-kHalfSide - ray.origin.y) / ray.direction.y);
            // Away from the edges, whose vertices' normals lean towards the sides.
            if (std::abs(point.x) > kHalfSide - 4 || std::abs(point.z) > kHalfSide - 4) continue;
            ++onFace;
            const Vec2u pixel(x, y);
            worstApart = std::max(worstApart, degreesBetween(normalAt(smoothBox, pixel), normalAt(facetedBox, pixel)));
            EXPECT_LT(degreesBetween(normalAt(facetedBox, pixel), {0, -1, 0}), 0.5f) << x << " " << y;
        }
    }
    EXPECT_GT(onFace, 500);
    EXPECT_LT(worstApart, 0.5f);
}

TEST_F(SculptSurfaceRendererTest, DebugViewsCountTheLayersOfTrianglesAndDrawTheirEdges) {
    constexpr float kRadius = 40;
    auto layer = runtime.makeLayer(analyticSphere(kRadius));
    renderer.layerInstances() = {{.layer = layer}};
    std::vector<Vec2u> inner;
    for (uint32_t y = 0; y < kImageSize; ++y) {
        for (uint32_t x = 0; x < kImageSize; ++x) {
            if (hitSphere(rayThrough(x, y), {}, kRadius).missDistance < kRadius - 3) inner.emplace_back(x, y);
        }
    }

    // A closed surface shows one layer of its front towards the eye. The count leaves the cleared alpha alone.
    frame.debugVisualization = SceneDebugModeVisualize::ShowOverdraw;
    drawFrame();
    const PixelImage counted = readPixels(*view->target.colorTexture(0));
    const auto once = std::ranges::count_if(
        inner, [&](Vec2u pixel) { return pixelNear(counted.at(pixel.x, pixel.y), {0.1f, 0.1f, 0.1f, 0}, 0.005f); });
    EXPECT_EQ(once, std::ssize(inner));
    EXPECT_TRUE(pixelNear(counted.at(0, 0), {0, 0, 0, 0}));

    // Coarse triangles, so that their edges leave room between them.
    frame.debugVisualization = SceneDebugModeVisualize::None;
    frame.lodTargetScreenArea = 400;
    renderer.debugFlags = SculptDebugFlags::Wireframe;
    drawFrame();
    const PixelImage wired = readPixels(*view->target.colorTexture(0));
    savePng(*view->target.colorTexture(0), "sculpt-sphere-wireframe");
    const auto onEdges = std::ranges::count_if(
        inner, [&](Vec2u pixel) { return pixelNear(wired.at(pixel.x, pixel.y), {0.02f, 0.02f, 0.025f, 1}, 0.002f); });
    EXPECT_GT(onEdges, std::ssize(inner) / 20);
    EXPECT_LT(onEdges, std::ssize(inner) * 19 / 20);
}

/// What the surface of a state holds at one level of detail: its meshes' draws, vertices and triangles.
struct LevelContent {
    uint32_t draws = 0, transitionDraws = 0, vertices = 0, triangles = 0;
};

LevelContent levelContent(const SculptState& state, int level) {
    LevelContent content;
    state.surface->forEachChunk([&](const SurfaceChunk& chunk) {
        for (const MeshDesc& desc : chunk.meshDescs) {
            if (desc.level() != level || desc.indexCount == 0) continue;
            if (desc.countAndLevel & MeshDesc::kTransitionFlag) {
                ++content.transitionDraws;
                continue;
            }
            ++content.draws;
            content.vertices += desc.vertexCount;
            content.triangles += desc.indexCount / 3;
        }
    });
    return content;
}

TEST_F(SculptSurfaceRendererTest, TheCountsOfEachLevelAddUpAndAnOverriddenLevelDrawsAlone) {
    constexpr float kRadius = 40;
    auto layer = runtime.makeLayer(analyticSphere(kRadius));
    renderer.layerInstances() = {{.layer = layer, .objectIndex = 3}};
    const SculptState& state = *layer->publishedState();
    frame.hzbCulling = false;
    // Marked orthographic, the view keeps the blocks that face away: with the whole sphere in view, every regular block
    // of the chosen level is drawn, and no transition, whose neighbours all take the same level.
    camera.orthographic = true;
    const ViewEye viewEye{PixelRect::ofSize(kImageSize, kImageSize), camera};
    view->setCameras(nullptr, {viewEye}, camera, viewEye);
    frame.overrideLod = true;
    for (int level = 0; level < 4; ++level) {
        frame.overrideLodLevel = level;
        const SculptSurfaceStatistics drawn = drawFrame().statistics;
        const LevelContent expected = levelContent(state, level);
        ASSERT_GT(expected.draws, 0u) << level;
        for (int other = 0; other < 4; ++other) {
            const bool chosen = other == level;
            EXPECT_EQ(drawn.blocks[other], chosen ? expected.draws : 0u) << level << " " << other;
            EXPECT_EQ(drawn.transitionBlocks[other], 0u) << level << " " << other;
            EXPECT_EQ(drawn.vertices[other], chosen ? expected.vertices : 0u) << level << " " << other;
            EXPECT_EQ(drawn.triangles[other], chosen ? expected.triangles : 0u) << level << " " << other;
        }
        EXPECT_EQ(drawn.totalTriangles(), expected.triangles) << level;
    }

    // Left to the screen area, a near eye takes several levels, with transitions between them, which are drawn though
    // their faces' normals may point away; each draw, vertex and triangle is counted at the level of its block.
    frame.overrideLod = false;
    frame.lodTargetScreenArea = 30;
    lookFrom({0, -90, 0});
    const SculptSurfaceStatistics mixed = drawFrame().statistics;
    int levelsDrawn = 0;
    uint32_t transitions = 0;
    for (int level = 0; level < 4; ++level) {
        levelsDrawn += mixed.blocks[level] > 0;
        transitions += mixed.transitionBlocks[level];
        EXPECT_EQ(mixed.triangles[level] > 0, mixed.blocks[level] + mixed.transitionBlocks[level] > 0) << level;
        EXPECT_LE(mixed.vertices[level], levelContent(state, level).vertices) << level;
    }
    EXPECT_GE(levelsDrawn, 2);
    EXPECT_GT(transitions, 0u);
    EXPECT_EQ(mixed.transitionBlocks[0], 0u);
    EXPECT_EQ(mixed.draws(), mixed.drawsFirstPhase());
}

TEST(SculptSurfaceRendererInstances, AreVisitedInOrderUntilTheVisitorRefuses) {
    SculptSurfaceRenderer renderer;
    for (const float x : {1.0f, 2.0f, 3.0f})
        renderer.layerInstances().push_back({.scenePose = Pose::fromPosition({x, 0, 0})});
    const auto visitUntil = [&](float last) {
        std::vector<float> seen;
        const bool finished = renderer.forEachInstance([&](const SculptLayerInstance& instance) {
            seen.push_back(instance.scenePose.position.x);
            return instance.scenePose.position.x != last;
        });
        return std::pair(finished, seen);
    };
    EXPECT_EQ(visitUntil(2), std::pair(false, std::vector<float>{1, 2}));
    EXPECT_EQ(visitUntil(0), std::pair(true, std::vector<float>{1, 2, 3}));
}

TEST_F(SculptSurfaceRendererTest, EachDebugFlagDrawsItsBoxesOfTheLayer) {
    auto layer = runtime.makeLayer(analyticSphere(40));
    const SculptState& state = *layer->publishedState();
    EXPECT_TRUE(sculptDebugBoxes(state, SculptDebugFlags::Wireframe | SculptDebugFlags::NoSculpt).empty());

    const std::vector<SculptDebugBox> bounds = sculptDebugBoxes(state, SculptDebugFlags::LayerBounds);
    ASSERT_EQ(bounds.size(), 1u);
    EXPECT_EQ(bounds.front().box, state.bounds);
    EXPECT_EQ(bounds.front().color, (color4{1, 0, 0, 1}));

    // Each chunk's cell a twentieth of a voxel inside its faces, in blue of two strengths that alternate between
    // neighbouring cells, so that the cells stand apart.
    std::vector<Vec3i> chunkOrigins;
    size_t octreeNodes = 0;
    state.surface->forEachChunk([&](const SurfaceChunk& chunk) {
        chunkOrigins.push_back(chunk.origin);
        octreeNodes += chunk.flatOctreeNodes.size();
    });
    const std::vector<SculptDebugBox> batches = sculptDebugBoxes(state, SculptDebugFlags::BatchBounds);
    ASSERT_EQ(batches.size(), chunkOrigins.size());
    int neighbours = 0;
    for (size_t i = 0; i < batches.size(); ++i) {
        const Vec3 origin(chunkOrigins[i]);
        EXPECT_EQ(batches[i].box, (Aabb3f{origin + Vec3(0.05f), origin + Vec3(float(kChunkSize)) - Vec3(0.05f)})) << i;
        EXPECT_TRUE(batches[i].color == kCellColors[0] || batches[i].color == kCellColors[1]) << i;
        for (size_t j = 0; j < i; ++j) {
            if (lengthSquared(Vec3(chunkOrigins[i] - chunkOrigins[j])) != float(kChunkSize * kChunkSize)) continue;
            ++neighbours;
            EXPECT_NE(batches[i].color, batches[j].color) << i << " beside " << j;
        }
    }
    EXPECT_GT(neighbours, 0);
    EXPECT_EQ(kCellColors[0], (color4{0, 0, 0.25f, 1}));
    EXPECT_EQ(kCellColors[1], (color4{0, 0, 0.5f, 1}));
    // Every node of each chunk's octree, each a cube of its level's size in the colour of its level: cyan, red, green,
    // blue from the finest, each coarser level standing a hundredth of a voxel further out so that its edges show. A
    // block without surface that stays for its children is a node too.
    const std::vector<SculptDebugBox> octree = sculptDebugBoxes(state, SculptDebugFlags::Octree);
    EXPECT_EQ(octree.size(), octreeNodes);
    for (int level = 0; level < kLevelCount; ++level) {
        const auto ofLevel = std::ranges::count_if(
            octree, [&](const SculptDebugBox& box) { return box.color == kOctreeLevelColors[level]; });
        EXPECT_GT(ofLevel, 0) << level;
        for (const SculptDebugBox& box : octree)
            if (box.color == kOctreeLevelColors[level])
                for (int axis = 0; axis < 3; ++axis)
                    EXPECT_NEAR(box.box.size()[axis], meshBlockSize(level) + 0.02f * level, 1e-4f) << level;
    }
    EXPECT_EQ(kOctreeLevelColors[0], (color4{0, 1, 1, 1}));
    EXPECT_EQ(kOctreeLevelColors[3], (color4{0, 0, 1, 1}));
    // A box for each voxel block, in the colour of how many states share it, black for none to grey for eight or more.
    const std::vector<SculptDebugBox> blocks = sculptDebugBoxes(state, SculptDebugFlags::BlockRefCounts);
    ASSERT_EQ(blocks.size(), state.blocks.blockCount());
    std::vector<color4> shareColors;
    state.blocks.forEachBlock([&](BlockKey, const SDFBlockReadPtr& block) {
        const int32_t shares = state.blocks.pools().records()[block.recordIndex()].shareCount.load();
        shareColors.push_back(kBlockShareColors[std::min(shares, 8)]);
    });
    ASSERT_EQ(shareColors.size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].box.size(), Vec3(static_cast<float>(kBlockSize)));
        EXPECT_EQ(blocks[i].color, shareColors[i]) << i;
    }
    EXPECT_EQ(std::size(kBlockShareColors), 9u);
    EXPECT_EQ(kBlockShareColors[0], (color4{0, 0, 0, 1}));
    EXPECT_EQ(kBlockShareColors[8], (color4{0.5f, 0.5f, 0.5f, 1}));

    const SculptDebugFlags all = SculptDebugFlags::LayerBounds | SculptDebugFlags::BatchBounds |
                                 SculptDebugFlags::Octree | SculptDebugFlags::BlockRefCounts;
    EXPECT_EQ(sculptDebugBoxes(state, all).size(), 1 + batches.size() + octree.size() + blocks.size());
}

TEST_F(SculptSurfaceRendererTest, TheDebugFlagsLastUntilAFrameHasDrawnALayer) {
    renderer.debugFlags = SculptDebugFlags::Wireframe;
    drawFrame();
    drawFrame();
    EXPECT_EQ(renderer.debugFlags, SculptDebugFlags::Wireframe) << "no layer has been drawn yet";

    auto layer = runtime.makeLayer(analyticSphere(40));
    renderer.layerInstances() = {{.layer = layer, .objectIndex = 1}};
    drawFrame();
    EXPECT_EQ(renderer.debugFlags, SculptDebugFlags::None);
    renderer.layerInstances().clear();
}

TEST_F(SculptSurfaceRendererTest, TheOctreeDrawingHasTheCoarseBlocksThatStayOnlyForTheirChildren) {
    // A ball that lies between the samples of every coarser level: only the finest block has a surface, and the three
    // above it stay, empty, as its parents.
    auto layer = runtime.makeLayer(analyticSphere(1.5f, Vec3(3)));
    const SculptState& state = *layer->publishedState();
    std::vector<SculptDebugBox> expected;
    size_t emptyBlocks = 0;
    state.surface->forEachChunk([&](const SurfaceChunk& chunk) {
        for (int level = 0; level < kLevelCount; ++level)
            for (const auto& [key, block] : chunk.levelMaps[level]) {
                emptyBlocks += block->empty();
                const Vec3 low(blockOrigin(key));
                const Vec3 growth(0.01f * float(level));
                expected.push_back(
                    {{low - growth, low + Vec3(float(meshBlockSize(level))) + growth}, kOctreeLevelColors[level]});
            }
    });
    ASSERT_EQ(expected.size(), size_t(kLevelCount));
    ASSERT_EQ(emptyBlocks, size_t(kLevelCount - 1));

    const std::vector<SculptDebugBox> octree = sculptDebugBoxes(state, SculptDebugFlags::Octree);
    ASSERT_EQ(octree.size(), expected.size());
    for (const SculptDebugBox& box : expected) {
        const auto same = [&](const SculptDebugBox& drawn) {
            return drawn.color == box.color && length(drawn.box.min - box.box.min) < 1e-4f &&
                   length(drawn.box.max - box.box.max) < 1e-4f;
        };
        EXPECT_EQ(std::ranges::count_if(octree, same), 1) << box.box.min.x << " " << box.box.max.x;
    }
    // From the root down.
    EXPECT_EQ(octree.front().color, kOctreeLevelColors[kCoarsestLevel]);
}

TEST_F(SculptSurfaceRendererTest, TheMergedIndicesPathDrawsThePictureOfThePlainOne) {
    EXPECT_FALSE(SculptSurfaceRenderer().mergeIndicesPath);
    constexpr float kRadius = 40;
    auto layer = runtime.makeLayer(analyticSphere(kRadius));
    auto small = runtime.makeLayer(analyticSphere(15));
    // Several levels with transitions between them, a mirrored instance, whose draws go in the other list, and a second
    // layer in front.
    frame.lodTargetScreenArea = 30;
    lookFrom({10, -120, 15});
    renderer.layerInstances() = {{.layer = layer, .scenePose = Pose::fromScale(-1), .objectIndex = 3},
                                 {.layer = small, .scenePose = Pose::fromPosition({20, -45, 10}), .objectIndex = 5}};
    const auto picture = [&](bool merged, SculptDebugFlags flags = SculptDebugFlags::None) {
        renderer.mergeIndicesPath = merged;
        // The second frame culls with the depth pyramid of the first. The flags last a frame.
        renderer.debugFlags = flags;
        drawFrame();
        renderer.debugFlags = flags;
        const Picture drawn = drawFrame();
        return std::pair{drawn, readPixels(*view->target.colorTexture(0))};
    };
    const auto [plain, plainColors] = picture(false);
    const auto [merged, mergedColors] = picture(true);
    savePng(*view->target.colorTexture(0), "sculpt-merged-indices");
    EXPECT_EQ(merged.words, plain.words);
    // The mirrored instance's triangles have their corners in another order, which rounds the depth a little otherwise.
    ASSERT_EQ(merged.depths.size(), plain.depths.size());
    float worstDepth = 0;
    for (size_t i = 0; i < plain.depths.size(); ++i)
        worstDepth = std::max(worstDepth, std::abs(merged.depths[i] - plain.depths[i]));
    // Reversed depths here are about 1e-4: this is a hundred-thousandth of them.
    EXPECT_LT(worstDepth, 1e-9f);
    size_t differing = 0;
    for (uint32_t y = 0; y < kImageSize; ++y)
        for (uint32_t x = 0; x < kImageSize; ++x)
            differing += !pixelNear(mergedColors.at(x, y), plainColors.at(x, y), 0.002f);
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(merged.statistics.draws(), plain.statistics.draws());
    EXPECT_GT(renderer.mergedIndexBytes(), 0u);
    // Nothing here fills half of a list: each heap's two draw lists are as large as its merged indices at first, and
    // the held-back draws' list counts among the draw lists.
    EXPECT_EQ(renderer.drawListBytes(),
              2 * renderer.mergedIndexBytes() + SculptCullingResources::kFirstOccludedDrawsBytes);

    // The wireframe overlay is the plain path's only.
    const PixelImage wired = picture(false, SculptDebugFlags::Wireframe).second;
    const PixelImage unwired = picture(true, SculptDebugFlags::Wireframe).second;
    const auto wirePixels = [](const PixelImage& image) {
        size_t count = 0;
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x)
                count += pixelNear(image.at(x, y), {0.02f, 0.02f, 0.025f, 1}, 0.002f);
        return count;
    };
    EXPECT_GT(wirePixels(wired), 100u);
    EXPECT_EQ(wirePixels(unwired), 0u);
}

TEST_F(SculptSurfaceRendererTest, DistantSurfacesDrawCoarserLevelsWithoutCracks) {
    constexpr float kRadius = 80;
    auto layer = runtime.makeLayer(analyticSphere(kRadius));
    renderer.layerInstances() = {{.layer = layer, .objectIndex = 3}};
    const uint32_t finest = layer->publishedState()->statistics.indexCountLevel0 / 3;

    // The finest level everywhere; the blocks whose triangles all face away are left out, about half of them.
    frame.lodTargetScreenArea = 0;
    lookFrom({0, -250, 0});
    const SculptSurfaceStatistics finestFrame = drawFrame().statistics;
    EXPECT_LT(finestFrame.totalTriangles(), finest * 2 / 3);
    EXPECT_GT(finestFrame.totalTriangles(), finest / 3);
    EXPECT_GT(finestFrame.backfaceCulled, 0u);

    // Close by, blocks near the eye take finer levels than those at the outline.
    frame.lodTargetScreenArea = 30;
    for (const float x : {-30.0f, 0.0f, 25.0f}) {
        lookFrom({x, -130, 0});
        const Picture picture = drawFrame();
        expectSphere(picture, {}, kRadius, 3);
        EXPECT_LT(picture.statistics.totalTriangles(), finest / 2) << x;
        EXPECT_GT(picture.statistics.totalTriangles(), finest / 64) << x;
    }
    frame.debugVisualization = SceneDebugModeVisualize::ColorCodeLod;
    lookFrom({0, -170, 0});
    drawFrame();
    savePng(*view->target.colorTexture(0), "sculpt-sphere-levels");
    frame.debugVisualization = SceneDebugModeVisualize::None;

    lookFrom({0, -3000, 0});
    const Picture far = drawFrame();
    EXPECT_LT(far.statistics.totalTriangles(), finest / 10);
    std::printf("[ measured ] a sphere of radius %g: %u triangles at level 0, %u drawn from 3000 away\n", kRadius,
                finest, far.statistics.totalTriangles());
}

TEST_F(SculptSurfaceRendererTest, OcclusionCullingDrawsLessAndChangesNoPixel) {
    auto front = runtime.makeLayer(analyticSphere(40));
    auto back = runtime.makeLayer(analyticSphere(20, {30, 100, 0}));
    renderer.layerInstances() = {{.layer = front, .objectIndex = 1}, {.layer = back, .objectIndex = 2}};
    const auto picture = [&](bool occlusionCulling, const Vec3& eye) {
        frame.hzbCulling = occlusionCulling;
        lookFrom(eye);
        return drawFrame();
    };

    // From the front the small sphere hides behind the large one; from the side part of it shows. The pyramid of
    // each frame culls the next: built from the whole frame's depth, or on the software profile from the first
    // phase's.
    for (const bool softwareProfile : {false, true}) {
        settings::softwareProfile.set(softwareProfile);
        for (const Vec3& eye : {kFrontEye, Vec3(60, -150, 0)}) {
            const Picture plain = picture(false, eye);
            const Picture warm = picture(true, kFrontEye);
            const Picture culled = picture(true, eye);
            EXPECT_EQ(culled.words, plain.words) << softwareProfile;
            EXPECT_EQ(culled.depths, plain.depths) << softwareProfile;
            EXPECT_LT(culled.statistics.draws(), plain.statistics.drawsFirstPhase());
            EXPECT_GT(culled.statistics.potentiallyOccluded, 0u);
            std::printf("[ measured ] occlusion culling from (%g, %g)%s: %u + %u draws instead of %u\n", eye.x, eye.y,
                        softwareProfile ? " with one pyramid a frame" : "", culled.statistics.drawsFirstPhase(),
                        culled.statistics.drawsSecondPhase, plain.statistics.drawsFirstPhase());
        }
    }
    settings::softwareProfile.set(settings::softwareProfile.defaultValue());
    EXPECT_GT(std::ranges::count_if(picture(true, {60, -150, 0}).words, [](uint32_t word) { return word >> 24 == 3; }),
              20);
}

TEST_F(SculptSurfaceRendererTest, OcclusionCullingInAViewOfOddSizeHidesNothingThatShows) {
    // The levels of its pyramid round their sizes down. Where the sphere in front ends, the one behind it shows.
    constexpr uint32_t kWidth = 211, kHeight = 117;
    view = std::make_shared<OpaqueView>(device, kWidth, kHeight);
    auto front = runtime.makeLayer(analyticSphere(40));
    auto back = runtime.makeLayer(analyticSphere(40, {35, 60, -20}));
    renderer.layerInstances() = {{.layer = front, .objectIndex = 1}, {.layer = back, .objectIndex = 2}};
    const auto picture = [&](bool occlusionCulling, const Vec3& eye) {
        frame.hzbCulling = occlusionCulling;
        camera = makePerspectiveCamera(Pose::fromPosition(eye), kFieldOfView, float(kWidth) / float(kHeight));
        const ViewEye viewEye{PixelRect::ofSize(kWidth, kHeight), camera};
        view->setCameras(nullptr, {viewEye}, camera, viewEye);
        return drawFrame();
    };
    for (const Vec3& eye : {kFrontEye, Vec3(20, -140, 10), Vec3(-15, -160, -5)}) {
        const Picture plain = picture(false, eye);
        // The first frame builds the pyramid from this eye, which culls the second.
        picture(true, eye);
        const Picture culled = picture(true, eye);
        EXPECT_EQ(culled.words, plain.words) << eye.x;
        EXPECT_GT(culled.statistics.potentiallyOccluded, 0u) << eye.x;
    }
}

TEST_F(SculptSurfaceRendererTest, LayersOfTwoManagersDrawFromTheirOwnHeaps) {
    SculptRuntime other([this](SculptLayerManager& manager) {
        return std::make_unique<SculptSurfaceGenerator>(
            std::make_unique<SculptSurfaceProcessor>(device, manager.updateQueue(), SculptGpuHeapSizes{}));
    });
    auto left = runtime.makeLayer(analyticSphere(20, {-30, 0, 0}));
    auto right = other.makeLayer(analyticSphere(20, {30, 0, 0}));
    renderer.layerInstances() = {{.layer = right, .objectIndex = 2}, {.layer = left, .objectIndex = 1}};
    const Picture picture = drawFrame();
    for (const uint32_t id : {1u, 2u}) {
        const auto shown = std::ranges::count_if(picture.words, [id](uint32_t word) { return word >> 24 == id + 1; });
        EXPECT_GT(shown, 300) << id;
    }
    renderer.layerInstances().clear();
    drawFrame();
}

TEST_F(SculptSurfaceRendererTest, AListThatFillsHalfItsBufferDoublesOnceItsCountComesBack) {
    // Rows of spheres, each 416 blocks at the finest level: together more than half of the first octree list.
    auto layer = runtime.makeLayer(analyticSphere(40));
    constexpr int kRows = 10, kColumns = 12;
    std::vector<SculptLayerInstance> instances;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const Vec3 place((column - kColumns / 2) * 90.0f, 400.0f + row * 90.0f, (row - kRows / 2) * 40.0f);
            instances.push_back({.layer = layer, .scenePose = Pose::fromPosition(place), .objectIndex = 1});
        }
    }
    renderer.layerInstances() = instances;
    frame.hzbCulling = false;
    lookFrom({0, -1200, 0});

    const LogCapture log;
    const Picture first = drawFrame();
    EXPECT_FALSE(log.contains("Resizing octreeNodesBuffer"));
    drawFrame();
    drawFrame();
    EXPECT_EQ(log.count("Resizing octreeNodesBuffer[0] to 2097152 bytes"), 1);
    // The larger list holds the same: nothing was lost before.
    EXPECT_EQ(drawFrame().words, first.words);
    renderer.layerInstances().clear();
}

TEST_F(SculptSurfaceRendererTest, OnlyAnNvidiaDeviceWithoutMeshShadersDrawsAsManyAsTheCountsThatCameBackLeaveRoomFor) {
    SculptCullingResources resources(device);
    {
        auto context = device.beginComputeContext("counts");
        resources.ensureHeapLists(*context, 2);
        device.submit(std::move(context))->wait();
    }
    constexpr uint32_t kListCapacity =
        SculptCullingResources::kFirstDrawListBytes / SculptCullingResources::kDrawRecordBytes;
    const std::span<uint32_t> counts = resources.maxCountsReadback->mappedAs<uint32_t>();
    const auto countOf = [](size_t heap, bool clockwise) {
        return SculptCullingResources::kFixedMaxCounts + SculptCullingResources::kMaxCountsPerHeap * heap +
               (clockwise ? 0 : 1);
    };
    counts[countOf(0, true)] = 200000;
    counts[countOf(0, false)] = 3;
    counts[countOf(1, true)] = 700;
    counts[countOf(1, false)] = 0;

    const GpuCapabilities nvidia{.vendor = GpuVendor::NVIDIA};
    const GpuCapabilities nvidiaWithMeshShaders{.vendor = GpuVendor::NVIDIA, .supportsMeshShaders = true};
    const GpuCapabilities other{.vendor = GpuVendor::AMD};
    const struct {
        const GpuCapabilities& gpu;
        size_t heap;
        bool clockwise;
        uint32_t meshDescs;
        uint32_t maximum;
    } cases[] = {
        {nvidia, 1, true, 5000, 1400},
        {nvidia, 1, false, 5000, 0},
        {nvidia, 0, false, 5000, 6},
        {nvidia, 0, true, 5000, kListCapacity},
        {nvidiaWithMeshShaders, 1, false, 5000, 5000},
        {other, 1, false, 5000, 5000},
        {other, 0, true, 1000000, kListCapacity},
    };
    for (const auto& [gpu, heap, clockwise, meshDescs, maximum] : cases)
        EXPECT_EQ(resources.drawMaximum(gpu, heap, clockwise, meshDescs), maximum)
            << static_cast<int>(gpu.vendor) << " " << gpu.supportsMeshShaders << " heap " << heap << " " << clockwise;
}

TEST_F(SculptSurfaceRendererTest, ANewIndexHeapKeepsTheCountsOfTheHeapsBeforeIt) {
    SculptCullingResources resources(device);
    const auto withContext = [&](auto&& record) {
        auto context = device.beginComputeContext("counts");
        record(*context);
        device.submit(std::move(context))->wait();
    };
    withContext([&](ComputeCommandContext& context) { resources.ensureHeapLists(context, 1); });
    constexpr size_t kOneHeapCounts =
        SculptCullingResources::kFixedMaxCounts + SculptCullingResources::kMaxCountsPerHeap;
    std::vector<uint32_t> gathered(kOneHeapCounts);
    std::iota(gathered.begin(), gathered.end(), 100u);
    withContext([&](ComputeCommandContext& context) {
        context.updateBuffer(*resources.maxCounts, 0, gathered.data(), gathered.size() * sizeof(uint32_t));
    });
    // The first heap's clockwise list counted 700 in the last frame that came back.
    const size_t firstClockwise = SculptCullingResources::kFixedMaxCounts;
    resources.maxCountsReadback->mappedAs<uint32_t>()[firstClockwise] = 700;

    withContext([&](ComputeCommandContext& context) { resources.ensureHeapLists(context, 2); });
    const GpuCapabilities nvidia{.vendor = GpuVendor::NVIDIA};
    EXPECT_EQ(resources.drawMaximum(nvidia, 0, true, 5000), 1400u);
    EXPECT_EQ(resources.drawMaximum(nvidia, 1, true, 5000), 0u);

    // What this frame's views gathered so far stays at the start; the new heap's counts start at 0.
    auto readBack = std::make_shared<Buffer>(device, BufferDesc{.kind = BufferKind::ShaderStorage,
                                                                .size = resources.maxCounts->size(),
                                                                .flags = BufferFlags::ReadBack});
    withContext([&](ComputeCommandContext& context) {
        context.copyBuffer(*resources.maxCounts, *readBack, 0, 0, resources.maxCounts->size());
    });
    const std::span<const uint32_t> counts = readBack->mappedAs<const uint32_t>();
    ASSERT_EQ(counts.size(), kOneHeapCounts + SculptCullingResources::kMaxCountsPerHeap);
    EXPECT_TRUE(std::equal(gathered.begin(), gathered.end(), counts.begin()));
    EXPECT_TRUE(std::all_of(counts.begin() + kOneHeapCounts, counts.end(), [](uint32_t count) { return count == 0; }));
}

TEST_F(SculptSurfaceRendererTest, EachDrawListDoublesOnceItsCountFillsMoreThanHalfOfIt) {
    using Resources = SculptCullingResources;
    Resources resources(device);
    const auto withContext = [&](auto&& record) {
        auto context = device.beginComputeContext("counts");
        record(*context);
        device.submit(std::move(context))->wait();
    };
    withContext([&](ComputeCommandContext& context) { resources.ensureHeapLists(context, 1); });
    const Resources::HeapLists& lists = resources.heapLists[0];
    const struct {
        size_t count;
        uint64_t halfFull;
        const std::shared_ptr<Buffer>* buffer;
        const char* grown;
    } rows[] = {
        {Resources::kFixedMaxCounts, Resources::kFirstDrawListBytes / 2 / Resources::kDrawRecordBytes,
         &lists.drawIndirectCwBuffer, "Resizing drawIndirectCwBuffer to 16777216 bytes"},
        {Resources::kFixedMaxCounts + 1, Resources::kFirstDrawListBytes / 2 / Resources::kDrawRecordBytes,
         &lists.drawIndirectCcwBuffer, "Resizing drawIndirectCcwBuffer to 16777216 bytes"},
        {Resources::kFixedMaxCounts + 2, Resources::kFirstMergedIndexBytes / 2 / Resources::kMergedIndexBytes,
         &lists.mergedIndices, "Resizing mergedIndices to 16777216 bytes"},
        {2 * Resources::kListCount, Resources::kFirstOccludedDrawsBytes / 2 / Resources::kDrawRecordBytes,
         &resources.drawIndirectPotentiallyOccludedBuffer,
         "Resizing drawIndirectPotentiallyOccludedBuffer to 134217728 bytes"},
    };
    // The read-back takes the GPU's counts, so they are written again before each look.
    const auto growWithCounts = [&](uint64_t extra) {
        const std::span<uint32_t> counts = resources.maxCountsReadback->mappedAs<uint32_t>();
        for (const auto& row : rows)
            counts[row.count] = static_cast<uint32_t>(row.halfFull + extra);
        withContext([&](ComputeCommandContext& context) { resources.growFromReadBack(context); });
    };

    const LogCapture log;
    growWithCounts(0);
    EXPECT_FALSE(log.contains("Resizing"));
    growWithCounts(1);
    for (const auto& row : rows) {
        EXPECT_EQ(log.count(row.grown), 1) << row.grown;
        EXPECT_EQ((*row.buffer)->size(),
                  4 * row.halfFull *
                      (row.buffer == &lists.mergedIndices ? Resources::kMergedIndexBytes : Resources::kDrawRecordBytes))
            << row.grown;
    }

    // The new list of held-back draws starts with the number of them that it holds.
    auto capacity = std::make_shared<Buffer>(
        device,
        BufferDesc{.kind = BufferKind::ShaderStorage, .size = sizeof(uint32_t), .flags = BufferFlags::ReadBack});
    withContext([&](ComputeCommandContext& context) {
        context.copyBuffer(*resources.drawIndirectPotentiallyOccludedBuffer, *capacity, 0, 0, sizeof(uint32_t));
    });
    EXPECT_EQ(capacity->mappedAs<const uint32_t>()[0], (134217728u - 4) / Resources::kDrawRecordBytes);
}

TEST_F(SculptSurfaceRendererTest, AShadowViewTakesTheDepthOfTheSurfaceFromTheLight) {
    auto layer = runtime.makeLayer(analyticSphere(40));
    renderer.layerInstances() = {{.layer = layer}};
    // The light stands where the eye does, and looks along its +Z, turned onto +Y.
    const Pose lightPose{Quat(std::sqrt(0.5f), -std::sqrt(0.5f), 0, 0), kFrontEye, 1};
    const ViewCamera light = makeSpotLightCamera(10, 400, 45 * 3.14159265f / 180, lightPose);
    RenderTarget shadowMap(device, 64, 64, PixelFormat::None, PixelFormat::D32F);
    auto shadow = std::make_shared<ShadowSceneView>();
    shadow->setCamera(&shadowMap, light, light, PixelRect::ofSize(64, 64), camera);
    graph.drawViews({shadow}, frame);
    graph.endFrame();
    device.flush();

    const std::vector<float> depths = readBack<float>(*shadowMap.depthTextureRaw());
    // Depth runs from 0 at the near plane; the sphere's nearest point lies 110 away, on the axis.
    const Vec4 nearest = light.viewProjection * Vec4(0, -40, 0, 1);
    EXPECT_NEAR(depths[32 * 64 + 32], nearest.z / nearest.w, 0.01f);
    EXPECT_EQ(depths[0], 1.0f);
}

TEST_F(SculptSurfaceRendererTest, AnOrthographicLightsViewLeavesOutTheBlocksThatFaceAwayAndKeepsTheDepthOfTheLitSide) {
    constexpr float kRadius = 40;
    auto layer = runtime.makeLayer(analyticSphere(kRadius));
    renderer.layerInstances() = {{.layer = layer}};
    // As a studio light's: from the eye's side, looking along +Y, over a square a little wider than the sphere.
    constexpr uint32_t kMapSize = 64;
    constexpr float kExtent = 100, kFar = 300;
    const Pose lightPose{Quat(std::sqrt(0.5f), -std::sqrt(0.5f), 0, 0), kFrontEye, 1};
    const ViewCamera light = makeOrthoLightCamera(0, kFar, {kExtent, kExtent}, lightPose);
    RenderTarget shadowMap(device, kMapSize, kMapSize, PixelFormat::None, PixelFormat::D32F);
    auto shadow = std::make_shared<ShadowSceneView>();
    shadow->setCamera(&shadowMap, light, light, PixelRect::ofSize(kMapSize, kMapSize), camera);
    graph.drawViews({shadow}, frame);
    graph.endFrame();
    device.flush();
    EXPECT_GT(renderer.lastViewStatistics().backfaceCulled, 0u) << "the far side of the sphere faces away";

    // Every texel clear of the outline holds the depth of the sphere's side towards the light, or nothing.
    const std::vector<float> depths = readBack<float>(*shadowMap.depthTextureRaw());
    const float texel = kExtent / kMapSize;
    const Mat4 mapToWorld = light.inverseViewProjection();
    int covered = 0, wrong = 0;
    for (uint32_t y = 0; y < kMapSize; ++y) {
        for (uint32_t x = 0; x < kMapSize; ++x) {
            const Vec2 device((x + 0.5f) / kMapSize * 2 - 1, (y + 0.5f) / kMapSize * 2 - 1);
            const Ray ray{projectPoint(mapToWorld, Vec3(device, 0)), normalize(light.forward)};
            const SphereHit hit = hitSphere(ray, Vec3(), kRadius);
            if (std::abs(hit.missDistance - kRadius) < 2 * texel) continue;
            const float depth = depths[size_t{y} * kMapSize + x];
            const float expected = hit.point ? (light.viewProjection * Vec4(*hit.point, 1)).z : 1.0f;
            covered += hit.point.has_value();
            // The surface of voxels lies within a voxel of the true one.
            wrong += std::abs(depth - expected) > 1.0f / kFar;
        }
    }
    EXPECT_GT(covered, 1000);
    EXPECT_EQ(wrong, 0);
}

TEST_F(SculptSurfaceRendererTest, ALightsMapDrawnAgainInPartDrawsOnlyTheBlocksThatReachItsRectangle) {
    auto layer = runtime.makeLayer(analyticSphere(40));
    renderer.layerInstances() = {{.layer = layer}};
    constexpr uint32_t kMapSize = 64;
    const Pose lightPose{Quat(std::sqrt(0.5f), -std::sqrt(0.5f), 0, 0), kFrontEye, 1};
    const ViewCamera light = makeOrthoLightCamera(0, 300, {100, 100}, lightPose);
    RenderTarget shadowMap(device, kMapSize, kMapSize, PixelFormat::None, PixelFormat::D32F);
    const auto drawMap = [&](const PixelRect& area) {
        auto shadow = std::make_shared<ShadowSceneView>();
        shadow->setCamera(&shadowMap, light, light, PixelRect::ofSize(kMapSize, kMapSize), camera);
        shadow->redrawOnly(area);
        graph.drawViews({shadow}, frame);
        graph.endFrame();
        device.flush();
        return std::pair{readBack<float>(*shadowMap.depthTextureRaw()), renderer.lastViewStatistics()};
    };
    const auto [whole, wholeStats] = drawMap({});
    ASSERT_GT(wholeStats.draws(), 0u);

    // The sphere covers the middle of the map, from about a tenth of its side to nine tenths.
    struct Case {
        const char* name;
        PixelRect area;
    };
    for (const Case& c :
         {Case{"a band over the sphere's left edge", {4, 0, 20, int32_t{kMapSize}}},
          Case{"a square within the sphere", {28, 28, 36, 36}}, Case{"a corner beside it", {0, 0, 2, 2}}}) {
        SCOPED_TRACE(c.name);
        const auto [depths, stats] = drawMap(c.area);
        EXPECT_LT(stats.draws(), wholeStats.draws());
        EXPECT_GT(stats.frustumCulled, wholeStats.frustumCulled);
        // Inside the rectangle the map is drawn as whole, to the bit; outside it is kept.
        EXPECT_EQ(depths, whole);
    }
}

/// Where a ray leaves a sphere.
std::optional<Vec3> exitSphere(const Ray& ray, const Vec3& centre, float radius) {
    const float along = dot(centre - ray.origin, ray.direction);
    const float miss = length(centre - (ray.origin + ray.direction * along));
    if (miss > radius) return std::nullopt;
    return ray.origin + ray.direction * (along + std::sqrt(radius * radius - miss * miss));
}

TEST_F(SculptSurfaceRendererTest, ASubtractionPreviewCutsTheTargetAndShowsTheWallOfTheCut) {
    constexpr float kTargetRadius = 30, kCutterRadius = 20;
    // The cutter stands out of the target's front, towards the eye.
    const Vec3 cutterCentre{12, -22, 0};
    auto target = runtime.makeLayer(analyticSphere(kTargetRadius));
    auto cutter = runtime.makeLayer(analyticSphere(kCutterRadius, cutterCentre));
    const auto drawWith = [&](uint32_t cutterFlags, const SculptOverlapPairs& pairs) {
        renderer.layerInstances() = {{.layer = target, .flags = HighlightFlags::InScope, .objectIndex = 1},
                                     {.layer = cutter, .flags = cutterFlags, .objectIndex = 2}};
        renderer.overlapPairs() = pairs;
        return drawFrame();
    };
    const auto millisecondsSince = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    // Each kind of draw once, so that the timed frames use no program for the first time.
    drawWith(HighlightFlags::SubtractPreview, {.booleanWithTarget = {{1, 0}}});
    drawWith(HighlightFlags::InScope, {});
    auto start = std::chrono::steady_clock::now();
    const Picture plain = drawWith(HighlightFlags::InScope, {});
    const double plainMilliseconds = millisecondsSince(start);
    start = std::chrono::steady_clock::now();
    const Picture preview = drawWith(HighlightFlags::SubtractPreview, {.booleanWithTarget = {{1, 0}}});
    const double previewMilliseconds = millisecondsSince(start);
    savePng(*view->target.colorTexture(0), "sculpt-subtraction-preview");

    const auto near = [&](float depth, const Vec3& point) {
        return std::abs(depth - depthOf(point)) < 0.005f * depthOf(point);
    };
    // Two voxels keep the pixels clear of the surfaces' edges, which the distances blur.
    constexpr float kMargin = 2;
    int cut = 0, walls = 0, ghosts = 0, wrong = 0, untouched = 0, changed = 0;
    for (uint32_t y = 0; y < kImageSize; ++y) {
        for (uint32_t x = 0; x < kImageSize; ++x) {
            const size_t index = size_t{y} * kImageSize + x;
            const Ray ray = rayThrough(x, y);
            const SphereHit front = hitSphere(ray, {}, kTargetRadius - kMargin);
            const SphereHit cutterFront = hitSphere(ray, cutterCentre, kCutterRadius + kMargin);
            if (!front.point || front.missDistance > kTargetRadius - 2 * kMargin) continue;
            if (!cutterFront.point) {
                // Away from the cutter the target's surface stays as it was.
                ++untouched;
                changed += plain.depths[index] != preview.depths[index];
                continue;
            }
            const std::optional<Vec3> targetFront = hitSphere(ray, {}, kTargetRadius).point;
            const std::optional<Vec3> wall = exitSphere(ray, cutterCentre, kCutterRadius);
            const std::optional<Vec3> ghost = hitSphere(ray, cutterCentre, kCutterRadius).point;
            // Only where the target's surface lies well inside the cutter, and the cutter leaves well inside the
            // target.
            if (length(*targetFront - cutterCentre) > kCutterRadius - kMargin ||
                length(*wall) > kTargetRadius - kMargin)
                continue;
            ++cut;
            if (near(preview.depths[index], *wall)) {
                ++walls;
                EXPECT_EQ(preview.words[index] >> 24, 3u) << "the wall belongs to the cutter";
            } else if (near(preview.depths[index], *ghost)) {
                ++ghosts;
            } else {
                ++wrong;
            }
            // Without the preview the cutter's front hides the target there.
            EXPECT_TRUE(near(plain.depths[index], *ghost));
        }
    }
    EXPECT_GT(cut, 40);
    EXPECT_EQ(wrong, 0);
    // The part of the cutter that reaches no target shows as a ghost on every other pixel.
    EXPECT_NEAR(walls, ghosts, cut / 5 + 1);
    EXPECT_GT(untouched, 200);
    EXPECT_EQ(changed, 0);
    std::printf(
        "[ measured ] subtraction preview: %d of %d pixels over the cut show its wall; a frame and its read-back "
        "at %ux%u take %.1f ms with it and %.1f ms without\n",
        walls, cut, kImageSize, kImageSize, previewMilliseconds, plainMilliseconds);
}

TEST_F(SculptSurfaceRendererTest, TheVoxelGridOverlayDrawsLinesBetweenCellsOnTheLayersThatShowIt) {
    constexpr float kRadius = 40, kCell = 16;
    auto layer = runtime.makeLayer(analyticSphere(kRadius));
    const auto draw = [&](bool showsGrid, float strength) {
        renderer.layerInstances() = {{.layer = layer, .showsVoxelGrid = showsGrid}};
        renderer.voxelGrid = {.cellFrame = Pose::fromScale(kCell), .color = {1, 1, 1}, .strength = strength};
        drawFrame();
        return readPixels(*view->target.colorTexture(0));
    };
    const PixelImage plain = draw(true, 0);
    const PixelImage gridded = draw(true, 1);
    savePng(*view->target.colorTexture(0), "sculpt-voxel-grid");
    // An instance that does not show the grid keeps its colours.
    EXPECT_EQ(draw(false, 1).pixels, plain.pixels);

    int onLines = 0, missedLines = 0, betweenLines = 0, markedBetween = 0;
    for (uint32_t y = 0; y < kImageSize; ++y) {
        for (uint32_t x = 0; x < kImageSize; ++x) {
            const SphereHit hit = hitSphere(rayThrough(x, y), {}, kRadius);
            // Where the surface faces the eye, a pixel is about a voxel.
            if (!hit.point || hit.missDistance > kRadius * 0.7f) continue;
            float fromPlane = kCell;
            for (int axis = 0; axis < 3; ++axis) {
                const float cells = (*hit.point)[axis] / kCell;
                fromPlane = std::min(fromPlane, std::abs(cells - std::round(cells)) * kCell);
            }
            const bool marked = !pixelNear(gridded.at(x, y), plain.at(x, y), 0.05f);
            if (fromPlane < 0.2f) {
                ++onLines;
                missedLines += !marked;
            } else if (fromPlane > 3) {
                ++betweenLines;
                markedBetween += marked;
            }
        }
    }
    EXPECT_GT(onLines, 20);
    EXPECT_EQ(missedLines, 0);
    EXPECT_GT(betweenLines, 200);
    EXPECT_EQ(markedBetween, 0);
}

TEST_F(SculptSurfaceRendererTest, AnIntersectionPreviewKeepsOnlyWhatLiesInsideTheMarkedLayer) {
    constexpr float kTargetRadius = 30, kMarkedRadius = 18, kMargin = 2;
    // Most of the marked layer lies inside the target.
    const Vec3 markedCentre{10, 0, 0};
    auto target = runtime.makeLayer(analyticSphere(kTargetRadius));
    auto marked = runtime.makeLayer(analyticSphere(kMarkedRadius, markedCentre));
    renderer.layerInstances() = {{.layer = target, .flags = HighlightFlags::InScope, .objectIndex = 1},
                                 {.layer = marked, .flags = HighlightFlags::IntersectPreview, .objectIndex = 2}};
    renderer.overlapPairs() = {.booleanWithTarget = {{1, 0}}};
    const Picture preview = drawFrame();
    savePng(*view->target.colorTexture(0), "sculpt-intersection-preview");

    int removed = 0, notRemoved = 0, kept = 0, notKept = 0;
    for (uint32_t y = 0; y < kImageSize; ++y) {
        for (uint32_t x = 0; x < kImageSize; ++x) {
            const size_t index = size_t{y} * kImageSize + x;
            const Ray ray = rayThrough(x, y);
            const SphereHit target = hitSphere(ray, {}, kTargetRadius - kMargin);
            const SphereHit markedHit = hitSphere(ray, markedCentre, kMarkedRadius);
            if (!target.point) continue;
            if (markedHit.missDistance > kMarkedRadius + kMargin) {
                // The target's surface away from the marked layer goes, and nothing shows through.
                ++removed;
                notRemoved += preview.words[index] != 0;
            } else if (markedHit.missDistance < kMarkedRadius - kMargin &&
                       length(*markedHit.point) < kTargetRadius - kMargin &&
                       length(*hitSphere(ray, {}, kTargetRadius).point - markedCentre) > kMarkedRadius + kMargin) {
                // Where the marked layer's surface lies inside the target, it is the surface of the result.
                ++kept;
                notKept +=
                    std::abs(preview.depths[index] - depthOf(*markedHit.point)) > 0.005f * depthOf(*markedHit.point);
            }
        }
    }
    EXPECT_GT(removed, 200);
    EXPECT_EQ(notRemoved, 0);
    EXPECT_GT(kept, 40);
    EXPECT_EQ(notKept, 0);
}

/// Heaps so small that a sphere fills several and makes the others grow.
class SculptSurfaceRendererWithSmallHeaps : public SculptSurfaceRendererTest {
protected:
    SculptSurfaceRendererWithSmallHeaps()
        : SculptSurfaceRendererTest({.vertexHeap = 256 << 10, .meshDescHeap = 4 << 10, .flatOctreeHeap = 2 << 10}) {}

    uint64_t usedHeapBytes() {
        SculptGpuHeaps& heaps = processor->heaps();
        uint64_t used = heaps.meshDescHeap().allocator().usedBytes() + heaps.flatOctreeHeap().allocator().usedBytes();
        const SculptGpuHeapBuffers buffers = heaps.buffers();
        for (uint32_t heap = 0; heap < buffers.vertexHeaps.size(); ++heap)
            used += heaps.vertexHeap(heap).allocator().usedBytes();
        for (uint32_t heap = 0; heap < buffers.indexHeaps.size(); ++heap)
            used += heaps.indexHeap(heap).allocator().usedBytes();
        return used;
    }
};

TEST_F(SculptSurfaceRendererWithSmallHeaps, AnOlderStateDrawsAsBeforeAfterTheHeapsGrewAndEveryRangeReturns) {
    auto layer = runtime.makeLayer(analyticSphere(40));
    renderer.layerInstances() = {{.layer = layer, .objectIndex = 5}};
    const Picture before = drawFrame();
    cow<SculptState> older = layer->publishedState();
    const size_t heapsBefore = processor->heaps().buffers().vertexHeaps.size();
    EXPECT_GT(heapsBefore, 1u);

    runtime.run(layer, [](SculptLevelSet& levelSet) {
        applySdFunction(levelSet, SdFunction::makeSphere(25), Pose::fromPosition({35, -20, 0}), {}, {},
                        BooleanOperator::Union);
        levelSet.refreshSurface();
    });
    const SculptGpuHeapBuffers grown = processor->heaps().buffers();
    EXPECT_GT(grown.vertexHeaps.size(), heapsBefore);
    EXPECT_GT(grown.meshDescHeap->size(), uint64_t{4} << 10);
    EXPECT_NE(drawFrame().words, before.words);

    layer->setPublishedState(older);
    const Picture again = drawFrame();
    EXPECT_EQ(again.words, before.words);
    EXPECT_EQ(again.depths, before.depths);

    renderer.layerInstances().clear();
    older.reset();
    layer.reset();
    drawFrame();
    // States that the main thread drops are taken apart on the sculpt thread once it is idle.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (usedHeapBytes() != 0 && std::chrono::steady_clock::now() < deadline) {
        runtime.manager().processUpdateQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(usedHeapBytes(), 0u);
}

TEST_F(SculptSurfaceRendererWithSmallHeaps,
       VerticesAndIndicesAreTheFirstDeviceMemoryToGiveWayAndTheOtherHeapsKeepTheirs) {
    auto layer = runtime.makeLayer(analyticSphere(40));
    renderer.layerInstances() = {{.layer = layer, .objectIndex = 5}};
    drawFrame();
    const SculptGpuHeapBuffers buffers = processor->heaps().buffers();
    ASSERT_GT(buffers.vertexHeaps.size(), 1u);
    for (const auto* list : {&buffers.vertexHeaps, &buffers.indexHeaps}) {
        for (size_t heap = 0; heap < list->size(); ++heap)
            EXPECT_EQ((*list)[heap]->priority(), 0.0f) << heap;
    }
    const float defaultPriority = Buffer(device, BufferDesc{.kind = BufferKind::Array, .size = 256}).priority();
    EXPECT_GT(defaultPriority, 0.0f);
    EXPECT_EQ(buffers.meshDescHeap->priority(), defaultPriority);
    EXPECT_EQ(buffers.flatOctreeHeap->priority(), defaultPriority);
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

/// Vertex heaps that hold the chunks of a sphere's thin caps, but not those of its bulk.
class SculptSurfaceRendererWithTinyHeaps : public SculptSurfaceRendererTest {
protected:
    SculptSurfaceRendererWithTinyHeaps() : SculptSurfaceRendererTest({.vertexHeap = 64 << 10}) {}
};

TEST_F(SculptSurfaceRendererWithTinyHeaps, AChunkThatFitsNoHeapDrawsNothingRatherThanAnotherChunksData) {
    const LogCapture log;
    // The chunks below x = 0 hold a cap 16 voxels high, those above the rest.
    constexpr Vec3 kCentre{24, 0, 0};
    auto layer = runtime.makeLayer(analyticSphere(40, kCentre));
    EXPECT_TRUE(log.contains("do not fit into a sculpt heap"));
    renderer.layerInstances() = {{.layer = layer, .objectIndex = 1}};
    const Picture picture = drawFrame();
    // What is drawn lies on the sphere; a block that points at another's vertices would not.
    int drawn = 0, misplaced = 0;
    for (uint32_t y = 0; y < kImageSize; ++y) {
        for (uint32_t x = 0; x < kImageSize; ++x) {
            const size_t index = size_t{y} * kImageSize + x;
            if (picture.words[index] == 0) continue;
            ++drawn;
            const SphereHit hit = hitSphere(rayThrough(x, y), kCentre, 40);
            if (!hit.point || std::abs(picture.depths[index] - depthOf(*hit.point)) > 0.01f * depthOf(*hit.point))
                ++misplaced;
        }
    }
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(misplaced, 0);
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

/// How a test drags the surface: from one pose to another, with the brush of a shape.
struct WarpDrag {
    bool elastic;
    Pose from, to;
    SurfaceDeformation::Shape shape = SurfaceDeformation::Shape::Sphere;
};

/// A warp of one deformer, of the inner and outer radii 6 and 16, in a material of stiffness 1 when elastic.
std::shared_ptr<MoveToolState> warpState(const WarpDrag& drag) {
    auto state = std::make_shared<MoveToolState>();
    state->setNumDeformers(1);
    state->Deformers[0] = {.startPose = drag.from, .endPose = drag.to};
    state->ToolInnerOuterRadius = {6, 16};
    state->ToolShape = drag.shape;
    state->ToolUseKelvinlets = drag.elastic;
    state->ToolKelvinletStiffness = 1;
    state->ToolKelvinletCompressibility = 0.5f;
    state->ToolIntegratorMaxError = 0.1f;
    state->ToolFalloffCurve = 1;
    return state;
}

/// Whether a pixel lies next to the edge of what either picture covers, where a sub-pixel shift turns it over.
bool nearAnEdge(const Picture& a, const Picture& b, uint32_t x, uint32_t y) {
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const uint32_t nx = std::clamp<int>(int(x) + dx, 0, kImageSize - 1);
            const uint32_t ny = std::clamp<int>(int(y) + dy, 0, kImageSize - 1);
            const size_t here = size_t{y} * kImageSize + x, there = size_t{ny} * kImageSize + nx;
            if ((a.words[here] != 0) != (a.words[there] != 0) || (b.words[here] != 0) != (b.words[there] != 0))
                return true;
        }
    }
    return false;
}

TEST_F(SculptSurfaceRendererTest, AWarpPreviewShowsWhatTheWarpMakesOfTheLayer) {
    constexpr float kRadius = 40;
    // One voxel, the distance within which the preview and the applied warp agree.
    constexpr float kVoxel = 1;
    lookFrom({0, -130, 0});
    const auto distanceAt = [&](const Picture& picture, uint32_t x, uint32_t y) {
        const Vec2 device((x + 0.5f) / kImageSize * 2 - 1, (y + 0.5f) / kImageSize * 2 - 1);
        const Vec3 point =
            projectPoint(camera.inverseViewProjection(), Vec3(device, picture.depths[y * kImageSize + x]));
        return length(point - camera.inverseViewPose.position);
    };

    // The flank of a sphere in view pulled out and up; the flank of one beyond the view pulled into it, which only
    // culling that allows for the warp shows. A cube's falloff follows the brush's axes; a turn carries the grabbed
    // material round the screw. The deformers are in the world, whatever the instance's place and size.
    const Quat tilt = quatFromAxisAngle({0, 1, 0}, 0.5f), turned = quatFromAxisAngle({0, 1, 0}, 0.9f);
    const struct {
        const char* name;
        Pose place;
        WarpDrag drag;
    } cases[] = {
        {"rigid", {}, {false, Pose::fromPosition({36, -8, 0}), Pose::fromPosition({46, -8, 7})}},
        {"elastic", {}, {true, Pose::fromPosition({36, -8, 0}), Pose::fromPosition({46, -8, 7})}},
        {"rigid, into the view",
         Pose::fromPosition({-100, 0, 0}),
         {false, Pose::fromPosition({-64, -8, 0}), Pose::fromPosition({-42, -8, 0})}},
        {"rigid cube, turning",
         {},
         {false, {tilt, {36, -8, 0}, 1}, {turned, {44, -8, 6}, 1}, SurfaceDeformation::Shape::Cube}},
        {"elastic, turning", {}, {true, {tilt, {36, -8, 0}, 1}, {turned, {44, -8, 6}, 1}}},
        {"rigid, of a turned and larger instance",
         {quatFromAxisAngle({0, 0, 1}, 0.6f), {-5, 0, 3}, 1.25f},
         {false, Pose::fromPosition({41, -8, 3}), Pose::fromPosition({51, -8, 10})}},
    };
    for (const auto& [name, place, how] : cases) {
        const std::shared_ptr<MoveToolState> drag = warpState(how);
        renderer.layerInstances() = {
            {.layer = runtime.makeLayer(analyticSphere(kRadius)), .scenePose = place, .objectIndex = 1}};
        const Picture unwarped = drawFrame();
        auto previewed = runtime.makeLayer(analyticSphere(kRadius));
        renderer.layerInstances() = {{.layer = previewed, .scenePose = place, .objectIndex = 1, .deformation = drag}};
        drawFrame();
        const auto start = std::chrono::steady_clock::now();
        const Picture preview = drawFrame();
        const double previewMilliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // The image's name without spaces or commas.
        std::string file = fmt::format("sculpt-warp-{}", name);
        std::erase(file, ',');
        std::ranges::replace(file, ' ', '-');
        savePng(*view->target.colorTexture(0), file + "-preview");

        auto applied = runtime.makeLayer(analyticSphere(kRadius));
        ASSERT_TRUE(runtime.run(applied, [&](SculptLevelSet& levelSet) {
            const bool moved = bool(warp::applyMove(*drag, place, levelSet));
            levelSet.refreshSurface();
            return moved;
        }));
        renderer.layerInstances() = {{.layer = applied, .scenePose = place, .objectIndex = 1}};
        const Picture result = drawFrame();

        int changed = 0, silhouette = 0, compared = 0;
        float worst = 0;
        for (uint32_t y = 0; y < kImageSize; ++y) {
            for (uint32_t x = 0; x < kImageSize; ++x) {
                const size_t index = size_t{y} * kImageSize + x;
                const bool shown = preview.words[index] != 0, made = result.words[index] != 0;
                changed += shown != (unwarped.words[index] != 0) ||
                           (shown && std::abs(distanceAt(preview, x, y) - distanceAt(unwarped, x, y)) > kVoxel);
                if (nearAnEdge(preview, result, x, y)) continue;
                silhouette += shown != made;
                if (!shown || !made) continue;
                ++compared;
                worst = std::max(worst, std::abs(distanceAt(preview, x, y) - distanceAt(result, x, y)));
            }
        }
        EXPECT_GT(changed, 100) << name;
        EXPECT_EQ(silhouette, 0) << name;
        EXPECT_GT(compared, 100) << name;
        EXPECT_LT(worst, kVoxel) << name;
        std::printf(
            "[ measured ] the preview of a warp, %s: %d pixels changed, depth within %.3f voxels of the "
            "result, %.1f ms for a frame of %u triangles and its read-back\n",
            name, changed, worst / kVoxel, previewMilliseconds, preview.statistics.totalTriangles());
        savePng(*view->target.colorTexture(0), file + "-result");
    }
}

TEST_F(SculptSurfaceRendererTest, ItsBoundsHoldTheSurfacesAndTheOutlinedOnesThoseOfTheSelectedAndHovered) {
    constexpr float kRadius = 20;
    auto layer = runtime.makeLayer(analyticSphere(kRadius));
    struct Bounds {
        Aabb3f objects, outlined;
    };
    const auto boundsOf = [&](std::vector<SculptLayerInstance> instances) {
        renderer.layerInstances() = std::move(instances);
        RenderFrameInfo info = frame;
        info.camera = camera;
        SceneViewList views{view};
        graph.collectDrawItems(views, info);
        const Bounds bounds{view->drawnBounds(&Renderable::objectBounds),
                            view->drawnBounds(&Renderable::outlinedBounds)};
        view->releaseFrameResources();
        graph.endFrame();
        return bounds;
    };
    // The surface of a sphere lies within half a voxel of the true one.
    const auto expectBox = [](const Aabb3f& box, Vec3 low, Vec3 high, float voxel, const char* name) {
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(box.min[axis], low[axis], 0.5f * voxel) << name << " axis " << axis;
            EXPECT_NEAR(box.max[axis], high[axis], 0.5f * voxel) << name << " axis " << axis;
        }
    };

    const Pose left = Pose::fromPosition({-50, 0, 0}), right = Pose::fromPosition({50, 0, 0});
    const Bounds two = boundsOf({{.layer = layer, .scenePose = left, .flags = HighlightFlags::Selected},
                                 {.layer = layer, .scenePose = right, .flags = HighlightFlags::InScope}});
    expectBox(two.outlined, {-70, -20, -20}, {-30, 20, 20}, 1, "selected");
    expectBox(two.objects, {-70, -20, -20}, {70, 20, 20}, 1, "both");
    const Bounds hovered =
        boundsOf({{.layer = layer, .scenePose = {{}, {0, 0, 30}, 2}, .flags = HighlightFlags::Hovered}});
    expectBox(hovered.outlined, {-40, -40, -10}, {40, 40, 70}, 2, "hovered and scaled");
    EXPECT_TRUE(
        boundsOf({{.layer = layer, .flags = HighlightFlags::InScope | HighlightFlags::Focused}}).outlined.isEmpty());

    // A warp may carry the surface anywhere.
    const WarpDrag drag{false, Pose::fromPosition({20, 0, 0}), Pose::fromPosition({60, 0, 0})};
    const Bounds warped =
        boundsOf({{.layer = layer, .flags = HighlightFlags::Selected, .deformation = warpState(drag)}});
    EXPECT_EQ(warped.outlined, kAnywhere);
    EXPECT_EQ(warped.objects, kAnywhere);
}

/// Draws nothing and has no bounds, as the sky behind the scene.
class Backdrop final : public ISceneGraphPlugin, public Renderable {
public:
    Backdrop() : Renderable(RenderableFlags::AlwaysVisible, passBits(RenderPass::Opaque)) {}
    void collectRenderables(const RenderFrameInfo&, std::vector<Renderable*>& renderables) override {
        renderables.push_back(this);
    }
    void render(RenderCommandContext&, SceneView&, const RenderFrameInfo&, RenderPass) override {}
};

// The backdrop shades only what the surfaces leave when it comes after them, whichever plug-in came first.
TEST_F(SculptSurfaceRendererTest, TheSurfacesDrawBeforeTheOpaqueDrawsWithoutBounds) {
    auto layer = runtime.makeLayer(analyticSphere(20));
    renderer.layerInstances() = {{.layer = layer, .flags = HighlightFlags::InScope}};
    Backdrop backdrop;
    graph.removePlugin(renderer);
    graph.addPlugin(backdrop);
    graph.addPlugin(renderer);
    for (const Vec3 eye : {kFrontEye, Vec3(0, 0, 5), Vec3(400, 300, -200)}) {
        lookFrom(eye);
        RenderFrameInfo info = frame;
        info.camera = camera;
        SceneViewList views{view};
        graph.collectDrawItems(views, info);
        std::vector<const Renderable*> order;
        for (const DrawEntry& entry : view->drawList)
            order.push_back(entry.renderable);
        view->releaseFrameResources();
        graph.endFrame();
        ASSERT_EQ(order.size(), 2u);
        EXPECT_EQ(order.back(), &backdrop) << "eye " << eye.x << ", " << eye.y << ", " << eye.z;
    }
    graph.removePlugin(backdrop);
}

// The debug views that only the sculpt surfaces can give: their own tangent frame, how they bend, the quads that shade
// beyond their triangles' edges, and how much a dragged brush holds of them.
TEST_F(SculptSurfaceRendererTest, TheDebugViewsShowTheFrameTheBendingTheHelperLanesAndTheDeformerMasks) {
    constexpr float kRadius = 40;
    constexpr float kHalfSide = 30;
    auto sphere = runtime.makeLayer(analyticSphere(kRadius));
    const auto picture = [&](SceneDebugModeVisualize mode) {
        frame.debugVisualization = mode;
        drawFrame();
        return readPixels(*view->target.colorTexture(0));
    };
    const auto forEachInnerPixel = [&](auto&& visit) {
        for (uint32_t y = 0; y < kImageSize; ++y) {
            for (uint32_t x = 0; x < kImageSize; ++x) {
                const SphereHit hit = hitSphere(rayThrough(x, y), {}, kRadius);
                if (hit.point && hit.missDistance < kRadius - 3) visit(x, y, *hit.point);
            }
        }
    };
    renderer.layerInstances() = {{.layer = sphere}};

    // Each tangent is of unit length, across the sphere's normal, and across the x axis wherever the normal leaves it.
    const PixelImage tangents = picture(SceneDebugModeVisualize::Tangents);
    savePng(*view->target.colorTexture(0), "sculpt-debug-tangents");
    float worstAcross = 0, worstLength = 0;
    forEachInnerPixel([&](uint32_t x, uint32_t y, const Vec3& point) {
        const PixelImage::Pixel& shown = tangents.at(x, y);
        const Vec3 tangent = Vec3(shown[0], shown[1], shown[2]) * 2 - Vec3(1);
        const Vec3 normal = normalize(point);
        worstLength = std::max(worstLength, std::abs(length(tangent) - 1));
        worstAcross = std::max(worstAcross, std::abs(dot(tangent, normal)));
        if (std::abs(normal.x) < 0.85f) worstAcross = std::max(worstAcross, std::abs(tangent.x));
    });
    EXPECT_LT(worstLength, 0.06f);
    EXPECT_LT(worstAcross, 0.08f);

    // The sphere bends outwards everywhere, lighter than the middle grey; the flat face of a box shows that grey.
    const PixelImage sphereBending = picture(SceneDebugModeVisualize::Cavity);
    double sphereShade = 0;
    int spherePixels = 0;
    forEachInnerPixel([&](uint32_t x, uint32_t y, const Vec3&) {
        sphereShade += sphereBending.at(x, y)[0];
        ++spherePixels;
    });
    sphereShade /= std::max(spherePixels, 1);
    frame.lodTargetScreenArea = 0;
    renderer.layerInstances() = {{.layer = runtime.makeLayer(analyticBox(Vec3(kHalfSide)))}};
    const PixelImage boxBending = picture(SceneDebugModeVisualize::Cavity);
    double boxShade = 0;
    int facePixels = 0;
    for (uint32_t y = 0; y < kImageSize; ++y) {
        for (uint32_t x = 0; x < kImageSize; ++x) {
            const Ray ray = rayThrough(x, y);
            const Vec3 point = ray.origin + ray.direction * ((-kHalfSide - ray.origin.y) / ray.direction.y);
            if (std::abs(point.x) > kHalfSide - 4 || std::abs(point.z) > kHalfSide - 4) continue;
            boxShade += boxBending.at(x, y)[0];
            ++facePixels;
        }
    }
    boxShade /= std::max(facePixels, 1);
    std::printf("[ measured ] bending shade: sphere of radius %g %.3f, flat face %.3f\n", kRadius, sphereShade,
                boxShade);
    EXPECT_GT(sphereShade, 0.55);
    EXPECT_NEAR(boxShade, 0.5, 0.02);
    frame.lodTargetScreenArea = RenderFrameInfo().lodTargetScreenArea;

    // Helper lanes run along the triangles' edges, so small triangles have more of them than large ones.
    renderer.layerInstances() = {{.layer = sphere}};
    const auto helperPixels = [&](float lodArea) {
        frame.lodTargetScreenArea = lodArea;
        const PixelImage shown = picture(SceneDebugModeVisualize::HelperInvocations);
        int marked = 0, inner = 0;
        forEachInnerPixel([&](uint32_t x, uint32_t y, const Vec3&) {
            ++inner;
            marked += shown.at(x, y)[0] > 0.6f && shown.at(x, y)[1] < 0.4f;
        });
        return std::pair(marked, inner);
    };
    const auto [coarseMarked, inner] = helperPixels(400);
    const auto [fineMarked, fineInner] = helperPixels(0);
    savePng(*view->target.colorTexture(0), "sculpt-debug-helper-invocations");
    std::printf("[ measured ] pixels whose quad runs helper lanes: %d of %d with coarse triangles, %d with fine\n",
                coarseMarked, inner, fineMarked);
    EXPECT_GT(coarseMarked, 0);
    EXPECT_LT(coarseMarked, inner / 2);
    EXPECT_GT(fineMarked, coarseMarked);
    frame.lodTargetScreenArea = RenderFrameInfo().lodTargetScreenArea;

    // A brush held still on the sphere's front: its mask covers the surface within its outer radius, wholly within
    // its inner one, and nothing beyond.
    const Vec3 grab{0, -kRadius, 0};
    const std::shared_ptr<MoveToolState> held = warpState({false, Pose::fromPosition(grab), Pose::fromPosition(grab)});
    renderer.layerInstances() = {{.layer = sphere, .deformation = held}};
    const PixelImage masks = picture(SceneDebugModeVisualize::ShowDeformerMasks);
    savePng(*view->target.colorTexture(0), "sculpt-debug-deformer-masks");
    int masked = 0, wrong = 0;
    forEachInnerPixel([&](uint32_t x, uint32_t y, const Vec3& point) {
        const bool shownMasked = masks.at(x, y)[0] > 0.5f && masks.at(x, y)[2] < 0.3f;
        const float distance = length(point - grab);
        masked += shownMasked;
        if ((distance < 5 && !shownMasked) || (distance > 17.5f && shownMasked)) ++wrong;
    });
    std::printf("[ measured ] deformer mask: %d pixels held, %d on the wrong side of the brush's radii\n", masked,
                wrong);
    EXPECT_GT(masked, 20);
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace morvane::test
