/*
 * Tears down the Vulkan handles of programs and samplers when their owners are destroyed.
 */
#include "engine/gpu/vulkan/PlatformProgramVulkan.h"

#include "engine/gpu/vulkan/PipelineDatabase.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"

namespace morvane {

PlatformProgramVulkan::~PlatformProgramVulkan() {
    const VkDevice handle = device().handle();
    device().pipelines().removeProgram(id());
    // Stages the program lacks are null handles, which Vulkan's destroy calls ignore, so none of
    // these needs a test.
    for (const VkShaderModule module : {vertexModule, fragmentModule, taskModule, meshModule, computeModule}) {
        vkDestroyShaderModule(handle, module, nullptr);
    }
    vkDestroyPipelineLayout(handle, pipelineLayout, nullptr);
    vkDestroyDescriptorSetLayout(handle, descriptorSetLayout, nullptr);
}

PlatformSamplerVulkan::~PlatformSamplerVulkan() {
    vkDestroySampler(device().handle(), sampler, nullptr);
}

} // namespace morvane
