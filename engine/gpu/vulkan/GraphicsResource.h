#pragma once

#include <cstdint>
#include <memory>

namespace morvane {

class PlatformDeviceVulkan;

/// The base of the objects that own Vulkan handles. Command lists share them until their work has run, so a destructor
/// can destroy its handles at once.
class GraphicsResource {
public:
    GraphicsResource(const GraphicsResource&) = delete;
    GraphicsResource& operator=(const GraphicsResource&) = delete;

    /// Never used twice in a process.
    uint64_t id() const { return m_id; }
    PlatformDeviceVulkan& device() const { return *m_device; }

protected:
    explicit GraphicsResource(PlatformDeviceVulkan& device);
    ~GraphicsResource() = default;

private:
    /// Shared, so that a resource which outlives the render device can still be destroyed.
    std::shared_ptr<PlatformDeviceVulkan> m_device;
    uint64_t m_id;
};

} // namespace morvane
