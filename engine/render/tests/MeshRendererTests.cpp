/*
 * Draws small generated meshes through a ZqMeshRenderer and checks the resulting pixels, along
 * with the passes, flags, materials, GPU buffers and memory pools behind them. The fixture
 * prepares a black frame without tone mapping and a camera; renderMeshes() hands descriptors to
 * the renderer and returns the finished image. Many tests then turn a known surface point into a
 * pixel with pixelOf() and compare colour channels, often as ratios, so that exact brightness
 * matters little. Materials and textures go through the shared ResMan, and where a test depends on
 * one being ready it loads it synchronously first. A frame uses up the renderer's list, so meshes
 * have to be added again for the next one.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "engine/core/memory/PoolAllocator.h"

#include "engine/core/PendingFile.h"
#include "engine/gpu/Texture.h"
#include "engine/image/ImageFile.h"
#include "engine/mesh/Mesh.h"
#include "engine/mesh/MeshFile.h"
#include "engine/mesh/testing/OldMeshFile.h"
#include "engine/mesh/testing/TorusMesh.h"
#include "engine/render/HighlightFlags.h"
#include "engine/render/lights/EnvironmentMaps.h"
#include "engine/render/mesh/Material.h"
#include "engine/render/mesh/MeshMaterials.h"
#include "engine/render/mesh/MeshRenderer.h"
#include "engine/render/testing/SceneTest.h"
#include "engine/render/tests/TestMeshes.h"
#include "engine/resource/ResMan.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

// With the default empty list the mesh has no material slots at all; a test that needs a slot
// without a named material passes {std::nullopt}.
std::shared_ptr<const Mesh> torus(std::vector<std::optional<Path>> materials = {}) {
    MeshData data{.materials = std::move(materials)};
    addTorus(data, {}, 1, 0.25f, 48);
    return std::make_shared<Mesh>(std::move(data));
}

/// A torus lying on the XY plane, seen from above and a little to the side.
class MeshRendererTest : public SceneTest {
protected:
    MeshRendererTest() : renderer(graph) {
        renderer._onAddedToScene();
        // Tone mapping off and a black background keep the thresholds simple: a pixel that no mesh
        // covers stays at zero, so a small value such as 0.02 already tells drawn from empty.
        frame.toneMapEnabled = false;
        frame.clearColor = {0, 0, 0, 1};
        lookAt({0, -1.5f, 3}, {});
    }

    /// Draws the meshes of one frame.
    PixelImage renderMeshes(const std::vector<zq::MeshRenderableDesc>& meshes) {
        // Descriptors are added anew on each call. Tests that render several images in a row rely
        // on the previous frame having emptied the list, or the earlier meshes would show up
        // again.
        for (const auto& desc : meshes)
            renderer.add(desc);
        return render();
    }

    zq::ZqMeshRenderer renderer;
};

TEST_F(MeshRendererTest, TheMemoryWindowListsTheRenderersPoolWhileTheRendererLives) {
    // Each comparison adds 0 or 1, so the result is the number of live pools with this name,
    // whichever renderer owns them.
    const auto pools = [] {
        size_t count = 0;
        for (const PoolAllocator::Statistics& pool : PoolAllocator::statisticsOfAllPools())
            count += pool.name == "MeshRenderable";
        return count;
    };
    const size_t before = pools();
    // The fixture's own renderer already has its pool, hence at least one. The later checks are
    // relative to this count and so hold even if other renderers are alive.
    EXPECT_GE(before, 1u);
    {
        // The inner block ends this renderer's life before the last count, which must then be back
        // at the starting value: a pool leaves the statistics together with its renderer.
        const zq::ZqMeshRenderer another(graph);
        EXPECT_EQ(pools(), before + 1);
    }
    EXPECT_EQ(pools(), before);
}

TEST_F(MeshRendererTest, TheGpuCopyOfAMeshReadsBackAsTheMesh) {
    const std::shared_ptr<const Mesh> mesh = torus();
    const MeshData& data = mesh->data();
    const zq::MeshVertexIndexData copy = renderer.buffersOf(*mesh)->readBack();
    // The copy holds its vertices as plain bytes, so the mesh's are viewed as bytes too. The
    // comparison therefore covers the exact vertex layout, not just the values of single
    // attributes.
    const auto vertexBytes = std::as_bytes(std::span(data.vertices));
    EXPECT_TRUE(std::ranges::equal(copy.vertices, vertexBytes));
    EXPECT_EQ(copy.indices, data.indices);
}

TEST_F(MeshRendererTest, ATorusCoversWhatRaysThroughItsPixelsHit) {
    const std::shared_ptr<const Mesh> mesh = torus();
    // Scale -1 reflects the torus through the origin, which maps it onto itself. The rays can
    // therefore be cast against the unposed mesh in both rounds.
    for (const float scale : {1.0f, -1.0f}) {
        // A mirrored pose turns the triangles around; culling must not take them for back faces.
        const PixelImage image = renderMeshes({{.meshData = mesh, .pose = {Quat(), {}, scale}}});
        int faults = 0;
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                const auto hits = [&](float dx, float dy) {
                    // Maps a pixel corner of the 128 by 128 image to device coordinates from -1 to
                    // 1: x = 0 gives -1, x = 64 gives 0 and x = 96 gives 0.5. The offsets dx and
                    // dy pick one of the pixel's four corners.
                    const Vec2 device = Vec2(x + dx, y + dy) / 64.0f - Vec2(1);
                    // The depth of 0.5 is arbitrary: only the direction from the eye through the
                    // unprojected point is used, and every depth inside the view volume gives the
                    // same one.
                    const Vec4 far = frame.camera.inverseViewProjection() * Vec4(device.x, device.y, 0.5f, 1);
                    const Vec3 eye = frame.camera.eyePose.position;
                    return mesh->raycast({eye, normalize(far.xyz() / far.w - eye)}).has_value();
                };
                const bool covered = image.at(x, y)[0] > 0.02f;
                // Pixels on the outline may go either way.
                const bool inside = hits(0, 0) && hits(1, 0) && hits(0, 1) && hits(1, 1);
                const bool outside = !hits(0, 0) && !hits(1, 0) && !hits(0, 1) && !hits(1, 1);
                // A pixel with, say, three corners hitting and one missing is neither inside nor
                // outside and is never counted. The faults are summed up so that a broken image
                // gives one failure per scale rather than thousands.
                if ((inside && !covered) || (outside && covered)) ++faults;
            }
        }
        EXPECT_EQ(faults, 0) << scale;
    }
}

TEST_F(MeshRendererTest, MaterialsChooseThePassesAndTintsReplaceTheirColour) {
    const Path folder = *Path::createTempDirectory("materials");
    const Path clear = folder / "clear.material";
    const Path glow = folder / "glow.material";
    ASSERT_TRUE(replaceFile(clear, "DefaultMaterial: {Transparent: true}"));
    ASSERT_TRUE(replaceFile(glow, "DefaultMaterial: {Effect: true}"));
    // The last argument of addTorus() is the material slot, so the lower torus draws with entry 0
    // of the list and the upper one with entry 1. A third entry is used by neither.
    const auto torusWith = [](std::vector<std::optional<Path>> materials) {
        MeshData data{.materials = std::move(materials)};
        addTorus(data, {}, 1, 0.25f, 16, 0);
        addTorus(data, {0, 0, 1}, 1, 0.25f, 16, 1);
        return std::make_shared<Mesh>(std::move(data));
    };
    // Loading both materials up front makes the passes checked below depend on the settings in the
    // files and not on when loading happens to finish.
    for (const Path& path : {clear, glow})
        ASSERT_TRUE(ResMan::instance()->loadSync(ResMan::instance()->getRef<Material>(path)));

    zq::ZqMeshRenderable& renderable =
        renderer.add({.meshData = torusWith({std::nullopt, clear}), .shadowCaster = false});
    ASSERT_TRUE(renderable.prepare(frame));
    // The slot without a material counts as opaque and the one with the transparent material adds
    // its own pass. In the next case the effect material adds AfterAlpha.
    EXPECT_EQ(renderable.passes, passBits(RenderPass::Opaque, RenderPass::Transparent));
    // A material of the list that no submesh draws with still opens its pass, in which the submeshes draw.
    zq::ZqMeshRenderable& unused = renderer.add({.meshData = torusWith({std::nullopt, clear, glow})});
    ASSERT_TRUE(unused.prepare(frame));
    EXPECT_EQ(unused.passes, passBits(RenderPass::Opaque, RenderPass::Transparent, RenderPass::AfterAlpha));
    // With shadowCaster off, Visible is the only flag left. The reference is read after a second
    // add(), so adding a renderable must not move the earlier ones.
    EXPECT_EQ(renderable.flags, RenderableFlags::Visible);
    drawFrame();
    // Drawing has consumed both renderables. The references to them must not be used from here on.
    EXPECT_EQ(renderer.renderableCount(), 0u);

    const PixelImage tinted = renderMeshes(
        {{.meshData = torus(), .colors = {color4{1, 0, 0, 1}}, .tintMode = zq::MeshRenderableDesc::TintMode::First}});
    // The ring has radius 1 and its tube radius 0.25, so (0, -1, 0.25) is the top of the tube on
    // the side nearest the camera. Other tests sample the same spot.
    const PixelImage::Pixel& pixel = pixelAt(tinted, pixelOf({0, -1, 0.25f}));
    EXPECT_GT(pixel[0], 0.1f);
    // The white of the specular reflection stays.
    EXPECT_LT(pixel[1], 0.3f * pixel[0]);
}

TEST_F(MeshRendererTest, OnlyMeshesOfTheScopeTheDocumentsPropsAndTheHandsKeepTheirColour) {
    // Draws the same red torus with the given tag and returns the red channel at the top of its
    // tube, so that the tag is the only thing that differs between two calls.
    const auto redOf = [&](uint32_t tag) {
        const PixelImage drawn = renderMeshes({{.meshData = torus(),
                                                .colors = {color4{1, 0, 0, 1}},
                                                .tintMode = zq::MeshRenderableDesc::TintMode::First,
                                                .tag = tag}});
        return pixelAt(drawn, pixelOf({0, -1, 0.25f}))[0];
    };
    const float inScope = redOf(HighlightFlags::InScope);
    // The value in scope is the yardstick for the other tags. The lower bound keeps the comparison
    // meaningful: at 0.3 a greyed mesh would have to stay below 0.15, still well apart from a
    // coloured one.
    ASSERT_GT(inScope, 0.3f);
    const struct {
        uint32_t tag;
        bool greyed;
    } cases[] = {{0, true}, {HighlightFlags::Prop, false}, {HighlightFlags::HandModel, false}};
    for (const auto& [tag, greyed] : cases) {
        // Greyed out, the red goes to a dark grey.
        const float red = redOf(tag);
        if (greyed)
            EXPECT_LT(red, 0.5f * inScope) << tag;
        else
            EXPECT_NEAR(red, inScope, 0.01f) << tag;
    }
}

TEST_F(MeshRendererTest, AMeshReadFromAFileDrawsWithItsOwnMaterialsUnlessTheCallerGivesOthers) {
    // A file's materials live in memory only: the mesh's slot names none, and the mesh finds them by itself.
    const std::shared_ptr<const Mesh> mesh = torus({std::nullopt});
    // Builds a list with a single material that exists in memory only, matching the mesh's single
    // slot.
    const auto made = [](color4 color) {
        return std::make_shared<const MeshMaterialList>(MeshMaterialList{
            makeMaterialRef(std::make_unique<DefaultMaterial>(DefaultMaterialParams{.diffuseColor = color}), "made")});
    };
    // Attaches the red list to the mesh itself, so the descriptor below needs to name no
    // materials. The attachment lasts until forgetMeshMaterials().
    setMeshMaterials(*mesh, made({1, 0, 0, 1}));
    const Vec3 surface{0, -1, 0.25f};
    const PixelImage own = renderMeshes({{.meshData = mesh}});
    EXPECT_GT(pixelAt(own, pixelOf(surface))[0], 0.1f);
    EXPECT_LT(pixelAt(own, pixelOf(surface))[2], 0.3f * pixelAt(own, pixelOf(surface))[0]);

    // The mesh still has its red list here. A blue result shows that the descriptor's list takes
    // precedence over the attached one.
    const PixelImage given = renderMeshes({{.meshData = mesh, .materials = made({0, 0, 1, 1})}});
    EXPECT_GT(pixelAt(given, pixelOf(surface))[2], 0.1f);
    EXPECT_LT(pixelAt(given, pixelOf(surface))[0], 0.3f * pixelAt(given, pixelOf(surface))[2]);

    // With the attached list gone and the slot naming nothing, the mesh falls back to white, which
    // shows as red and blue being about equal.
    forgetMeshMaterials(*mesh);
    EXPECT_EQ(meshMaterials(*mesh), nullptr);
    const PixelImage white = renderMeshes({{.meshData = mesh}});
    EXPECT_NEAR(pixelAt(white, pixelOf(surface))[2], pixelAt(white, pixelOf(surface))[0], 0.05f);
}

TEST_F(MeshRendererTest, TheImagesOfAnOldMeshFileDrawAtTheirSlotsWhileTheOtherSlotsKeepTheirOwn) {
    // Two squares facing the camera: the left one's slot is an image of four quarters, red and blue above, green and
    // yellow below; the right one's names no material and is white.
    constexpr uint32_t kSide = 8;
    using Texel = std::array<uint8_t, 4>;
    // Indexed by row and then column, with row 0 at the top of the image. For a side of 8, rows 0
    // to 3 give y * 2 / 8 = 0 and rows 4 to 7 give 1; the columns split the same way.
    const Texel quarters[2][2] = {{{255, 0, 0, 255}, {0, 0, 255, 255}}, {{0, 255, 0, 255}, {255, 255, 0, 255}}};
    std::vector<Texel> texels;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            texels.push_back(quarters[y * 2 / kSide][x * 2 / kSide]);
    const std::vector<std::byte> png =
        encodePng(Image({.format = PixelFormat::RGBA8, .width = kSide, .height = kSide}, texels.data())).value();
    // Neither slot names a material; the inline texture is tied to slot 0 alone, so slot 1 shows
    // what happens to a slot without an image.
    MeshData data{.materials = {std::nullopt, std::nullopt}, .inlineTextures = {{0, "png", png}}};
    // Both squares stand in the XZ plane with their normal along -Y, towards the camera that is
    // placed at y = -6 further down.
    const Vec2i facing = encodeOctahedralNormal({0, -1, 0});
    for (const float left : {-2.1f, 0.1f}) {
        // v runs up the image, from its last row to its first.
        const auto corner = [&](float u, float v) {
            // Texture coordinates are stored as the bit patterns of 16-bit floats inside integers,
            // so the value is converted first and its bits are then copied. A coordinate of 1
            // becomes 0x3C00, not the integer 1.
            const auto half = [](float value) { return std::bit_cast<uint16_t>(static_cast<_Float16>(value)); };
            return RigidVertex{.position = {left + u * 2, 0, v * 2 - 1},
                               .normal = {static_cast<int16_t>(facing.x), static_cast<int16_t>(facing.y)},
                               .texcoords = {half(u), half(v), 0, 0}};
        };
        // The corners run counter-clockwise as seen from the camera, and the two triangles share
        // the diagonal from corner 0 to corner 2. Changing the order would turn the squares' faces
        // around.
        const RigidVertex square[] = {corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1)};
        const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
        data.addSubMesh(square, indices, left < 0 ? 0 : 1);
    }
    const Path file = *Path::createTempDirectory("meshes") / "squares.binmesh";
    const std::vector<uint8_t> bytes = oldMeshFileWithImages(data);
    ASSERT_TRUE(replaceFile(file, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
    ResMan& resources = *ResMan::instance();
    // The type and its loader have to be registered before the reference below is loaded, since
    // this is what links the .binmesh extension to loadBinmeshResource.
    resources.registerResourceType<Mesh>({.name = "Mesh", .manager = std::make_shared<MeshResourceManager>()},
                                         {".binmesh"}, loadBinmeshResource);

    const ResRef<Mesh> squares = resources.getRef<Mesh>(file);
    const Mesh* mesh = resources.loadSync(squares);
    ASSERT_TRUE(mesh);
    const std::shared_ptr<const MeshMaterialList> materials = meshMaterials(*mesh);
    ASSERT_TRUE(materials && materials->size() == 2);
    // Only the slot with an image receives a material. The other entry stays empty yet keeps its
    // place, so that list positions still match slot numbers.
    EXPECT_TRUE((*materials)[1].empty());
    const auto* textured = dynamic_cast<const DefaultMaterial*>((*materials)[0].get());
    ASSERT_TRUE(textured);
    EXPECT_EQ(textured->diffuseTexture.path(), mesh->inlineTextureAssets().at(0).image);
    // The image is a resource of its own, and loading it now makes sure that the single frame
    // drawn below already samples it.
    ASSERT_TRUE(resources.loadSync(resources.getRef<Texture>(textured->diffuseTexture.path())));

    resize(256, 128);
    // Without direct light there is no specular white to blur the difference between the channels
    // of the quarters.
    lightByAmbientAlone();
    lookAt({0, -6, 0});
    const PixelImage image = renderMeshes({{.mesh = squares}});
    savePng(*output->colorTexture(), "old-mesh-file-images");
    const auto colourAt = [&](Vec3 point) {
        const PixelImage::Pixel& pixel = pixelAt(image, pixelOf(point));
        return Vec3(pixel[0], pixel[1], pixel[2]);
    };
    // The left square spans x from -2.1 to -0.1 and z from -1 to 1. The point (-1.6, 0.5) thus has
    // u = 0.25 and v = 0.75, which is the upper left quarter: red. The last two points lie on the
    // white square.
    const struct {
        Vec3 point, colour;
    } cases[] = {{{-1.6f, 0, 0.5f}, {1, 0, 0}},  {{-0.6f, 0, 0.5f}, {0, 0, 1}}, {{-1.6f, 0, -0.5f}, {0, 1, 0}},
                 {{-0.6f, 0, -0.5f}, {1, 1, 0}}, {{0.6f, 0, 0.5f}, {1, 1, 1}},  {{1.6f, 0, -0.5f}, {1, 1, 1}}};
    for (const auto& [point, colour] : cases) {
        const Vec3 drawn = colourAt(point);
        const std::string where = fmt::format("at {} {}", point.x, point.z);
        const float brightest = std::max({drawn.x, drawn.y, drawn.z});
        EXPECT_GT(brightest, 0.05f) << where;
        // Each channel that the colour has is near the brightest, each that it lacks far below it.
        for (int channel = 0; channel < 3; ++channel)
            if (colour[channel] > 0)
                EXPECT_GT(drawn[channel], 0.7f * brightest) << where << ", channel " << channel;
            else
                EXPECT_LT(drawn[channel], 0.3f * brightest) << where << ", channel " << channel;
    }
}

TEST_F(MeshRendererTest, SubmeshesBeyondTheFourTintsTakeTheLast) {
    MeshData data;
    // The tori stand at x = -6, -3, 0, 3 and 6. Each reaches 1.25 from its centre, which leaves a
    // gap of 0.5 between neighbours, so no sample can land on the wrong one.
    for (int i = 0; i < 5; ++i)
        addTorus(data, {3.0f * (i - 2), 0, 0}, 1, 0.25f, 16);
    lookAt({0, -14, 6}, {});
    const PixelImage wide =
        renderMeshes({{.meshData = std::make_shared<Mesh>(std::move(data)),
                       .colors = {color4{1, 0, 0, 1}, color4{0, 1, 0, 1}, color4{0, 0, 1, 1}, color4{1, 1, 0, 1}},
                       .tintMode = zq::MeshRenderableDesc::TintMode::PerSubmesh}});
    const auto& fourth = pixelAt(wide, pixelOf({3, -1, 0.25f}));
    const auto& fifth = pixelAt(wide, pixelOf({6, -1, 0.25f}));
    // Yellow, under the white of the specular reflection, beside the blue of the third.
    const auto& third = pixelAt(wide, pixelOf({0, -1, 0.25f}));
    EXPECT_GT(third[2], 2 * third[0]);
    // There are four colours for five submeshes. The torus at x = 3 takes the fourth colour by its
    // index, and the one at x = 6 has none of its own and must come out yellow as well.
    for (const auto& pixel : {fourth, fifth}) {
        EXPECT_GT(pixel[1], 2 * pixel[2]);
        EXPECT_GT(pixel[0], 2 * pixel[2]);
    }
}

TEST_F(MeshRendererTest, ASubmeshWhoseMaterialIsDamagedIsLeftOutWithAWarningAndTheOthersDraw) {
    const Path damaged = *Path::createTempDirectory("materials") / "damaged.material";
    // The bracket is never closed, so the text cannot be parsed as YAML and the file exists
    // without yielding a material.
    ASSERT_TRUE(replaceFile(damaged, "- DefaultMaterial: {Roughness: [oops"));
    // Capturing has to start before the first draw, because the warning is expected there and
    // would otherwise be missed.
    const LogCapture log(LogLevel::Warning);
    // Two tori side by side: the left names the damaged material, the right names none and so is white.
    MeshData data{.materials = {damaged, std::nullopt}};
    addTorus(data, {-1.5f, 0, 0}, 1, 0.25f, 48);
    addTorus(data, {1.5f, 0, 0}, 1, 0.25f, 48, 1);
    lookAt({0, -3, 5}, {});
    const auto mesh = std::make_shared<const Mesh>(std::move(data));
    const PixelImage image = renderMeshes({{.meshData = mesh}});
    // The left torus must leave the black background as it is: it is skipped, not drawn in a
    // substitute material.
    EXPECT_LT(pixelAt(image, pixelOf({-1.5f, -1, 0.25f}))[0], 0.01f);
    EXPECT_GT(pixelAt(image, pixelOf({1.5f, -1, 0.25f}))[0], 0.05f);
    EXPECT_EQ(log.count("Null material: " + damaged.toString()), 1);
    // Later frames draw it the same way without saying so again.
    renderMeshes({{.meshData = mesh}});
    // The shorter text matches a warning about any null material, so this also rules out a repeat
    // that names another path or none.
    EXPECT_EQ(log.count("Null material: "), 1);
}

TEST_F(MeshRendererTest, AMeshThatOnlyTheSecondEyeSeesIsDrawnInThatEye) {
    // Two eyes side by side in one view, as a headset has them; the frame's camera is the first eye's.
    resize(256, 128);
    // Places an eye 3 units in front of the point (x, 0, 0) and 1.5 above it. Forward crossed with
    // the Z axis gives the side vector along +X, and side crossed with forward gives the up
    // vector, completing the basis.
    const auto eyeLookingAt = [](float x) {
        const Vec3 eye{x, -3, 1.5f};
        const Vec3 forward = normalize(Vec3(x, 0, 0) - eye);
        const Vec3 side = normalize(cross(forward, Vec3::unitZ()));
        return makePerspectiveCamera({quatFromBasis(side, forward, cross(side, forward)), eye, 1},
                                     std::numbers::pi_v<float> / 4, 1);
    };
    const ViewCamera first = eyeLookingAt(-2.5f), second = eyeLookingAt(2.5f);
    // The torus begins at x = 1.25, which is 3.75 to the side of this eye. Culling by the frame's
    // camera alone would drop it, and that is the case under test.
    frame.camera = first;
    const std::vector<ViewEye> eyes = {{PixelRect::ofSize(128, 128), first}, {{128, 0, 256, 128}, second}};

    MeshData data;
    addTorus(data, {2.5f, 0, 0}, 1, 0.25f, 48);
    renderer.add({.meshData = std::make_shared<Mesh>(std::move(data))});
    // The view gets both eyes with their halves of the target, plus one culling camera made from
    // the two. The views are then drawn directly, because the frame needs these cameras in place
    // of the fixture's single one.
    view->setCameras(output.get(), eyes, makeCullCameraOfEyes(first, second), eyes.front());
    graph.drawViews({view}, frame);
    graph.endFrame();
    const PixelImage image = readPixels(*output->colorTexture());

    int coveredInFirst = 0, coveredInSecond = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x)
            (x < 128 ? coveredInFirst : coveredInSecond) += image.at(x, y)[0] > 0.02f;
    }
    EXPECT_EQ(coveredInFirst, 0);
    const Vec4 clip = second.viewProjection * Vec4(2.5f, -1, 0, 1);
    // Turns clip coordinates into a pixel of the right half: device (0, 0) becomes (64, 64) within
    // the eye's square and (192, 64) in the whole image. The projected point is the middle of the
    // tube, so the tube's surface covers its pixel.
    const Vec2 centre = (Vec2(clip.x, clip.y) / clip.w * 0.5f + Vec2(0.5f)) * 128.0f + Vec2(128, 0);
    EXPECT_GT(pixelAt(image, centre)[0], 0.02f);
    // One half holds 16384 pixels. Asking for more than 500 rules out that just a sliver of the
    // torus was drawn.
    EXPECT_GT(coveredInSecond, 500);
}

TEST_F(MeshRendererTest, TheShippedWhiteMaterialIsAMattWhite) {
    const Material* white = ResMan::instance()->loadSync(whiteMaterial());
    ASSERT_NE(white, nullptr);
    // Casting to a reference throws std::bad_cast if the loaded material is of another type, which
    // fails the test at this point.
    const auto& material = dynamic_cast<const DefaultMaterial&>(*white);
    EXPECT_EQ(material.diffuseColor, (color4{1, 1, 1, 1}));
    EXPECT_FLOAT_EQ(material.roughness, 0.87f);
    EXPECT_TRUE(material.isDepth() && !material.isTransparent());
    EXPECT_EQ(material.shaderName(), "Mesh");
}

TEST_F(MeshRendererTest, AMaterialsFlagsShaderAndBlockFollowWhatItWasGiven) {
    const DefaultMaterial fresh;
    const MeshMaterialUniforms block = fresh.uniforms();
    EXPECT_EQ(block.diffuseColor, (color4{1, 1, 1, 1}));
    EXPECT_EQ(block.emissiveColor, (color4{0, 0, 0, 1}));
    EXPECT_EQ(block.textureTiling, Vec2(1, 1));
    EXPECT_EQ(block.additive, 0u);
    EXPECT_EQ(block.alphaTest, 0u);
    EXPECT_EQ(block.prismelIndex, 0);
    EXPECT_FLOAT_EQ(block.roughness, 0.87f);
    EXPECT_EQ(block.metallic, 0);

    // An additive material counts as transparent unless it is an effect too, whereas the
    // transparent setting holds with or without effect.
    const struct {
        DefaultMaterialParams params;
        bool transparent;
    } flags[] = {
        {{}, false},
        {{.transparent = true}, true},
        {{.additive = true}, true},
        {{.additive = true, .effect = true}, false},
        {{.transparent = true, .effect = true}, true},
    };
    for (const auto& c : flags) {
        const DefaultMaterial material(c.params);
        EXPECT_EQ(material.isTransparent(), c.transparent)
            << c.params.transparent << c.params.additive << c.params.effect;
        // The block's additive value follows the parameter alone. It stays 1 for an additive
        // effect, even though that material does not report itself as transparent.
        EXPECT_EQ(material.uniforms().additive, uint32_t(c.params.additive));
    }
    EXPECT_EQ(DefaultMaterial({.alphaTest = true}).uniforms().alphaTest, 1u);
    EXPECT_TRUE(DefaultMaterial({.doubleSided = true}).isDoubleSided());

    DefaultMaterial named;
    named.shader = "MeshUnlit";
    EXPECT_EQ(named.shaderName(), "MeshUnlit");
    EXPECT_EQ(fresh.shaderName(), "Mesh");

    // The normal map's branch is for lit materials whose map has loaded.
    const Path folder = *Path::createTempDirectory("materials");
    const std::array<uint8_t, 4> texel{128, 128, 255, 255};
    const Path normalMap = folder / "normal.png";
    ASSERT_TRUE(replaceFile(
        normalMap, encodePng(Image({.format = PixelFormat::RGBA8, .width = 1, .height = 1}, texel.data())).value()));
    const ResRef<Texture> normal = ResMan::instance()->getRef<Texture>(normalMap);
    // No file is written under this name, so the map cannot have loaded and the material must do
    // without the branch.
    const DefaultMaterial waiting({.normalTexture = ResMan::instance()->getRef<Texture>(folder / "absent.png")});
    EXPECT_EQ(waiting.permutationFlags(), 0u);
    ASSERT_TRUE(ResMan::instance()->loadSync(normal));
    // The same kind of material gains the branch once its map is loaded, so the flags depend on
    // the texture's state and not merely on a map being named. Unlit turns the branch off even
    // then.
    EXPECT_EQ(DefaultMaterial({.normalTexture = normal}).permutationFlags(), branchMask(ShaderBranch::NormalMap));
    EXPECT_EQ(DefaultMaterial({.unlit = true, .normalTexture = normal}).permutationFlags(), 0u);

    // Files do not store the double-sided flag: a material read from one is single-sided.
    const Path file = folder / "sides.material";
    ASSERT_TRUE(replaceFile(file, "DefaultMaterial: {Unlit: true, Depth: false}"));
    const Material* read = ResMan::instance()->loadSync(ResMan::instance()->getRef<Material>(file));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isUnlit() && !read->isDepth());
    EXPECT_FALSE(read->isDoubleSided());
}

TEST_F(MeshRendererTest, AFewMeshesOnAFloorTakeTheStudioLightAndItsOcclusion) {
    resize(320, 200);
    lookAt({0.6f, -3.4f, 1.6f}, {0, 0, 0.3f});
    // Resets both the graph's settings and the frame to their defaults, undoing the fixture's
    // black background and disabled tone mapping. The camera is read before the assignment
    // overwrites the frame, so the view set by lookAt() survives.
    frame = graph.renderSettings() = RenderFrameInfo{.camera = frame.camera};
    // This must follow the reset, which would otherwise clear the environment references again.
    // Both maps are then loaded at once so that the one frame drawn is lit by them.
    requestEnvironmentMaps(frame);
    ResMan::instance()->loadSync(frame.specularEnvironment);
    ResMan::instance()->loadSync(frame.irradianceEnvironment);
    frame.ambientOcclusion = true;
    // The floor's top lies at z = 0. The sphere's centre is at 0.45 with a radius of 0.45, so it
    // just touches the floor, and the small box rests on it as well.
    const std::vector<zq::MeshRenderableDesc> scene = {
        {.meshData = boxMesh({0, 0, -0.1f}, {3, 3, 0.1f})},
        {.meshData = sphereMesh({-0.8f, 0.2f, 0.45f}, 0.45f),
         .colors = {color4{0.85f, 0.55f, 0.45f, 1}},
         .tintMode = zq::MeshRenderableDesc::TintMode::First},
        {.meshData = torus(),
         .pose = {quatFromAxisAngle(Vec3::unitX(), 1.2f), {0.7f, 0.4f, 0.62f}, 0.5f},
         .colors = {color4{0.45f, 0.6f, 0.85f, 1}},
         .tintMode = zq::MeshRenderableDesc::TintMode::First},
        {.meshData = boxMesh({0.1f, -0.6f, 0.25f}, {0.25f, 0.25f, 0.25f})},
    };
    const PixelImage image = renderMeshes(scene);
    savePng(*output->colorTexture(), "lit_meshes");

    // The floor darkens where the sphere stands on it, and the sphere is lit from above.
    const float contact = pixelAt(image, pixelOf({-0.8f, -0.15f, 0.01f}))[1];
    // The contact point lies 0.35 from the sphere's foot, under its overhang, where occlusion is
    // strong. This one is more than 2 units away on bare floor and serves as the reference.
    const float open = pixelAt(image, pixelOf({-2.2f, -1.8f, 0}))[1];
    EXPECT_LT(contact, 0.9f * open);
    const Vec3 centre = {-0.8f, 0.2f, 0.45f};
    // Both sample points lean towards the camera, with negative y, so that they are visible. The
    // distance of 0.44 keeps them just under the surface of radius 0.45, so their pixels fall on
    // the sphere.
    const Vec3 top = centre + normalize(Vec3(0, -0.5f, 0.8f)) * 0.44f;
    const Vec3 bottom = centre + normalize(Vec3(0, -0.8f, -0.5f)) * 0.44f;
    EXPECT_GT(pixelAt(image, pixelOf(top))[1], 1.2f * pixelAt(image, pixelOf(bottom))[1]);
}

} // namespace
} // namespace morvane::test
