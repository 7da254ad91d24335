/*
 * Runs the render samples on a GPU device and checks what they leave behind: scan outputs, shared
 * result counters, pixels read back, and loops that stop with their sample. The fixture plays the
 * part of the main loop. Samples that work across frames are driven by polling a condition through
 * `frameUntil`, not by counting frames. Several samples report into the shared
 * `renderSampleResults()`, which outlives them, so a test has to allow for values that are already
 * there. The last test only formats text and needs no device.
 */
#include <gmock/gmock.h>

#include <chrono>
#include <random>
#include <thread>

#include "engine/core/async/ProcessExecutors.h"
#include "engine/devui/ImGuiText.h"
#include "engine/devui/samples/PrefixScan.h"
#include "engine/devui/samples/RenderSamples.h"
#include "engine/devui/samples/RenderSamplesWindow.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/gpu/vulkan/PlatformBufferVulkan.h"

namespace morvane::test {
namespace {

using namespace std::chrono_literals;

constexpr PixelImage::Pixel kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1}, kBlack{0, 0, 0, 1}, kWhite{1, 1, 1, 1};

class RenderSamples : public GpuTest {
protected:
    /// Drains the main-thread executor, as the main loop does once a frame, until `done` or the time runs out.
    template <class Done>
    bool frameUntil(Done done, std::chrono::seconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the clock, so one that already holds succeeds without a
        // frame. The limit is checked between rounds and cannot interrupt a slow `done`.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            mainThreadExecutor().drain();
            device.endFrame();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // A sample made in a test body is destroyed before the fixture's members, so the pool outlives
    // it.
    AsyncPoolScope pool{2};
    double seconds = 3.5;
    // The lambda reads `seconds` at each call, so a test moves the samples' clock by assigning to
    // it. It captures the fixture, which must outlive any use of the services.
    RenderSampleServices services{device, [this] { return seconds; }};
};

TEST_F(RenderSamples, TheScanIsAnExclusivePrefixSumInOneOrTwoPasses) {
    // A fixed seed gives the same values in every run, so a failure can be repeated.
    std::mt19937 random(7);
    // This scan is built only to ask for the group size, so that the cases below follow it.
    const uint32_t perGroup = PrefixScan(device, 1).elementsPerGroup();
    ASSERT_GT(perGroup, 0u);
    // A half-filled group and an exactly full one still need one pass; three groups and 17
    // elements need the second. With 1024 per group the counts would be 512, 1024 and 3089.
    const struct {
        uint32_t count;
        bool secondPass;
    } cases[] = {{perGroup / 2, false}, {perGroup, false}, {3 * perGroup + 17, true}};
    for (const auto& [count, secondPass] : cases) {
        PrefixScan scan(device, count);
        EXPECT_EQ(scan.needsSecondPass(), secondPass);
        for (uint32_t& value : scan.input())
            value = random() % 10;
        scan.run();
        uint32_t sum = 0;
        // Each output is compared before its own input is added, which makes the sum exclusive:
        // inputs 3, 5, 2 must give 0, 3, 8 and a grand total of 10.
        for (uint32_t i = 0; i < count; ++i) {
            ASSERT_EQ(scan.outputs()[i], sum) << "element " << i << " of " << count;
            sum += scan.input()[i];
        }
        EXPECT_EQ(scan.grandTotal(), sum) << count;
    }
}

TEST_F(RenderSamples, TheSampleScanOf2To25ValuesMatchesACpuPrefixSumAtRandomIndices) {
    PrefixScan scan(device, PrefixScan::kSampleElementCount);
    ASSERT_FALSE(scan.empty());
    EXPECT_TRUE(scan.needsSecondPass());
    std::mt19937 random(11);
    for (uint32_t& value : scan.input())
        value = random() % 10;
    scan.run();

    // At 2^25 values of at most 9 the sum stays below 301,989,889, so 32 bits hold it.
    std::vector<uint32_t> prefix(PrefixScan::kSampleElementCount);
    std::exclusive_scan(scan.input().begin(), scan.input().end(), prefix.begin(), 0u);
    std::uniform_int_distribution<uint32_t> index(0, PrefixScan::kSampleElementCount - 1);
    for (int probe = 0; probe < 1000; ++probe) {
        const uint32_t at = index(random);
        ASSERT_EQ(scan.outputs()[at], prefix[at]) << at;
    }
    EXPECT_EQ(scan.outputs().back(), prefix.back());
    // An exclusive sum leaves out the last input, so the total is the last prefix plus that input.
    EXPECT_EQ(scan.grandTotal(), prefix.back() + scan.input().back());
}

TEST_F(RenderSamples, PushConstantsAddUpToSixAtEveryRun) {
    renderSampleResults().pushConstantsSum = 0;
    for (int run = 0; run < 2; ++run) {
        // The sample lives for one pass of the loop, so each pass starts a new run.
        const RenderSample_PushConstants sample(device);
        ASSERT_TRUE(frameUntil([&] { return sample.task.finished(); }));
        EXPECT_EQ(renderSampleResults().pushConstantsSum.load(), 6u);
        // Without this reset the second pass could read the 6 of the first and pass without having
        // summed anything.
        renderSampleResults().pushConstantsSum = 0;
    }
}

TEST_F(RenderSamples, TheListIsSummedOnceARunAndTheLoopEndsWithItsSample) {
    auto sample = std::make_unique<RenderSample_GpuPointers>(device);
    ASSERT_TRUE(frameUntil([] { return renderSampleResults().gpuPointersSum.load() >= 9; }));
    sample.reset();
    // Read after the reset, so that whatever was added while the sample was going away is
    // included.
    const uint64_t last = renderSampleResults().gpuPointersSum.load();
    EXPECT_EQ(last % 3, 0u) << "each run adds 0 + 1 + 2";
    // Gives a loop that had outlived its sample time to add again, which the next check would
    // notice.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(renderSampleResults().gpuPointersSum.load(), last);
}

TEST_F(RenderSamples, TheAsyncCounterIsSharedByTheComputeAndGraphicsFamilies) {
    // Two different queue families make the buffer's sharing mode concurrent, so both may use it
    // without an ownership transfer.
    const uint32_t graphicsAndCompute[] = {0, 2};
    EXPECT_EQ(PlatformBufferVulkan::sharingMode(graphicsAndCompute, RenderSample_AsyncCompute::kCounter.flags),
              VK_SHARING_MODE_CONCURRENT);
    const Buffer counter(device, RenderSample_AsyncCompute::kCounter);
    EXPECT_FALSE(counter.empty());
    EXPECT_EQ(counter.mapped(), nullptr) << "the counter lives in the device's own memory";
}

TEST_F(RenderSamples, ShowTextureIsGreenAboveTheDiagonalAndBlueOnAndBelowIt) {
    const RenderSample_ShowTexture sample(device);
    const PixelImage image = readPixels(sample.texture);
    ASSERT_EQ(image.width, 512u);
    // The points hug the diagonal: (300, 299) lies one pixel to its right and is green, while
    // (299, 299) lies on it and is blue.
    for (const auto& [x, y] : {std::pair(1, 0), std::pair(511, 0), std::pair(300, 299), std::pair(511, 510)})
        EXPECT_TRUE(pixelNear(image.at(x, y), kGreen)) << x << ", " << y;
    for (const auto& [x, y] : {std::pair(0, 0), std::pair(299, 299), std::pair(0, 511), std::pair(510, 511)})
        EXPECT_TRUE(pixelNear(image.at(x, y), kBlue)) << x << ", " << y;
    savePng(sample.texture, "render-sample-show-texture");

    const RenderSample_CopyBufferToTexture copied(device);
    const PixelImage blue = readPixels(copied.texture);
    EXPECT_TRUE(std::ranges::all_of(blue.pixels, [](const auto& pixel) { return pixelNear(pixel, kBlue); }));
}

TEST_F(RenderSamples, TheTextureArrayShowsItsFourLayersWithTheMissingOneBlack) {
    seconds = 3.5; // The fourth layer, white, is highlighted.
    const RenderSample_TextureArrays sample(services);
    // The loop is checked for null before it is asked whether it has finished, as it may not exist
    // yet.
    ASSERT_TRUE(frameUntil([&] { return device.frameCounter() > 0 && sample.loop && !sample.loop->finished(); }));
    // The loop reads its textures and its program before its first picture, which under load takes many frames:
    // wait until the highlighted layer and the others have been drawn.
    PixelImage image;
    // Alpha above one half marks a pixel as drawn. The last picture read stays in `image` for the
    // checks below.
    ASSERT_TRUE(frameUntil([&] {
        device.flush();
        image = readPixels(*sample.renderTarget->colorTexture());
        return image.at(384, 384)[3] > 0.5f && image.at(384, 128)[3] > 0.5f && image.at(128, 100)[3] > 0.5f;
    })) << "a picture was drawn in each of its quarters";
    savePng(*sample.renderTarget->colorTexture(), "render-sample-texture-arrays");
    EXPECT_TRUE(pixelNear(image.at(384, 128), kBlack)) << "the missing layer";
    EXPECT_TRUE(pixelNear(image.at(384, 384), kWhite, 0.02f)) << "white, highlighted";
    // Samples every eighth pixel of one row, 32 in all. Levels from 0.05 to 0.2 count as neither
    // dark nor light, so blended edges do not matter.
    int dark = 0, light = 0;
    for (int x = 0; x < 256; x += 8) {
        const float level = image.at(x, 100)[0];
        dark += level < 0.05f;
        light += level > 0.2f;
    }
    EXPECT_GT(dark, 4) << "the checkerboard";
    EXPECT_GT(light, 4) << "the checkerboard, dimmed";
}

TEST_F(RenderSamples, ALoopWaitingForAFrameEndsWhenItsSampleGoes) {
    auto sample = std::make_unique<RenderSample_TextureArrays>(services);
    std::this_thread::sleep_for(50ms); // No frame is drained: the loop waits for one.
    const auto start = std::chrono::steady_clock::now();
    sample.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Runs whatever is still queued for the main thread now that the sample is gone, while the
    // device still exists.
    mainThreadExecutor().drain();
}

TEST_F(RenderSamples, MeshShaderSamplesRunOnlyWhereTheDeviceHasThem) {
    const RenderSample_MeshShader mesh(services);
    const RenderSample_FragmentShadingRate rate(services);
    const GpuCapabilities& capabilities = device.capabilities();
    // The expectations follow the device's capabilities, so the test holds with or without mesh
    // shaders.
    EXPECT_EQ(mesh.renderTarget != nullptr, capabilities.supportsMeshShaders);
    EXPECT_EQ(rate.renderTarget != nullptr, capabilities.supportsMeshShaders &&
                                                capabilities.supportsFragmentShadingRate &&
                                                capabilities.supportsFsrWithMultipleViewports);
    EXPECT_EQ(mesh.loop != nullptr, mesh.renderTarget != nullptr);
}

TEST_F(RenderSamples, TheWindowKeepsOneSampleAndNoneDestroysIt) {
    RenderSamplesWindow window(services);
    window.choose(0);
    EXPECT_EQ(window.current(), nullptr);
    window.choose(1);
    const IRenderSample* first = window.current();
    // The cast gives null for a missing sample as well as for one of another type, so one check
    // covers both. The numbers 1 and 5 depend on the order of the window's choices.
    EXPECT_NE(dynamic_cast<const RenderSample_ShowTexture*>(first), nullptr);
    window.choose(5);
    EXPECT_NE(dynamic_cast<const RenderSample_PushConstants*>(window.current()), nullptr);
    window.choose(0);
    EXPECT_EQ(window.current(), nullptr);
}

TEST_F(RenderSamples, ChoosingTheCurrentSampleAgainStartsANewRun) {
    RenderSamplesWindow window(services);
    // Asks the window afresh at each call, because choosing replaces the sample and an older
    // pointer would dangle.
    const auto pushConstants = [&] { return dynamic_cast<const RenderSample_PushConstants*>(window.current()); };
    window.choose(5);
    ASSERT_NE(pushConstants(), nullptr);
    ASSERT_TRUE(frameUntil([&] { return pushConstants()->task.finished(); }));
    // Cleared after the first run has finished, so a 6 at the end can only come from the second.
    renderSampleResults().pushConstantsSum = 0;

    const IRenderSample* first = window.current();
    window.choose(5);
    ASSERT_NE(pushConstants(), nullptr);
    // Only the addresses are compared; `first` must not be dereferenced here.
    EXPECT_NE(window.current(), first);
    ASSERT_TRUE(frameUntil([&] { return pushConstants()->task.finished(); }));
    EXPECT_EQ(renderSampleResults().pushConstantsSum.load(), 6u) << "the new run has summed its terms";
}

TEST(ImguiHistogram, TheOverlayShowsTheNewestValueWithTwoDecimals) {
    // An empty history gives a dash. Otherwise the last element counts as the newest and is
    // rounded, so 16.667 becomes 16.67.
    EXPECT_EQ(historyOverlay({}), "-");
    EXPECT_EQ(historyOverlay({3.14159f}), "3.14");
    EXPECT_EQ(historyOverlay({1.0f, 16.667f}), "16.67");
}

} // namespace
} // namespace morvane::test
