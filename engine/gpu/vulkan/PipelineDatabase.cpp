#include "engine/gpu/vulkan/PipelineDatabase.h"

#include <algorithm>

#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"

namespace morvane {

PipelineDatabase::Snapshot PipelineDatabase::snapshot() const {
    const std::lock_guard lock(m_mutex);
    return m_map;
}

VkPipeline PipelineDatabase::find(const PlatformProgramVulkan& program, const PipelineKey& key, Snapshot& snapshot) {
    if (const auto found = snapshot->find(key); found != snapshot->end()) return found->second;

    snapshot = this->snapshot();
    // Compiling takes long, so it happens outside the lock. A failure is remembered too.
    if (!snapshot->contains(key)) snapshot = insert(key, createPipeline(program, key));
    return snapshot->at(key);
}

void PipelineDatabase::removeProgram(uint64_t programId) {
    const auto isOfProgram = [programId](const Map::value_type& entry) { return entry.first.programId == programId; };
    const std::lock_guard lock(m_mutex);
    if (std::ranges::none_of(*m_map, isOfProgram)) return;

    auto remaining = std::make_shared<Map>();
    for (const auto& entry : *m_map) {
        if (isOfProgram(entry)) {
            vkDestroyPipeline(m_device.handle(), entry.second, nullptr);
        } else {
            remaining->insert(entry);
        }
    }
    m_map = std::move(remaining);
}

PipelineDatabase::Snapshot PipelineDatabase::insert(const PipelineKey& key, VkPipeline pipeline) {
    const std::lock_guard lock(m_mutex);
    if (m_map->contains(key)) {
        // Another thread was faster.
        vkDestroyPipeline(m_device.handle(), pipeline, nullptr);
    } else {
        auto grown = std::make_shared<Map>(*m_map);
        grown->emplace(key, pipeline);
        m_map = std::move(grown);
    }
    return m_map;
}

} // namespace morvane
