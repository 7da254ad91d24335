#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "engine/app/App.h"
#include "engine/reflect/RTTIObject.h"

namespace morvane {

/// Counts the periods in which the main loop finished no frame. The second such period in a row is reported as a hang,
/// the sixth ends the process. While a debugger is attached no period counts, so that breakpoints never trip it.
/// Created by the application only when `App::wantsDeadlockWatchdog` says so.
class App::DeadLockWatchDog final : public RTTIObject {
    MORVANE_RTTI_OBJECT(DeadLockWatchDog, RTTIObject);

public:
    static constexpr std::chrono::milliseconds kPeriod{2000};
    /// Silent periods in a row, before this one, after which a period reports a hang, and after which it ends the
    /// process.
    static constexpr int kHangAfter = 1, kDeadlockAfter = 5;

    /// What the watchdog does; the application's own unless a test gives others. Every hook but `frameFinished`'s
    /// `onHang(false)` runs on the watchdog's thread.
    struct Hooks {
        std::chrono::milliseconds period = kPeriod;
        std::function<void(bool hung)> onHang;
        std::function<void(std::string_view reason)> logHeadsetSubmission;
        std::function<bool()> debuggerAttached;
        /// Does not return in the program.
        std::function<void()> endProcess;
    };

    /// Watches the application. Throws `std::system_error` when the thread cannot be started.
    DeadLockWatchDog();
    explicit DeadLockWatchDog(Hooks hooks);
    /// Stops the thread and waits for it.
    ~DeadLockWatchDog() override;

    /// After every frame, on the main thread: a hang that was reported is over.
    void frameFinished();

private:
    void watch();

    Hooks m_hooks;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_running = true;
    /// Raised once a period by the watchdog, set back to 0 by every frame.
    std::atomic<int32_t> m_missedPeriods = 0;
    std::thread m_thread;
};

} // namespace morvane
