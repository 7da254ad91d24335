/*
 * Draws small quads and triangles on a Vulkan device and compares the colours, depths, ids and log
 * messages that come back with values worked out by hand. Every test records into a render
 * context, which begins a pass on a target, takes a program, draws and ends the pass. The context
 * is then moved into submit, so it cannot be used afterwards, and the results are read from the
 * textures or buffers. Where a test overrides render state, it does so after setProgram and before
 * the draw concerned. Pipelines, render passes and the count of resumed passes belong to the
 * device and outlast a context, so tests on them compare with an earlier reading.
 */
#include <numeric>

#include <gmock/gmock.h>

#include "engine/formats/VertexFormat.h"
#include "engine/gpu/tests/QuadTest.h"
#include "engine/gpu/vulkan/PipelineDatabase.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/PlatformProgramVulkan.h"
#include "engine/gpu/vulkan/RenderPassCache.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

using enum PixelFormat;
using Draws = QuadTest;

// Bounds are left, top, right and bottom in clip space, where both axes run from -1 to 1 and y =
// -1 is the edge of row 0. On a target 16 pixels wide, x from -1 to 0 covers columns 0 to 7.
constexpr std::array<float, 4> kLeftHalf{-1, -1, 0, 1};
constexpr std::array<float, 4> kTopHalf{-1, -1, 1, 0};

// Sets only the colour factors, and of attachment 0 alone, so alpha keeps the factors it had.
// Draws recorded earlier are not affected. Blue at alpha 0.5 over opaque green gives 0.5 * (0, 0,
// 1) + 0.5 * (0, 1, 0) = (0, 0.5, 0.5).
void blendOver(RenderState& state) {
    state.blend.blendEnable = BlendState::kAllAttachments;
    state.blend.attachments[0].srcColor = BlendFunction::kSourceAlpha;
    state.blend.attachments[0].dstColor = BlendFunction::kInvSourceAlpha;
}

// Three quads overlap so that each result depends on the depth test and the draw order. The same
// picture is expected with one or four samples and with depth running either way.
TEST_F(Draws, OverlappingQuadsGiveTheirComputedColoursDepthsAndIds) {
    for (const uint32_t samples : {1u, 4u}) {
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(testing::Message() << samples << " samples, reversed " << reversed);
            // Mirrors a distance for reversed depth: 0.25 becomes 0.75 and the far end 1 becomes
            // 0. The distances used are exact in binary, also after the subtraction, so depths can
            // be compared without a tolerance.
            const auto depth = [reversed](float distance) { return reversed ? 1 - distance : distance; };
            const RenderTarget target(
                device,
                {.width = 16, .height = 16, .colors = {{RGBA16F}, {R32UI}}, .depth = {D32F}, .samples = samples});
            // A target may get fewer samples than it asked for, and the round for 4 samples would
            // then silently repeat the round for 1.
            ASSERT_EQ(target.samples(), samples);

            auto context = device.beginRenderContext("Quads");
            context->beginRenderPass(target, {.clear = ClearFlags::All,
                                              .clearColors = {{0, 0, 0, 1}, ClearColor::integer(99)},
                                              .reversedDepth = reversed});
            context->setProgram(program("TestQuad"));
            drawQuad(*context, {.bounds = kLeftHalf, .color = kRed, .depth = depth(0.25f), .id = 1});
            drawQuad(*context, {.bounds = kTopHalf, .color = kGreen, .depth = depth(0.75f), .id = 2});
            // Comes after the opaque quads because the translucent one mixes with what is already
            // in the target.
            blendOver(context->renderState());
            drawQuad(*context,
                     {.bounds = {-0.5f, -1, 0.5f, 1}, .color = {0, 0, 1, 0.5f}, .depth = depth(0.5f), .id = 3});
            context->endRenderPass();
            device.submit(std::move(context));

            const PixelImage colors = readPixels(*target.colorTexture());
            const std::vector<uint32_t> ids = readBack<uint32_t>(*target.colorTexture(1));
            // The blue quad covers columns 4 to 11. At (6, 12) it lies behind red, 0.5 against
            // 0.25, so red and id 1 stay. At (9, 1) it lies in front of green at 0.75 and mixes
            // with it, and at (9, 14) it mixes with the black clear colour. Its alpha is expected
            // to stay 0.5; blending alpha by the colour factors would give 0.5 * 0.5 + 1 * 0.5 =
            // 0.75. No quad touches (14, 14), which keeps the clear values.
            const struct {
                uint32_t x, y;
                PixelImage::Pixel color;
                uint32_t id;
                float distance;
            } cases[] = {{1, 1, kRed, 1, 0.25f},
                         {6, 12, kRed, 1, 0.25f},
                         {14, 1, kGreen, 2, 0.75f},
                         {14, 14, kBlack, 99, 1},
                         {9, 1, {0, 0.5f, 0.5f, 0.5f}, 3, 0.5f},
                         {9, 14, {0, 0, 0.5f, 0.5f}, 3, 0.5f}};
            for (const auto& [x, y, color, id, distance] : cases) {
                EXPECT_TRUE(pixelNear(colors.at(x, y), color)) << x << ", " << y;
                // Ids come back row by row without padding, 16 to a row, so (9, 1) is element 25.
                EXPECT_EQ(ids[y * 16 + x], id) << x << ", " << y;
                if (samples == 1) EXPECT_EQ(readPixels(*target.depthTextureRaw()).at(x, y)[0], depth(distance));
            }
        }
    }
}

// Uses one program with changing attachment formats and sample counts, so nothing chosen for one
// target may be carried over to the next.
TEST_F(Draws, OneProgramDrawsRightIntoTargetsOfEveryFormatAndSampleCount) {
    // Channels a format lacks are expected as 0 and a lacking alpha as 1. Single-sampled RGBA8
    // stands first and last, so the program also returns to a format after others have come
    // between.
    const struct {
        PixelFormat format;
        uint32_t samples;
        PixelImage::Pixel expected;
    } cases[] = {{RGBA8, 1, {0.25f, 0.5f, 0.75f, 1}},
                 {R32F, 1, {0.25f, 0, 0, 1}},
                 {RGBA16F, 4, {0.25f, 0.5f, 0.75f, 1}},
                 {SRGB8A8, 1, {0.25f, 0.5f, 0.75f, 1}},
                 {RG16F, 1, {0.25f, 0.5f, 0, 1}},
                 {RGBA8, 4, {0.25f, 0.5f, 0.75f, 1}},
                 {R8, 1, {0.25f, 0, 0, 1}},
                 {RGBA8, 1, {0.25f, 0.5f, 0.75f, 1}}};
    for (const auto& [format, samples, expected] : cases) {
        SCOPED_TRACE(testing::Message() << pixelFormatInfo(format).name << ", " << samples << " samples");
        const RenderTarget target(device, 4, 4, format, None, samples);
        ASSERT_EQ(target.samples(), samples);
        auto context = device.beginRenderContext("Formats");
        context->beginRenderPass(target, {.clear = ClearFlags::All});
        context->setProgram(program("TestQuad"));
        // With a source alpha of 1 the blend is source * 1 + destination * 0, so the expected
        // colour is the quad's own even though blending is on.
        blendOver(context->renderState());
        drawQuad(*context, {.color = {0.25f, 0.5f, 0.75f, 1}});
        context->endRenderPass();
        device.submit(std::move(context));
        EXPECT_TRUE(pixelNear(readPixels(*target.colorTexture()).at(1, 2), expected));
    }
}

TEST_F(Draws, SamplesAreClampedToTheDeviceAndResolveToCoverage) {
    const RenderTarget target(device, 4, 1, RGBA16F, D32F, 8);
    EXPECT_EQ(target.samples(), device.supportedSamples(RGBA16F, 8));
    // The edge test below needs several samples. With a single one, the pixel would be either
    // covered or not and could never read as half.
    ASSERT_GE(target.samples(), 4u);
    EXPECT_EQ(target.colorTexture()->type(), TextureType::k2dMultisample);
    EXPECT_EQ(RenderTarget(device, 4, 1, RGBA8, None, 0x40010).samples(), 4u);
    EXPECT_EQ(RenderTarget(device, 4, 1, RGBA8, None, 3).samples(), 1u);

    auto context = device.beginRenderContext("Edge");
    context->beginRenderPass(target, {.clear = ClearFlags::All});
    context->setProgram(program("TestQuad"));
    // The right edge falls at (0.25 + 1) / 2 * 4 = 2.5 pixels, through the middle of column 2.
    // Half of that pixel's samples are covered, and resolving averages them with the cleared rest,
    // which gives 0.5 in every channel, alpha included.
    drawQuad(*context, {.bounds = {-1, -1, 0.25f, 1}});
    context->endRenderPass();
    device.submit(std::move(context));
    EXPECT_TRUE(pixelNear(readPixels(*target.colorTexture()).at(2, 0), {0.5f, 0.5f, 0.5f, 0.5f}));
}

// The first pass fills the whole target with red at depth 0.25, so anything the second pass
// changes outside its area shows up in colour or depth.
TEST_F(Draws, APassOverAnAreaClearsAndDrawsOnlyThereAlsoAfterABreak) {
    const RenderTarget target(device, 8, 8, RGBA8, D32F);
    auto context = device.beginRenderContext("Area");
    context->beginRenderPass(target, {.clear = ClearFlags::All});
    context->setProgram(program("TestQuad"));
    drawQuad(*context, {.color = kRed, .depth = 0.25f});
    context->endRenderPass();
    // The right and bottom edges are exclusive: the area holds columns and rows 2 to 5.
    const PixelRect area{2, 2, 6, 6};
    context->beginRenderPass(target, {.clear = ClearFlags::All, .clearColors = {{0, 1, 0, 1}}, .area = area});
    EXPECT_EQ(context->passArea(), area);
    context->setProgram(program("TestQuad"));
    drawQuad(*context, {.bounds = kLeftHalf, .color = kBlue, .depth = 0.5f});
    // A barrier breaks the pass off, and the draw after it takes it up again.
    context->barrier();
    // The viewport spans the whole target, so the next quad reaches beyond the area on three sides
    // and only the pass area can hold it back.
    context->setViewport(PixelRect::ofSize(8, 8));
    drawQuad(*context, {.bounds = {-1, 0, 1, 1}, .color = kBlack, .depth = 0.125f});
    context->endRenderPass();
    device.submit(std::move(context));

    const PixelImage colors = readPixels(*target.colorTexture());
    const PixelImage depths = readPixels(*target.depthTextureRaw());
    // At (3, 3) blue has depth 0.5, which can only pass if the area's depth was cleared from 0.25
    // to 1. That blue would be gone if resuming the pass cleared again. The points (5, 7) and (7,
    // 5) lie inside the black quad but outside the area, so they stay red.
    const struct {
        uint32_t x, y;
        PixelImage::Pixel color;
        float depth;
    } cases[] = {{0, 0, kRed, 0.25f},    {1, 3, kRed, 0.25f},    {3, 3, kBlue, 0.5f}, {5, 3, kGreen, 1},
                 {3, 5, kBlack, 0.125f}, {5, 5, kBlack, 0.125f}, {5, 7, kRed, 0.25f}, {7, 5, kRed, 0.25f}};
    for (const auto& [x, y, color, depth] : cases) {
        EXPECT_TRUE(pixelNear(colors.at(x, y), color)) << x << ", " << y;
        EXPECT_EQ(depths.at(x, y)[0], depth) << x << ", " << y;
    }
}

// Fills the target with red at depth 0.25, then runs a pass without any draw, so the result comes
// from the clear flags alone.
TEST_F(Draws, APassKeepsWhatItDoesNotClear) {
    // A read-only depth restricts the draws and not the clear: the fourth case still expects depth
    // 1. With reversed depth the far value, and so the cleared one, is 0.
    const struct {
        RenderPassDesc pass;
        PixelImage::Pixel color;
        float depth;
    } cases[] = {{{}, kRed, 0.25f},
                 {{.clear = ClearFlags::Color, .clearColors = {{0, 0, 1, 1}}}, kBlue, 0.25f},
                 {{.clear = ClearFlags::Color, .depthReadOnly = true}, kNothing, 0.25f},
                 {{.clear = ClearFlags::Depth, .depthReadOnly = true}, kRed, 1},
                 {{.clear = ClearFlags::All, .reversedDepth = true}, kNothing, 0}};
    // The second colour slot is left empty on purpose, so clearing has to cope with a gap between
    // two attachments of different kinds.
    const RenderTarget target(device, {.width = 2, .height = 2, .colors = {{RGBA8}, {None}, {R32UI}}, .depth = {D32F}});
    for (const auto& [pass, color, depth] : cases) {
        auto context = device.beginRenderContext("Clears");
        // The target is shared by all cases, so each one has to restore the starting state before
        // its own pass.
        context->beginRenderPass(target, {.clear = ClearFlags::All});
        context->setProgram(program("TestQuad"));
        drawQuad(*context, {.color = kRed, .depth = 0.25f});
        context->endRenderPass();
        context->beginRenderPass(target, pass);
        context->endRenderPass();
        device.submit(std::move(context));
        EXPECT_TRUE(pixelNear(readPixels(*target.colorTexture()).at(1, 1), color));
        EXPECT_EQ(readPixels(*target.depthTextureRaw()).at(1, 1)[0], depth);
    }
}

// One depth texture serves as depth attachment and as sampled picture within the same pass, which
// is possible only while the pass does not write it.
TEST_F(Draws, ReadOnlyDepthOfAnotherTargetIsTestedAndSampledInOnePass) {
    const RenderTarget shadow(device, 4, 4, None, D32F);
    const RenderTarget color(device, 4, 4, RGBA32F);
    // Owns no new textures: it joins the colour of one target with the depth of the other, so
    // results are read from those two.
    const RenderTarget combined(device, {color.colorTextureRef()}, shadow.depthTextureRef());

    auto context = device.beginRenderContext("Depth");
    context->beginRenderPass(shadow, {.clear = ClearFlags::All});
    context->setProgram(program("TestQuad"));
    drawQuad(*context, {.bounds = kLeftHalf, .depth = 0.25f});
    // Covers everything but loses to 0.25 on the left, which leaves depth 0.25 in columns 0 and 1
    // and 0.75 in columns 2 and 3.
    drawQuad(*context, {.depth = 0.75f});
    context->endRenderPass();
    context->beginRenderPass(combined, {.clear = ClearFlags::Color, .depthReadOnly = true});
    context->setProgram(program("TestPicture"));
    context->bindTexture(device.textureSlot("test_picture"), shadow.depthTextureRaw());
    // At 0.5 this fails against 0.25 on the left, where the cleared 0 stays, and passes against
    // 0.75 on the right, where it writes the sampled 0.75 as red.
    drawQuad(*context, {.depth = 0.5f});
    context->endRenderPass();
    device.submit(std::move(context));

    const PixelImage image = readPixels(*color.colorTexture());
    EXPECT_EQ(image.at(0, 0)[0], 0);
    EXPECT_EQ(image.at(3, 0)[0], 0.75f);
    // A draw that had written depth would have left 0.5 here.
    EXPECT_EQ(readPixels(*shadow.depthTextureRaw()).at(3, 0)[0], 0.75f);
}

// Vulkan does not allow texture copies inside a render pass, so an upload in the middle has to
// interrupt it. Colours and depths drawn before that must survive.
TEST_F(Draws, UploadsAndTransitionsInsideAPassKeepEarlierDraws) {
    const RenderTarget first(device, 4, 4, RGBA8);
    const RenderTarget second(device, 4, 4, RGBA8, D32F);
    const int picture = device.textureSlot("test_picture");

    // The counter belongs to the device and may already be above zero, so only its growth counts.
    const uint64_t takenUp = device.platform().passesTakenUp();
    auto context = device.beginRenderContext("Interrupted");
    context->beginRenderPass(first, {.clear = ClearFlags::All, .clearColors = {{0, 1, 0, 1}}});
    context->endRenderPass();
    context->beginRenderPass(second, {.clear = ClearFlags::All, .clearColors = {{1, 0, 0, 1}}});
    context->setProgram(program("TestPicture"));
    context->bindTexture(picture, first.colorTexture());
    drawQuad(*context, {.bounds = kLeftHalf, .depth = 0.25f});
    {
        const uint8_t blue[] = {0, 0, 255, 255};
        // Passing the context records the upload there, between the two draws. The texture goes
        // out of scope before the draw that samples it is recorded, and that draw must still show
        // blue.
        const Texture dropped(device, {.width = 1, .height = 1, .format = RGBA8}, blue, context.get());
        context->bindTexture(picture, &dropped);
    }
    // Overlaps the first quad in the top left corner, which is expected to stay green. It would
    // turn blue if the depth of 0.25 were lost in the interruption.
    drawQuad(*context, {.bounds = kTopHalf});
    context->endRenderPass();
    device.submit(std::move(context));

    const PixelImage image = readPixels(*second.colorTexture());
    EXPECT_TRUE(pixelNear(image.at(0, 0), kGreen));
    EXPECT_TRUE(pixelNear(image.at(3, 0), kBlue));
    EXPECT_TRUE(pixelNear(image.at(3, 3), kRed));
    // The upload broke the pass off, and the draw after it took the pass up again.
    EXPECT_GT(device.platform().passesTakenUp(), takenUp);
}

// Each case changes one setting before the same white, full-size quad is drawn, and is judged by
// the number of pixels that became 255.
TEST_F(Draws, ViewportsScissorsAndStateOverridesShapeTheDraw) {
    // The viewport covers 4 columns by 3 rows, which is 12. The scissor is cut to the target,
    // leaving columns 0 to 2 and rows 6 and 7, which is 6. A mask of blue alone leaves nothing to
    // write in R8, and a logical and with the cleared 0 stays 0.
    const struct {
        const char* name;
        std::function<void(RenderCommandContext&)> setUp;
        int covered;
    } cases[] = {
        {"whole", [](auto&) {}, 64},
        {"viewport", [](auto& context) { context.setViewport({2, 2, 6, 5}); }, 12},
        {"empty viewport", [](auto& context) { context.setViewport({INT32_MAX, INT32_MAX, 5, 5}); }, 0},
        {"scissor over the edge", [](auto& context) { context.setScissor({-4, 6, 3, 100}); }, 6},
        {"culled", [](auto& context) { context.renderState().raster.frontFace = FrontFace::kClockwise; }, 0},
        {"masked", [](auto& context) { context.renderState().blend.attachments[0].colorMask = ColorMask::kBlue; }, 0},
        {"and with zero",
         [](auto& context) { context.renderState().blend.attachments[0].colorOperation = BlendOperation::kLogicalAnd; },
         0},
    };
    const RenderTarget target(device, 8, 8, R8);
    for (const auto& [name, setUp, covered] : cases) {
        auto context = device.beginRenderContext(name);
        context->beginRenderPass(target, {.clear = ClearFlags::All});
        context->setProgram(program("TestQuad"));
        setUp(*context);
        drawQuad(*context, {});
        context->endRenderPass();
        device.submit(std::move(context));
        EXPECT_EQ(std::ranges::count(readBack<uint8_t>(*target.colorTexture()), 255), covered) << name;
    }
}

// Draws one triangle in four ways: plain, indexed, indirect and indirect with a count from a
// buffer. All of them must give the same image.
TEST_F(Draws, IndexedAndIndirectDrawsFetchTheSameTriangles) {
    loadTechniqueText("Vertices", R"(
        %attributes
        %per_vertex { vec4 v_color; }
        %vertex { void main() { v_color = a_color; gl_Position = vec4(a_position, 0.5, 1.0); } }
        %fragment {
            %output(0, vec4 o_color)
            void main() { o_color = v_color; }
        }
        %program TestVertices { vs = main(); fs = main(); }
    )");
    const VertexFormat* format = VertexFormat("TestVertex")
                                     .addAttribute("a_position", DataType::kFloat, 2)
                                     .addAttribute("a_color", DataType::kUnsignedByte, 4, true)
                                     .finalize();
    // The first entry is a dummy. Every draw starts one vertex further on, so index 0 means the
    // red corner; a draw that ignored its offset would use the dummy and distort the triangle.
    const struct {
        float x, y;
        uint8_t color[4];
    } vertices[] = {{},
                    {-1, -1, {255, 0, 0, 255}},
                    {-1, 1, {0, 255, 0, 255}},
                    {1, -1, {0, 0, 255, 255}},
                    {1, 1, {255, 255, 255, 255}}};
    const uint16_t shortIndices[] = {0, 1, 2, 2, 1, 3};
    const uint32_t longIndices[] = {0, 1, 2, 2, 1, 3};
    // Counted draws step through their commands by a fixed stride, so each command is aligned to
    // it. The innermost braces below fill the base struct.
    struct alignas(kCountedDrawStride) PaddedCommand : DrawIndexedIndirectCommand {};
    // The count stops short of the last command, which would complete the square.
    const PaddedCommand commands[] = {{{0, 1, 0, 1, 0}}, {{3, 1, 0, 1, 0}}, {{3, 1, 3, 1, 0}}};
    // The counted draw reads the second entry, at an offset of four bytes, and so runs two
    // commands. Reading the first would run all three and fill the whole square.
    const uint32_t counts[] = {3, 2};

    const Buffer vertexBuffer(device, {BufferKind::Array, sizeof(vertices)}, vertices);
    const Buffer shortBuffer(device, {BufferKind::ElementArray, sizeof(shortIndices)}, shortIndices);
    const Buffer longBuffer(device, {BufferKind::ElementArray, sizeof(longIndices), BufferFlags::HostVisible},
                            longIndices);
    const Buffer commandBuffer(device, {BufferKind::DrawIndirect, sizeof(commands)}, commands);
    const Buffer countBuffer(device, {BufferKind::AtomicCounter, sizeof(counts)}, counts);
    const std::function<void(RenderCommandContext&)> draws[] = {
        [](auto& context) { context.draw(PrimitiveTopology::TriangleList, 3, 1, 1); },
        [](auto& context) { context.drawIndexed(PrimitiveTopology::TriangleList, 3, 1, 0, 1); },
        [&](auto& context) {
            // Replaces the 16-bit indices bound for every draw with 32-bit ones, using the default
            // index type. The byte offset skips the first command, which has no indices and would
            // draw nothing.
            context.setIndexBuffer(&longBuffer);
            context.drawIndexedIndirect(commandBuffer, kCountedDrawStride, 1);
        },
        [&](auto& context) { context.drawIndexedIndirectCount(commandBuffer, 3, countBuffer, sizeof(uint32_t)); }};

    const RenderTarget target(device, 128, 128, RGBA16F);
    for (const auto& draw : draws) {
        auto context = device.beginRenderContext("Triangle");
        context->beginRenderPass(target, {.clear = ClearFlags::All});
        context->setProgram(device.programRegistry().getShaderProgram("TestVertices", format));
        context->setVertexBuffer(&vertexBuffer, format);
        context->setIndexBuffer(&shortBuffer, DataType::kUnsignedShort);
        draw(*context);
        context->endRenderPass();
        device.submit(std::move(context));

        const PixelImage image = readPixels(*target.colorTexture());
        // Near the middle of the slanted edge, the weights are about 0.25 for red, 0.5 for green
        // and 0.25 for blue. At (100, 100) the pixel lies past that edge, which runs where x + y
        // is 128, so it must stay clear.
        EXPECT_TRUE(pixelNear(image.at(32, 64), {0.25f, 0.5f, 0.25f, 1}));
        EXPECT_TRUE(pixelNear(image.at(100, 100), kNothing));
    }
    savePng(*target.colorTexture(), "gpu-triangle");
}

// The two kinds of indirect draw lay out their commands differently. The plain one must not
// inherit the stride or the count of the one before it.
TEST_F(Draws, APlainIndirectDrawAfterACountedOneDrawsItsOwnCommands) {
    loadTechniqueText("WhiteSquare", R"(
        %attributes
        %vertex { void main() { gl_Position = vec4(a_position, 0.5, 1.0); } }
        %fragment {
            %output(0, vec4 o_color)
            void main() { o_color = vec4(1.0); }
        }
        %program WhiteSquare { vs = main(); fs = main(); }
    )");
    const VertexFormat* format =
        VertexFormat("SquareVertex").addAttribute("a_position", DataType::kFloat, 2).finalize();
    const float corners[] = {-1, -1, -1, 1, 1, -1, 1, 1};
    const uint32_t indices[] = {0, 1, 2, 2, 1, 3};
    struct alignas(kCountedDrawStride) PaddedCommand : DrawIndexedIndirectCommand {};
    const PaddedCommand counted[] = {{{6, 1, 0, 0, 0}}};
    // With a count of zero the first draw adds no pixels, so everything found at the end comes
    // from the plain draw.
    const uint32_t noDraws = 0;
    // The square's two triangles, as two commands of one draw.
    const DrawIndexedIndirectCommand plain[] = {{3, 1, 0, 0, 0}, {3, 1, 3, 0, 0}};

    const Buffer vertexBuffer(device, {BufferKind::Array, sizeof(corners)}, corners);
    const Buffer indexBuffer(device, {BufferKind::ElementArray, sizeof(indices)}, indices);
    const Buffer countedCommands(device, {BufferKind::DrawIndirect, sizeof(counted)}, counted);
    const Buffer count(device, {BufferKind::AtomicCounter, sizeof(noDraws)}, &noDraws);
    const Buffer plainCommands(device, {BufferKind::DrawIndirect, sizeof(plain)}, plain);

    const RenderTarget target(device, 8, 8, R8);
    auto context = device.beginRenderContext("CountedThenPlain");
    context->beginRenderPass(target, {.clear = ClearFlags::All});
    context->setProgram(device.programRegistry().getShaderProgram("WhiteSquare", format));
    context->setVertexBuffer(&vertexBuffer, format);
    context->setIndexBuffer(&indexBuffer);
    context->drawIndexedIndirectCount(countedCommands, 1, count, 0);
    context->endRenderPass();
    // In a later pass too, as the scene's passes follow the counted draws of the sculpt surface.
    context->beginRenderPass(target);
    // The commands are packed without padding here. Read at the wrong stride, the second would
    // start in the wrong place and half the square would be missing. Program, vertices and indices
    // still apply from before the previous pass ended.
    context->drawIndexedIndirect(plainCommands, 0, 2);
    context->endRenderPass();
    device.submit(std::move(context));
    EXPECT_EQ(std::ranges::count(readBack<uint8_t>(*target.colorTexture()), 255), 64);
}

TEST_F(Draws, MissingInputsFallBackOrSkipTheDraw) {
    // The target is cleared to red, so red means that the draw left no trace and black means that
    // a fallback texture was sampled.
    const struct {
        const char* program;
        bool setsUniforms;
        const char* message;
        PixelImage::Pixel color;
    } cases[] = {{"TestQuad", false, "TestQuad being used without uniform bound to input Uniform_TestQuad", kRed},
                 {"TestPicture", true, "without texture bound to input test_picture", kBlack},
                 {"TestCube", true, "without texture bound to input test_cube", kBlack},
                 {"TestVolume", true, "without texture bound to input test_volume", kRed}};
    const RenderTarget target(device, 2, 2, RGBA8);
    for (const auto& [name, setsUniforms, message, color] : cases) {
        // Created anew in every round, so that a message is looked for in the log of its own case.
        const LogCapture log;
        auto context = device.beginRenderContext(name);
        context->beginRenderPass(target, {.clear = ClearFlags::All, .clearColors = {{1, 0, 0, 1}}});
        context->setProgram(program(name));
        // The block is bound by hand and the four corners are drawn directly, which allows the
        // first case to leave the block out.
        if (setsUniforms) context->setUniforms(device.uniformBufferSlot("Uniform_TestQuad"), Quad{});
        context->draw(PrimitiveTopology::TriangleStrip, 4);
        context->endRenderPass();
        device.submit(std::move(context));
        EXPECT_TRUE(log.contains(message)) << name;
        // An unbound block is also reported as one of size 0.
        EXPECT_EQ(log.contains("but the app bound a uniform buffer of size 0"), !setsUniforms) << name;
        // This shorter text would also match a size other than 0, so it checks that Quad is
        // accepted as large enough for the block.
        EXPECT_EQ(log.contains("of size"), !setsUniforms) << name;
        EXPECT_TRUE(pixelNear(readPixels(*target.colorTexture()).at(0, 0), color)) << name;
    }
}

// Records 64 * 64 = 4096 draws before anything is submitted. If draws shared uniform memory, later
// ids would overwrite those of earlier draws.
TEST_F(Draws, ThousandsOfDrawsEachSeeTheirOwnUniforms) {
    constexpr uint32_t kSide = 64;
    const RenderTarget target(device, {.width = kSide, .height = kSide, .colors = {{RGBA8}, {R32UI}}});
    auto context = device.beginRenderContext("Many");
    context->beginRenderPass(target, {.clear = ClearFlags::All});
    context->setProgram(program("TestQuad"));
    std::vector<uint32_t> expected;
    for (int32_t y = 0; y < int{kSide}; ++y) {
        for (int32_t x = 0; x < int{kSide}; ++x) {
            context->setViewport({x, y, x + 1, y + 1});
            // The size is read before the element is added, so ids run from 1 to 4096 and none
            // equals the cleared 0. The viewport holds a single pixel, and going row by row puts
            // the ids in read-back order.
            drawQuad(*context, {.id = expected.emplace_back(expected.size() + 1)});
        }
    }
    context->endRenderPass();
    device.submit(std::move(context));
    EXPECT_EQ(readBack<uint32_t>(*target.colorTexture(1)), expected);
}

// Counts dispatches in a buffer and draws in colours, so a program that wrongly stayed current
// would show as a count of 2 or as a blue pixel.
TEST_F(Draws, ChoosingAProgramOfOneKindLeavesNoProgramOfTheOther) {
    loadTechniqueText("Counting", R"(
        %buffer counts("TestCounts", std430) { uint at[]; }
        %workgroup_size(1)
        void count() { counts.at[0] += 1u; }
        %compute_program TestCount { cs = count(); }
    )");
    const ComputeProgram* counting = device.programRegistry().getComputeProgram("TestCount");
    ASSERT_TRUE(counting);
    const uint32_t zero = 0;
    const Buffer counts(device, {BufferKind::ShaderStorage, sizeof(zero)}, &zero);
    const RenderTarget target(device, 2, 2, RGBA8);

    auto context = device.beginRenderContext("Programs");
    context->bindBuffer(device.storageBufferSlot("TestCounts"), &counts);
    context->setProgram(counting);
    context->dispatch(1);
    // The draw program takes the place of the compute one: this dispatch finds none and is skipped.
    context->setProgram(program("TestQuad"));
    context->dispatch(1);
    context->barrier(BarrierFlags::Full, &counts);
    // The draw program was set before this pass and is not set again, so it has to stay current
    // when the pass begins.
    context->beginRenderPass(target, {.clear = ClearFlags::All, .clearColors = {{1, 0, 0, 1}}});
    drawQuad(*context, {.bounds = kLeftHalf, .color = kGreen});
    // And the compute program takes the place of the draw one: this draw finds none.
    context->setProgram(counting);
    drawQuad(*context, {.color = kBlue});
    context->endRenderPass();
    device.submit(std::move(context));

    EXPECT_EQ(readBack<uint32_t>(counts), std::vector<uint32_t>{1});
    const PixelImage colors = readPixels(*target.colorTexture());
    EXPECT_TRUE(pixelNear(colors.at(0, 0), kGreen));
    // The skipped blue quad would have covered both columns, as the target has no depth to reject
    // it. Red is the clear colour.
    EXPECT_TRUE(pixelNear(colors.at(1, 0), kRed));
}

// Compares cache sizes between frames: a new target size must add nothing, and a new cull mode
// exactly one pipeline.
TEST_F(Draws, ARepeatedFrameCreatesNoPipelineOrRenderPass) {
    // Records two passes, one that clears and one that keeps, and returns the totals held by the
    // device after the frame. The target is new each time, so caches must go by its formats and
    // not by its textures.
    const auto frame = [this](uint32_t size, CullMode cullMode) {
        const RenderTarget target(device, size, size, RG16F, D32F);
        auto context = device.beginRenderContext("Frame");
        for (const ClearFlags clear : {ClearFlags::All, ClearFlags::None}) {
            context->beginRenderPass(target, {.clear = clear});
            context->setProgram(program("TestQuad"));
            context->renderState().raster.cullMode = cullMode;
            drawQuad(*context, {});
            context->endRenderPass();
        }
        device.submit(std::move(context));
        return std::pair(device.platform().pipelines().snapshot()->size(), device.platform().renderPasses().size());
    };
    const auto [pipelines, passes] = frame(4, CullMode::kBack);
    EXPECT_EQ(frame(8, CullMode::kBack), std::pair(pipelines, passes));
    // One more and not two: the clearing and the keeping pass share a pipeline, since in Vulkan
    // load operations do not affect render pass compatibility.
    EXPECT_EQ(frame(8, CullMode::kNone), std::pair(pipelines + 1, passes));
}

// A fragment stage that only produces colours is useless without a colour attachment and can be
// dropped. One that discards, writes depth or writes a buffer has effects that must remain.
TEST_F(Draws, ADepthOnlyPassLeavesOutOnlyFragmentStagesThatWriteNothingButColours) {
    // The uniform block has the name and layout that drawQuad fills. Vertex numbers 0 to 3 become
    // the corners (0, 0), (0, 1), (1, 0) and (1, 1). The halve function writes through an inout
    // parameter, a write to a local variable that must not count as an effect.
    loadTechniqueText("FragmentEffects", R"(
        %uniform quad("Uniform_TestQuad", std140) { vec4 bounds; vec4 color; float depth; uint id; }
        %buffer marks("Buffer_TestMarks", std430) { uint at[]; }
        %vertex {
            void main() {
                vec2 corner = vec2(gl_VertexIndex >> 1, gl_VertexIndex & 1);
                gl_Position = vec4(mix(quad.bounds.xy, quad.bounds.zw, corner), quad.depth, 1.0);
            }
        }
        %fragment {
            %output(0, vec4 o_color)
            void halve(inout vec4 color) { color *= 0.5; }
            void colours() { vec4 color = quad.color; halve(color); o_color = color; }
            void discardsTheLeft() { if (gl_FragCoord.x < 8.0) discard; o_color = quad.color; }
            void writesDepth() { gl_FragDepth = 0.125; o_color = quad.color; }
            void marksItsColumn() { marks.at[uint(gl_FragCoord.x)] = 1u; o_color = quad.color; }
        }
        %program TestColours { vs = main(); fs = colours(); }
        %program TestDiscards { vs = main(); fs = discardsTheLeft(); }
        %program TestWritesDepth { vs = main(); fs = writesDepth(); }
        %program TestMarks { vs = main(); fs = marksItsColumn(); }
    )");
    constexpr uint32_t kSize = 16;
    // If its stage were dropped, TestDiscards would show 0.5 on the left instead of the cleared 1,
    // TestWritesDepth 0.5 instead of 0.125, and TestMarks no marks. TestColours gives the same
    // depth either way, so only the flag tells it apart.
    const struct {
        const char* program;
        bool writesOnlyColors;
        float leftDepth, rightDepth;
        uint32_t marked;
    } cases[] = {{"TestColours", true, 0.5f, 0.5f, 0},
                 {"TestDiscards", false, 1, 0.5f, 0},
                 {"TestWritesDepth", false, 0.125f, 0.125f, 0},
                 {"TestMarks", false, 0.5f, 0.5f, kSize}};
    for (const auto& [name, writesOnlyColors, leftDepth, rightDepth, marked] : cases) {
        SCOPED_TRACE(name);
        ASSERT_NE(program(name), nullptr);
        EXPECT_EQ(program(name)->platformProgram()->fragmentWritesOnlyColors, writesOnlyColors);
        const RenderTarget shadow(device, kSize, kSize, None, D32F);
        const Buffer marks(
            device,
            {.kind = BufferKind::ShaderStorage, .size = kSize * sizeof(uint32_t), .flags = BufferFlags::ReadBack});
        auto context = device.beginRenderContext("DepthOnly");
        // The buffer is created without data, so it is zeroed first. The barrier after it keeps
        // the fill from overlapping the marks written by the draw.
        context->fillBuffer(marks, 0, marks.size(), 0);
        context->barrier();
        context->beginRenderPass(shadow, {.clear = ClearFlags::All});
        context->setProgram(program(name));
        context->bindBuffer(device.storageBufferSlot("Buffer_TestMarks"), &marks);
        drawQuad(*context, {.depth = 0.5f});
        context->endRenderPass();
        context->barrier();
        // The marks are read through mapped memory, so the processor has to wait until the device
        // has finished; the barrier before this makes the writes available.
        device.submit(std::move(context))->wait();

        const PixelImage depth = readPixels(*shadow.depthTextureRaw());
        EXPECT_EQ(depth.at(1, 1)[0], leftDepth);
        EXPECT_EQ(depth.at(14, 14)[0], rightDepth);
        const std::span<const uint32_t> words = marks.mappedAs<uint32_t>();
        // Each column stores 1 however many rows write it, so a quad over the full width sums to
        // 16 and not to the number of pixels.
        EXPECT_EQ(std::accumulate(words.begin(), words.end(), 0u), marked);
    }
}

} // namespace
} // namespace morvane::test
