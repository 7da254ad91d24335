#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "engine/gpu/SurfaceSource.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/gpu/vulkan/SwapchainVulkan.h"

// These come last, because X11 defines common words as macros.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xutil.h>

// GLFW's header for these would need the development files of Xrandr.
extern "C" Display* glfwGetX11Display();
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace morvane::test {
namespace {

class TestWindow : public SurfaceSource {
public:
    TestWindow() {
        // A display that many tests share may turn a connection away while it is busy, so this asks again for a while.
        bool connected = glfwInit();
        for (int attempt = 0; !connected && attempt < 50; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            connected = glfwInit();
        }
        if (!connected) throw std::runtime_error("This test needs a display, which scripts/test provides");
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        // On top and away from the corner where other tests' windows open.
        glfwWindowHint(GLFW_FLOATING, GLFW_TRUE);
        m_window = glfwCreateWindow(64, 48, "Presentation", nullptr, nullptr);
        glfwSetWindowPos(m_window, 1750, 900);
    }
    ~TestWindow() override { glfwTerminate(); }

    std::vector<std::string> requiredInstanceExtensions() const override {
        uint32_t count = 0;
        const char** names = glfwGetRequiredInstanceExtensions(&count);
        return {names, names + count};
    }

    uint64_t createSurface(void* instance) override {
        VkSurfaceKHR surface = VK_NULL_HANDLE;
        glfwCreateWindowSurface(static_cast<VkInstance>(instance), m_window, nullptr, &surface);
        return reinterpret_cast<uint64_t>(surface);
    }

    Size framebufferSize() const override {
        Size size;
        glfwGetFramebufferSize(m_window, &size.width, &size.height);
        return size;
    }

    void setSize(int width, int height) {
        glfwSetWindowSize(m_window, width, height);
        while (framebufferSize().width != width || framebufferSize().height != height)
            glfwWaitEventsTimeout(0.01);
    }

    /// Over the windows that other programs on the display opened since, which would show in its place.
    void raise() const {
        XRaiseWindow(glfwGetX11Display(), glfwGetX11Window(m_window));
        XSync(glfwGetX11Display(), False);
    }

    /// As 0xRRGGBB, from the display server: what the screen shows where the window is.
    unsigned long shownAt(int x, int y) const {
        XImage* image = XGetImage(glfwGetX11Display(), glfwGetX11Window(m_window), x, y, 1, 1, AllPlanes, ZPixmap);
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }

private:
    GLFWwindow* m_window = nullptr;
};

class Presentation : public testing::Test {
protected:
    /// `color` with a white top-left corner.
    bool showFrame(const ClearColor& color) {
        const RenderTarget* backBuffer = device->acquireNextImage();
        if (backBuffer) {
            auto context = device->beginRenderContext("DesktopWindow");
            context->beginRenderPass(*backBuffer, {.clear = ClearFlags::All, .clearColors = {color}});
            context->endRenderPass();
            context->blitTexture(device->defaultWhiteTexture(), *backBuffer->colorTexture(), {}, {0, 0, 8, 8});
            device->submit(std::move(context));
        }
        device->present();
        device->endFrame();
        return backBuffer;
    }

    /// A driver may hand frames to the display server in its own time, so the frame is repeated until it shows.
    bool fillsWindow(const ClearColor& color, unsigned long shown) {
        const auto [width, height] = window.framebufferSize();
        for (int attempt = 0; attempt < 500; ++attempt) {
            window.raise();
            EXPECT_TRUE(showFrame(color));
            if (window.shownAt(width - 1, height - 1) == shown && window.shownAt(1, 1) == 0xFFFFFF) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    TestWindow window;
    const std::unique_ptr<RenderDevice> device =
        RenderDevice::create({.debugContext = true, .surfaceSource = &window}).value();
};

TEST_F(Presentation, FramesShowThroughResizingMinimisingAndRestoring) {
    // 0.216 in linear light is 128 in sRGB.
    EXPECT_TRUE(fillsWindow({1, 0.216f, 0, 1}, 0xFF8000));
    for (int round = 0; round < 20; ++round) {
        const int width = 40 + round * 37 % 100;
        const int height = 30 + round * 53 % 100;
        window.setSize(width, height);
        EXPECT_TRUE(showFrame({})) << "a frame may come before the news of the resize";
        device->resize(width, height);
        ASSERT_TRUE(fillsWindow({0, 0, 1, 1}, 0x0000FF)) << round;

        device->resize(width, 0);
        EXPECT_FALSE(showFrame({}));
        device->resize(width, height);
        ASSERT_TRUE(fillsWindow({0, 1, 0, 1}, 0x00FF00)) << round;
    }
    for (int frame = 0; frame < 1000; ++frame)
        ASSERT_TRUE(showFrame({}));
    EXPECT_TRUE(device->acquireNextImage()) << "the device must also go cleanly in the middle of a frame";
}

TEST_F(Presentation, AnOutOfDateSwapchainIsRebuiltWithinTheFrame) {
    static PFN_vkAcquireNextImageKHR acquire;
    acquire =
        std::exchange(vkAcquireNextImageKHR, [](VkDevice, VkSwapchainKHR, uint64_t, VkSemaphore, VkFence, uint32_t*) {
            vkAcquireNextImageKHR = acquire;
            return VK_ERROR_OUT_OF_DATE_KHR;
        });
    window.setSize(90, 70);
    const RenderTarget* backBuffer = device->acquireNextImage();
    ASSERT_TRUE(backBuffer);
    EXPECT_EQ(backBuffer->width(), 90u);
    EXPECT_TRUE(fillsWindow({1, 0, 0, 1}, 0xFF0000));
}

TEST(SurfaceChoices, PreferSrgbThreeImagesAndNoWaiting) {
    const VkSurfaceFormatKHR linear{VK_FORMAT_B8G8R8A8_UNORM};
    const VkSurfaceFormatKHR srgb{VK_FORMAT_B8G8R8A8_SRGB};
    const VkSurfaceFormatKHR unknown{VK_FORMAT_R5G6B5_UNORM_PACK16};
    EXPECT_EQ(chooseSurfaceFormat(std::array{linear, srgb}), srgb.format);
    EXPECT_EQ(chooseSurfaceFormat(std::array{unknown, linear}), linear.format);

    EXPECT_EQ(choosePresentMode(std::array{VK_PRESENT_MODE_FIFO_RELAXED_KHR, VK_PRESENT_MODE_FIFO_KHR}),
              VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_EQ(choosePresentMode(
                  std::array{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR}),
              VK_PRESENT_MODE_MAILBOX_KHR);

    EXPECT_EQ(chooseImageCount({.minImageCount = 2}), 3u);
    EXPECT_EQ(chooseImageCount({.minImageCount = 4}), 4u);
    EXPECT_EQ(chooseImageCount({.minImageCount = 1, .maxImageCount = 2}), 2u);
}

} // namespace
} // namespace morvane::test
