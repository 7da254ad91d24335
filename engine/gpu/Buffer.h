#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/core/EnumFlags.h"

namespace morvane {

class CopyCommandContext;
class PlatformBufferVulkan;
class RenderDevice;

/// What a buffer may be bound as. Every kind can be copied, filled and reached by its device address.
enum class BufferKind : int32_t {
    Array,            ///< Vertices, or storage.
    ElementArray,     ///< Indices, or storage.
    AtomicCounter,    ///< Storage, or the count of an indirect draw.
    DispatchIndirect, ///< Storage, or the arguments of a dispatch.
    DrawIndirect,     ///< Storage, or the arguments of draws.
    Query,
    ShaderStorage,
    Texture,
    Uniform,
    Staging,     ///< Uploads and read-back, or storage.
    Scratch,     ///< Working memory of a build, or storage.
    BLAS,        ///< A bottom-level acceleration structure: a box hierarchy that programs walk by its address.
    TLAS,        ///< A top-level acceleration structure over instances of bottom levels.
    ASInstances, ///< The instance records of a top level.
};

enum class BufferFlags : uint32_t {
    None = 0,
    DeviceLocal = 0x002, ///< Prefers the device's own memory.
    HostCached = 0x004,  ///< With `HostVisible`: fast for the CPU to read.
    Concurrent = 0x020,  ///< Shared by the queue families of the device's queues, when they are more than one.
    Dedicated = 0x040,   ///< Has a memory object to itself, unless it is `HostVisible`.
    HostVisible = 0x100, ///< Coherent, and mapped for its whole life.

    ReadBack = HostVisible | HostCached,
};
MORVANE_ENUM_FLAGS(BufferFlags);

struct BufferDesc {
    BufferKind kind = BufferKind::ShaderStorage;
    uint64_t size = 0;
    BufferFlags flags = BufferFlags::DeviceLocal;
};

/// A GPU buffer. It may be dropped at any time: recorded work keeps the memory until it has run. Any thread may create
/// one.
class Buffer {
public:
    /// An empty buffer.
    Buffer() = default;

    /// `initialData` holds `desc.size` bytes. Its upload is recorded on `context`, or submitted at once without one.
    /// When no memory is to be had, that is reported and the buffer stays empty.
    Buffer(RenderDevice& device, const BufferDesc& desc, const void* initialData = nullptr,
           CopyCommandContext* context = nullptr);

    Buffer(Buffer&&) = default;
    Buffer& operator=(Buffer&&) = default;

    bool empty() const { return !m_platform; }
    const BufferDesc& desc() const { return m_desc; }
    BufferKind kind() const { return m_desc.kind; }
    uint64_t size() const { return m_desc.size; }

    /// Null unless the buffer is `HostVisible`.
    std::byte* mapped() const { return m_mapped; }

    template <class T>
    std::span<T> mappedAs() const {
        return {reinterpret_cast<T*>(m_mapped), m_mapped ? size() / sizeof(T) : 0};
    }

    /// A context that reaches the buffer only by its address must be told with `keepAlive`.
    uint64_t deviceAddress() const { return m_deviceAddress; }

    /// From 0 to 1: how reluctantly the driver pages the memory out. It covers the whole page of a buffer that is not
    /// `Dedicated`.
    void setPriority(float priority);
    float priority() const { return m_priority; }

    const std::shared_ptr<PlatformBufferVulkan>& platform() const { return m_platform; }

private:
    /// Makes the buffer and its memory, and writes or records the upload; the buffer stays empty without memory.
    void _create(RenderDevice& device, const BufferDesc& desc, const void* initialData, CopyCommandContext* context);

    std::shared_ptr<PlatformBufferVulkan> m_platform;
    BufferDesc m_desc;
    std::byte* m_mapped = nullptr;
    uint64_t m_deviceAddress = 0;
    float m_priority = 0.5f;
};

} // namespace morvane
