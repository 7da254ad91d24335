#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/EnumFlags.h"
#include "engine/gpu/GpuPassTimes.h"

namespace morvane {

class Buffer;
class Fence;
class PlatformCommandListVulkan;
class RenderDevice;
class Texture;

/// What a barrier orders. `Full` is always safe.
enum class BarrierFlags : uint32_t {
    VertexInput = 0x3,          ///< Copies and shader writes, before vertices and indices are fetched.
    ShaderRead = 0x18,          ///< Copies and compute writes, before draws read.
    IndirectArgs = 0x20,        ///< Compute writes, before indirect arguments are read.
    HostWrite = 0x100,          ///< CPU writes, before draws.
    ShaderReadWrite = 0x1000,   ///< Copies and shader writes, before draws read and write.
    GraphicsToCompute = 0x8000, ///< Draws, before copies, dispatches and draws.
    Full = 0x10000,
};
MORVANE_ENUM_FLAGS(BarrierFlags);

/// A recording of GPU work, opened by the `RenderDevice` and handed back to its `submit`. One thread at a time uses it.
/// Whatever its commands name is kept until they have run. A context that is dropped instead runs nothing.
class GpuCommandContext {
public:
    GpuCommandContext(RenderDevice& device, std::string name);
    virtual ~GpuCommandContext();
    GpuCommandContext(const GpuCommandContext&) = delete;
    GpuCommandContext& operator=(const GpuCommandContext&) = delete;

    RenderDevice& device() const { return m_device; }
    const std::string& name() const { return m_name; }

    /// Signalled once this context has been submitted and has run.
    std::shared_ptr<Fence> fence() const;

    /// Covers all memory, or only that of `buffer`.
    void barrier(BarrierFlags flags = BarrierFlags::Full, const Buffer* buffer = nullptr);

    /// Keeps something that the commands use without naming it, until they have run. It is released by the submitting
    /// thread if that has an in-flight list, and otherwise by the one that ends the frame.
    void keepAlive(std::shared_ptr<const void> object);
    void keepAlive(const Buffer& buffer);
    void keepAlive(const Texture& texture);

    PlatformCommandListVulkan& list() const { return *m_list; }

    /// From here on the GPU's time counts for a pass of this name, while the device keeps pass times.
    void markPass(std::string_view name);

private:
    friend class RenderDevice;

    RenderDevice& m_device;
    std::string m_name;
    std::unique_ptr<PlatformCommandListVulkan> m_list;
    /// While the device times its passes.
    std::optional<GpuPassTimes::Span> m_timedSpan;
};

} // namespace morvane
