#include <algorithm>
#include <array>
#include <cmath>
#include <ranges>

#include "editor/feedback/OutlineRenderer.h"
#include "engine/draw/testing/DrawTest.h"
#include "engine/gpu/GraphicsSettings.h"
#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/render/HighlightFlags.h"
#include "engine/render/RenderFrameInfo.h"
#include "engine/render/view/SettingsUniforms.h"

namespace morvane {
namespace {

constexpr uint32_t kSize = 32;
constexpr uint32_t kSelectedRed = 0xFF0000FF;

/// Writes one object-id word over the scissor rectangle.
constexpr std::string_view kFillTechnique = R"(
%uniform word("Uniform_TestObjectWord", std140) { uint value; }
%vertex {
    void main() {
        gl_Position = vec4((gl_VertexIndex & 1) != 0 ? 1.0 : -1.0, (gl_VertexIndex & 2) != 0 ? 1.0 : -1.0, 0.0, 1.0);
    }
}
%fragment {
    %output(0, uint o_word)
    void main() { o_word = word.value; }
}
%depth_state Everywhere { DepthTest = false; DepthWrite = false; }
%raster_state TwoSided { CullMode = CullMode::kNone; }
%program TestObjectWord { vs = main(); fs = main(); depth_state = Everywhere; raster_state = TwoSided; }
)";

/// The word that the scene's renderers write: its flags, and an id that tells objects apart.
uint32_t objectWord(uint32_t id, uint32_t flags) {
    return (flags & 0x7F) << 16 | id << 24;
}

/// What the view lists of a renderer that drew the object words: only where it lies.
class OutlinedStandIn : public Renderable {
public:
    explicit OutlinedStandIn(const Aabb3f& outlined) : Renderable(RenderableFlags::Visible, 0) {
        outlinedBounds = outlined;
    }
    void render(RenderCommandContext&, SceneView&, const RenderFrameInfo&, RenderPass) override {}
};

TEST(OutlineSamples, TheTableHoldsTheSamplesWithinTheRadiusNearestFirst) {
    EXPECT_EQ(buildOutlineSampleTable(2).size(), 28u);
    EXPECT_EQ(buildOutlineSampleTable(4).size(), 144u);
    EXPECT_EQ(buildOutlineSampleTable(8).size(), 680u);
    EXPECT_TRUE(buildOutlineSampleTable(1).empty());

    const std::vector<OutlineSample> table = buildOutlineSampleTable(2);
    EXPECT_NEAR(table[0].distance, 1.0753f, 1e-4f);
    const struct {
        int x, y, sample;
    } nearest[] = {{1, 1, 0}, {-1, 1, 1}, {1, -1, 2}, {-1, -1, 3}};
    for (const auto& [x, y, sample] : nearest) {
        EXPECT_TRUE(std::ranges::any_of(
            table | std::views::take(4),
            [&](const OutlineSample& s) { return s.x == x && s.y == y && s.sampleIndex == sample; }))
            << x << ", " << y;
    }
    for (const OutlineSample& sample : buildOutlineSampleTable(8))
        EXPECT_TRUE(sample.x != 0 && sample.y != 0);
    EXPECT_TRUE(std::ranges::is_sorted(table, {}, &OutlineSample::distance));

    // A pixel of one sample has it at its centre: within 2 pixels, the diagonal neighbours' alone.
    const std::vector<OutlineSample> centres = buildOutlineSampleTable(2, 1);
    ASSERT_EQ(centres.size(), 4u);
    for (const OutlineSample& sample : centres) {
        EXPECT_EQ(sample.sampleIndex, 0);
        EXPECT_FLOAT_EQ(sample.distance, std::sqrt(2.0f));
    }
    EXPECT_EQ(buildOutlineSampleTable(8, 1).size(), 164u);
}

class Outlines : public test::GpuTest {
protected:
    Outlines() { test::loadTechniqueText("TestObjectWord", kFillTechnique); }

    /// The box in the world, ahead of the eye, that covers those pixels of the view.
    Aabb3f worldBoxOf(const PixelRect& pixels) const {
        Aabb3f box;
        for (const Vec2i corner : {Vec2i(pixels.x0, pixels.y0), Vec2i(pixels.x1, pixels.y1)}) {
            const Vec2 device = Vec2(corner) / float(kSize) * 2.0f - 1.0f;
            box.extend(projectPoint(camera.inverseViewProjection(), Vec3(device, 0.5f)));
        }
        return box;
    }

    /// Draws the outline over black, for object ids written into a multisampled target. The renderers that wrote them
    /// say that they drew outlined objects within `outlined`.
    test::PixelImage render(const std::vector<std::pair<PixelRect, uint32_t>>& objects,
                            const Aabb3f& outlined = kAnywhere) {
        RenderTarget ids(device,
                         {.width = kSize, .height = kSize, .colors = {{.format = PixelFormat::R32UI}}, .samples = 4});
        RenderTarget output(device, kSize, kSize, PixelFormat::RGBA16F);
        auto context = device.beginRenderContext("Outline");
        context->beginRenderPass(ids, {.clear = ClearFlags::All, .clearColors = {ClearColor::integer(0)}});
        context->setProgram(*device.programRegistry().getShaderProgramWithBranches("TestObjectWord", nullptr));
        context->setVertexBuffer(nullptr, nullptr);
        for (const auto& [rectangle, word] : objects) {
            context->setScissor(rectangle);
            context->setUniforms(device.uniformBufferSlot("Uniform_TestObjectWord"), std::array<uint32_t, 4>{word});
            context->draw(PrimitiveTopology::TriangleStrip, 4);
        }
        context->endRenderPass();

        RenderFrameInfo frame;
        frame.highlightColors = {kSelectedRed, 0xFF00FF00, 0, 0};
        frame.hideEditorOverlays = hideOverlays;
        SettingsUniforms settings = makeFrameUniforms(frame);
        context->beginRenderPass(output, {.clear = ClearFlags::All});
        context->setUniforms(device.uniformBufferSlot("Uniform_Settings"), settings);
        context->bindTexture(device.textureSlot("object_id"), ids.colorTexture());
        test::PassView view;
        view.setCamera(&output, camera);
        OutlinedStandIn drawer(outlined);
        view.drawList.push_back(DrawEntry::make(drawer, RenderPass::Opaque, camera));
        std::vector<Renderable*> renderables;
        outline.collectRenderables(frame, renderables);
        outline.prepareView(*context, view, frame);
        outline.render(*context, view, frame, RenderPass::ObjectIdRead);
        context->endRenderPass();
        device.submit(std::move(context));
        test::savePng(*output.colorTexture(), "Outline.Selected");
        return test::readPixels(*output.colorTexture());
    }

    OutlineRenderer outline{device};
    /// As for the ray-traced screen grab.
    bool hideOverlays = false;
    ViewCamera camera = makePerspectiveCamera({}, 1, 1);
};

int countOutlined(const test::PixelImage& image, const PixelRect& within) {
    int outlined = 0;
    for (int32_t y = within.y0; y < within.y1; ++y)
        for (int32_t x = within.x0; x < within.x1; ++x)
            outlined += image.at(x, y)[3] > 0.5f;
    return outlined;
}

TEST_F(Outlines, OnlyTheSelectedObjectIsOutlinedAroundItsSilhouette) {
    const PixelRect selected{8, 8, 24, 24}, other{27, 4, 32, 28};
    const test::PixelImage image =
        render({{selected, objectWord(1, HighlightFlags::Selected | HighlightFlags::InScope)},
                {other, objectWord(2, HighlightFlags::InScope)}});
    const test::PixelImage::Pixel red{1, 0, 0, 1}, none{0, 0, 0, 0};
    // Two pixels out from the selected square, but not inside it, and nowhere around the other object.
    EXPECT_TRUE(test::pixelNear(image.at(7, 12), red, 0.02f));
    EXPECT_TRUE(test::pixelNear(image.at(12, 6), red, 0.02f));
    EXPECT_TRUE(test::pixelNear(image.at(12, 12), none));
    EXPECT_TRUE(test::pixelNear(image.at(2, 2), none));
    EXPECT_TRUE(test::pixelNear(image.at(31, 12), none));
    const int outlined = countOutlined(image, PixelRect::ofSize(kSize, kSize));
    // A band about two pixels wide around the 16-pixel square: 20² - 16² less the rounded corners.
    EXPECT_GT(outlined, 100);
    EXPECT_LT(outlined, 144);

    // Where the renderers say that the outlined object lies, the outline is the same.
    const test::PixelImage bounded =
        render({{selected, objectWord(1, HighlightFlags::Selected | HighlightFlags::InScope)},
                {other, objectWord(2, HighlightFlags::InScope)}},
               worldBoxOf(selected));
    EXPECT_EQ(bounded.pixels, image.pixels);
}

TEST_F(Outlines, OnlyPixelsNearWhatTheRenderersCallOutlinedAreLookedAt) {
    const PixelRect selected{8, 8, 24, 24};
    const uint32_t word = objectWord(1, HighlightFlags::Selected);
    for (const auto& pixel : render({{selected, word}}, Aabb3f::empty()).pixels)
        EXPECT_EQ(pixel[3], 0);
    // Bounds in front of the left half: the band shows along the left edge and not along the right one.
    const test::PixelImage half = render({{selected, word}}, worldBoxOf({8, 8, 16, 24}));
    EXPECT_GT(countOutlined(half, {5, 8, 8, 24}), 16);
    EXPECT_EQ(countOutlined(half, {24, 8, 27, 24}), 0);
}

// On a software device the search first marks the tiles of 8 by 8 pixels where it may colour one, which must change
// no pixel: objects against the tiles' edges, beside each other and apart, and bands that reach past a tile.
TEST_F(Outlines, TheTiledSearchOfTheSoftwareProfileColoursWhatTheWholeSearchDoes) {
    using Flags = HighlightFlags;
    const uint32_t selected = objectWord(1, Flags::Selected | Flags::InScope),
                   hovered = objectWord(2, Flags::Hovered | Flags::InScope), plain = objectWord(3, Flags::InScope);
    const struct {
        float width;
        std::vector<std::pair<PixelRect, uint32_t>> objects;
    } cases[] = {
        {2, {{{8, 8, 24, 24}, selected}, {{27, 4, 32, 28}, plain}}},
        {2, {{{0, 0, 9, 7}, selected}, {{9, 9, 17, 17}, plain}, {{17, 17, 31, 31}, hovered}}},
        {3, {{{8, 0, 16, 32}, hovered}, {{16, 0, 24, 32}, selected}}},
        {8, {{{14, 14, 18, 18}, selected}}},
        {8, {{{0, 0, 32, 32}, plain}, {{23, 23, 25, 25}, hovered}}},
    };
    for (const auto& [width, objects] : cases) {
        outline.outlineWidth = width;
        settings::softwareProfile.set(false);
        const test::PixelImage whole = render(objects);
        settings::softwareProfile.set(true);
        const test::PixelImage tiled = render(objects);
        EXPECT_GT(countOutlined(whole, PixelRect::ofSize(kSize, kSize)), 0) << width;
        EXPECT_EQ(tiled.pixels, whole.pixels) << width;
    }
    settings::softwareProfile.set(settings::softwareProfile.defaultValue());
}

TEST_F(Outlines, AWidthOfOnePixelGivesNoSamplesAndDrawsNothing) {
    outline.outlineWidth = 1;
    const test::PixelImage image = render({{{8, 8, 24, 24}, objectWord(1, HighlightFlags::Selected)}});
    EXPECT_EQ(outline.sampleCount(), 0u);
    for (const auto& pixel : image.pixels)
        EXPECT_EQ(pixel[3], 0);
}

TEST_F(Outlines, AFrameWithoutOverlaysDrawsNoOutlineYetKeepsTheTableUpToDate) {
    hideOverlays = true;
    for (const float width : {2.0f, 4.0f}) {
        outline.outlineWidth = width;
        const test::PixelImage image = render({{{8, 8, 24, 24}, objectWord(1, HighlightFlags::Selected)}});
        EXPECT_EQ(countOutlined(image, PixelRect::ofSize(kSize, kSize)), 0) << width;
        EXPECT_EQ(outline.sampleCount(), buildOutlineSampleTable(width, device.viewSamples()).size()) << width;
    }
}

} // namespace
} // namespace morvane
