/*
 * Gathers a compute program and its inputs, and records dispatches with them. The bind and set
 * methods pass inputs on to one ShaderInputs object, and applyComputeState brings program,
 * pipeline and inputs together just before a dispatch is recorded.
 */
#include "engine/gpu/ComputeCommandContext.h"

#include "engine/gpu/AccelStruct.h"
#include "engine/gpu/program/Technique.h"
#include "engine/gpu/vulkan/PlatformCommandListVulkan.h"
#include "engine/gpu/vulkan/PlatformProgramVulkan.h"
#include "engine/gpu/vulkan/ShaderInputs.h"

namespace morvane {

ComputeCommandContext::ComputeCommandContext(RenderDevice& device, std::string name)
    : CopyCommandContext(device, std::move(name)), m_inputs(std::make_unique<ShaderInputs>(device, list())) {}

// Defined here because deleting the ShaderInputs member needs its complete type, which the header
// only declares.
ComputeCommandContext::~ComputeCommandContext() = default;

void ComputeCommandContext::setProgram(const ComputeProgram* program) {
    m_computeProgram = program;
    forgetGraphicsProgram();
}

void ComputeCommandContext::setProgram(const Technique<ComputeProgram>& technique, uint64_t branchMask) {
    setProgram(technique.findPermutation(branchMask));
}

void ComputeCommandContext::bindTexture(int slot, const Texture* texture) {
    m_inputs->setTexture(slot, texture);
}

void ComputeCommandContext::bindTextures(int firstSlot, std::span<const Texture* const> textures) {
    // With a first slot of 4, three textures go to slots 4, 5 and 6; a null entry unbinds its
    // slot.
    for (const Texture* texture : textures)
        bindTexture(firstSlot++, texture);
}

void ComputeCommandContext::bindBuffer(int slot, const Buffer* buffer) {
    m_inputs->setStorageBuffer(slot, buffer);
}

void ComputeCommandContext::bindAccelerationStructure(int slot, const std::shared_ptr<const AccelStruct>& structure) {
    m_inputs->setAccelerationStructure(slot, structure ? &structure->buffer() : nullptr);
    // The slot receives only the structure's buffer, so the shared object that owns it is retained
    // separately.
    if (structure) keepAlive(std::static_pointer_cast<const void>(structure));
}

void ComputeCommandContext::setUniforms(int slot, const void* data, size_t size) {
    m_inputs->setUniforms(slot, data, size);
}

void ComputeCommandContext::setPushConstants(const void* data, size_t size, size_t offset) {
    m_inputs->setPushConstants(data, size, offset);
}

void ComputeCommandContext::dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ) {
    // The group counts are tested first, so a dispatch without work binds nothing.
    if (groupsX == 0 || groupsY == 0 || groupsZ == 0 || !applyComputeState()) return;
    // Vulkan does not allow dispatches inside a render pass.
    vkCmdDispatch(list().commandsOutsidePass(), groupsX, groupsY, groupsZ);
}

void ComputeCommandContext::dispatchIndirect(const Buffer& arguments) {
    if (arguments.empty() || !applyComputeState()) return;
    vkCmdDispatchIndirect(list().commandsOutsidePass(), list().use(arguments.platform()), 0);
}

// Runs anew for each dispatch, since the program or inputs may have changed since the last one.
// False means that the dispatch must not be recorded: there is no program, no pipeline for it, or
// its inputs could not be applied.
bool ComputeCommandContext::applyComputeState() {
    if (!m_computeProgram) return false;
    const auto& program = m_computeProgram->platformProgram();
    const VkPipeline pipeline = list().computePipeline(program);
    if (!pipeline) return false;
    vkCmdBindPipeline(list().commandsOutsidePass(), VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    return m_inputs->apply(*m_computeProgram, VK_PIPELINE_BIND_POINT_COMPUTE);
}

} // namespace morvane
