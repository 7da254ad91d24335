/*
 * Builds the Vulkan objects behind a compiled program: a shader module per stage that has code,
 * one descriptor set layout and one pipeline layout. The objects are written straight into the
 * PlatformProgramVulkan, and the first failing Vulkan call ends the work and yields null. Once
 * complete, the program gets a hash of its code and is handed to the device's pipeline database,
 * which also answers whether a compute pipeline is ready.
 */
#include "engine/gpu/program/PlatformProgramFactory.h"

#include <algorithm>

#include <xxhash.h>

#include "engine/core/Hash.h"
#include "engine/gpu/program/ComputePipeline.h"
#include "engine/gpu/vulkan/FragmentEffects.h"
#include "engine/gpu/vulkan/PipelineDatabase.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/PlatformProgramVulkan.h"
#include "engine/gpu/vulkan/VulkanResult.h"

namespace morvane {

namespace {

bool createModules(VkDevice device, const slpp::StageSpirv& spirv, PlatformProgramVulkan& program) {
    // The pointers must stand in the order in which stages index PerStage, or a module would land
    // in another stage's field.
    const slpp::PerStage<VkShaderModule*> modules{{&program.vertexModule, &program.taskModule, &program.meshModule,
                                                   &program.fragmentModule, &program.computeModule}};
    return std::ranges::all_of(slpp::kShaderStages, [&](slpp::ShaderStage stage) {
        const VkShaderModuleCreateInfo info{.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
                                            .codeSize = slpp::spirvBytes(spirv[stage]).size(),
                                            .pCode = spirv[stage].data()};
        // An empty stage counts as success and leaves its module field untouched, since the short
        // circuit skips the call.
        return spirv[stage].empty() || VULKAN_VERIFY(vkCreateShaderModule(device, &info, nullptr, modules[stage]));
    });
}

std::vector<VkDescriptorSetLayoutBinding> layoutBindings(const BindingTables& tables) {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    // An array size of 0 means no array, yet Vulkan needs a descriptor count of 1 for a single
    // resource and takes 0 as an empty binding. The immutable sampler pointer is left null, so
    // samplers come with the descriptor writes.
    const auto add = [&](uint32_t binding, VkDescriptorType type, uint32_t arraySize = 0) {
        bindings.push_back({binding, type, std::max(arraySize, 1u), VK_SHADER_STAGE_ALL});
    };
    for (const BufferBinding& buffer : tables.uniformBuffers)
        add(buffer.binding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
    for (const BufferBinding& buffer : tables.storageBuffers)
        add(buffer.binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    // No device here traces rays in hardware: a structure is a buffer that the program walks.
    for (const BufferBinding& structure : tables.accelerationStructures)
        add(structure.binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    for (const SamplerBinding& sampler : tables.samplers) {
        add(sampler.binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, sampler.arraySize);
    }
    for (const ImageBinding& image : tables.images)
        add(image.binding, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, image.arraySize);
    return bindings;
}

bool createProgramLayouts(VkDevice device, const BindingTables& tables, PlatformProgramVulkan& program) {
    const std::vector<VkDescriptorSetLayoutBinding> bindings = layoutBindings(tables);
    const VkDescriptorSetLayoutCreateInfo setInfo{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
                                                  .bindingCount = static_cast<uint32_t>(bindings.size()),
                                                  .pBindings = bindings.data()};
    const VkPushConstantRange pushConstants{VK_SHADER_STAGE_ALL, 0, kPushConstantBytes};
    // pSetLayouts holds the address of a handle that is still to be filled. The set layout is
    // therefore created first below, and the pipeline layout is skipped if that fails.
    const VkPipelineLayoutCreateInfo pipelineInfo{.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                                  .setLayoutCount = 1,
                                                  .pSetLayouts = &program.descriptorSetLayout,
                                                  .pushConstantRangeCount = tables.usesPushConstants ? 1u : 0u,
                                                  .pPushConstantRanges = &pushConstants};
    return VULKAN_VERIFY(vkCreateDescriptorSetLayout(device, &setInfo, nullptr, &program.descriptorSetLayout)) &&
           VULKAN_VERIFY(vkCreatePipelineLayout(device, &pipelineInfo, nullptr, &program.pipelineLayout));
}

/// Each stage's words, seeded with the stage's size, so that code moved from one stage to another hashes otherwise.
uint64_t codeHash(const slpp::StageSpirv& spirv) {
    uint64_t hash = 0;
    for (const slpp::Spirv& stage : spirv.values)
        hash = hashCombine(hash, XXH3_64bits_withSeed(stage.data(), stage.size() * sizeof(uint32_t), stage.size()));
    // A hash of 0 becomes 1, so 0 is never the hash of a program.
    return std::max<uint64_t>(hash, 1);
}

} // namespace

std::shared_ptr<PlatformProgramVulkan> createPlatformProgram(PlatformDeviceVulkan& device,
                                                             const slpp::StageSpirv& spirv,
                                                             const BindingTables& bindings) {
    auto program = std::make_shared<PlatformProgramVulkan>(device);
    const bool created =
        createModules(device.handle(), spirv, *program) && createProgramLayouts(device.handle(), bindings, *program);
    if (!created) return nullptr;
    program->code = codeHash(spirv);
    const slpp::Spirv& fragment = spirv[slpp::ShaderStage::Fragment];
    // Without a fragment stage the answer is false and no code is examined.
    program->fragmentWritesOnlyColors = !fragment.empty() && fragmentWritesOnlyColors(fragment);
    // Comes last, so that the database receives the program with its modules, layouts, hash and
    // flag already set.
    device.pipelines().makeAhead(program);
    return program;
}

// Only programId is set in the key, and its other fields keep their defaults. The program must
// hold a platform program.
bool computePipelineReady(const ComputeProgram& program) {
    const std::shared_ptr<PlatformProgramVulkan>& platform = program.platformProgram();
    return platform->device().pipelines().readyOrMakeAhead(platform, {.programId = platform->id()});
}

} // namespace morvane
