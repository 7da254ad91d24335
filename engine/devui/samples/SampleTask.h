#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "engine/core/async/Future.h"

namespace morvane {

/// A render sample's work on the async pool. It starts at construction; the destructor asks it to stop at its next
/// wait and blocks until it has ended, so the work never outlives its sample or the device. Main thread.
class SampleTask {
public:
    /// What the work may wait on; each wait answers false once the sample asks it to stop.
    class Waits {
    public:
        /// Blocks until the main loop's next drain of the main-thread executor.
        bool nextFrame() const;
        /// Sleeps for the pause between two runs.
        bool pause() const;
        bool stopping() const;

    private:
        friend class SampleTask;
        struct State;
        explicit Waits(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    explicit SampleTask(std::function<void(const Waits&)> work);
    SampleTask(const SampleTask&) = delete;
    SampleTask& operator=(const SampleTask&) = delete;
    ~SampleTask();

    /// Whether the work has ended, by itself or by an exception.
    bool finished() const { return m_done.isReady(); }

private:
    Waits m_waits;
    Future<Unit> m_done;
};

} // namespace morvane
