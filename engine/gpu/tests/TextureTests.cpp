/*
 * Checks textures and render targets: layout transitions, creation and refusal, uploads, blits,
 * views, mip levels and loading from image files. Texels are written one way and read back
 * another, either as raw data with `readBytes` and `readBack` or through a shader with `sample`.
 * The `TextureFiles` tests write a file to the temp directory first and load it from there, so
 * that parsing, upload and sampling are checked as one chain. Expected colours are linear, which
 * matters wherever a texture has an sRGB format.
 */
#include <gmock/gmock.h>

#include <numeric>

#include "engine/core/PendingFile.h"
#include "engine/core/progress/Cancellable.h"
#include "engine/gpu/TextureLoading.h"
#include "engine/gpu/tests/QuadTest.h"
#include "engine/gpu/vulkan/ImageLayoutState.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/PlatformImageVulkan.h"
#include "engine/gpu/vulkan/PlatformRenderTargetVulkan.h"
#include "engine/gpu/vulkan/PlatformTextureVulkan.h"
#include "engine/image/ImageFile.h"
#include "engine/image/testing/ImageFiles.h"
#include "engine/math/Color.h"
#include "engine/resource/ResMan.h"
#include "engine/resource/TextureLoadData.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

using enum PixelFormat;
using testing::ElementsAre;
using Textures = QuadTest;

// Gives the channels' bytes in the machine's own order, as an upload expects them. They are copied
// because the initializer list's storage does not outlive the call.
template <class Channel>
std::vector<std::byte> bytesOf(std::initializer_list<Channel> channels) {
    const auto bytes = std::as_bytes(std::span(channels));
    return {bytes.begin(), bytes.end()};
}

// The source mask depends on both layouts, not on the old one alone: from UNDEFINED it is host or
// copy writes when the image is sampled next, but 0 when a copy is about to fill it. A destination
// of 0 means that no access in the new layout has to wait for the transition.
TEST(LayoutTransitions, WaitForTheWritersThatTheOldLayoutImpliesAndReleaseToTheNewLayoutsUsers) {
    constexpr VkAccessFlags kHostOrCopy = VK_ACCESS_HOST_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    const struct {
        VkImageLayout from, to;
        VkAccessFlags source, destination;
    } cases[] = {
        // Sampled after a layout that names no writer: the host or a copy may have filled it.
        {VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, kHostOrCopy, VK_ACCESS_SHADER_READ_BIT},
        {VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, kHostOrCopy,
         VK_ACCESS_SHADER_READ_BIT},
        {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
         VK_ACCESS_SHADER_READ_BIT},
        // The host writes a preinitialised image, and nothing writes it in that layout afterwards.
        {VK_IMAGE_LAYOUT_PREINITIALIZED, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_HOST_WRITE_BIT,
         VK_ACCESS_TRANSFER_READ_BIT},
        {VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_PREINITIALIZED,
         VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, 0},
        {VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT},
        {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_ACCESS_SHADER_READ_BIT, 0},
    };
    for (const auto& [from, to, source, destination] : cases) {
        const TransitionAccess access = transitionAccess(from, to);
        EXPECT_EQ(access.source, source) << from << " -> " << to;
        EXPECT_EQ(access.destination, destination) << from << " -> " << to;
    }
}

// A request for too many mips is cut to the full chain, which the longest side decides: 100x40 has
// 7 levels (100, 50, 25, 12, 6, 3, 1), not 20. For a volume the depth counts too, so 2x2x8 has 4.
// Six faces make a cube map, but twelve make a plain array.
TEST_F(Textures, TheDescriptionDecidesTheType) {
    const struct {
        TextureDesc desc;
        TextureType type;
        uint32_t mipCount;
    } cases[] = {{{.width = 100, .height = 40, .mipCount = 20}, TextureType::k2d, 7},
                 {{.width = 2, .height = 2, .depth = 8, .mipCount = 4}, TextureType::k3d, 4},
                 {{.width = 4, .height = 4, .faceCount = 6}, TextureType::kCubeMap, 1},
                 {{.width = 4, .height = 4, .faceCount = 12}, TextureType::k2dArray, 1}};
    // Taken by value because the table is const and the format is filled in here.
    for (auto [desc, type, mipCount] : cases) {
        desc.format = RGBA8;
        const Texture texture(device, desc);
        EXPECT_EQ(texture.type(), type);
        EXPECT_EQ(texture.mipCount(), mipCount);
    }
    EXPECT_EQ(RenderTarget(device, {.width = 64, .height = 16, .colors = {{RGBA8, true}}}).colorTexture()->mipCount(),
              7u);
    EXPECT_EQ(RenderTarget(device, {.width = 64, .height = 16, .colors = {{RGBA8, true}}, .samples = 4})
                  .colorTexture()
                  ->mipCount(),
              1u);
}

// Looks at the tracked layout straight after creation, before a pass has run. If it differed from
// what a render pass declares as its initial layout, the first pass would start from a wrong
// assumption.
TEST_F(Textures, ATargetsAttachmentsStartInTheLayoutsItsPassesBeginIn) {
    const RenderTarget target(device,
                              {.width = 64, .height = 16, .colors = {{RGBA8, true}, {RGBA16F}}, .depth = {D32F}});
    ASSERT_FALSE(target.empty());
    // The range is a first level and a count, so a mipped attachment must be in the layout on its
    // whole chain, not just on the level that is drawn to.
    const auto isIn = [](const Texture& texture, VkImageLayout layout) {
        return texture.platform()->image()->submittedState.isUniformly(layout, {0, texture.mipCount()});
    };
    for (const std::shared_ptr<Texture>& color : target.colorTextureList())
        EXPECT_TRUE(isIn(*color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)) << color->mipCount();
    EXPECT_TRUE(isIn(*target.depthTextureRaw(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL));
}

TEST_F(Textures, ATargetsRequestsShapeItsTexturesAndTargetsOfOneShapeShareTheirPasses) {
    // Only a single-sample colour texture has room for its mips.
    const RenderTarget mipped(device, {.width = 1024, .height = 256, .colors = {{RGBA8, true}}, .depth = {D32F}});
    // 1024 halves ten times before it reaches 1, which makes 11 levels.
    EXPECT_EQ(mipped.colorTexture()->mipCount(), 11u);
    const RenderTarget multisampled(
        device, {.width = 1024, .height = 256, .colors = {{RGBA8, true}}, .depth = {D32F}, .samples = 4});
    ASSERT_EQ(multisampled.samples(), 4u);
    EXPECT_EQ(multisampled.colorTexture()->mipCount(), 1u);
    EXPECT_EQ(multisampled.depthTextureRaw()->samples(), 4u);

    // A request for no format gives no attachment.
    const struct {
        RenderTargetDesc desc;
        size_t colors;
        bool depth;
    } shapes[] = {{{.width = 8, .height = 8, .colors = {{None}, {RGBA16F}}, .depth = {D32F}}, 1, true},
                  {{.width = 8, .height = 8, .colors = {{RGBA8}}}, 1, false},
                  {{.width = 8, .height = 8, .depth = {D32F}}, 0, true},
                  {{.width = 8, .height = 8, .colors = {{RGBA8}, {RGBA16F}, {R32F}}}, 3, false}};
    // In the first shape the `None` entry takes no slot: the list closes up, and RGBA16F is the
    // only colour, so the count is 1 rather than 2.
    for (const auto& [desc, colors, depth] : shapes) {
        const RenderTarget target(device, desc);
        ASSERT_FALSE(target.empty()) << colors;
        EXPECT_EQ(target.colorTextureList().size(), colors);
        EXPECT_EQ(target.depthTextureRaw() != nullptr, depth);
        const RenderPassShape& shape = target.platformTarget()->shape();
        EXPECT_EQ(shape.colorFormats.size(), colors);
        EXPECT_EQ(shape.depthFormat != VK_FORMAT_UNDEFINED, depth);
        // A second target of the shape makes its own framebuffer and no render pass.
        const size_t passes = device.platform().renderPasses().size();
        const RenderTarget twin(device, desc);
        EXPECT_EQ(device.platform().renderPasses().size(), passes);
        // A framebuffer names the image views of its own attachments, so it cannot be shared as
        // the render pass is.
        EXPECT_NE(twin.platformTarget()->framebuffer(), target.platformTarget()->framebuffer());
    }

    // The colour of one target with the depth of another, as the headset's images are drawn.
    const RenderTarget colorOnly(device, 8, 8, RGBA8);
    const RenderTarget depthOnly(device, {.width = 8, .height = 8, .depth = {D32F}});
    // The combined target refers to the existing textures and makes none of its own, hence the
    // comparison of pointers below: what is drawn to it lands in the textures of the other two
    // targets.
    const RenderTarget combined(device, {colorOnly.colorTextureRef()}, depthOnly.depthTextureRef());
    ASSERT_FALSE(combined.empty());
    EXPECT_EQ(combined.colorTexture(), colorOnly.colorTexture());
    EXPECT_EQ(combined.depthTextureRaw(), depthOnly.depthTextureRaw());
}

TEST_F(Textures, WhatTheDeviceCannotHoldStaysEmptyAndHarmless) {
    // In turn: no width, a width beyond the device's limit, cube faces that are not square, and a
    // format that is refused.
    const TextureDesc refused[] = {{.width = 0, .height = 4, .format = RGBA8},
                                   {.width = device.capabilities().maxTextureSize2d * 4, .height = 1, .format = RGBA8},
                                   {.width = 4, .height = 2, .faceCount = 6, .format = RGBA8},
                                   {.width = 4, .height = 4, .format = RGB9E5}};
    for (const TextureDesc& desc : refused) {
        // A new capture for each description, so that a message from an earlier one cannot satisfy
        // the check.
        const LogCapture log;
        EXPECT_TRUE(Texture(device, desc).empty());
        EXPECT_TRUE(log.contains("cannot create this texture"));
    }

    const uint32_t texel = 0;
    // Two RGBA8 texels need 8 bytes and this holds 4. Unlike the descriptions above, which are
    // only logged, data of the wrong size raises an assertion, and the texture still ends up
    // empty.
    const std::vector<TextureSubresource> tooShort{{.data = &texel, .size = sizeof(texel)}};
    const ExpectAssertion expected{"Initial data does not fit", 1};
    EXPECT_TRUE(Texture(device, {.width = 2, .height = 1, .format = RGBA8}, tooShort).empty());

    // A 0x0 target still has a colour texture object, which the blit below dereferences. No
    // expectation follows the commands: getting through the pass, the draw, the blit and the
    // submission is the check itself.
    const RenderTarget target(device, 0, 0, RGBA8, D32F);
    auto context = device.beginRenderContext("Empty");
    context->beginRenderPass(target, {.clear = ClearFlags::All});
    context->setProgram(program("TestQuad"));
    drawQuad(*context, {});
    context->endRenderPass();
    context->blitTexture(device.defaultWhiteTexture(), *target.colorTexture());
    device.submit(std::move(context));
}

// The added fourth channel is the format's own "one": 255 for normalised bytes, 1 for integers,
// 32767 for signed normalised shorts, 0x3C00 for half floats. Two texels thus grow from six
// channels to eight.
TEST_F(Textures, ThreeChannelTexelsGainAnOpaqueAlpha) {
    const struct {
        PixelFormat format;
        std::vector<std::byte> given;
        std::vector<std::byte> stored;
    } cases[] = {
        {RGB8, bytesOf<uint8_t>({1, 2, 3, 4, 5, 6}), bytesOf<uint8_t>({1, 2, 3, 255, 4, 5, 6, 255})},
        {SRGB8, bytesOf<uint8_t>({1, 2, 3, 4, 5, 6}), bytesOf<uint8_t>({1, 2, 3, 255, 4, 5, 6, 255})},
        {RGB8UI, bytesOf<uint8_t>({1, 2, 3, 4, 5, 6}), bytesOf<uint8_t>({1, 2, 3, 1, 4, 5, 6, 1})},
        {RGB16_SNORM, bytesOf<int16_t>({1, -2, 3, 4, 5, 6}), bytesOf<int16_t>({1, -2, 3, 32767, 4, 5, 6, 32767})},
        {RGB16F, bytesOf<uint16_t>({1, 2, 3, 4, 5, 6}), bytesOf<uint16_t>({1, 2, 3, 0x3C00, 4, 5, 6, 0x3C00})},
        {RGB32F, bytesOf<float>({1, 2, 3, 4, 5, 6}), bytesOf<float>({1, 2, 3, 1, 4, 5, 6, 1})}};
    for (const auto& [format, given, stored] : cases) {
        // Only a pointer is passed, without a size, so `given` must hold three channels for each
        // texel of the 2x1 texture.
        const Texture texture(device, {.width = 2, .height = 1, .format = format}, given.data());
        EXPECT_EQ(readBytes(texture), stored) << pixelFormatInfo(format).name;
    }
}

// `Concurrent` changes the image's sharing mode only where the queues span several families. The
// contents must come back the same in either mode.
TEST_F(Textures, ATextureSharedByTheQueuesHoldsWhatItWasGiven) {
    const std::vector<std::byte> texels = bytesOf<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8});
    const Texture texture(
        device, {.width = 2, .height = 1, .format = RGBA8, .usage = TextureUsage::Sampled | TextureUsage::Concurrent},
        texels.data());
    ASSERT_FALSE(texture.empty());
    EXPECT_EQ(readBytes(texture), texels);
}

TEST_F(Textures, ARectangleIsUploadedToTheCorner) {
    // The texel at column x and row y holds 10 * y + x, so a value that is read back tells where
    // it came from. The largest is 99, which fits a byte.
    std::vector<uint8_t> source(10 * 10);
    std::iota(source.begin(), source.end(), 0);
    const Texture texture(device, {.width = 3, .height = 3, .format = R8}, std::vector<uint8_t>(9, 255).data());
    auto context = device.beginComputeContext("Update");
    // The rectangle is left, top, right, bottom in the source, whose rows are 10 long. It spans
    // 5x2 texels from (4, 7), so the first row starts at 74. The texture is 3 wide, which cuts
    // each row to three texels, and its third row keeps the initial 255.
    context->updateTexture(texture, {4, 7, 9, 9}, 10, source.data());
    device.submit(std::move(context));
    EXPECT_THAT(readBack<uint8_t>(texture), ElementsAre(74, 75, 76, 84, 85, 86, 255, 255, 255));
}

TEST_F(Textures, BlitsScaleMirrorAndStayInsideTheDestination) {
    const float texels[] = {1, 2};
    const Texture source(device, {.width = 2, .height = 1, .format = R32F}, texels);
    const Texture destination(
        device, {.width = 4, .height = 1, .format = R32F, .usage = TextureUsage::CopySource | TextureUsage::CopyDest});
    // An empty rectangle means the whole texture. Stretching 2 texels to 4 samples the source at
    // 0.25, 0.75, 1.25 and 1.75; with texel centres at 0.5 and 1.5, that gives 1, 1.25, 1.75, 2.
    // The destination is clipped before scaling, so {2, 0, 50, 50} becomes two texels that get 1
    // and 2. A source whose left exceeds its right is mirrored, and a destination wholly outside
    // changes nothing.
    const struct {
        PixelRect from, to;
        std::vector<float> expected;
    } cases[] = {{{}, {}, {1, 1.25f, 1.75f, 2}},
                 {{}, {2, 0, 50, 50}, {9, 9, 1, 2}},
                 {{2, 0, 0, 1}, {1, 0, 3, 1}, {9, 2, 1, 9}},
                 {{}, {7, 0, 9, 1}, {9, 9, 9, 9}},
                 // Unscaled: the texels as they are.
                 {{1, 0, 2, 1}, {3, 0, 4, 1}, {9, 9, 9, 2}}};
    for (const auto& [from, to, expected] : cases) {
        auto context = device.beginRenderContext("Blit");
        // Resets the destination for each case; a 9 that remains marks a texel the blit did not
        // touch.
        context->clearTexture(destination, {9, 0, 0, 0});
        context->blitTexture(source, destination, from, to);
        device.submit(std::move(context));
        EXPECT_EQ(readBack<float>(destination), expected);
    }
}

// 128 / 255 is 0.502 when read as linear. The sRGB view decodes the same byte to 0.216, and no
// texel is converted or uploaded again.
TEST_F(Textures, AViewReadsTheSameMemoryInAnotherFormat) {
    const uint8_t grey[] = {128, 128, 128, 255};
    const Texture linear(device, {.width = 1, .height = 1, .format = RGBA8}, grey);
    EXPECT_NEAR(sample(linear).at(0, 0)[0], 0.502, 0.002);
    EXPECT_NEAR(sample(Texture(linear, SRGB8A8, 0, 1)).at(0, 0)[0], 0.216, 0.002);
}

TEST_F(Textures, LevelsWrittenThroughStorageViewsAreSampledAsWritten) {
    loadTechniqueText("LevelWrites", R"(
        %uniform fill("TestLevelFill", push_constant) { vec4 value; }
        %texture destination("test_level", image2D, format = r32f, writeonly);
        %workgroup_size(1)
        void store() { imageStore(destination, ivec2(gl_GlobalInvocationID.xy), fill.value); }
        %sampler_state NearestLevels { MinFilter = FilterMode::kNearestMipNearest; MagFilter = FilterMode::kNearest; }
        %texture whole("test_levels_sampled", sampler2D, NearestLevels);
        %buffer read("TestLevelRead", std430) { vec4 texel; }
        void readLevel() { read.texel = textureLod(whole, vec2(0.5), fill.value.x); }
        void fetchLevel() { read.texel = texelFetch(whole, ivec2(0), int(fill.value.x)); }
        %compute_program TestStoreLevel { cs = store(); }
        %compute_program TestSampleLevel { cs = readLevel(); }
        %compute_program TestFetchLevel { cs = fetchLevel(); }
    )");
    const ComputeProgram* store = device.programRegistry().getComputeProgram("TestStoreLevel");
    ASSERT_TRUE(store);
    // Each level gets its own value: 0.125, 0.375, 0.625, 0.875 for the four levels of a 13x7
    // texture. None is 0, so a level that was cleared but not written cannot pass. Green, blue and
    // alpha are what a shader reads from a one-channel format.
    const auto valueOf = [](uint32_t level) { return PixelImage::Pixel{0.25f * level + 0.125f, 0, 0, 1}; };
    // The ways in which writes can meet the sampling: in separate submissions, in one command
    // list, or with the dispatches issued after a pass has begun. Vulkan allows no dispatch inside
    // a render pass, so in the last case the context has to place them outside it. No case sets
    // both flags, since the second context would have no open pass.
    const struct {
        const char* name;
        bool submitsBetween;
        bool insidePass;
    } cases[] = {{"apart", true, false}, {"in one list", false, false}, {"within a pass", false, true}};
    for (const auto& [name, submitsBetween, insidePass] : cases) {
        const Texture texture(device, {.width = 13,
                                       .height = 7,
                                       .mipCount = fullMipCount(13, 7),
                                       .format = R32F,
                                       .usage = TextureUsage::Sampled | TextureUsage::Storage});
        // A storage image writes a single level, so each mip gets a view of its own. All of them
        // share the texture's memory.
        std::vector<Texture> levels;
        for (uint32_t index = 0; index < texture.mipCount(); ++index)
            levels.emplace_back(texture, texture.format(), index, 1);
        const RenderTarget target(device, 1, 1, RGBA32F);
        // Each frame writes every level, as a pyramid that is rebuilt would.
        for (int frame = 0; frame < 2; ++frame) {
            for (uint32_t index = 0; index < texture.mipCount(); ++index) {
                SCOPED_TRACE(testing::Message() << name << ", frame " << frame << ", level " << index);
                auto context = device.beginRenderContext("Levels");
                if (insidePass) context->beginRenderPass(target, {.clear = ClearFlags::All});
                // In the second frame no clear comes between the last sampling of a level and its
                // next store, so the store itself has to bring the level out of the state it was
                // sampled in.
                if (frame == 0) {
                    for (const Texture& level : levels)
                        context->clearTexture(level, {});
                }
                context->setProgram(store);
                for (uint32_t written = 0; written < texture.mipCount(); ++written) {
                    context->bindTexture(device.textureSlot("test_level"), &levels[written]);
                    context->setPushConstants(valueOf(written));
                    // The workgroup size is 1, so this runs one invocation for each texel of the
                    // level.
                    context->dispatch(levels[written].width(), levels[written].height());
                    // Orders each store before the work that follows, which in the one-list cases
                    // includes the draw that samples the texture.
                    context->barrier();
                }
                // Takes the last storage view off its slot before the same memory is sampled
                // through the whole texture.
                context->bindTexture(device.textureSlot("test_level"), nullptr);
                if (submitsBetween) {
                    device.submit(std::move(context));
                    context = device.beginRenderContext("Sample");
                }
                if (!insidePass) context->beginRenderPass(target, {.clear = ClearFlags::All});
                context->setProgram(program("TestPicture"));
                context->bindTexture(device.textureSlot("test_picture"), &texture);
                // The id selects the level. The default bounds cover the 1x1 target, so its only
                // pixel samples the middle of that level.
                drawQuad(*context, {.id = index});
                context->endRenderPass();
                device.submit(std::move(context));
                EXPECT_TRUE(pixelNear(readPixels(*target.colorTexture()).at(0, 0), valueOf(index)));
                // Reads the level through its own view as well, which separates a store that went
                // to the wrong level from a sampler that chose the wrong one.
                EXPECT_TRUE(pixelNear(readPixels(levels[index]).at(0, 0), valueOf(index)));
                for (const char* reader : {"TestSampleLevel", "TestFetchLevel"}) {
                    // 16 bytes, the one vec4 that both readers write.
                    const Buffer read(device, {BufferKind::ShaderStorage, 16});
                    auto compute = device.beginComputeContext("Read");
                    compute->setProgram(device.programRegistry().getComputeProgram(reader));
                    compute->bindTexture(device.textureSlot("test_levels_sampled"), &texture);
                    compute->bindBuffer(device.storageBufferSlot("TestLevelRead"), &read);
                    // Both readers take the level from the first component, as a float for
                    // `textureLod` and cast to int for `texelFetch`.
                    compute->setPushConstants(PixelImage::Pixel{float(index), 0, 0, 0});
                    compute->dispatch(1);
                    device.submit(std::move(compute));
                    const auto texel = readBack<float>(read);
                    EXPECT_TRUE(pixelNear({texel[0], texel[1], texel[2], texel[3]}, valueOf(index))) << reader;
                }
            }
        }
    }
}

TEST_F(Textures, TheDefaultsAreWhiteAndBlack) {
    EXPECT_TRUE(pixelNear(sample(device.defaultWhiteTexture()).at(0, 0), {1, 1, 1, 1}));
    EXPECT_TRUE(pixelNear(sample(device.defaultBlackTexture()).at(0, 0), kBlack));
    EXPECT_EQ(device.defaultCubeTexture().type(), TextureType::kCubeMap);
}

class TextureFiles : public QuadTest {
protected:
    TextureFiles() { registerTextureResources(resources); }

    // Writes the file, then loads it through the resource manager. Gives null when the file cannot
    // be loaded, which the tests of bad files rely on. The pointer does not own the texture.
    const Texture* load(const std::string& name, const std::vector<std::byte>& file) {
        const Path path(PathRoot::TempDirectory, name);
        // Not an ASSERT, because those can only be used in functions that return void.
        EXPECT_TRUE(replaceFile(path, file));
        return resources.loadSync(references.emplace_back(resources.getRef<Texture>(path)));
    }

    ResMan resources;
    // Keeps every loaded texture referenced until the test ends. Declared after `resources`, so
    // the references are destroyed before the manager they came from.
    std::vector<ResRef<Texture>> references;
};

TEST_F(TextureFiles, DdsFilesSampleAsTheyWereWritten) {
    const float grey = srgbToLinear(128 / 255.0f);
    // The block's first alpha is 51 and its first colour pure red; all its indices are 0.
    const std::vector<uint8_t> block{51, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0, 0, 0, 0, 0, 0};
    // The colour bytes are read as sRGB, so 128 comes out as `grey`, about 0.216. The masks of
    // "bgra.dds" put red in the third byte, so the same bytes swap red and blue. "rgb.dds" has no
    // alpha mask and becomes opaque. The 3x3 BC3 image still takes a whole 4x4 block, with 51 /
    // 255 = 0.2 as alpha. The float file keeps its 4, above 1.
    const struct {
        const char* name;
        std::vector<std::byte> file;
        PixelImage::Pixel color;
    } cases[] = {
        {"rgba.dds", ddsFile({}, {255, 128, 0, 255}), {1, grey, 0, 1}},
        {"bgra.dds", ddsFile({.masks = {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}}, {255, 128, 0, 255}), {0, grey, 1, 1}},
        {"rgb.dds", ddsFile({.masks = {24, 0xFF, 0xFF00, 0xFF0000, 0}}, {255, 128, 0}), {1, grey, 0, 1}},
        {"bc3.dds", ddsFile({.width = 3, .height = 3, .fourCC = "DXT5"}, block), {1, 0, 0, 0.2f}},
        {"float.exr", exrFile(8, 8, {4, 0.5f, 0, 1}), {4, 0.5f, 0, 1}}};
    for (const auto& [name, file, color] : cases) {
        const Texture* texture = load(name, file);
        ASSERT_TRUE(texture) << name;
        // The images are uniform, so the last level must have the same colour as the first, and
        // mips that were made while loading are covered too.
        EXPECT_TRUE(pixelNear(sample(*texture, texture->mipCount() - 1).at(0, 0), color)) << name;
    }
    // A 4x4 image of four-byte texels needs 64 bytes, and three are there.
    EXPECT_FALSE(load("short.dds", ddsFile({.width = 4, .height = 4}, {1, 2, 3})));
    // The 48 bytes are just enough for six faces of 2x1 texels, so it is the shape that is
    // refused, not the amount of data.
    EXPECT_FALSE(load("oblong.dds", ddsFile({.width = 2, .cube = true}, std::vector<uint8_t>(48))));
}

TEST_F(TextureFiles, ADdsFileMayBeLoadedForSamplingAlone) {
    const Path path(PathRoot::TempDirectory, "sampled.dds");
    ASSERT_TRUE(replaceFile(path, ddsFile({}, {255, 128, 0, 255})));
    const std::unique_ptr<TextureLoadData> data = loadDdsTextureData(path, Cancellable::none());
    ASSERT_TRUE(data);

    // The data is loaded once and uploaded twice, so `loadTexture` must leave it as it was.
    // Without a usage argument the texture can also be copied from and to.
    const std::unique_ptr<Texture> copyable = TextureResourceManager::loadTexture(device, *data);
    const std::unique_ptr<Texture> sampled = TextureResourceManager::loadTexture(device, *data, TextureUsage::Sampled);
    ASSERT_TRUE(copyable && sampled);
    EXPECT_EQ(copyable->usageFlags(), TextureUsage::Sampled | TextureUsage::CopySource | TextureUsage::CopyDest);
    EXPECT_EQ(sampled->usageFlags(), TextureUsage::Sampled);
    EXPECT_EQ(sampled->format(), SRGB8A8);
    // `sample` reads back its own target and not the texture, so the missing copy usage does not
    // stand in its way.
    EXPECT_TRUE(pixelNear(sample(*sampled).at(0, 0), {1, srgbToLinear(128 / 255.0f), 0, 1}));
}

TEST_F(TextureFiles, CubeFacesLevelsAndVolumeSlicesKeepTheirPlaces) {
    // Alpha is not sRGB-encoded, so it can carry a number.
    std::vector<uint8_t> texels;
    // A DDS file stores all levels of one face before the next face. Each face here is 16 bytes of
    // 10 * face for its 2x2 level, then 4 bytes of 10 * face + 1 for the 1x1 level.
    for (uint8_t face = 0; face < 6; ++face) {
        texels.insert(texels.end(), 4 * 4, 10 * face);
        texels.insert(texels.end(), 4, 10 * face + 1);
    }
    const Texture* cube = load("cube.dds", ddsFile({.width = 2, .height = 2, .levels = 2, .cube = true}, texels));
    ASSERT_TRUE(cube);
    for (uint32_t face = 0; face < 6; ++face) {
        std::array<float, 4> direction{};
        // Faces come in the order +x, -x, +y, -y, +z, -z. Face 3 thus looks along -1 on axis 1,
        // and its level 1 must read 31.
        direction[face / 2] = face % 2 ? -1 : 1;
        for (const uint32_t level : {0, 1}) {
            EXPECT_NEAR(255 * sample(*cube, level, direction).at(0, 0)[3], 10 * face + level, 0.01);
        }
    }

    // A cube that lists three of its faces is shown by the first.
    const LogCapture log(LogLevel::Warning);
    // The three 1x1 faces are red, green and blue, so the colour sampled below shows which of them
    // was kept.
    const Texture* partial =
        load("partial.dds", ddsFile({.cube = true, .cubeFaces = 3}, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255}));
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->type(), TextureType::k2d);
    EXPECT_TRUE(pixelNear(sample(*partial).at(0, 0), kRed));
    EXPECT_EQ(log.count("Unexpected number of faces (3)"), 1);

    const Texture* volume = load("volume.dds", ddsFile({.depth = 2}, {0, 0, 255, 255, 255, 0, 0, 255}));
    ASSERT_TRUE(volume);
    // With two slices, their centres lie at depths 0.25 and 0.75. The first slice in the file is
    // blue and the second red.
    EXPECT_TRUE(pixelNear(sample(*volume, 0, {0.5f, 0.5f, 0.25f}).at(0, 0), kBlue));
    EXPECT_TRUE(pixelNear(sample(*volume, 0, {0.5f, 0.5f, 0.75f}).at(0, 0), kRed));
}

TEST_F(TextureFiles, ImagesGetAMipChainThatAveragesLight) {
    Image stripes({.format = R8, .width = 256, .height = 64});
    // Sets every other byte. The width is even, so the rows line up into columns: white at even x,
    // black at odd x.
    for (size_t index = 0; index < stripes.bytes().size(); index += 2)
        stripes.channels<uint8_t>()[index] = 255;
    const Texture* texture = load("stripes.png", encodePng(stripes).value());
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->format(), SRGB8A8);
    EXPECT_EQ(texture->mipCount(), 9u);
    EXPECT_TRUE(pixelNear(sample(*texture).at(1, 0), kBlack));
    // Each level averages as many white as black texels, which is half the light, 0.5. Averaging
    // the encoded bytes instead would store about 128, which reads as 0.216. Levels 7 and 8 are
    // 2x1 and 1x1, where the height has already reached 1 and only the width still halves.
    for (const uint32_t level : {1, 7, 8}) {
        EXPECT_TRUE(pixelNear(sample(*texture, level).at(0, 0), {0.5f, 0.5f, 0.5f, 1})) << level;
    }
}

} // namespace
} // namespace morvane::test
