#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/gpu/vulkan/PipelineKey.h"
#include "engine/gpu/vulkan/PipelineStore.h"

namespace morvane {

class PlatformDeviceVulkan;

/// Creates pipelines at their first use and keeps them until their program goes. Any thread may call.
///
/// The map is never changed in place, so a command list searches its own snapshot of it without a lock. A pipeline is
/// made once: a thread that needs one that another is making waits for it.
///
/// It also remembers what it made, for the next run: there, the pipelines that an earlier run made with a program are
/// made on the thread pool as soon as a program of the same code exists, which is mostly long before its first draw.
class PipelineDatabase {
public:
    using Map = std::unordered_map<PipelineKey, VkPipeline, PipelineKey::Hash>;
    using Snapshot = std::shared_ptr<const Map>;

    PipelineDatabase(PlatformDeviceVulkan& device, std::vector<StoredPipeline> stored = {});
    /// Waits for the pipelines that are being made ahead.
    ~PipelineDatabase();
    PipelineDatabase(const PipelineDatabase&) = delete;
    PipelineDatabase& operator=(const PipelineDatabase&) = delete;

    Snapshot snapshot() const;

    /// Renews `snapshot` if it lacks the pipeline. Null when the pipeline cannot be created.
    VkPipeline find(const PlatformProgramVulkan& program, const PipelineKey& key, Snapshot& snapshot);

    /// Starts to make, on the thread pool, the pipelines that earlier runs made with a program of this one's code.
    void makeAhead(const std::shared_ptr<PlatformProgramVulkan>& program);
    /// Whether the pipeline is made, or failed to be, so that finding it waits for nothing. If it is not, it is made
    /// on the thread pool from now on, unless it is under way already.
    bool readyOrMakeAhead(const std::shared_ptr<PlatformProgramVulkan>& program, const PipelineKey& key);

    void removeProgram(uint64_t programId);
    /// Returns once no pipeline is being made ahead. Those still queued hold no program: one whose program has gone
    /// by its turn is not made.
    void waitForMakingAhead();

    /// What this run made, then what earlier runs made that this one did not, for the next run.
    std::vector<StoredPipeline> pipelinesToStore() const;
    /// How many pipelines have been made since the database was, counting those that failed.
    size_t madeCount() const;
    /// How many times a command list found its pipeline missing, and made it or waited for another thread to.
    size_t madeAtUseCount() const;
    /// How many pipelines are queued to be made ahead on the thread pool, or are being made there. While one is
    /// compiled the driver holds its working memory, and each that is made keeps its code.
    size_t aheadCount() const;

private:
    /// The map once it holds the pipeline, made by this thread or by another.
    Snapshot make(const PlatformProgramVulkan& program, const PipelineKey& key);
    void makeOnPool(const std::shared_ptr<PlatformProgramVulkan>& program, const PipelineKey& key);
    std::optional<StoredPipeline> describe(const PlatformProgramVulkan& program, const PipelineKey& key) const;
    std::optional<PipelineKey> keyOf(const PlatformProgramVulkan& program, const StoredPipeline& stored) const;

    PlatformDeviceVulkan& m_device;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Snapshot m_map = std::make_shared<Map>();
    std::unordered_set<PipelineKey, PipelineKey::Hash> m_inFlight;
    /// Of the thread pool, from their queueing until they are made.
    std::unordered_set<PipelineKey, PipelineKey::Hash> m_queuedAhead;
    int m_pendingAhead = 0;
    /// Of those, the ones that hold their program while they make its pipeline.
    int m_makingAhead = 0;
    size_t m_made = 0;
    size_t m_madeAtUse = 0;
    /// Of earlier runs.
    const std::vector<StoredPipeline> m_stored;
    /// Of this run, in the order in which they were made.
    std::vector<StoredPipeline> m_madeNow;
};

} // namespace morvane
