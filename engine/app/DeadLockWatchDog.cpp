#include "engine/app/DeadLockWatchDog.h"

#include <cstdlib>

#include "engine/app/App.h"
#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/platform/SystemInfo.h"
#include "engine/window/PlatformWindowManager.h"

namespace morvane {

namespace {

constexpr int kHangPeriods = 2;
constexpr int kDeadlockPeriods = 6;

} // namespace

DeadLockWatchDog::DeadLockWatchDog(std::function<void(bool)> onHang, std::chrono::milliseconds period)
    : m_onHang(std::move(onHang)) {
    m_onHang(false);
    m_thread = std::thread([this, period] {
        while (!m_stop.waitFor(period)) {
            if (!platform::isDebuggerPresent()) countSilentPeriod();
        }
    });
}

DeadLockWatchDog::~DeadLockWatchDog() {
    m_stop.signal();
    m_thread.join();
}

void DeadLockWatchDog::reportFrame() {
    if (m_silentPeriods.exchange(0) >= kHangPeriods) m_onHang(false);
}

void DeadLockWatchDog::countSilentPeriod() {
    const int periods = ++m_silentPeriods;
    if (periods >= kDeadlockPeriods) {
        constexpr const char* kMessage = "Deadlock detected on Main Thread!";
        MORVANE_FAIL("{}", kMessage);
        showFatalError(kMessage);
        std::_Exit(ExitCode::Fatal);
    }
    if (periods >= kHangPeriods) {
        logSevere("Hang detected on Main Thread (2 seconds)");
        m_onHang(true);
    }
}

} // namespace morvane
