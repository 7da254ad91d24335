#include "engine/app/Watchdog.h"

#include <thread>

#include "engine/platform/Semaphore.h"
#include "engine/platform/Thread.h"
#include "engine/window/PlatformWindowManager.h"

namespace morvane {

Watchdog Watchdog::start(double timeoutSeconds, LocId message, LocId caption) {
    using namespace std::chrono;
    const auto timeout = duration_cast<nanoseconds>(duration<double>(timeoutSeconds));
    const auto cancelled = std::make_shared<Semaphore>();
    std::thread([=] {
        setCurrentThreadName("Watchdog");
        if (!cancelled->waitFor(timeout)) PlatformWindowManager::showLocalizedErrorBox(message, caption);
    }).detach();
    return Watchdog(cancelled);
}

void Watchdog::cancel() {
    m_cancelled->signal();
}

} // namespace morvane
