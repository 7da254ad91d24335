/*
 * Holds what is bound to shader slots and turns it into a descriptor set and push constants for a
 * program. The setters only fill slot tables, except that uniform data is copied into a mapped
 * page at once. `apply` then walks the program's bindings, gathers descriptor writes, transitions
 * the images they use and records the binding commands. A binding that cannot be filled makes it
 * return false before any set is bound. Storage images must be gathered before samplers, whose
 * layouts depend on them.
 */
#include "engine/gpu/vulkan/ShaderInputs.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/core/Log.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/gpu/vulkan/LinearAllocationBuffer.h"
#include "engine/gpu/vulkan/PlatformBufferVulkan.h"
#include "engine/gpu/vulkan/PlatformCommandListVulkan.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/PlatformProgramVulkan.h"
#include "engine/gpu/vulkan/PlatformTextureVulkan.h"
#include "engine/math/Scalar.h"

namespace morvane {
namespace {

// `setUniforms` relies on this: any size it accepts fits in a fresh page, so it needs to ask for a
// new page only once.
static_assert(kMaxUniformBytes == LinearAllocationBuffer::kPageBytes, "A block of uniforms fits in one page");

/// A C++ struct may pad a uniform block up to this.
constexpr uint32_t kUniformBlockPadding = 16;

// Grows the table to reach the slot, and the new slots in between hold empty values. Setting slot
// 5 in a table of 2 makes it 6 long, with slots 2 to 4 unbound. A negative slot is refused and
// changes nothing.
template <class Value>
void setBindingSlot(std::vector<Value>& slots, int slot, Value value) {
    if (!MORVANE_VERIFY(slot >= 0)) return;
    if (static_cast<size_t>(slot) >= slots.size()) slots.resize(slot + 1);
    slots[slot] = std::move(value);
}

// Reads a slot without growing the table. A slot past the end gives the shared empty value, and so
// does a negative one, which becomes a huge number when converted to `size_t`. The reference may
// point into the table, so it must not be kept past the next set call.
template <class Value>
const Value& bindingAt(const std::vector<Value>& slots, int slot) {
    static const Value unbound{};
    return static_cast<size_t>(slot) < slots.size() ? slots[slot] : unbound;
}

} // namespace

// A null texture unbinds the slot. The table shares ownership of the platform texture, which
// therefore lives at least until the slot is set again.
void ShaderInputs::setTexture(int slot, const Texture* texture) {
    setBindingSlot(m_textureSlots, slot, texture ? texture->platform() : nullptr);
}

void ShaderInputs::setStorageBuffer(int slot, const Buffer* buffer) {
    setBindingSlot(m_storageBufferSlots, slot, buffer ? buffer->platform() : nullptr);
}

void ShaderInputs::setAccelerationStructure(int slot, const Buffer* structure) {
    setBindingSlot(m_accelerationStructureSlots, slot, structure ? structure->platform() : nullptr);
}

// The data is copied here, so the caller may reuse its memory at once. Each call takes new space
// instead of overwriting the last, because commands recorded earlier still read the old values
// when they run.
void ShaderInputs::setUniforms(int slot, const void* data, size_t size) {
    // Unbinds first, so that every early return below leaves the slot empty and not with the
    // values of an earlier call.
    setBindingSlot(m_uniformBufferSlots, slot, {});
    if (size == 0 || !MORVANE_VERIFY(size <= kMaxUniformBytes, "{} bytes of uniforms are too many", size)) return;

    const uint64_t alignment = m_list.device().limits().minUniformBufferOffsetAlignment;
    // Calls share a page until it has no room left. The alignment is the device's, since Vulkan
    // demands it of the offset of a uniform buffer descriptor.
    std::optional<uint64_t> offset = m_uniformPage ? m_uniformPage->allocate(size, alignment) : std::nullopt;
    if (!offset) {
        const std::shared_ptr<LinearAllocationBuffer> page = m_list.device().newLinearAllocationBuffer();
        if (!page) return;
        // `m_uniformPage` is a plain pointer, so the list must hold the page, both for later calls
        // here and for the GPU.
        m_list.keepAlive(page);
        m_uniformPage = page.get();
        offset = m_uniformPage->allocate(size, alignment);
    }
    std::memcpy(m_uniformPage->mapped() + *offset, data, size);
    setBindingSlot(m_uniformBufferSlots, slot, {m_uniformPage->handle(), *offset, size});
}

void ShaderInputs::setPushConstants(const void* data, size_t size, size_t offset) {
    // Testing the offset first keeps the subtraction from wrapping, and `offset + size`, which
    // could overflow, is never formed.
    if (!MORVANE_VERIFY(offset <= kPushConstantBytes && size <= kPushConstantBytes - offset)) return;
    // Bytes outside this range keep what earlier calls put there, and `apply` sends the whole
    // block.
    std::memcpy(m_pushConstants.data() + offset, data, size);
}

// On false the caller must skip its draw or dispatch, as the program's set has not been bound.
// Transitions for images gathered before the failure may already have been requested.
bool ShaderInputs::apply(const ProgramHandle& program, VkPipelineBindPoint bindPoint) {
    m_writes.clear();
    m_bufferInfos.clear();
    m_imageInfos.clear();
    m_storageImages.clear();
    // Stops at the first failure. `collectStorageImages` has to come before `collectSamplers`,
    // because `samplingLayout` searches the images it recorded.
    if (!collectUniformBuffers(program) || !collectStorageBuffers(program) || !collectAccelerationStructures(program) ||
        !collectStorageImages(program) || !collectSamplers(program)) {
        return false;
    }

    const PlatformProgramVulkan& platform = *program.platformProgram();
    // A program without descriptors needs no set, and may still use push constants.
    if (!m_writes.empty()) {
        const VkDescriptorSet set = createDescriptorSet(platform.descriptorSetLayout);
        vkCmdBindDescriptorSets(m_list.commands(), bindPoint, platform.pipelineLayout, 0, 1, &set, 0, nullptr);
    }
    if (program.bindings().usesPushConstants) {
        vkCmdPushConstants(m_list.commands(), platform.pipelineLayout, VK_SHADER_STAGE_ALL, 0, kPushConstantBytes,
                           m_pushConstants.data());
    }
    return true;
}

bool ShaderInputs::collectUniformBuffers(const ProgramHandle& program) {
    for (const BufferBinding& binding : program.bindings().uniformBuffers) {
        const VkDescriptorBufferInfo& bound = bindingAt(m_uniformBufferSlots, binding.slot);
        if (!bound.buffer) {
            logInfo("Shader {} being used without uniform bound to input {}", program.name(),
                    inputName(BindingKind::UniformBuffer, binding.slot));
        }
        // An unbound block counts as one of no bytes.
        if (bound.range != binding.size && bound.range != alignUp(binding.size, kUniformBlockPadding)) {
            // A mismatch is only logged. A block of 20 bytes takes 20 or 32 without a message, as
            // 32 is 20 rounded up to 16, while 24 is reported.
            logInfo("The shader {} uses uniform buffer {} of size {}, but the app bound a uniform buffer of size {}",
                    program.name(), inputName(BindingKind::UniformBuffer, binding.slot), binding.size, bound.range);
        }
        // A descriptor needs a buffer, so the draw is skipped.
        if (!bound.buffer) return false;
        write(binding.binding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, bound);
    }
    return true;
}

bool ShaderInputs::collectStorageBuffers(const ProgramHandle& program) {
    return collectBuffers(program, program.bindings().storageBuffers, BindingKind::StorageBuffer);
}

bool ShaderInputs::collectAccelerationStructures(const ProgramHandle& program) {
    return collectBuffers(program, program.bindings().accelerationStructures, BindingKind::AccelerationStructure);
}

// Serves both kinds, since acceleration structures also reach the shader as storage buffers; the
// kind only picks the slot table and the words of the log line.
bool ShaderInputs::collectBuffers(const ProgramHandle& program, std::span<const BufferBinding> bindings,
                                  BindingKind kind) {
    const bool isStructure = kind == BindingKind::AccelerationStructure;
    const auto& slots = isStructure ? m_accelerationStructureSlots : m_storageBufferSlots;
    for (const BufferBinding& binding : bindings) {
        const auto& buffer = bindingAt(slots, binding.slot);
        if (!buffer) {
            logInfo("Shader {} being used without {} bound to input {}", program.name(),
                    isStructure ? "acceleration structure" : "storage buffer", inputName(kind, binding.slot));
            return false;
        }
        // A descriptor may not cover more than the device's limit, so a larger buffer is visible
        // to the shader only up to that many bytes from its start.
        const uint64_t range = std::min<uint64_t>(buffer->size(), m_list.device().limits().maxStorageBufferRange);
        write(binding.binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, {m_list.use(buffer), 0, range});
    }
    return true;
}

bool ShaderInputs::collectStorageImages(const ProgramHandle& program) {
    for (const ImageBinding& binding : program.bindings().images) {
        // An array size of 0 counts as one element. An array of 3 at slot 4 reads slots 4, 5 and 6
        // into elements 0, 1 and 2 of the same binding.
        for (uint32_t element = 0; element < std::max(binding.arraySize, 1u); ++element) {
            const int slot = binding.slot + static_cast<int>(element);
            const TextureRef& texture = bindingAt(m_textureSlots, slot);
            // Also null when the texture lacks that level or was not made to be written, so these
            // cases are reported as unbound too.
            const VkImageView view = texture ? texture->mipView(binding.mipLevel) : VK_NULL_HANDLE;
            if (!view) {
                logInfo("Shader {} being used without image bound to input {}", program.name(),
                        inputName(BindingKind::Texture, slot));
                return false;
            }
            m_list.keepAlive(texture);
            // Only the bound level changes layout, so the other levels of the texture are left as
            // they are.
            m_list.transitionImage(*texture, VK_IMAGE_LAYOUT_GENERAL, texture->mip(binding.mipLevel));
            // Records the image and not the texture, so that another texture over the same image
            // is recognised when it is sampled.
            m_storageImages.push_back(texture->image().get());
            write(binding.binding, element, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                  {VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_GENERAL});
        }
    }
    return true;
}

bool ShaderInputs::collectSamplers(const ProgramHandle& program) {
    for (const SamplerBinding& binding : program.bindings().samplers) {
        m_list.keepAlive(binding.sampler);
        for (uint32_t element = 0; element < std::max(binding.arraySize, 1u); ++element) {
            const TextureRef& texture = textureOrDefault(program, binding, binding.slot + static_cast<int>(element));
            if (!texture) return false;
            const VkImageLayout layout = samplingLayout(*texture);
            m_list.keepAlive(texture);
            // Covers all the texture's levels, because the view that is sampled does.
            m_list.transitionImage(*texture, layout, texture->mips());
            write(binding.binding, element, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                  {binding.sampler->sampler, texture->view(), layout});
        }
    }
    return true;
}

// Falls back to a default texture for plain 2D and cube inputs. Other types have none, so the
// result is then the empty slot value and the caller gives up.
const ShaderInputs::TextureRef& ShaderInputs::textureOrDefault(const ProgramHandle& program,
                                                               const SamplerBinding& binding, int slot) const {
    const TextureRef* texture = &bindingAt(m_textureSlots, slot);
    if (*texture) return *texture;

    if (binding.renderType == TextureType::k2d) texture = &m_device.defaultBlackTexture().platform();
    if (binding.renderType == TextureType::kCubeMap) texture = &m_device.defaultCubeTexture().platform();
    // A default is used silently unless debugging is on; with nothing to fall back on, the message
    // is always logged.
    if (!*texture || m_device.debugContext()) {
        logInfo("Shader {} being used without texture bound to input {}", program.name(),
                inputName(BindingKind::Texture, slot));
    }
    return *texture;
}

// An image that the same program uses as a storage image stays in the general layout, because a
// level can be in only one layout during a draw and storage access needs that one.
VkImageLayout ShaderInputs::samplingLayout(const PlatformTextureVulkan& texture) const {
    if (std::ranges::find(m_storageImages, texture.image().get()) != m_storageImages.end())
        return VK_IMAGE_LAYOUT_GENERAL;
    // A depth texture that is only tested may be the open pass's attachment, and must stay as that needs it.
    constexpr VkImageLayout kDepthReadOnly = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    return m_list.isInLayout(texture, kDepthReadOnly) ? kDepthReadOnly : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

// The slot's registered name, for log lines only.
std::string ShaderInputs::inputName(BindingKind kind, int slot) const {
    const std::string name = m_device.programRegistry().bindingSlots().snapshot().nameOf(kind, slot);
    return name.empty() ? "UNKNOWN" : name;
}

// Appends an entry with a blank image first, then fills in the buffer info that this entry added.
void ShaderInputs::write(uint32_t binding, VkDescriptorType type, const VkDescriptorBufferInfo& buffer) {
    write(binding, 0, type, {});
    m_bufferInfos.back() = buffer;
}

// Adds one element to each of three vectors, so that the write at an index belongs to the infos at
// the same index. One of the two infos stays blank, and Vulkan ignores it for that descriptor
// type.
void ShaderInputs::write(uint32_t binding, uint32_t element, VkDescriptorType type,
                         const VkDescriptorImageInfo& image) {
    m_writes.push_back({.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                        .dstBinding = binding,
                        .dstArrayElement = element,
                        .descriptorCount = 1,
                        .descriptorType = type});
    m_bufferInfos.emplace_back();
    m_imageInfos.push_back(image);
}

// Asks for a set on every call instead of rewriting one that earlier commands have bound and may
// still need.
VkDescriptorSet ShaderInputs::createDescriptorSet(VkDescriptorSetLayout layout) {
    const VkDescriptorSet set = m_list.allocateDescriptorSet(layout);
    // The pointers are set only now, because adding entries could have moved the infos. The
    // vectors must not change again until the update below has read them.
    for (size_t index = 0; index < m_writes.size(); ++index) {
        m_writes[index].dstSet = set;
        m_writes[index].pBufferInfo = &m_bufferInfos[index];
        m_writes[index].pImageInfo = &m_imageInfos[index];
    }
    vkUpdateDescriptorSets(m_list.device().handle(), static_cast<uint32_t>(m_writes.size()), m_writes.data(), 0,
                           nullptr);
    return set;
}

} // namespace morvane
