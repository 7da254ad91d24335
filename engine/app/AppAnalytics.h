#pragma once

// The application's part in usage analytics: it creates the analytics system, starts it with the user's consent at the
// first frame, keeps the desktop and headset timers, and deletes the system at stop, which sends the closing events.
// Consent given during a run waits for the next start; consent withdrawn stops the sending at once.

#include "engine/analytics/AnalyticsSystem.h"
#include "engine/core/observable/Subscription.h"

#include <cstdint>
#include <memory>

namespace morvane {

class AppAnalytics {
public:
    /// Installs the process-wide system unless the build's specific features are turned off.
    AppAnalytics();
    /// Installs `system` as the process-wide one; without one, nothing is counted or sent.
    explicit AppAnalytics(std::unique_ptr<analytics::IAnalyticsSys> system);
    /// Sends the closing events, waiting at most 5 s for them to leave.
    ~AppAnalytics();
    AppAnalytics(const AppAnalytics&) = delete;
    AppAnalytics& operator=(const AppAnalytics&) = delete;

    /// Once, at the first frame: the consent and the address decide whether anything is ever sent.
    void start();
    /// When the program ends before its first frame: starts as `start` does, then waits at most 5 s for what is held
    /// to leave, running the main thread's work meanwhile, and logs how that went.
    void flushBeforeExit();
    /// Counts a frame's seconds as time in the headset or on the desktop, and once more than an hour of application
    /// time `now` has passed since the last flush, sends the timed events.
    void addFrame(double seconds, double now, bool inHeadset);

private:
    std::unique_ptr<analytics::IAnalyticsSys> m_system;
    std::shared_ptr<analytics::AggregateTimedEvent> m_desktopTime;
    std::shared_ptr<analytics::AggregateTimedEvent> m_headsetTime;
    double m_lastFlush = 0;
    bool m_started = false;
    ScopedSubscription m_consent;
};

/// "HARDWARESOFTWARE", "OS": the generation of the operating system, as `osVersionName` names it.
void sendOperatingSystemEvent();
/// "SETTINGS", "InterfaceOptions": the interface language that `ui.language` names; nothing when it names none.
void sendInterfaceLanguageEvent();
/// "STABILITY", "Performance": memory ran low on a machine of `physicalBytes`.
void sendLowMemoryEvent(std::uint64_t physicalBytes);

} // namespace morvane
