/*
 * Runs the sculpt thread and brings its results back. Jobs go in through one queue, and their
 * results return as commands that the main thread executes in short slices; a second queue holds
 * released states until the thread is idle. Shutdown closes the job queue first, lets the running
 * job end, empties the queues on the sculpt thread and only then reports that it is done.
 */
#include "sculpt/volume/runtime/SculptLayerManager.h"

#include "engine/core/Assert.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/platform/CrashCapture.h"
#include "engine/platform/Thread.h"
#include "sculpt/volume/runtime/LockedFifoQueue.h"
#include "sculpt/volume/runtime/SculptThread.h"

namespace morvane {
namespace {

constexpr double kDeliveryBudgetMs = 2.0;
constexpr std::chrono::microseconds kPollInterval{100};

thread_local bool t_isSculptThread = false;

} // namespace

bool isSculptThread() {
    return t_isSculptThread;
}

SculptLayerManager::SculptLayerManager(const SculptLayerManagerDesc& desc)
    : m_idleDelay(desc.idleDelay),
      m_stopPatience(desc.stopPatience),
      m_pools(std::make_shared<SculptAllocator>(desc.poolLimits)),
      m_jobs(std::make_shared<LockedFifoQueue>()),
      m_releases(std::make_shared<LockedFifoQueue>()),
      m_updateQueue(std::make_unique<SculptUpdateQueue>()) {
    // Must exist before the thread starts, which calls it first thing.
    if (desc.makeSurfaceUpdater) m_updater = desc.makeSurfaceUpdater(*this);
    m_thread = std::thread(&SculptLayerManager::_sculptThreadMain, this);
}

SculptLayerManager::~SculptLayerManager() {
    m_jobs->close();
    // The running job may be waiting for room in the update queue.
    deliverResultsUntil([](const SculptLayerManager& self) { return self.m_done && self.m_updateQueue->empty(); });
    m_thread.join();
}

std::shared_ptr<SculptLayer> SculptLayerManager::makeSculptLayer(float resolution) {
    // Captures the queue and not the manager, so a layer may be dropped after the manager is gone.
    // The closed queue then destroys it on the calling thread.
    const auto destroyOnSculptThread = [jobs = m_jobs](SculptLayer* layer) {
        jobs->push([owned = std::unique_ptr<SculptLayer>(layer)] {});
    };
    return {new SculptLayer(*this, makeEmptyState(resolution)), destroyOnSculptThread};
}

cow<SculptState> SculptLayerManager::makeEmptyState(float resolution) const {
    return cow<SculptState>::make(m_pools, resolution, m_releases);
}

void SculptLayerManager::enqueue(Function<void()> job) {
    m_jobs->push(std::move(job));
}

void SculptLayerManager::processUpdateQueue() {
    const Stopwatch elapsed;
    while (const auto command = m_updateQueue->pop()) {
        command->execute(*this);
        // Checked after each command, so a call delivers at least one, and a slow one can overrun
        // the budget.
        if (elapsed.milliseconds() >= kDeliveryBudgetMs) break;
    }
}

void SculptLayerManager::waitUntilIdle() {
    deliverResultsUntil([](const SculptLayerManager& self) { return self.checkQueuesEmpty(); });
}

void SculptLayerManager::deliverResultsUntil(bool (*isOver)(const SculptLayerManager&)) {
    while (!isOver(*this)) {
        if (m_updateQueue->empty()) std::this_thread::sleep_for(kPollInterval);
        processUpdateQueue();
    }
}

int SculptLayerManager::pendingJobCount() const {
    return m_jobs->pendingCount();
}

bool SculptLayerManager::checkQueuesEmpty(bool report) const {
    // A job pushes its results before it stops counting, so the jobs are looked at first.
    if (pendingJobCount() != 0) {
        if (report) MORVANE_FAIL("Sculpt queue is not empty");
        return false;
    }
    const size_t results = m_updateQueue->size();
    if (results != 0 && report) MORVANE_FAIL("Return queue is not empty: {}", results);
    return results == 0;
}

bool SculptLayerManager::isShuttingDown() const {
    return m_jobs->isClosed();
}

bool SculptLayerManager::stopSculptThread() {
    m_jobs->close();
    const auto deadline = std::chrono::steady_clock::now() + m_stopPatience;
    // Running out of patience leaves the thread going; a later call waits afresh.
    while (!m_done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kPollInterval);
    return m_done;
}

void SculptLayerManager::_sculptThreadMain() {
    setCurrentThreadName("Sculpt Thread");
    platform::addAlternateSignalStack();
    t_isSculptThread = true;
    if (m_updater) m_updater->onSculptThreadStart();

    while (!isShuttingDown()) {
        // False means that the whole idle delay passed without a job, or that the queue was
        // closed, which `tidyWhileIdle` checks for itself.
        if (!m_jobs->runNext(m_idleDelay)) tidyWhileIdle();
    }

    // Jobs go first, because destroying them can drop layers whose states are then queued for
    // release. Once the release queue is closed, whoever drops a state later destroys it directly.
    m_jobs->discardAll();
    m_releases->close();
    m_releases->discardAll();
    if (m_updater) m_updater->onSculptThreadEnd();
    logInfo("Sculpt Thread done");
    // Set last, as the destructor takes it to mean that no more results will come.
    m_done = true;
}

void SculptLayerManager::tidyWhileIdle() {
    const auto isIdle = [this] { return pendingJobCount() == 0 && !isShuttingDown(); };
    // Looks for new jobs between releases, so that one has to wait for a single release at most.
    while (isIdle() && m_releases->runNext()) {
    }
    if (isIdle()) m_pools->sweepUnreferencedBlocks();
}

} // namespace morvane
