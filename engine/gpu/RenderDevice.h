#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Path.h"
#include "engine/core/Result.h"
#include "engine/gpu/Fence.h"
#include "engine/gpu/GpuCapabilities.h"
#include "engine/gpu/GpuPassTimes.h"
#include "engine/gpu/RenderCommandContext.h"

namespace morvane {

class HeadsetBinding;
class PlatformDeviceVulkan;
class ProgramRegistry;
class QueueVulkan;
class SurfaceSource;
class SwapchainVulkan;
class UploadMemory;

struct RenderDeviceParams {
    /// Asks for the validation layer and for debug messages of every severity.
    bool debugContext = false;
    /// The share of a memory heap that pages may fill while another heap could serve.
    float memOversubscribeRatio = 0.8f;
    /// A page is at most its heap's size over this.
    uint32_t memPageMinSizeDivisor = 4;
    uint32_t stagingHeapSize = 256 << 20;
    /// Null for a device that only renders off screen.
    SurfaceSource* surfaceSource = nullptr;
    /// The headset's wrapper when it knows a headset's system: the device is made for the runtime and makes the
    /// headset's session. Null without a headset.
    HeadsetBinding* headset = nullptr;
    /// Where the pipelines that a run made are kept for the next; empty for nowhere.
    Path pipelineFolder;
    /// The samples of the main views' targets, for which the programs that read those targets are compiled: 1, 4 for
    /// any other number, or 0 for 4 but 1 on a device that renders on the CPU while the software profile is on.
    uint32_t viewSamples = 4;

    static RenderDeviceParams fromSettings();
};

/// The GPU. Any thread may create resources and open and submit contexts, which run in the order of their submission.
/// Frames and presentation belong to the thread that created the device.
class RenderDevice {
public:
    /// Creation does not throw: a device that could not be made keeps the reason in `createError` and must not be
    /// used.
    explicit RenderDevice(const RenderDeviceParams& params);
    /// The device, or its `createError`.
    static ResultOf<std::unique_ptr<RenderDevice>> create(const RenderDeviceParams& params);

    /// Waits for the GPU. Resources that still exist are reported.
    ~RenderDevice();

    /// Has the headset's wrapper make the headset's session on this device's Vulkan objects and graphics queue; true
    /// when the session exists afterwards. A device made for a headset's system makes its session as its last step.
    /// Without a wrapper, VR is off and nothing is made.
    bool recreateXrSession();

    /// Why the device could not be made, fit for the user and naming the driver that is needed; empty for a device that
    /// works.
    const std::optional<Result>& createError() const { return m_createError; }

    const GpuCapabilities& capabilities() const;
    /// The maker of the graphics card, as shaders see it after "VENDOR_": "AMD", "NVIDIA", "INTEL", "APPLE" or
    /// "UNKNOWN".
    std::string_view vendorName() const;
    bool supportsRayTracing() const { return capabilities().supportsRayTracing; }
    bool offersRayTracing() const { return capabilities().offersRayTracing; }
    bool debugContext() const { return m_debugContext; }
    /// No other device of the process has it, though a later one may take an earlier one's place in memory: what is
    /// kept of a device outside it is known by this.
    uint64_t serial() const { return m_serial; }
    /// The samples of the main views' targets: 1 or 4, fixed for the device's life.
    uint32_t viewSamples() const { return m_viewSamples; }

    /// The most samples up to `msaaMode` that attachments of `format` can have.
    uint32_t supportedSamples(PixelFormat format, uint32_t msaaMode) const;

    ProgramRegistry& programRegistry() const { return *m_programRegistry; }

    /// The slot of a binding name, the same for every program. Ask once and keep it.
    int textureSlot(std::string_view name, int arraySize = 1) const;
    int uniformBufferSlot(std::string_view name) const;
    int storageBufferSlot(std::string_view name) const;
    int accelStructSlot(std::string_view name) const;

    const Texture& defaultWhiteTexture() const { return m_defaultWhiteTexture; }
    const Texture& defaultBlackTexture() const { return m_defaultBlackTexture; }
    const Texture& defaultCubeTexture() const { return m_defaultCubeTexture; }

    /// What shaders report their failed assertions to; empty unless `graphics.gpuAssertEnabled` is on.
    const Buffer& gpuAssertBuffer() const { return m_gpuAssertBuffer; }

    /// The name shows in graphics debuggers and validation messages.
    std::unique_ptr<RenderCommandContext> beginRenderContext(std::string name);
    std::unique_ptr<ComputeCommandContext> beginComputeContext(std::string name);

    /// Queues the recorded work and returns its fence, without waiting.
    std::shared_ptr<Fence> submit(std::unique_ptr<GpuCommandContext> context);

    /// Releases what finished work has kept alive and readies its fences for reuse. Never blocks.
    void endFrame();
    /// Waits for all submitted work, then ends the frame.
    void flush();
    uint32_t frameCounter() const { return m_frameCounter; }
    /// Keeps the pipelines made since the last call in the store of `RenderDeviceParams::pipelineFolder`, as the end
    /// of the device does, for a process that may be ended without its shutdown. Writes nothing when none was made.
    void storeNewPipelines();
    /// Null unless `graphics.gpuPassTimes` was on when the device was made.
    GpuPassTimes* passTimes() const { return m_passTimes.get(); }

    /// From now on the calling thread retires its own submissions, with `reclaimFinished`, and `endFrame` on another
    /// thread leaves them alone. The thread that created the device has such a list from the start.
    void beginThreadInFlightList();
    void reclaimFinished();
    /// Waits for the calling thread's submissions and retires them.
    void endThreadInFlightList();

    /// The bytes handed out from device-local pages, and the size of those pages.
    uint64_t deviceLocalBytesInUse() const;
    uint64_t allocatedDeviceMemory() const;

    /// Makes the window's surface and its swapchain, with a render target for each of its images. Run once, as the
    /// device is made for a window; a later size of the window rebuilds the images within the swapchain.
    Result createSwapchain(SurfaceSource& source);
    /// Unmakes what `createSwapchain` made, after the queue has finished with its images.
    void destroySwapchain();

    /// Waits for the window's next image and returns it; its content is undefined. Null when there is no window or it
    /// has no area.
    RenderTarget* acquireNextImage();
    /// The acquired image, until it is presented.
    RenderTarget* backBuffer() const;
    /// Shows the acquired image, if there is one, after all submitted work.
    void present();
    /// The window's framebuffer has a new size. Nothing is presented while it is empty.
    void resize(int width, int height);

    /// The back end, for this module's own use.
    PlatformDeviceVulkan& platform() const { return *m_platform; }
    QueueVulkan& queue() const { return *m_queue; }
    UploadMemory& uploadMemory() const { return *m_uploadMemory; }

private:
    Result initialize(const RenderDeviceParams& params);
    Result loadDefaultTextures();
    void createGpuAssertBuffer();
    void bindGpuAssertBuffer(ComputeCommandContext& context) const;
    /// Releases the finished work of threads that keep no in-flight list of their own.
    void retireFinishedSubmissions();
    /// The fences of finished work, reset together so that the next contexts take them.
    void resetReturnedFences();
    void beginTiming(GpuCommandContext& context);
    friend class GpuCommandContext;
    void markPass(GpuPassTimes::Span& span, PlatformCommandListVulkan& list, std::string name);

    bool m_debugContext;
    uint64_t m_serial;
    std::optional<Result> m_createError;
    uint32_t m_viewSamples = 4;
    uint32_t m_frameCounter = 0;
    std::shared_ptr<PlatformDeviceVulkan> m_platform;
    std::unique_ptr<UploadMemory> m_uploadMemory;
    std::unique_ptr<QueueVulkan> m_queue;
    std::unique_ptr<SwapchainVulkan> m_swapchain;
    std::unique_ptr<ProgramRegistry> m_programRegistry;
    std::unique_ptr<GpuPassTimes> m_passTimes;
    Texture m_defaultWhiteTexture;
    Texture m_defaultBlackTexture;
    Texture m_defaultCubeTexture;
    Buffer m_gpuAssertBuffer;
    int m_gpuAssertSlot = -1;
};

/// The newest device that exists, or null. The application has one; only tests have more.
extern RenderDevice* gRenderDevice;

} // namespace morvane
