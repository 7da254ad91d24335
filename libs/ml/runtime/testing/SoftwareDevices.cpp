/*
 * Admits software Vulkan devices and turns validation messages into test failures; destruction
 * withdraws the admission but leaves validation on for instances made later.
 */
#include "libs/ml/runtime/testing/SoftwareDevices.h"

#include <gtest/gtest.h>

#include "libs/ml/runtime/linux/Vulkan.h"

namespace OrvelQuorra::test {

namespace {

void failOnMessage(const char* message) {
    ADD_FAILURE() << "Vulkan validation: " << message;
}

} // namespace

SoftwareDevices::SoftwareDevices() {
    setSoftwareVulkanDevicesAdmitted(true);
    setVulkanValidation(&failOnMessage);
}

SoftwareDevices::~SoftwareDevices() {
    setSoftwareVulkanDevicesAdmitted(false);
}

} // namespace OrvelQuorra::test
