#pragma once

#include <chrono>
#include <memory>
#include <thread>
#include <type_traits>

#include "engine/core/async/Executor.h"
#include "engine/core/async/Future.h"
#include "sculpt/volume/SurfaceUpdater.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "sculpt/volume/runtime/SculptUpdateQueue.h"

namespace morvane {

class LockedFifoQueue;

struct SculptLayerManagerDesc {
    /// Without one, layers get no surface and no bounds.
    SurfaceUpdaterFactory makeSurfaceUpdater;
    SculptPoolLimits poolLimits;
    /// How long the sculpt thread must have had no job before it frees what was released.
    std::chrono::milliseconds idleDelay{1000};
    /// How long one call of `stopSculptThread` waits.
    std::chrono::milliseconds stopPatience{1000};
};

/// Owns what the layers of a scene share: the block pools, the sculpt thread, on which jobs run one at a time in the
/// order they were queued, and the queue that brings their results back. The main thread makes and destroys it; any
/// thread may queue jobs. Layers and states may outlive it, but can then only be read and dropped.
class SculptLayerManager {
public:
    explicit SculptLayerManager(const SculptLayerManagerDesc& desc = {});
    /// Jobs that have not started are discarded; results that are on their way are delivered.
    ~SculptLayerManager();

    /// An empty layer with `resolution` voxels per unit. It is destroyed on the sculpt thread, after the jobs before.
    std::shared_ptr<SculptLayer> makeSculptLayer(float resolution);
    cow<SculptState> makeEmptyState(float resolution) const;

    /// These drop the job once the manager is shutting down.
    void enqueue(Function<void()> job);
    Executor& executor() { return m_executor; }

    /// Queues `job(SculptLevelSet&)` and gives a future of its result. If the layer is gone by then, the job is skipped
    /// and the result is a default value. If it throws, the level set is put back as it was and the future fails.
    template <class Job>
    auto submit(const std::shared_ptr<SculptLayer>& layer, Job job) {
        using Outcome = std::invoke_result_t<Job&, SculptLevelSet&>;
        return via(executor(), [weakLayer = std::weak_ptr(layer), job = std::move(job)]() mutable -> Outcome {
            const std::shared_ptr<SculptLayer> layer = weakLayer.lock();
            if (!layer) return Outcome();
            SculptLevelSet::Rollback rollback(layer->levelSet());
            if constexpr (std::is_void_v<Outcome>) {
                job(layer->levelSet());
                rollback.commit();
            } else {
                Outcome outcome = job(layer->levelSet());
                rollback.commit();
                return outcome;
            }
        });
    }

    /// `submit` for `job(SculptLevelSet& target, SculptLevelSet& source)`. The source is kept alive until it has run.
    template <class Job>
    auto submitPair(const std::shared_ptr<SculptLayer>& target, std::shared_ptr<SculptLayer> source, Job job) {
        return submit(target, [source = std::move(source), job = std::move(job)](SculptLevelSet& levelSet) mutable {
            return job(levelSet, source->levelSet());
        });
    }

    /// Delivers results for about 2 ms. The main thread calls it every frame.
    void processUpdateQueue();
    /// Delivers results until no job is left. For the main thread.
    void waitUntilIdle();

    /// The jobs that wait or run.
    int pendingJobCount() const;
    /// Whether no job is pending and every result has been delivered. With `report`, anything else is an assertion.
    bool checkQueuesEmpty(bool report = false) const;

    /// Refuses further jobs and waits a while for the running one. True once the thread has finished.
    bool stopSculptThread();
    bool isShuttingDown() const;

    const std::shared_ptr<SculptAllocator>& pools() const { return m_pools; }
    SculptUpdateQueue& updateQueue() { return *m_updateQueue; }
    /// May be null.
    SurfaceUpdater* surfaceUpdater() const { return m_updater.get(); }

private:
    class SculptSurfaceExecutor final : public Executor {
    public:
        explicit SculptSurfaceExecutor(SculptLayerManager& manager) : m_manager(manager) {}
        void add(Function<void()> job) override { m_manager.enqueue(std::move(job)); }

    private:
        SculptLayerManager& m_manager;
    };

    void _sculptThreadMain();
    void tidyWhileIdle();
    void deliverResultsUntil(bool (*isOver)(const SculptLayerManager&));

    std::chrono::milliseconds m_idleDelay;
    std::chrono::milliseconds m_stopPatience;
    std::shared_ptr<SculptAllocator> m_pools;
    /// Shared with the layers and the states, which queue their own destruction.
    std::shared_ptr<LockedFifoQueue> m_jobs;
    std::shared_ptr<LockedFifoQueue> m_releases;
    std::unique_ptr<SculptUpdateQueue> m_updateQueue;
    SculptSurfaceExecutor m_executor{*this};
    std::atomic<bool> m_done = false;
    std::unique_ptr<SurfaceUpdater> m_updater;
    std::thread m_thread;
};

} // namespace morvane
