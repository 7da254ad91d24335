/*
 * Brings up the Vulkan back end for one device, hands out command contexts and retires the work
 * they submit. Construction runs `initialize`, whose failure is kept in `m_createError`; `create`
 * turns that into a returned error. A context goes from `beginRenderContext` or
 * `beginComputeContext` to `submit`, which passes its command list to the queue, and `endFrame`
 * later releases what finished. Pass timing, the assertion buffer and the swapchain are optional,
 * so the code that uses them first checks that they exist.
 */
#include "engine/gpu/RenderDevice.h"

#include <array>
#include <atomic>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Path.h"
#include "engine/core/Text.h"
#include "engine/core/progress/Cancellable.h"
#include "engine/gpu/GpuPassTimes.h"
#include "engine/gpu/GraphicsSettings.h"
#include "engine/gpu/TextureLoading.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/gpu/vulkan/DriverChecks.h"
#include "engine/gpu/vulkan/PipelineDatabase.h"
#include "engine/gpu/vulkan/PlatformCommandListVulkan.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/PlatformFenceVulkan.h"
#include "engine/gpu/vulkan/PlatformImageVulkan.h"
#include "engine/gpu/vulkan/QueueVulkan.h"
#include "engine/gpu/vulkan/SwapchainVulkan.h"
#include "engine/gpu/vulkan/UploadMemory.h"
#include "engine/resource/TextureLoadData.h"

namespace morvane {

// Follows the back of `gLiveDevices`: `initialize` sets it on adding a device, the destructor on
// removing one.
RenderDevice* gRenderDevice = nullptr;

namespace {

/// The block of shaders/common/GpuDebug.inl.
constexpr size_t kGpuAssertBufferBytes = 68;

/// Oldest first.
std::vector<RenderDevice*> gLiveDevices;

// Counts up before returning, so the first device gets 1. The counter is atomic, so two threads
// that make devices at once still get different numbers.
uint64_t nextDeviceSerial() {
    static std::atomic<uint64_t> counter = 0;
    return ++counter;
}

// A file that cannot be read leaves `data` null and skips the upload, so both kinds of failure end
// in the same logged error.
ResultOf<Texture> loadDefaultTexture(RenderDevice& device, std::string_view name) {
    const Path path{PathRoot::RawAssetsDirectory, name};
    const std::unique_ptr<TextureLoadData> data = loadDdsTextureData(path, {});
    const std::unique_ptr<Texture> texture = data ? TextureResourceManager::loadTexture(device, *data) : nullptr;
    if (!texture) return Result::internalErrorFmt("Failed to load {}", path).logSevere();
    return std::move(*texture);
}

} // namespace

RenderDevice::RenderDevice(const RenderDeviceParams& params)
    : m_debugContext(params.debugContext), m_serial(nextDeviceSerial()) {
    logInfo("RenderDevice::RenderDevice()");
    // A constructor has no return value, so the failure is stored instead. The object still counts
    // as constructed, so the destructor runs for a device that is only partly made.
    if (Result initialized = initialize(params); !initialized) m_createError = std::move(initialized);
}

ResultOf<std::unique_ptr<RenderDevice>> RenderDevice::create(const RenderDeviceParams& params) {
    auto device = std::make_unique<RenderDevice>(params);
    // The error is put into the return value before `device` goes out of scope and destroys the
    // failed device.
    if (device->createError()) return device->createError()->error();
    return device;
}

RenderDevice::~RenderDevice() {
    // Null when the first step of `initialize` failed. Nothing else was made then, and the device
    // never entered `gLiveDevices`.
    if (!m_platform) return;
    m_programRegistry.reset();
    // A pipeline that is being made ahead holds its program until it is done.
    m_platform->pipelines().waitForMakingAhead();
    // The wait comes first, so that no submission is still running when `retireAll` lets go of
    // what it kept alive.
    m_queue->waitIdle();
    m_queue->retireAll();
    m_passTimes.reset();
    // With devices A, B and C alive, destroying C makes B current, while destroying A leaves C
    // current.
    std::erase(gLiveDevices, this);
    gRenderDevice = gLiveDevices.empty() ? nullptr : gLiveDevices.back();

    // Emptied by hand: as plain members these would live until after this body, and so past the
    // check of `use_count` below.
    m_gpuAssertBuffer = {};
    m_defaultWhiteTexture = {};
    m_defaultBlackTexture = {};
    m_defaultCubeTexture = {};
    destroySwapchain();
    m_queue.reset();
    m_uploadMemory.reset();
    m_platform->releaseLinearAllocationPages();
    // One reference is `m_platform` itself, so a count of 3 reports 2 objects.
    MORVANE_ASSERT(m_platform.use_count() == 1, "{} GPU objects outlive the render device, with this memory: {}",
                   m_platform.use_count() - 1, joinStrings(m_platform->memory().liveAllocationNames(), ", "));
}

// The steps build on each other, so their order matters. One that fails returns at once and leaves
// the later members empty, which the destructor copes with.
Result RenderDevice::initialize(const RenderDeviceParams& params) {
    TRY_ASSIGN(m_platform, PlatformDeviceVulkan::create(params));
    m_queue = std::make_unique<QueueVulkan>(*m_platform);
    // From here on the device is the process's, while the rest of it is made; one that fails goes again with its end.
    gRenderDevice = gLiveDevices.emplace_back(this);
    m_uploadMemory = std::make_unique<UploadMemory>(*this, params.stagingHeapSize);
    beginThreadInFlightList();

    if (params.surfaceSource) TRY(createSwapchain(*params.surfaceSource));

    m_programRegistry = std::make_unique<ProgramRegistry>(*this);
    m_programRegistry->setGlobalDefine("SUBGROUP_SIZE", std::to_string(capabilities().subgroupSize));
    // A request of 0 gives 1 with the software profile and 4 without it; 1 stays 1, and 2 or 8
    // becomes 4.
    m_viewSamples = params.viewSamples == 0 ? (usesSoftwareProfile(*this) ? 1 : 4) : params.viewSamples == 1 ? 1 : 4;
    // The programs that read the main views' targets take them as multisampled textures, or as plain ones.
    m_programRegistry->setGlobalDefine("VIEW_SAMPLES", std::to_string(m_viewSamples));
    // Programs size their texture arrays from it, and the code that binds them reads the sizes back from the slots.
    m_programRegistry->setGlobalDefine("MAX_SAMPLERS_PER_STAGE", std::to_string(capabilities().maxSamplersPerStage));
    // Has to follow the making of the program registry, which supplies the buffer's slot.
    if (settings::gpuAssertEnabled.get()) createGpuAssertBuffer();
    if (settings::gpuPassTimes.get()) m_passTimes = GpuPassTimes::create(*m_platform);
    TRY(loadDefaultTextures());
    // A session the runtime refuses leaves the device as it is: the headset's start asks again.
    if (params.headset) recreateXrSession();
    return {};
}

// Stops at the first texture that fails, which fails the device too. A device without a
// `createError` therefore has all three.
Result RenderDevice::loadDefaultTextures() {
    TRY_ASSIGN(m_defaultWhiteTexture, loadDefaultTexture(*this, "textures/test/white.dds"));
    TRY_ASSIGN(m_defaultBlackTexture, loadDefaultTexture(*this, "textures/test/black.dds"));
    TRY_ASSIGN(m_defaultCubeTexture, loadDefaultTexture(*this, "textures/test/cube_8888.dds"));
    return {};
}

void RenderDevice::createGpuAssertBuffer() {
    const std::array<std::byte, kGpuAssertBufferBytes> zeros{};
    // The elements are single bytes, so `zeros.size()` is also the size in bytes. The zeros are
    // the buffer's first content.
    m_gpuAssertBuffer = Buffer(*this, {.size = zeros.size(), .flags = BufferFlags::HostVisible}, zeros.data());
    m_gpuAssertSlot = storageBufferSlot("GpuDebugAssert");
}

// `m_gpuAssertSlot` is still -1 when the buffer was not made; the check on the buffer keeps that
// value from being used.
void RenderDevice::bindGpuAssertBuffer(ComputeCommandContext& context) const {
    if (!m_gpuAssertBuffer.empty()) context.bindBuffer(m_gpuAssertSlot, &m_gpuAssertBuffer);
}

const GpuCapabilities& RenderDevice::capabilities() const {
    return m_platform->capabilities();
}

std::string_view RenderDevice::vendorName() const {
    switch (capabilities().vendor) {
        case GpuVendor::AMD: return "AMD";
        case GpuVendor::NVIDIA: return "NVIDIA";
        case GpuVendor::INTEL: return "INTEL";
        case GpuVendor::APPLE: return "APPLE";
        default: return "UNKNOWN";
    }
}

// Asks about an image that is both attachment and sampled, in the format that `storedPixelFormat`
// gives for `format`.
uint32_t RenderDevice::supportedSamples(PixelFormat format, uint32_t msaaMode) const {
    const TextureDesc desc{.format = storedPixelFormat(format),
                           .usage = TextureUsage::Attachment | TextureUsage::Sampled};
    return PlatformImageVulkan::supportedSamples(*m_platform, desc, msaaSampleCount(msaaMode));
}

// This and the other slot lookups go through the program registry without a null check, so they
// cannot be used before `initialize` has made it.
int RenderDevice::textureSlot(std::string_view name, int arraySize) const {
    return m_programRegistry->bindingSlots().textureSlot(name, arraySize);
}

int RenderDevice::uniformBufferSlot(std::string_view name) const {
    return m_programRegistry->bindingSlots().uniformBufferSlot(name);
}

int RenderDevice::storageBufferSlot(std::string_view name) const {
    return m_programRegistry->bindingSlots().storageBufferSlot(name);
}

int RenderDevice::accelStructSlot(std::string_view name) const {
    return m_programRegistry->bindingSlots().accelStructSlot(name);
}

std::unique_ptr<RenderCommandContext> RenderDevice::beginRenderContext(std::string name) {
    auto context = std::make_unique<RenderCommandContext>(*this, std::move(name));
    // `name` has been moved into the context by now, so `beginTiming` reads it back from there.
    beginTiming(*context);
    bindGpuAssertBuffer(*context);
    return context;
}

std::unique_ptr<ComputeCommandContext> RenderDevice::beginComputeContext(std::string name) {
    auto context = std::make_unique<ComputeCommandContext>(*this, std::move(name));
    beginTiming(*context);
    bindGpuAssertBuffer(*context);
    return context;
}

// Without pass timing the span stays unset, and `submit` then has nothing to end.
void RenderDevice::beginTiming(GpuCommandContext& context) {
    if (m_passTimes) context.m_timedSpan = m_passTimes->begin(context.m_list->commands(), context.name());
}

void RenderDevice::markPass(GpuPassTimes::Span& span, PlatformCommandListVulkan& list, std::string name) {
    // A timestamp inside a render pass of several views would take a query for each.
    m_passTimes->mark(span, list.commandsOutsidePass(), std::move(name));
}

std::shared_ptr<Fence> RenderDevice::submit(std::unique_ptr<GpuCommandContext> context) {
    // The span must end before the list is moved to the queue, because its end is recorded into
    // that same list. The context itself is used up by this call.
    if (m_passTimes && context->m_timedSpan)
        m_passTimes->end(std::move(*context->m_timedSpan), context->m_list->commandsOutsidePass(),
                         context->m_list->fence());
    return m_queue->submit(std::move(context->m_list));
}

// Retires the calling thread's submissions, then the shared ones. The fences are reset last, so
// that those which this retiring gives back are included.
void RenderDevice::endFrame() {
    reclaimFinished();
    retireFinishedSubmissions();
    if (m_passTimes) m_passTimes->endFrame();
    resetReturnedFences();
    ++m_frameCounter;
}

void RenderDevice::retireFinishedSubmissions() {
    m_queue->retireShared();
}

void RenderDevice::resetReturnedFences() {
    m_platform->fences().resetReturned();
}

void RenderDevice::storeNewPipelines() {
    m_platform->storeNewPipelines();
}

// Once the queue is idle, `endFrame` finds the calling thread's and the shared submissions
// finished. It also advances `frameCounter`, so a flush counts as a frame.
void RenderDevice::flush() {
    // Idle, and not only past its own submissions: a headset's runtime submits to the queue as well.
    m_queue->waitIdle();
    endFrame();
}

void RenderDevice::beginThreadInFlightList() {
    m_queue->beginThreadInFlightList();
}

// `endFrame` calls this as well, so a thread that ends frames needs no call of its own.
void RenderDevice::reclaimFinished() {
    m_queue->retireOwn();
}

void RenderDevice::endThreadInFlightList() {
    m_queue->endThreadInFlightList();
}

// With 64 MiB of pages of which 40 MiB are handed out, this gives 40 MiB and
// `allocatedDeviceMemory` gives 64 MiB, both in bytes.
uint64_t RenderDevice::deviceLocalBytesInUse() const {
    return m_platform->memory().pageUsage(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT).usedBytes;
}

uint64_t RenderDevice::allocatedDeviceMemory() const {
    return m_platform->memory().pageUsage(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT).pageBytes;
}

Result RenderDevice::createSwapchain(SurfaceSource& source) {
    auto swapchain = SwapchainVulkan::create(*this, source);
    // The error goes through `withDriverHint` here because `initialize` passes it on unchanged,
    // and it ends up in `createError`. `m_swapchain` is assigned only on success.
    if (!swapchain) return withDriverHint(capabilities(), swapchain.error());
    m_swapchain = std::move(*swapchain);
    return {};
}

// Does nothing on a device without a window, so the destructor calls it in every case, after
// waiting for the queue.
void RenderDevice::destroySwapchain() {
    m_swapchain.reset();
}

RenderTarget* RenderDevice::acquireNextImage() {
    return m_swapchain ? m_swapchain->acquireNextImage() : nullptr;
}

RenderTarget* RenderDevice::backBuffer() const {
    return m_swapchain ? m_swapchain->backBuffer() : nullptr;
}

void RenderDevice::present() {
    if (m_swapchain) m_swapchain->present();
}

void RenderDevice::resize(int width, int height) {
    if (m_swapchain) m_swapchain->resize(width, height);
}

} // namespace morvane
