#include "engine/app/Watchdog.h"

#include <chrono>
#include <thread>
#include <utility>

#include "engine/core/LocId.h"
#include "engine/core/Log.h"
#include "engine/platform/Thread.h"
#include "engine/window/PlatformWindowManager.h"

namespace morvane {
namespace {

/// How often the thread looks at the clock while it waits for the cancel.
constexpr std::chrono::milliseconds kPollInterval{50};

} // namespace

Watchdog Watchdog::start(double seconds, const char* messageId, const char* captionId) {
    Watchdog watchdog;
    std::thread(&Watchdog::run, watchdog.m_state, seconds, messageId, captionId).detach();
    return watchdog;
}

void Watchdog::run(std::shared_ptr<State> state, double seconds, const char* messageId, const char* captionId) {
    setCurrentThreadName("Watchdog");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (state->cancelled.waitFor(kPollInterval)) return;
    }
    state->fired = true;
    logSevere("Watchdog: {}", LocId(messageId).text());
    PlatformWindowManager::showLocalizedErrorBox(messageId, captionId);
}

Watchdog::~Watchdog() {
    cancel();
}

void Watchdog::cancel() {
    // A watchdog moved from has nothing left to cancel.
    if (m_state && !std::exchange(m_cancelled, true)) m_state->cancelled.signal();
}

} // namespace morvane
