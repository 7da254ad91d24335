/*
 * Runs a sample's work on the async pool and lets its owner end it through one shared state: a
 * mutex, a condition variable, a stop flag and a frame count. The work blocks in its waits, which
 * a callback on the main-thread executor, the pause's timeout or the destructor ends.
 */
#include "engine/devui/samples/SampleTask.h"

#include <chrono>

#include "engine/core/Log.h"
#include "engine/core/async/ProcessExecutors.h"

namespace morvane {
namespace {

constexpr std::chrono::milliseconds kPause{5};

} // namespace

struct SampleTask::Waits::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    uint64_t frames = 0;
};

bool SampleTask::Waits::nextFrame() const {
    std::unique_lock lock(m_state->mutex);
    const uint64_t frame = m_state->frames;
    // The callback shares ownership of the state, since it may run after the task is gone.
    mainThreadExecutor().add([state = m_state] {
        const std::lock_guard lock(state->mutex);
        ++state->frames;
        state->changed.notify_all();
    });
    m_state->changed.wait(lock, [&] { return m_state->stopping || m_state->frames != frame; });
    return !m_state->stopping;
}

bool SampleTask::Waits::pause() const {
    std::unique_lock lock(m_state->mutex);
    return !m_state->changed.wait_for(lock, kPause, [&] { return m_state->stopping; });
}

bool SampleTask::Waits::stopping() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->stopping;
}

SampleTask::SampleTask(std::function<void(const Waits&)> work)
    : m_waits(std::make_shared<Waits::State>()),
      m_done(via(asyncExecutor(), [work = std::move(work), waits = m_waits] { work(waits); })) {}

SampleTask::~SampleTask() {
    {
        const std::lock_guard lock(m_waits.m_state->mutex);
        m_waits.m_state->stopping = true;
        m_waits.m_state->changed.notify_all();
    }
    // The lock is released by now: the work needs the mutex to see the flag, and would otherwise
    // never end.
    m_done.wait();
    if (m_done.hasException()) {
        try {
            std::rethrow_exception(m_done.result().exception());
        } catch (const std::exception& error) {
            logWarning("A render sample's background work failed: {}", error.what());
        }
    }
}

} // namespace morvane
