/*
 * Tests the render device from creation to destruction: reuse of fences, pools and pages, release
 * of finished work across threads, the headset's session, and what is reported when a driver call
 * fails. The Device tests use the fixture's device, while the Devices tests create theirs, since
 * they need particular options or watch a device being made and destroyed. Work is followed
 * through weak pointers, as an object handed to a context lives until the device retires that
 * submission. Several tests change process-wide state, such as settings, environment variables or
 * a Vulkan entry point, so the order of setting and restoring matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>

#include <atomic>
#include <future>
#include <numeric>
#include <thread>

#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/entity/MorvaneScene.h"
#include "engine/entity/SystemComposition.h"
#include "engine/gpu/GraphicsSettings.h"
#include "engine/gpu/HeadsetBinding.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/gpu/RenderDocCaptureSystem.h"
#include "engine/gpu/SurfaceSource.h"
#include "engine/gpu/VertexTypeSystem.h"
#include "engine/gpu/tests/QuadTest.h"
#include "engine/gpu/vulkan/DriverChecks.h"
#include "engine/gpu/vulkan/GpuMemoryAllocator.h"
#include "engine/gpu/vulkan/LinearAllocationBuffer.h"
#include "engine/gpu/vulkan/OpenXr.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/PlatformFenceVulkan.h"
#include "engine/gpu/vulkan/QueueVulkan.h"
#include "engine/gpu/vulkan/VulkanLoader.h"
#include "engine/gpu/vulkan/VulkanResult.h"
#include "engine/reflect/RTTIRegistry.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedVariable.h"

namespace morvane::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Device = QuadTest;

// Offset 1 is not a multiple of 4, which the Vulkan rule named here forbids. The failure has to be
// raised on this thread while the command is recorded, as the macro catches only what happens
// inside its statement.
TEST_F(Device, AValidationMessageFailsTheTest) {
    const Buffer buffer(device, {.size = 16});
    auto context = device.beginComputeContext("Misaligned");
    EXPECT_NONFATAL_FAILURE(context->fillBuffer(buffer, 1, 4, 0), "VUID-vkCmdFillBuffer-dstOffset");
}

TEST_F(Device, ExtensionFunctionsAreLoadedExactlyWhereTheDeviceCanUseThem) {
    const PlatformDeviceVulkan& platform = device.platform();
    const GpuCapabilities& capabilities = device.capabilities();
    const PlatformDeviceVulkan::ExtensionFunctions& functions = platform.extensionFunctions();
    // Taken from the list of the device's extensions, while the other optional groups go by a
    // capability.
    const bool calibrated =
        std::ranges::find(platform.deviceExtensions(), VK_EXT_CALIBRATED_TIMESTAMPS_EXTENSION_NAME) !=
        platform.deviceExtensions().end();
    // Pointers of different function types are cast to one type so that a group can be a plain
    // list.
    const struct {
        const char* group;
        bool usable;
        std::vector<const void*> functions;
    } groups[] = {
        {"labels", true, {(const void*)functions.beginLabel, (const void*)functions.endLabel}},
        {"calibrated timestamps",
         calibrated,
         {(const void*)functions.getCalibrateableTimeDomains, (const void*)functions.getCalibratedTimestamps}},
        {"ray tracing",
         capabilities.supportsRayTracing,
         {(const void*)functions.cmdBuildAccelerationStructures,
          (const void*)functions.cmdWriteAccelerationStructuresProperties,
          (const void*)functions.cmdCopyAccelerationStructure, (const void*)functions.buildAccelerationStructures,
          (const void*)functions.createAccelerationStructure, (const void*)functions.destroyAccelerationStructure,
          (const void*)functions.getAccelerationStructureBuildSizes,
          (const void*)functions.getAccelerationStructureDeviceAddress, (const void*)functions.cmdTraceRays,
          (const void*)functions.getRayTracingShaderGroupHandles, (const void*)functions.createRayTracingPipelines}},
        {"mesh shaders",
         capabilities.supportsMeshShaders,
         {(const void*)functions.drawMeshTasks, (const void*)functions.drawMeshTasksIndirect,
          (const void*)functions.drawMeshTasksIndirectCount}},
        {"fragment shading rate",
         capabilities.supportsFragmentShadingRate,
         {(const void*)functions.setFragmentShadingRate}},
        {"memory priority", capabilities.usesPageableDeviceMemory, {(const void*)functions.setMemoryPriority}},
    };
    // Compared both ways: a missing function in a usable group fails, and so does one loaded for a
    // group the device cannot use.
    for (const auto& group : groups)
        for (size_t index = 0; index < group.functions.size(); ++index)
            EXPECT_EQ(group.functions[index] != nullptr, group.usable) << group.group << ", function " << index;
    if (!calibrated) return;

    // The device's clock can be read beside the host's, which is what calibrating GPU times takes.
    uint32_t count = 0;
    // A first call with no array gives the count, and a second fills the array.
    ASSERT_EQ(functions.getCalibrateableTimeDomains(platform.physicalDevice(), &count, nullptr), VK_SUCCESS);
    std::vector<VkTimeDomainEXT> domains(count);
    ASSERT_EQ(functions.getCalibrateableTimeDomains(platform.physicalDevice(), &count, domains.data()), VK_SUCCESS);
    ASSERT_THAT(domains, testing::Contains(VK_TIME_DOMAIN_DEVICE_EXT));
    const VkCalibratedTimestampInfoEXT info{.sType = VK_STRUCTURE_TYPE_CALIBRATED_TIMESTAMP_INFO_EXT,
                                            .timeDomain = VK_TIME_DOMAIN_DEVICE_EXT};
    uint64_t first = 0, second = 0, deviation = 0;
    ASSERT_EQ(functions.getCalibratedTimestamps(platform.handle(), 1, &info, &first, &deviation), VK_SUCCESS);
    ASSERT_EQ(functions.getCalibratedTimestamps(platform.handle(), 1, &info, &second, &deviation), VK_SUCCESS);
    EXPECT_GT(first, 0u);
    // Two reads may fall in the same tick, hence not strictly greater.
    EXPECT_GE(second, first);
}

TEST_F(Device, PoolsAndMemoryLevelOffOverAThousandFrames) {
    // Five figures that would drift if a frame left something behind: live allocations, allocated
    // memory, memory in use, fences made and free pools.
    const auto footprint = [this] {
        return std::tuple(device.platform().memory().liveAllocationNames().size(), device.allocatedDeviceMemory(),
                          device.deviceLocalBytesInUse(), device.platform().fences().size(),
                          device.queue().pools().freeCount());
    };
    const auto runFrames = [this](int count) {
        for (int frame = 0; frame < count; ++frame) {
            const RenderTarget target(device, 4, 4, PixelFormat::RGBA8, PixelFormat::D32F);
            auto context = device.beginRenderContext("Frame");
            // One RGBA8 texel takes four bytes, so the frame number itself serves as the picture's
            // data.
            const Texture picture(device, {.width = 1, .height = 1, .format = PixelFormat::RGBA8}, &frame,
                                  context.get());
            context->beginRenderPass(target, {.clear = ClearFlags::All});
            context->setProgram(program("TestPicture"));
            context->bindTexture(device.textureSlot("test_picture"), &picture);
            drawQuad(*context, {});
            context->endRenderPass();
            // Waiting finishes each frame's work before the frame ends, so nothing still in flight
            // makes the figures vary.
            device.submit(std::move(context))->wait();
            device.endFrame();
        }
    };
    // Ten frames let the pools reach their working size. From then on the figures must match
    // exactly, so even one object lost in a thousand frames shows.
    runFrames(10);
    const auto warm = footprint();
    runFrames(1000);
    EXPECT_EQ(footprint(), warm);
}

TEST_F(Device, WorkIsRetiredByItsOwnThreadOrElseByTheFrame) {
    // Once this returns, only the submitted work holds the object, so the weak pointer expires
    // when the device retires that work. The wait means the work has finished, which leaves its
    // retirement as the one open question.
    const auto submitHolding = [this] {
        const auto object = std::make_shared<int>();
        auto context = device.beginComputeContext("Holding");
        context->keepAlive(object);
        EXPECT_FALSE(context->fence()->isSignaled());
        device.submit(std::move(context))->wait();
        return std::weak_ptr(object);
    };

    std::weak_ptr<int> shared;
    std::jthread([&] {
        // Submitted before the thread has a list of its own, so it outlives the thread and waits
        // for a frame to retire it.
        shared = submitHolding();
        device.beginThreadInFlightList();
        const std::weak_ptr<int> own = submitHolding();
        device.reclaimFinished();
        EXPECT_TRUE(own.expired());
        // Nothing reclaims this one explicitly; ending the list must retire what the list still
        // holds.
        const std::weak_ptr<int> last = submitHolding();
        device.endThreadInFlightList();
        EXPECT_TRUE(last.expired());
    }).join();
    EXPECT_FALSE(shared.expired());

    const std::weak_ptr<int> ofMainThread = submitHolding();
    // A frame ended on another thread retires the work that the finished thread left behind, but
    // leaves the main thread's work alone.
    std::jthread([&] { device.endFrame(); }).join();
    EXPECT_TRUE(shared.expired());
    EXPECT_FALSE(ofMainThread.expired());
}

/// Makes the driver fail the next polls of one fence; the polls of every other fence reach it.
class FailingFencePoll {
public:
    // A driver entry point carries no user data, so the state is static and only one of these may
    // exist at a time. Fence and count are set before the swap, so the first redirected call finds
    // them ready. The cast throws if the fence is not a Vulkan one.
    FailingFencePoll(const Fence& fence, int failures) {
        s_fence = dynamic_cast<const PlatformFenceVulkan&>(fence).handle();
        s_failuresLeft = failures;
        s_driverPoll = std::exchange(vkWaitForFences, &poll);
    }
    ~FailingFencePoll() { vkWaitForFences = s_driverPoll; }
    // A copy's destructor would put the driver's function back while the first object still counts
    // on the swap.
    FailingFencePoll(const FailingFencePoll&) = delete;
    FailingFencePoll& operator=(const FailingFencePoll&) = delete;

    int failuresLeft() const { return s_failuresLeft; }

private:
    // The count goes down only for a call about this one fence alone. Once it is 0 the fence is
    // polled for real, so it can still be seen to signal.
    static VkResult poll(VkDevice device, uint32_t count, const VkFence* fences, VkBool32 waitAll, uint64_t timeout) {
        if (count == 1 && fences[0] == s_fence && s_failuresLeft > 0) {
            --s_failuresLeft;
            return VK_ERROR_OUT_OF_HOST_MEMORY;
        }
        return s_driverPoll(device, count, fences, waitAll, timeout);
    }

    static inline PFN_vkWaitForFences s_driverPoll = nullptr;
    static inline VkFence s_fence = VK_NULL_HANDLE;
    static inline std::atomic<int> s_failuresLeft = 0;
};

TEST_F(Device, WorkWhoseFencePollFailsIsKeptUntilItsFenceSignals) {
    const ExpectAssertion reported("VK_ERROR_OUT_OF_HOST_MEMORY");
    // The wait comes before any poll is made to fail, so the work is really finished and only the
    // device's way of finding that out is disturbed. The fence is returned because the failing
    // poll needs its handle.
    const auto submitHolding = [this](std::weak_ptr<int>& held) {
        const auto object = std::make_shared<int>();
        held = object;
        auto context = device.beginComputeContext("Holding");
        context->keepAlive(object);
        std::shared_ptr<Fence> fence = device.submit(std::move(context));
        fence->wait();
        return fence;
    };

    std::weak_ptr<int> held;
    {
        // The returned pointer is gone after this statement. The object keeps just the raw handle,
        // and the device still holds the work that the fence belongs to.
        const FailingFencePoll failing(*submitHolding(held), 1);
        // This frame's poll fails, so it must keep the work; the next frame's poll reaches the
        // driver and releases it.
        device.endFrame();
        EXPECT_EQ(failing.failuresLeft(), 0);
        EXPECT_FALSE(held.expired()) << "a frame released work whose fence it could not poll";
        device.endFrame();
        EXPECT_TRUE(held.expired());
    }

    std::jthread([&] {
        device.beginThreadInFlightList();
        const FailingFencePoll failing(*submitHolding(held), 3);
        // The list ends here, so this one call has to go on polling through all three failures
        // until a poll reaches the driver and shows the work finished.
        device.endThreadInFlightList();
        EXPECT_EQ(failing.failuresLeft(), 0) << "the thread let its work go at the first failed poll";
        EXPECT_TRUE(held.expired());
    }).join();
}

TEST_F(Device, AFrameResetsTheFencesOfFinishedWorkButNotOneThatACallerStillHolds) {
    const FencePool& fences = device.platform().fences();
    const auto submitEmpty = [this] { return device.submit(device.beginComputeContext("Fenced")); };
    // Held by the caller through the flush, so its fence must not be reset: that would clear the
    // signal checked below. The three fences submitted after it are let go at once and may be
    // reused.
    const std::shared_ptr<Fence> kept = submitEmpty();
    for (int count = 0; count < 3; ++count)
        submitEmpty()->wait();
    kept->wait();
    device.flush();
    EXPECT_EQ(fences.waitingForReset(), 0u);
    EXPECT_TRUE(kept->isSignaled());

    // The next contexts take the fences that the frame reset, and make none.
    const size_t made = fences.size();
    for (int count = 0; count < 3; ++count)
        submitEmpty()->wait();
    EXPECT_EQ(fences.size(), made);
}

TEST_F(Device, ABufferThatNoMemoryCanHoldIsReportedAndLeftUnbound) {
    // Larger than every heap, and still a size that a buffer may have.
    VkPhysicalDeviceMemoryProperties memory{};
    vkGetPhysicalDeviceMemoryProperties(vulkanDeviceHandles(device).physicalDevice, &memory);
    uint64_t largestHeap = 0;
    for (uint32_t heap = 0; heap < memory.memoryHeapCount; ++heap)
        largestHeap = std::max<uint64_t>(largestHeap, memory.memoryHeaps[heap].size);
    // One MiB more than the largest heap, so no heap can hold it, however empty.
    const uint64_t size = largestHeap + (uint64_t{1} << 20);
    ASSERT_LE(size, uint64_t{UINT32_MAX}) << "this driver's heaps are larger than its largest buffer";

    const ExpectAssertion expected{"Vulkan buffer allocation failed.", 1};
    const LogCapture log;
    const Buffer buffer(device, {.kind = BufferKind::ShaderStorage, .size = size});
    EXPECT_TRUE(log.contains("Gpu memory allocation failed. (Buffer_ShaderStorage"));
    // The failed allocation still leaves a buffer object that can be asked and destroyed, with no
    // memory and with address 0.
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.deviceAddress(), 0u);
}

TEST_F(Device, UniformPagesFillFromTheFrontAndTheOneGivenBackLastIsTakenFirst) {
    PlatformDeviceVulkan& platform = device.platform();
    std::shared_ptr<LinearAllocationBuffer> first = platform.newLinearAllocationBuffer();
    std::shared_ptr<LinearAllocationBuffer> second = platform.newLinearAllocationBuffer();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->handle(), second->handle());

    // Offsets are rounded up to the alignment: the first block ends at 100, so the second starts
    // at 256 and ends at 356. The third takes 65144 bytes and ends at 65500, where 100 more no
    // longer fit. The refusal must leave the end where it was.
    EXPECT_EQ(first->allocate(100, 256), 0u);
    EXPECT_EQ(first->allocate(100, 256), 256u);
    EXPECT_EQ(first->lastOffset(), 256u);
    EXPECT_EQ(first->endOffset(), 356u);
    EXPECT_EQ(first->allocate(65500 - 356, 1), 356u);
    EXPECT_EQ(first->allocate(100, 1), std::nullopt) << "a block may not cross the page's end";
    EXPECT_EQ(first->endOffset(), 65500u);

    // The handle is noted before the page is released. The first page is given back after the
    // second, so it must be the next one handed out, with its offsets starting at 0 again.
    const VkBuffer givenBackLast = first->handle();
    second.reset();
    first.reset();
    const std::shared_ptr<LinearAllocationBuffer> again = platform.newLinearAllocationBuffer();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->handle(), givenBackLast);
    EXPECT_EQ(again->allocate(16, 256), 0u);
}

TEST_F(Device, ADroppedContextRunsNothingAndLeavesNobodyWaiting) {
    const RenderTarget target(device, 1, 1, PixelFormat::RGBA8);
    // The pass is still open when the context is returned, so both the submit and the drop are
    // given a context in that state.
    const auto clearing = [&](const ClearColor& color) {
        auto context = device.beginRenderContext("Clear");
        context->beginRenderPass(target, {.clear = ClearFlags::All, .clearColors = {color}});
        return context;
    };
    device.submit(clearing({1, 0, 0, 1}));
    // The context is a temporary that dies, unsubmitted, with this statement, while its fence is
    // kept. The wait must return all the same, and the target must show the red of the submitted
    // clear, not the green of the dropped one.
    const std::shared_ptr<Fence> fence = clearing({0, 1, 0, 1})->fence();
    fence->wait();
    EXPECT_TRUE(pixelNear(readPixels(*target.colorTexture()).at(0, 0), kRed));
}

TEST_F(Device, AFlushAlsoWaitsForWorkThatAHeadsetRuntimeSubmittedToTheQueue) {
    // A runtime submits on the device's queue under its lock, with fences of its own or none.
    const VulkanDeviceHandles handles = vulkanDeviceHandles(device);
    // The device itself uses no events, so their functions are not among those loaded for it.
    const auto createEvent = reinterpret_cast<PFN_vkCreateEvent>(vkGetDeviceProcAddr(handles.device, "vkCreateEvent"));
    const auto setEvent = reinterpret_cast<PFN_vkSetEvent>(vkGetDeviceProcAddr(handles.device, "vkSetEvent"));
    const auto waitEvents =
        reinterpret_cast<PFN_vkCmdWaitEvents>(vkGetDeviceProcAddr(handles.device, "vkCmdWaitEvents"));
    const auto destroyEvent =
        reinterpret_cast<PFN_vkDestroyEvent>(vkGetDeviceProcAddr(handles.device, "vkDestroyEvent"));
    ASSERT_TRUE(createEvent && setEvent && waitEvents && destroyEvent);
    const VkCommandPoolCreateInfo poolInfo{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                           .queueFamilyIndex = handles.queueFamily};
    VkCommandPool pool = VK_NULL_HANDLE;
    ASSERT_TRUE(VULKAN_VERIFY(vkCreateCommandPool(handles.device, &poolInfo, nullptr, &pool)));
    const VkCommandBufferAllocateInfo allocateInfo{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                                   .commandPool = pool,
                                                   .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                                   .commandBufferCount = 1};
    VkCommandBuffer commands = VK_NULL_HANDLE;
    ASSERT_TRUE(VULKAN_VERIFY(vkAllocateCommandBuffers(handles.device, &allocateInfo, &commands)));
    const VkEventCreateInfo eventInfo{.sType = VK_STRUCTURE_TYPE_EVENT_CREATE_INFO};
    VkEvent released = VK_NULL_HANDLE;
    ASSERT_TRUE(VULKAN_VERIFY(createEvent(handles.device, &eventInfo, nullptr, &released)));
    const VkFenceCreateInfo fenceInfo{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkFence done = VK_NULL_HANDLE;
    ASSERT_TRUE(VULKAN_VERIFY(vkCreateFence(handles.device, &fenceInfo, nullptr, &done)));

    // The runtime's work runs until the host releases it.
    const VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    ASSERT_TRUE(VULKAN_VERIFY(vkBeginCommandBuffer(commands, &begin)));
    // The host stage is the source because the event is set by the host through setEvent, not by a
    // command on the queue.
    waitEvents(commands, 1, &released, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, nullptr, 0,
               nullptr, 0, nullptr);
    ASSERT_TRUE(VULKAN_VERIFY(vkEndCommandBuffer(commands)));
    {
        // Vulkan requires access to a queue to be serialised, so the lock covers the submit. It is
        // let go at the end of the block, before the flush starts on another thread.
        const auto lock = lockDeviceQueue(device);
        VkQueue queue = VK_NULL_HANDLE;
        vkGetDeviceQueue(handles.device, handles.queueFamily, 0, &queue);
        const VkSubmitInfo submit{
            .sType = VK_STRUCTURE_TYPE_SUBMIT_INFO, .commandBufferCount = 1, .pCommandBuffers = &commands};
        ASSERT_TRUE(VULKAN_VERIFY(vkQueueSubmit(queue, 1, &submit, done)));
    }

    // The flush may block, and this thread has to release the event, so the flush runs on another.
    // The async policy matters: a deferred call would start only in get(). The poll after the
    // flush has a timeout of 0, so it gives VK_SUCCESS only if the work is already done.
    std::future<VkResult> afterFlush = std::async(std::launch::async, [&] {
        device.flush();
        return vkWaitForFences(handles.device, 1, &done, VK_TRUE, 0);
    });
    // A flush that returns while the work still waits has not waited for it.
    const bool returnedEarly = afterFlush.wait_for(std::chrono::milliseconds(250)) == std::future_status::ready;
    // Must come before get(), or the work, the flush and this thread would wait for each other
    // forever.
    VULKAN_VERIFY(setEvent(handles.device, released));
    EXPECT_EQ(afterFlush.get(), VK_SUCCESS) << (returnedEarly ? "the flush returned before the work had run" : "");

    // If the flush returned early the work may still be running, and Vulkan forbids destroying
    // objects that are in use. Destroying the pool frees the command buffer with it.
    VULKAN_VERIFY(vkWaitForFences(handles.device, 1, &done, VK_TRUE, UINT64_MAX));
    vkDestroyFence(handles.device, done, nullptr);
    destroyEvent(handles.device, released, nullptr);
    vkDestroyCommandPool(handles.device, pool, nullptr);
}

/// A headset's wrapper that keeps every session the device asks it for.
struct RecordingHeadset : HeadsetBinding {
    static constexpr uint64_t kSystem = 7;
    // The binding is copied because info.next points into the caller's chain, which need not
    // outlive the call.
    struct Asked {
        XrSessionCreateInfo info;
        std::optional<XrGraphicsBindingVulkanKHR> binding;
    };

    // Installed for exactly its own lifetime, so a test turns VR on by declaring one and off by
    // letting it go.
    RecordingHeadset() { install(this); }
    ~RecordingHeadset() override { uninstall(this); }

    std::vector<std::string> getVulkanInstanceExtensions() override { return {}; }
    std::vector<std::string> getVulkanDeviceExtensions() override { return {}; }
    VkPhysicalDevice physicalDevice(VkInstance) override { return VK_NULL_HANDLE; }
    uint64_t systemId() const override { return kSystem; }
    // The request is recorded before the answer is given, so refused sessions are kept too. Only
    // the first structure of the chain is looked at, and if it is not a Vulkan binding none is
    // stored.
    bool createSession(const XrSessionCreateInfo& info) override {
        Asked& asked = sessions.emplace_back(Asked{info, std::nullopt});
        const auto* chained = static_cast<const XrBaseInStructure*>(info.next);
        if (chained && chained->type == XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR)
            asked.binding = *reinterpret_cast<const XrGraphicsBindingVulkanKHR*>(chained);
        return accepts;
    }

    bool accepts = true;
    std::vector<Asked> sessions;
};

TEST_F(Device, TheHeadsetsSessionIsMadeOnTheDevicesObjectsAndGraphicsQueueOnlyWhileVrIsOn) {
    LogCapture log;
    {
        // With no wrapper installed the call must assert once and return false before it logs or
        // asks anything.
        const ExpectAssertion refused{"You are trying to use gVrUtil when VR is disabled", 1};
        EXPECT_FALSE(device.recreateXrSession());
    }
    EXPECT_EQ(log.count("VR -- RECREATE OPENXR SESSION"), 0) << "nothing is asked without a wrapper";

    RecordingHeadset headset;
    // One accepted and one refused call: the log line and the request must be there for both, as
    // the two counts below check.
    for (const bool accepts : {true, false}) {
        headset.accepts = accepts;
        EXPECT_EQ(device.recreateXrSession(), accepts) << "the device answers what the wrapper answers";
    }
    EXPECT_EQ(log.count("VR -- RECREATE OPENXR SESSION"), 2);
    const VulkanDeviceHandles handles = vulkanDeviceHandles(device);
    ASSERT_EQ(headset.sessions.size(), 2u);
    for (const RecordingHeadset::Asked& asked : headset.sessions) {
        EXPECT_EQ(asked.info.type, XR_TYPE_SESSION_CREATE_INFO);
        EXPECT_EQ(asked.info.createFlags, 0u);
        EXPECT_EQ(asked.info.systemId, RecordingHeadset::kSystem);
        ASSERT_TRUE(asked.binding) << "the binding is chained to the session's description";
        EXPECT_EQ(asked.binding->next, nullptr);
        EXPECT_EQ(asked.binding->instance, handles.instance);
        EXPECT_EQ(asked.binding->physicalDevice, handles.physicalDevice);
        EXPECT_EQ(asked.binding->device, handles.device);
        EXPECT_EQ(asked.binding->queueFamilyIndex, device.platform().queues().graphics.family);
        EXPECT_EQ(asked.binding->queueIndex, 0u);
    }
}

TEST(Devices, ADeviceMadeForAHeadsetMakesItsSessionAndIsMadeThoughTheRuntimeRefusesIt) {
    for (const bool accepts : {true, false}) {
        // Declared before the device, so it is destroyed after it and is there for the device's
        // whole life. A refusal must not stop creation, and exactly one session is asked for
        // either way.
        RecordingHeadset headset;
        headset.accepts = accepts;
        const auto device = RenderDevice::create({.debugContext = true, .headset = &headset});
        EXPECT_TRUE(device) << accepts;
        EXPECT_EQ(headset.sessions.size(), 1u) << accepts;
    }
    // A device made without the headset's system asks nothing of a wrapper that exists.
    RecordingHeadset headset;
    EXPECT_TRUE(RenderDevice::create({.debugContext = true}));
    EXPECT_TRUE(headset.sessions.empty());
}

TEST(Devices, ThreadsUploadThroughAFullStagingHeapWhileFramesEnd) {
    // 4096 words fill one 64 by 64 texture of one-word texels, 16384 bytes. The heap has room for
    // three such blocks, while a round uploads two, so the two threads together can ask for four
    // and depend on finished work giving space back.
    constexpr uint32_t kWords = 4096;
    constexpr uint32_t kBytes = kWords * sizeof(uint32_t);
    constexpr uint32_t kRounds = 100;
    const auto device = RenderDevice::create({.debugContext = true, .stagingHeapSize = 3 * kBytes}).value();

    std::atomic<int> running = 2;
    // One thread has a list of its own and the other does not, so both ways of retiring work
    // compete for the same heap.
    const auto upload = [&](uint32_t firstWord, bool ownsList) {
        if (ownsList) device->beginThreadInFlightList();
        std::vector<uint32_t> words(kWords * kRounds);
        std::iota(words.begin(), words.end(), firstWord);
        const Buffer result(*device, {.size = kBytes * kRounds, .flags = BufferFlags::ReadBack});
        std::shared_ptr<Fence> fence;
        for (uint32_t round = 0; round < kRounds; ++round) {
            auto context = device->beginComputeContext("Upload");
            const Texture texture(*device, {.width = 64, .height = 64, .format = PixelFormat::R32UI},
                                  &words[round * kWords]);
            // Starts with the first round's words, which the copy from the texture must replace,
            // so a lost copy shows from the second round on.
            const Buffer between(*device, {.size = kBytes}, words.data(), context.get());
            context->copyTextureToBuffer(texture, between);
            context->barrier();
            context->copyBuffer(between, result, 0, round * kBytes, kBytes);
            fence = device->submit(std::move(context));
            if (round % 10 == 0) device->reclaimFinished();
        }
        // Only the last round's fence is waited for, so it has to stand for the rounds submitted
        // before it.
        fence->wait();
        EXPECT_TRUE(std::ranges::equal(result.mappedAs<uint32_t>(), words));
        device->endThreadInFlightList();
        --running;
    };
    // The words run from 0 to 409599 in one thread and from 1000000 in the other, so data that
    // crossed between them would be noticed.
    const std::jthread threads[] = {std::jthread(upload, 0, true), std::jthread(upload, 1'000'000, false)};
    // Flushes from a third thread until both uploads are done. The threads are declared after the
    // device, so they are joined before it is destroyed.
    while (running > 0) {
        device->flush();
        std::this_thread::yield();
    }
}

TEST(Devices, TheMainViewsSamplesAreFixedWithTheDeviceAndItsProgramsReadTargetsOfThem) {
    const struct {
        uint32_t asked;
        bool softwareProfile;
        uint32_t samples;
    } cases[] = {{4, true, 4}, {1, false, 1}, {0, false, 4}, {0, true, 0}};
    for (const auto& [asked, softwareProfile, expected] : cases) {
        // Set just while the device is made and put back at once, because an assertion below can
        // leave the test early.
        settings::softwareProfile.set(softwareProfile);
        const auto device = RenderDevice::create({.debugContext = true, .viewSamples = asked}).value();
        settings::softwareProfile.set(settings::softwareProfile.defaultValue());
        // 0 stands for what the device decides: one sample where it renders on the CPU.
        const uint32_t samples = expected != 0 ? expected : device->capabilities().isSoftware ? 1 : 4;
        EXPECT_EQ(device->viewSamples(), samples) << asked << " " << softwareProfile;

        // The text tests VIEW_SAMPLES itself, so one source covers both the multisampled and the
        // plain texture type.
        loadTechniqueText(*device, "ViewReads", R"(
            #include "render/ViewSamples.inl"
            %buffer values("TestValues", std430) { uint at[]; }
            %sampler_state Point { MinFilter = FilterMode::kNearest; MagFilter = FilterMode::kNearest; }
            #if VIEW_SAMPLES > 1
            %texture ids("test_view_ids", usampler2DMS, Point);
            #else
            %texture ids("test_view_ids", usampler2D, Point);
            #endif
            %workgroup_size(1)
            void readView() {
                values.at[0] = uint(VIEW_SAMPLES);
                values.at[1] = uint(viewTextureSize(ids).x);
                for (int index = 0; index < VIEW_SAMPLES; ++index)
                    values.at[2] += viewTexel(ids, ivec2(1, 0), index).r;
            }
            %compute_program TestReadView { cs = readView(); }
        )");
        const RenderTarget target(*device,
                                  {.width = 3,
                                   .height = 1,
                                   .colors = {{.format = PixelFormat::R32UI, .usageFlags = TextureUsage::Sampled}},
                                   .samples = device->viewSamples()});
        ASSERT_EQ(target.samples(), samples);
        const Buffer values(*device, {BufferKind::ShaderStorage, 3 * sizeof(uint32_t)},
                            std::array<uint32_t, 3>{}.data());
        auto context = device->beginRenderContext("Read");
        context->clearTexture(*target.colorTexture(), ClearColor::integer(5));
        context->barrier();
        const ComputeProgram* reader = device->programRegistry().getComputeProgram("TestReadView");
        ASSERT_NE(reader, nullptr);
        context->setProgram(reader);
        context->bindBuffer(device->storageBufferSlot("TestValues"), &values);
        context->bindTexture(device->textureSlot("test_view_ids"), target.colorTexture());
        context->dispatch(1, 1, 1);
        device->submit(std::move(context))->wait();
        // Each sample of the cleared target holds 5, so four samples give 4, 3, 20 and one gives
        // 1, 3, 5. A program built for another count would miss on the first word and on the sum.
        EXPECT_THAT(readBack<uint32_t>(values), ElementsAre(samples, 3, 5 * samples))
            << asked << " " << softwareProfile;
    }
}

TEST(Devices, AResourceThatOutlivesItsDeviceIsReportedWithItsMemory) {
    {
        auto device = RenderDevice::create({.debugContext = true}).value();
        // Declared after the device, so it would normally go first; resetting the device by hand
        // makes it the survivor. Its own destructor then runs with the device already gone.
        const Buffer survivor(*device, {BufferKind::Uniform, 16});
        const ExpectAssertion expected{"1 GPU objects outlive the render device, with this memory: Buffer_Uniform", 1};
        device.reset();
    }
    // A texture is its image and the view of it.
    auto device = RenderDevice::create({.debugContext = true}).value();
    const Texture survivor(*device, {.width = 8, .height = 4, .format = PixelFormat::RGBA8});
    const ExpectAssertion expected{"2 GPU objects outlive the render device, with this memory: Texture", 1};
    device.reset();
}

TEST(Devices, TheDeviceSystemsAreKnownByTheirClassNamesAlone) {
    // The record is held by reference because the registry's answer is compared with it by
    // address.
    const struct {
        const RTTIClass& record;
        TypeId type;
        std::string_view name;
    } systems[] = {{RenderDeviceSystem::rttiClass(), typeid(RenderDeviceSystem), "RenderDeviceSystem"},
                   {VertexTypeSystem::rttiClass(), typeid(VertexTypeSystem), "VertexTypeSystem"},
                   {renderdoc::RenderDocCaptureSystem::rttiClass(), typeid(renderdoc::RenderDocCaptureSystem),
                    "RenderDocCaptureSystem"}};
    // The class record, the lookup by name and the name made from typeid must agree on the bare
    // name, also for the class inside the renderdoc namespace.
    for (const auto& [record, type, name] : systems) {
        EXPECT_EQ(record.name(), name);
        EXPECT_EQ(RTTIRegistry::instance().findByName(name), &record) << name;
        // The start-up log and the dependency reports name it alike.
        EXPECT_EQ(systemTypeName(type), name);
    }
}

TEST(Devices, TheSystemStartsADeviceWithItsDebuggingAids) {
    const RenderDevice* const deviceBefore = gRenderDevice;
    // Needed while the system starts, and put back before the first assertion, so that a failed
    // start does not leave it on for later tests.
    settings::gpuAssertEnabled.set(true);
    std::vector<std::string> events;
    MorvaneScene scene;
    SystemComposition composition;
    composition.add<renderdoc::RenderDocCaptureSystem>();
    const auto& vertexTypes = composition.add<VertexTypeSystem>();
    const auto& system = composition.add<RenderDeviceSystem>(
        RenderDeviceSystem::Host{.onStarted = [&](RenderDevice&) { events.push_back("started"); },
                                 .onStopping = [&] { events.push_back("stopping"); }});
    const CompositionResult result = composition.start(scene);
    settings::gpuAssertEnabled.set(false);
    ASSERT_EQ(result, CompositionResult::Success);
    ASSERT_EQ(system.device(), gRenderDevice);
    EXPECT_EQ(vertexTypes.vertexFormat(VertexType::Rigid)->name(), "Rigid");

    RenderDevice& device = *system.device();
    loadTechniqueText(device, "Asserts", R"(
        #include "common/GpuDebug.inl"
        %workgroup_size(4)
        void check() {
            GPU_PRINTF(("%u", gl_LocalInvocationID.x));
            GPU_ASSERT(gl_LocalInvocationID.x != 2, SUBGROUP_SIZE + VIEWPORT_INSTANCING + IS_VIREO);
        }
        %compute_program TestAsserts { cs = check(); }
    )");
    auto context = device.beginComputeContext("Asserts");
    context->setProgram(device.programRegistry().getComputeProgram("TestAsserts"));
    context->dispatch(1);
    device.submit(std::move(context))->wait();
    // One group of four invocations runs and only number 2 fails its assertion, so the first word
    // is 1. The second is the value given with the assertion: the subgroup size plus two constants
    // that add up to 2 here.
    EXPECT_THAT(device.gpuAssertBuffer().mappedAs<uint32_t>().first(3),
                ElementsAre(1, device.capabilities().subgroupSize + 2, 0));

    // Stopping must call the host back, make the earlier device the global one again and leave no
    // system instance.
    composition.stop();
    EXPECT_THAT(events, ElementsAre("started", "stopping"));
    EXPECT_EQ(gRenderDevice, deviceBefore);
    EXPECT_FALSE(RenderDeviceSystem::instance());
}

TEST(Devices, ShaderPrintingTurnsValidationOnAndPrintsWhereTheDriverCan) {
    // The program is loaded while the setting is on, and the settings are put back before the
    // first assertion that can end the test. debugContext is put back as well, because asking for
    // printing turns validation on.
    settings::shaderDebugPrintfEnabled.set(true);
    RenderDeviceSystem system;
    const bool started = system._onAddedToScene();
    if (started) {
        loadTechniqueText(*system.device(), "Prints", R"(
            #include "common/GpuDebug.inl"
            %workgroup_size(1)
            void greet() { GPU_PRINTF(("answer %d", 42)); }
            %compute_program TestPrints { cs = greet(); }
        )");
    }
    settings::shaderDebugPrintfEnabled.set(false);
    settings::debugContext.set(false);
    ASSERT_TRUE(started);

    const LogCapture log;
    RenderDevice& device = *system.device();
    auto context = device.beginComputeContext("Prints");
    context->setProgram(device.programRegistry().getComputeProgram("TestPrints"));
    context->dispatch(1);
    device.submit(std::move(context))->wait();
    EXPECT_TRUE(device.debugContext());
    // Compared for equality, so on a driver that cannot print the text must be missing.
    EXPECT_EQ(log.contains("answer 42"), device.capabilities().supportsShaderDebugPrintf);
}

TEST(VulkanLoader, AListOfDriversLeftInTheEnvironmentIsReportedAndClearedSoTheSystemsOwnAreUsed) {
    // The first check finds the variable, warns and removes it from the process's environment. The
    // second then finds none, which shows that the clearing lasted.
    const ScopedVariable drivers("VK_ICD_FILENAMES", "/nonexistent/driver.json");
    const LogCapture log;
    EXPECT_TRUE(checkVulkanLoader(VK_API_VERSION_1_2).ok());
    EXPECT_EQ(std::getenv("VK_ICD_FILENAMES"), nullptr);
    EXPECT_EQ(log.count("[W]: VK_ICD_FILENAMES=/nonexistent/driver.json\nClearing that variable"), 1);
    EXPECT_FALSE(log.contains("No VK_ICD_FILENAMES"));

    const LogCapture again;
    EXPECT_TRUE(checkVulkanLoader(VK_API_VERSION_1_2).ok());
    EXPECT_EQ(again.count("No VK_ICD_FILENAMES"), 1);
}

TEST(VulkanLoader, ALoaderThatIsMissingOrLacksTheFunctionsFailsWithoutTouchingTheLoadedOnes) {
    ASSERT_TRUE(checkVulkanLoader(VK_API_VERSION_1_2).ok());
    const PFN_vkCreateInstance loaded = vkCreateInstance;
    // One library does not exist, and the other is a real library without Vulkan functions, so
    // opening and lookup each fail once. The extra log line is expected only for the missing file.
    const struct {
        const char* library;
        const char* failure;
        const char* detail;
    } kCases[] = {
        {"libformwell-nowhere.so.1", "Failed to load libformwell-nowhere.so.1 from PATH",
         "[I]: Failed to load libformwell-nowhere.so.1 from the system's library folders"},
        {"libm.so.6", "Failed GetProcAddress() on libm.so.6", nullptr},
    };
    for (const auto& [library, failure, detail] : kCases) {
        SCOPED_TRACE(library);
        const LogCapture log;
        const Result result = loadVulkanFunctions(library);
        ASSERT_FALSE(result.ok());
        const std::string shown = Result::internalError(failure).text();
        EXPECT_EQ(result.error().text(), shown);
        EXPECT_TRUE(log.contains("[S]: " + shown));
        if (detail) EXPECT_TRUE(log.contains(detail));
        // The pointers loaded by the check at the top must still be there, so a failed load may
        // not overwrite them.
        EXPECT_EQ(vkCreateInstance, loaded);
    }
}

// The variable names a driver file that does not exist, so the loader finds no driver and
// vkCreateInstance fails. The failure must reach the host's callback once, with the hint after a
// blank line, and be sent as one analytics event, while the system is left without a device.
TEST(Devices, WithoutADriverTheUserIsToldWhatToInstall) {
    // The loader's newer name for the list of drivers, which the program leaves alone.
    const ScopedVariable drivers("VK_DRIVER_FILES", "/nonexistent/driver.json");
    std::vector<std::string> texts;
    RenderDeviceSystem system({.onFailure = [&](const LocId&, const LocId& text) { texts.push_back(text.text()); }});
    analytics::test::RecordingAnalytics analytics;
    EXPECT_FALSE(system._onAddedToScene());
    EXPECT_FALSE(system.device());
    EXPECT_THAT(texts, ElementsAre(AllOf(HasSubstr("vkCreateInstance failed with VK_ERROR_INCOMPATIBLE_DRIVER\n\n"),
                                         HasSubstr("mesa-vulkan-drivers"))));
    ASSERT_EQ(analytics.types(), std::vector<std::string>{"error/startup-failure-renderer"});
    EXPECT_EQ(*analytics.events[0].find("event.workflow"), "STABILITY");
    EXPECT_EQ(*analytics.events[0].find("event.subcategory"), "RenderDevice");
    EXPECT_THAT(*analytics.events[0].find("message", analytics::kDimensionsScope),
                HasSubstr("VK_ERROR_INCOMPATIBLE_DRIVER"));
}

/// A window that gives no surface: a device for it fails when it makes its swapchain, after it has its queue and has
/// become the process's device.
class WindowWithoutSurface final : public SurfaceSource {
public:
    std::vector<std::string> requiredInstanceExtensions() const override { return {}; }
    // Counted so that a test can tell that creation got as far as the surface. 0 stands for no
    // surface.
    uint64_t createSurface(void*) override {
        ++surfacesAsked;
        return 0;
    }
    Size framebufferSize() const override { return {64, 48}; }

    int surfacesAsked = 0;
};

TEST(Devices, ADeviceThatFailsOnceItHasItsQueueGoesAndLeavesTheDeviceBeforeItCurrent) {
    const RenderDevice* const deviceBefore = gRenderDevice;
    auto previous = RenderDevice::create({.debugContext = true}).value();
    WindowWithoutSurface window;
    std::vector<std::string> texts;
    {
        // The system lives only in this block, so the checks after it also cover what its
        // destruction does to the global device.
        RenderDeviceSystem system({.surfaceSource = &window, .onFailure = [&](const LocId&, const LocId& text) {
                                       texts.push_back(text.text());
                                   }});
        EXPECT_FALSE(system._onAddedToScene());
        EXPECT_FALSE(system.device());
    }
    ASSERT_EQ(window.surfacesAsked, 1);
    EXPECT_THAT(texts, ElementsAre(HasSubstr("Failed to create the window's Vulkan surface")));
    EXPECT_EQ(gRenderDevice, previous.get());

    // Nothing still counts the failed device among the live ones: without the one before it, none is current.
    previous.reset();
    EXPECT_EQ(gRenderDevice, deviceBefore);
}

// The result is an index, and among devices of the same type the first wins: 1 where two discrete
// ones stand at 1 and 2, and 0 where all are CPUs.
TEST(DriverChecks, ADiscreteGpuIsPreferredThenAnIntegratedOne) {
    const VkPhysicalDeviceProperties cpu{.deviceType = VK_PHYSICAL_DEVICE_TYPE_CPU};
    const VkPhysicalDeviceProperties integrated{.deviceType = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU};
    const VkPhysicalDeviceProperties discrete{.deviceType = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU};
    EXPECT_EQ(preferredDevice(std::array{integrated, discrete, discrete}), 1u);
    EXPECT_EQ(preferredDevice(std::array{cpu, cpu, integrated}), 2u);
    EXPECT_EQ(preferredDevice(std::array{cpu, cpu}), 0u);
}

TEST(DriverChecks, HintsAndVersionsFollowTheVendor) {
    EXPECT_THAT(driverVersionHint({.driverInfo = "440.1", .vendor = GpuVendor::NVIDIA}).text(),
                AllOf(HasSubstr("440.1"), HasSubstr("v457.67")));
    EXPECT_THAT(driverVersionHint({.driverInfo = "20.1", .vendor = GpuVendor::AMD}).text(), HasSubstr("v21.10.2"));
    // With no driver version given, the general text is used even for a known vendor.
    EXPECT_TRUE(driverVersionHint({.vendor = GpuVendor::AMD}).is("Error.DriverVersionGeneric"));

    const LogCapture log;
    logPhysicalDeviceProperties({.driverVersion = 535u << 22 | 104 << 14 | 5 << 6 | 1, .vendorID = 0x10DE}, 0);
    logPhysicalDeviceProperties(
        {.driverVersion = 101 << 14 | 4502, .vendorID = 0x8086, .deviceType = VkPhysicalDeviceType(5)}, 1);
    EXPECT_TRUE(log.contains("Device[0]: NVIDIA Internal driver version 535.104.5.1"));
    EXPECT_TRUE(log.contains("Device[1]: Intel Internal driver version 101.4502"));
    EXPECT_TRUE(log.contains("Device[1]: Type: 5 (unknown)"));
}

TEST(VulkanResults, AFailureIsReportedAndOnlyALostDeviceIsFatal) {
    const ExpectAssertion expected{"Vulkan verify failure (VK_ERROR_OUT_OF_DEVICE_MEMORY) at line", 1};
    EXPECT_FALSE(VULKAN_VERIFY(VK_ERROR_OUT_OF_DEVICE_MEMORY));
    EXPECT_EQ(vkResultName(VkResult(7)), "Unhandled VkResult");
    // The threadsafe style runs the test binary again for the death test instead of carrying on in
    // a bare fork, which matters when a driver may have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern accepts whatever is printed, so only the dying itself is checked.
    EXPECT_DEATH(VULKAN_VERIFY(VK_ERROR_DEVICE_LOST), "");
}

} // namespace
} // namespace morvane::test
