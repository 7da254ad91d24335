#include <atomic>
#include <chrono>
#include <thread>

#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/render/OffscreenRender.h"
#include "engine/render/testing/SceneTest.h"
#include "engine/render/tests/TestShapes.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

class OffscreenRenderTest : public SceneTest {
protected:
    OffscreenRenderTest() : offscreen(startSystem<OffscreenRender>()) {
        graph.addPlugin(shapes);
        frame.toneMapEnabled = false;
    }

    /// Frames as the application runs them, until the queue is empty. A busy machine may hold the hand-over back for a
    /// while, so the bound is five minutes rather than a count of frames.
    int framesUntilDone() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        for (int frames = 1; std::chrono::steady_clock::now() < deadline; ++frames) {
            drawFrame();
            offscreen.offscreenCopy(frame, *view, graph);
            view->releaseFrameResources();
            if (offscreen.pendingRequests() == 0) return frames;
            // The copy hands its pixels over on another thread.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    OffscreenRender& offscreen;
    TestShapes shapes;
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
    offscreen.request(refused);
    offscreen.request(request);
    offscreen.request(refused);

    EXPECT_GE(framesUntilDone(), 12);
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
        [&](const uint8_t*, Vec2u) { return ++calls > 0; });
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
