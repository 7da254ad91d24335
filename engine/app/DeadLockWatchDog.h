#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "engine/platform/Semaphore.h"

namespace morvane {

/// Counts the periods that pass without a frame. From the second it reports a hang, and at the sixth it ends the
/// process. No period counts while a debugger is attached.
class DeadLockWatchDog {
public:
    /// `onHang` gets true on the watchdog's thread, and false on the caller's: now, and whenever a hang is over.
    explicit DeadLockWatchDog(std::function<void(bool)> onHang,
                              std::chrono::milliseconds period = std::chrono::seconds(2));
    ~DeadLockWatchDog();

    void reportFrame();

private:
    void countSilentPeriod();

    std::function<void(bool)> m_onHang;
    std::atomic<int> m_silentPeriods = 0;
    Semaphore m_stop;
    std::thread m_thread;
};

} // namespace morvane
