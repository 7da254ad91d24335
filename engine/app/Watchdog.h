#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "engine/platform/Semaphore.h"

namespace morvane {

/// Watches a call that may never return, such as a headset runtime's start: if it is not cancelled within the time,
/// a thread of its own shows an error box. The box does not end the program; the watched thread stays where it is.
class Watchdog {
public:
    /// The texts are ids of localised texts, and must live for ever.
    Watchdog(double seconds, const char* messageId, const char* captionId);
    /// Cancels.
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void cancel();
    /// Whether the box was shown; for tests.
    bool fired() const { return m_fired; }

private:
    void run(double seconds, const char* messageId, const char* captionId);

    Semaphore m_cancelled;
    std::atomic<bool> m_fired = false;
    std::thread m_thread;
};

} // namespace morvane
