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
    std::vector<uint8_t> pixels;
    Vec2u size;
    std::atomic<int> calls = 0;
    OffscreenRenderRequest request{.camera = frame.camera, .renderables = {&sphere}, .width = 64, .height = 48};
    request.callback = [&](const uint8_t* texels, Vec2u imageSize) {
        size = imageSize;
        pixels.assign(texels, texels + size_t{imageSize.x} * imageSize.y * 4);
        ++calls;
        return true;
    };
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
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(size, Vec2u(64, 48));
    const auto byteAt = [&](uint32_t x, uint32_t y) { return pixels[(size_t{y} * 64 + x) * 4 + 1]; };
    EXPECT_NEAR(byteAt(0, 0), 64, 1);
    EXPECT_GT(byteAt(32, 24), 100);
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
