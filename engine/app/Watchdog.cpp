#include "engine/app/Watchdog.h"

#include <chrono>

#include "engine/core/LocId.h"
#include "engine/core/Log.h"
#include "engine/platform/Thread.h"
#include "engine/window/PlatformWindowManager.h"

namespace morvane {
namespace {

/// How often the thread looks at the clock while it waits for the cancel.
constexpr std::chrono::milliseconds kPollInterval{50};

} // namespace

Watchdog::Watchdog(double seconds, const char* messageId, const char* captionId)
    : m_thread([this, seconds, messageId, captionId] { run(seconds, messageId, captionId); }) {}

Watchdog::~Watchdog() {
    cancel();
}

void Watchdog::cancel() {
    if (!m_thread.joinable()) return;
    m_cancelled.signal();
    m_thread.join();
}

void Watchdog::run(double seconds, const char* messageId, const char* captionId) {
    setCurrentThreadName("Watchdog");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (m_cancelled.waitFor(kPollInterval)) return;
    }
    m_fired = true;
    logSevere("Watchdog: {}", LocId(messageId).text());
    PlatformWindowManager::showErrorBox(LocId(messageId).text(), LocId(captionId).text());
}

} // namespace morvane
