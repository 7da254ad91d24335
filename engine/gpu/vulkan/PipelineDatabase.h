#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include "engine/gpu/vulkan/PipelineKey.h"

namespace morvane {

class PlatformDeviceVulkan;

/// Creates pipelines at their first use and keeps them until their program goes. Any thread may call.
///
/// The map is never changed in place, so a command list searches its own snapshot of it without a lock.
class PipelineDatabase {
public:
    using Map = std::unordered_map<PipelineKey, VkPipeline, PipelineKey::Hash>;
    using Snapshot = std::shared_ptr<const Map>;

    explicit PipelineDatabase(PlatformDeviceVulkan& device) : m_device(device) {}

    Snapshot snapshot() const;

    /// Renews `snapshot` if it lacks the pipeline. Null when the pipeline cannot be created.
    VkPipeline find(const PlatformProgramVulkan& program, const PipelineKey& key, Snapshot& snapshot);

    void removeProgram(uint64_t programId);

private:
    Snapshot insert(const PipelineKey& key, VkPipeline pipeline);

    PlatformDeviceVulkan& m_device;
    mutable std::mutex m_mutex;
    Snapshot m_map = std::make_shared<Map>();
};

} // namespace morvane
