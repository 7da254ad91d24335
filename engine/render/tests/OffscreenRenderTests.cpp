#include <atomic>
#include <chrono>
#include <thread>

#include "engine/core/async/ProcessExecutors.h"
#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/render/OffscreenRender.h"
#include "engine/render/SceneViews.h"
#include "engine/render/testing/SceneTest.h"
#include "engine/render/tests/TestShapes.h"
#include "tests/support/BusyAsyncPool.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

/// What a request's callback was handed, and how often.
struct Received {
    std::atomic<int> calls = 0;
    Vec2u size;
    std::vector<uint8_t> pixels;

    OffscreenImageCallback callback() {
        return [this](const uint8_t* texels, Vec2u imageSize) {
            size = imageSize;
            pixels.assign(texels, texels + size_t{imageSize.x} * imageSize.y * 4);
            ++calls;
            return true;
        };
    }
};

class OffscreenRenderTest : public SceneTest {
protected:
    OffscreenRenderTest() : offscreen(startSystem<OffscreenRender>()) {
        graph.addPlugin(shapes);
        frame.toneMapEnabled = false;
    }

    /// Frames as the application draws them into a window in memory, which keeps few in flight, until the queue is
    /// empty; -1 once `mostFrames` have not emptied it.
    int framesUntilDone(int mostFrames) {
        for (int frames = 1; frames <= mostFrames; ++frames) {
            scene.renderOffscreenFrame(graph, frame, *output);
            if (offscreen.pendingRequests() == 0) return frames;
        }
        return -1;
    }

    OffscreenRender& offscreen;
    TestShapes shapes;
    SceneViews scene;
};

TEST_F(OffscreenRenderTest, AnImageOfTheRequestedSizeShowsTheRequestedRenderables) {
    TestShape& sphere = shapes.add({0, 0, 0}, 1);
    sphere.m_uniforms.albedo = {1, 1, 1, 1};
    Received received;
    OffscreenRenderRequest request{.camera = frame.camera, .renderables = {&sphere}, .width = 64, .height = 48};
    request.callback = received.callback();
    // A request that fails ahead of it must not hold it up.
    OffscreenRenderRequest refused = request;
    refused.callback = [&](const uint8_t*, Vec2u) { return false; };
    // The first frame makes the pipelines, before the pool is busy.
    scene.renderOffscreenFrame(graph, frame, *output);
    constexpr uint32_t kPoolThreads = 2;
    const AsyncPoolScope pool{kPoolThreads};
    const BusyAsyncPool busy{kPoolThreads};
    offscreen.request(refused);
    offscreen.request(request);
    offscreen.request(refused);

    // Each request renders, starts its copy, sees it finished and has its pixels handed over, a frame a step; a few
    // frames of the copies running on the GPU come on top.
    constexpr int kFramesOfThree = 12;
    constexpr int kMostFrames = 20 * kFramesOfThree;
    const int frames = framesUntilDone(kMostFrames);
    ASSERT_NE(frames, -1) << "the pictures wait behind the pool's work";
    EXPECT_GE(frames, kFramesOfThree);
    EXPECT_EQ(received.calls, 1);
    ASSERT_EQ(received.size, Vec2u(64, 48));
    const auto byteAt = [&](uint32_t x, uint32_t y) { return received.pixels[(size_t{y} * 64 + x) * 4 + 1]; };
    EXPECT_NEAR(byteAt(0, 0), 64, 1);
    EXPECT_GT(byteAt(32, 24), 100);
}

TEST_F(OffscreenRenderTest, ARequestWithNothingToDrawShowsTheBackgroundAloneAfterOneThatDrewSomething) {
    // Toned, as the application's pictures are.
    frame.toneMapEnabled = true;
    TestShape& sphere = shapes.add({0, 0, 0}, 1);
    sphere.m_uniforms.albedo = {1, 1, 1, 1};
    Received drawn, empty;
    OffscreenRenderRequest request{.camera = frame.camera, .renderables = {&sphere}, .width = 32, .height = 32};
    request.callback = drawn.callback();
    offscreen.request(request);
    request.renderables.clear();
    request.callback = empty.callback();
    offscreen.request(request);

    constexpr int kMostFrames = 240;
    ASSERT_NE(framesUntilDone(kMostFrames), -1);
    ASSERT_EQ(drawn.calls, 1);
    ASSERT_EQ(empty.calls, 1);
    ASSERT_EQ(empty.size, Vec2u(32, 32));
    const auto greenAt = [](const Received& image, uint32_t x, uint32_t y) {
        return image.pixels[(size_t{y} * image.size.x + x) * 4 + 1];
    };
    ASSERT_GT(greenAt(drawn, 16, 16), 100) << "the first request drew no sphere";
    // Every pixel is the background's, the one in the first picture's corner: nothing is left of the sphere.
    int notBackground = 0;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            notBackground += std::abs(int(greenAt(empty, x, y)) - int(greenAt(drawn, 0, 0))) > 1;
    EXPECT_EQ(notBackground, 0);
}

TEST_F(OffscreenRenderTest, AHeadsetsFramesServeTheRequestsAndShowTheirPictureAsBefore) {
    TestShape& sphere = shapes.add({0, 0, 0}, 1);
    sphere.m_uniforms.albedo = {1, 1, 1, 1};
    // Both eyes side by side in one image, each as the desktop's camera sees the scene.
    constexpr uint32_t kEye = 64;
    HeadsetImage headset = makeHeadsetImage(kEye, frame.camera);
    const auto headsetFrame = [&] {
        scene.renderHeadsetFrame(graph, frame, headset.target, headset.eyes, {}, output.get());
    };
    headsetFrame();
    const PixelImage before = readPixels(*headset.target.colorTexture());
    ASSERT_GT(before.at(kEye / 2, kEye / 2)[1], before.at(0, 0)[1] + 0.2f) << "the first eye sees no sphere";

    Received received;
    OffscreenRenderRequest request{.camera = frame.camera, .renderables = {&sphere}, .width = 32, .height = 32};
    request.callback = received.callback();
    offscreen.request(request);
    // A step a frame, and a few frames of the copy running on the GPU.
    constexpr int kMostFrames = 240;
    int frames = 0;
    while (offscreen.pendingRequests() != 0 && frames++ < kMostFrames)
        headsetFrame();
    ASSERT_EQ(offscreen.pendingRequests(), 0u) << "the headset's frames served no request";
    EXPECT_EQ(received.calls, 1);
    ASSERT_EQ(received.size, Vec2u(32, 32));
    EXPECT_GT(received.pixels[(size_t{16} * 32 + 16) * 4 + 1], 100);

    // The view that rendered the request draws the headset's picture as it did before, in the next frame.
    headsetFrame();
    const PixelImage after = readPixels(*headset.target.colorTexture());
    int changed = 0;
    for (size_t i = 0; i < after.pixels.size(); ++i)
        changed += !pixelNear(after.pixels[i], before.pixels[i]);
    EXPECT_EQ(changed, 0);
}

TEST_F(OffscreenRenderTest, ACopyThatTheGpuWillNeverFinishFailsWithoutCallingBack) {
    std::unique_ptr<RenderCommandContext> neverSubmitted = gRenderDevice->beginRenderContext("NeverSubmitted");
    const Vec2u size = {2, 2};
    std::atomic<int> calls = 0;
    CopyRenderTargetRequest copy(
        {.fence = neverSubmitted->fence(),
         .buffer = std::make_unique<Buffer>(
             *gRenderDevice, BufferDesc{.kind = BufferKind::ShaderStorage, .size = 16, .flags = BufferFlags::ReadBack}),
         .size = size},
        [&](const uint8_t*, Vec2u) { return ++calls > 0; }, asyncExecutor());
    EXPECT_EQ(copy.poll(), CopyRenderTargetRequest::State::Copying);

    LogCapture log(LogLevel::Warning);
    neverSubmitted.reset();
    EXPECT_EQ(copy.poll(), CopyRenderTargetRequest::State::Failed);
    EXPECT_EQ(log.count("Wait failed: screenshot aborted"), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(copy.poll(), CopyRenderTargetRequest::State::Failed);
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace morvane::test
