#pragma once

#include <atomic>
#include <memory>

#include "engine/platform/Semaphore.h"

namespace morvane {

/// Watches a call that may never return, such as a headset runtime's start: if it is not cancelled within the time,
/// a thread of its own shows an error box. The box does not end the program; the watched thread stays where it is, and
/// goes on once the call returns, whether or not the box is still shown.
class Watchdog {
public:
    /// Starts watching. The texts are ids of localised texts, and must live for ever. Throws `std::system_error` when
    /// no thread can be started.
    static Watchdog start(double seconds, const char* messageId, const char* captionId);
    /// Cancels.
    ~Watchdog();
    Watchdog(Watchdog&& other) noexcept = default;
    Watchdog& operator=(Watchdog&&) = delete;

    /// Returns at once. After the box was shown it has no effect: the box stays until the user closes it.
    void cancel();
    /// Whether the box was shown; for tests.
    bool fired() const { return m_state->fired; }

private:
    Watchdog() = default;

    /// Shared with the thread, which may outlive the watchdog while its box is shown.
    struct State {
        Semaphore cancelled;
        std::atomic<bool> fired = false;
    };

    /// The thread's body: shows the box once the time is up, unless the cancel comes first.
    static void run(std::shared_ptr<State> state, double seconds, const char* messageId, const char* captionId);

    std::shared_ptr<State> m_state = std::make_shared<State>();
    bool m_cancelled = false;
};

} // namespace morvane
