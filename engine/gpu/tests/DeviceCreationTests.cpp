/*
 * Makes the Vulkan driver fail at chosen points of device creation and checks the text, log lines
 * and assertions that follow. Each test first runs the loader check, so that the global entry
 * points are loaded, then swaps one of them for a plain function for the rest of the test. Since
 * such a function can capture nothing, the originals and the results to fake are kept in
 * file-level variables. A refused instance, device list or device ends in a creation error, while
 * a failed extension listing still leaves a device.
 */
#include <gmock/gmock.h>

#include <string>

#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/testing/ScopedEntryPoint.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/VulkanLoader.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

// The stand-ins are plain functions, so they reach the real entry points and their results through these.
PFN_vkCreateInstance realCreateInstance = nullptr;
PFN_vkEnumeratePhysicalDevices realEnumeratePhysicalDevices = nullptr;
VkResult countResult = VK_SUCCESS, handlesResult = VK_SUCCESS;
// Only zero matters: it turns the count into none, while another value leaves the driver's count
// as it is.
uint32_t reportedCount = 0;

/// The text that the user is shown for an internal error of `message`, and that the log holds.
std::string shownText(std::string_view message) {
    return std::string(Result::internalError(message).text());
}

std::string withHint(std::string_view message) {
    return shownText(message) + "\n\n" + std::string(LocId("Error.DriverVersionGeneric").text());
}

TEST(DeviceCreation, AnInstanceTheDriverRefusesIsReportedWithTheHintAndAnAssertion) {
    ASSERT_TRUE(checkVulkanLoader(VK_API_VERSION_1_2).ok());
    realCreateInstance = vkCreateInstance;
    // The loader's own check asks for no extension, and is let through.
    const ScopedEntryPoint standIn(
        vkCreateInstance,
        +[](const VkInstanceCreateInfo* info, const VkAllocationCallbacks* callbacks, VkInstance* out) {
            if (info->enabledExtensionCount > 0) return VK_ERROR_LAYER_NOT_PRESENT;
            return realCreateInstance(info, callbacks, out);
        });
    const ExpectAssertion assertion("VkCreateInstance failed - VK_ERROR_LAYER_NOT_PRESENT", 1);
    const RenderDevice device({});
    ASSERT_TRUE(device.createError());
    EXPECT_EQ(std::string(device.createError()->error().text()),
              withHint("VkCreateInstance failed - VK_ERROR_LAYER_NOT_PRESENT"));
}

TEST(DeviceCreation, AFailedOrEmptyListOfPhysicalDevicesEndsCreationWithItsText) {
    ASSERT_TRUE(checkVulkanLoader(VK_API_VERSION_1_2).ok());
    realEnumeratePhysicalDevices = vkEnumeratePhysicalDevices;
    const ScopedEntryPoint standIn(
        vkEnumeratePhysicalDevices, +[](VkInstance instance, uint32_t* count, VkPhysicalDevice* devices) {
            if (!devices) {
                const VkResult real = realEnumeratePhysicalDevices(instance, count, nullptr);
                if (countResult != VK_SUCCESS) return countResult;
                if (reportedCount == 0) *count = 0;
                return real;
            }
            const VkResult real = realEnumeratePhysicalDevices(instance, count, devices);
            return handlesResult != VK_SUCCESS ? handlesResult : real;
        });
    // Each row fails one of the two calls or has the first find nothing. The first letter of the
    // text tells the failed calls apart: "vkEnumerate" for the count, "VkEnumerate" for the
    // handles.
    const struct {
        VkResult count;
        uint32_t reported;
        VkResult handles;
        std::string text;
    } cases[] = {
        {VK_ERROR_INITIALIZATION_FAILED, 1, VK_SUCCESS,
         "vkEnumeratePhysicalDevices failed - VK_ERROR_INITIALIZATION_FAILED"},
        {VK_SUCCESS, 0, VK_SUCCESS, "vkEnumeratePhysicalDevices found no physical devices"},
        // A second query that does not give every handle fails as well, whatever it gave.
        {VK_SUCCESS, 1, VK_INCOMPLETE, "VkEnumeratePhysicalDevices failed - VK_INCOMPLETE"},
        {VK_SUCCESS, 1, VK_ERROR_OUT_OF_HOST_MEMORY, "VkEnumeratePhysicalDevices failed - VK_ERROR_OUT_OF_HOST_MEMORY"},
    };
    for (const auto& row : cases) {
        countResult = row.count;
        reportedCount = row.reported;
        handlesResult = row.handles;
        const LogCapture log;
        const RenderDevice device({});
        ASSERT_TRUE(device.createError()) << row.text;
        EXPECT_EQ(std::string(device.createError()->error().text()), withHint(row.text));
        EXPECT_EQ(log.count("[S]: " + shownText(row.text)), 1) << row.text;
        // The line that would announce the devices must not appear. The failure's own "found no
        // physical devices" has the words in another order and does not match.
        EXPECT_FALSE(log.contains("physical devices found")) << row.text;
    }
    // The variables outlive the test, so they go back to values that let the driver's answers
    // through.
    countResult = handlesResult = VK_SUCCESS;
    reportedCount = 1;
}

TEST(DeviceCreation, ADeviceTheDriverRefusesListsWhatWasAskedForAndGivesNoHint) {
    ASSERT_TRUE(checkVulkanLoader(VK_API_VERSION_1_2).ok());
    const ScopedEntryPoint standIn(
        vkCreateDevice, +[](VkPhysicalDevice, const VkDeviceCreateInfo*, const VkAllocationCallbacks*, VkDevice*) {
            return VK_ERROR_FEATURE_NOT_PRESENT;
        });
    const ExpectAssertion assertion("Unable to create Vulkan device", 1);
    const LogCapture log;
    const RenderDevice device({});
    ASSERT_TRUE(device.createError());
    // The whole text is compared, so a hint after the error code would fail the test.
    EXPECT_EQ(std::string(device.createError()->error().text()),
              shownText("Unable to create the Vulkan device. vkCreateDevice() returned error code "
                        "VK_ERROR_FEATURE_NOT_PRESENT"));
    EXPECT_GE(log.count("[I]:   Requested extension: VK_KHR_"), 1);
}

TEST(DeviceCreation, ADeviceWhoseExtensionsCannotBeListedIsReportedAndMadeWithoutThem) {
    ASSERT_TRUE(checkVulkanLoader(VK_API_VERSION_1_2).ok());
    const ScopedEntryPoint standIn(
        vkEnumerateDeviceExtensionProperties,
        +[](VkPhysicalDevice, const char*, uint32_t*, VkExtensionProperties*) { return VK_ERROR_OUT_OF_HOST_MEMORY; });
    const ExpectAssertion assertion("Vulkan verify failure (VK_ERROR_OUT_OF_HOST_MEMORY)", 1);
    const LogCapture log;
    // Unlike the refusals above, this failure is survivable: the device is made as if the driver
    // had offered no extensions, and only the assertion tells of it.
    const auto device = RenderDevice::create({});
    ASSERT_TRUE(device.ok());
    EXPECT_FALSE(log.contains("available extension:"));
    EXPECT_TRUE(device.value()->platform().deviceExtensions().empty());
}

} // namespace
} // namespace morvane::test
