#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "engine/gpu/program/BindingSlotRegistry.h"
#include "engine/gpu/program/Program.h"
#include "engine/gpu/vulkan/VulkanLoader.h"

namespace morvane {

class Buffer;
class LinearAllocationBuffer;
class PlatformBufferVulkan;
class PlatformCommandListVulkan;
class PlatformImageVulkan;
class PlatformTextureVulkan;
class RenderDevice;
class Texture;

/// What a context has bound to the named slots, and the descriptor set that a draw or dispatch makes of it.
class ShaderInputs {
public:
    ShaderInputs(RenderDevice& device, PlatformCommandListVulkan& list) : m_device(device), m_list(list) {}

    void setTexture(int slot, const Texture* texture);
    void setStorageBuffer(int slot, const Buffer* buffer);
    /// The buffer that holds the structure.
    void setAccelerationStructure(int slot, const Buffer* structure);
    void setUniforms(int slot, const void* data, size_t size);
    void setPushConstants(const void* data, size_t size, size_t offset);

    /// Brings the program's images into their layouts, and binds its descriptors and push constants. False, after a log
    /// line, when an input is missing.
    bool apply(const ProgramHandle& program, VkPipelineBindPoint bindPoint);

private:
    using TextureRef = std::shared_ptr<PlatformTextureVulkan>;

    bool collectUniformBuffers(const ProgramHandle& program);
    bool collectStorageBuffers(const ProgramHandle& program);
    bool collectAccelerationStructures(const ProgramHandle& program);
    /// Storage buffers, or the buffers that hold acceleration structures.
    bool collectBuffers(const ProgramHandle& program, std::span<const BufferBinding> bindings, BindingKind kind);
    bool collectStorageImages(const ProgramHandle& program);
    bool collectSamplers(const ProgramHandle& program);

    const TextureRef& textureOrDefault(const ProgramHandle& program, const SamplerBinding& binding, int slot) const;
    VkImageLayout samplingLayout(const PlatformTextureVulkan& texture) const;
    std::string inputName(BindingKind kind, int slot) const;

    void write(uint32_t binding, VkDescriptorType type, const VkDescriptorBufferInfo& buffer);
    void write(uint32_t binding, uint32_t element, VkDescriptorType type, const VkDescriptorImageInfo& image);
    VkDescriptorSet createDescriptorSet(VkDescriptorSetLayout layout);

    RenderDevice& m_device;
    PlatformCommandListVulkan& m_list;

    std::vector<TextureRef> m_textureSlots;
    std::vector<std::shared_ptr<PlatformBufferVulkan>> m_storageBufferSlots;
    std::vector<std::shared_ptr<PlatformBufferVulkan>> m_accelerationStructureSlots;
    std::vector<VkDescriptorBufferInfo> m_uniformBufferSlots;
    std::array<std::byte, kPushConstantBytes> m_pushConstants{};

    /// Kept alive by the list.
    LinearAllocationBuffer* m_uniformPage = nullptr;

    // The set that is being made. The three lists run in parallel, and keep their room from one draw to the next.
    std::vector<VkWriteDescriptorSet> m_writes;
    std::vector<VkDescriptorBufferInfo> m_bufferInfos;
    std::vector<VkDescriptorImageInfo> m_imageInfos;

    /// Those that the current program binds.
    std::vector<const PlatformImageVulkan*> m_storageImages;
};

} // namespace morvane
