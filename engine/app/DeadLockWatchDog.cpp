/*
 * Runs a thread that counts periods without a finished frame and acts on the count through hooks.
 * The main thread resets the atomic counter in frameFinished without taking the mutex, so a frame
 * never waits for the watchdog; the mutex and the condition variable serve the shutdown.
 */
#include "engine/app/DeadLockWatchDog.h"

#include <cstdlib>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/platform/SystemInfo.h"
#include "engine/platform/Thread.h"
#include "engine/reflect/RTTIBuilder.h"
#include "engine/window/PlatformWindowManager.h"

namespace morvane {

namespace {

constexpr const char* kDeadlockMessage = "Deadlock detected on Main Thread!";

App::DeadLockWatchDog::Hooks applicationHooks() {
    return {
        .onHang =
            [](bool hung) {
                if (App* app = App::instance()) app->onHang(hung);
            },
        .logHeadsetSubmission =
            [](std::string_view reason) {
                if (App* app = App::instance()) app->logHeadsetSubmissionState(reason);
            },
        .debuggerAttached = platform::isDebuggerPresent,
        .endProcess =
            [] {
                MORVANE_FAIL("{}", kDeadlockMessage);
                showFatalError(kDeadlockMessage);
                // _Exit runs no static destructors or atexit handlers, which could wait for the
                // stuck main thread.
                std::_Exit(ExitCode::Fatal);
            },
    };
}

} // namespace

MORVANE_REFLECT(App::DeadLockWatchDog, "App::DeadLockWatchDog") {}

App::DeadLockWatchDog::DeadLockWatchDog() : DeadLockWatchDog(applicationHooks()) {}

App::DeadLockWatchDog::DeadLockWatchDog(Hooks hooks) : m_hooks(std::move(hooks)) {
    m_thread = std::thread([this] { watch(); });
    if (m_hooks.onHang) m_hooks.onHang(false);
}

App::DeadLockWatchDog::~DeadLockWatchDog() {
    {
        // Changed under the mutex, so that the thread cannot miss the notification between testing
        // the flag and going to sleep.
        const std::lock_guard lock(m_mutex);
        m_running = false;
    }
    m_wake.notify_all();
    m_thread.join();
}

void App::DeadLockWatchDog::frameFinished() {
    // The first report comes as the count goes from 1 to 2, so an old count of 2 or more means a
    // hang to withdraw.
    if (m_missedPeriods.exchange(0) <= kHangAfter) return;
    if (m_hooks.logHeadsetSubmission) m_hooks.logHeadsetSubmission("XR runtime hung");
    if (m_hooks.onHang) m_hooks.onHang(false);
}

void App::DeadLockWatchDog::watch() {
    setCurrentThreadName("DeadLockWatchDog");
    std::unique_lock lock(m_mutex);
    while (m_running) {
        const auto periodEnd = std::chrono::steady_clock::now() + m_hooks.period;
        // The fixed end and the predicate keep a spurious wake-up from restarting or cutting short
        // the period; true means shutdown.
        if (m_wake.wait_until(lock, periodEnd, [this] { return !m_running; })) return;
        // The count is kept, not cleared, while a debugger is attached.
        if (m_hooks.debuggerAttached && m_hooks.debuggerAttached()) continue;
        const int32_t before = m_missedPeriods.fetch_add(1);
        // `before` is the old count: 0 stays silent, 1 to 4 report a hang each time, 5 ends the
        // process.
        if (before < kHangAfter) continue;
        if (before < kDeadlockAfter) {
            logSevere("Hang detected on Main Thread (2 seconds)");
            if (m_hooks.onHang) m_hooks.onHang(true);
            continue;
        }
        if (m_hooks.logHeadsetSubmission) m_hooks.logHeadsetSubmission("watchdog deadlock");
        if (m_hooks.endProcess) m_hooks.endProcess();
        return;
    }
}

} // namespace morvane
