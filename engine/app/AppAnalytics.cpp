/*
 * Owns the analytics system and publishes a borrowed pointer to it in `g_analyticsSystem`, which
 * `flushBeforeExit` reads. The constructor begins the two timed events, `start` hands over the
 * consent and address as they stand at that moment, and `addFrame` adds to the timers between
 * flushes. An object built without a system stays inert, because the methods test for it before
 * they touch the timers or the client. The free functions at the end hold no state: they build one
 * event and send it.
 */
#include "engine/app/AppAnalytics.h"

#include "engine/analytics/AnalyticsSettings.h"
#include "engine/analytics/ingest/LorvikClient.h"
#include "engine/analytics/ingest/LorvikSystem.h"
#include "engine/core/Log.h"
#include "engine/core/PathRoots.h"
#include "engine/core/Translations.h"
#include "engine/core/async/MainThread.h"
#include "engine/platform/SystemInfo.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/version/BuildInfo.h"

#include <chrono>
#include <filesystem>

namespace morvane {
namespace {

constexpr double kTimedEventFlushSeconds = 3600;
constexpr std::chrono::seconds kFlushBeforeExitLimit{5};

// Empty when no preference folder is known, so callers test it before they remove the file.
std::string spoolPath() {
    const std::string& folder = rootDirectory(PathRoot::PreferenceDirectory);
    return folder.empty() ? std::string() : (std::filesystem::path(folder) / "analytics-spool.jsonl").string();
}

} // namespace

AppAnalytics::AppAnalytics()
    : AppAnalytics(specificFeaturesDisabled() ? nullptr : std::make_unique<analytics::LorvikSystem>()) {}

AppAnalytics::AppAnalytics(std::unique_ptr<analytics::IAnalyticsSys> system) : m_system(std::move(system)) {
    if (!m_system) return;
    analytics::g_analyticsSystem = m_system.get();
    m_headsetTime =
        analytics::beginTimedAnalyticsEvent(analytics::Event("HARDWARESOFTWARE", "Headset", "info", "vr-time"));
    m_desktopTime =
        analytics::beginTimedAnalyticsEvent(analytics::Event("HARDWARESOFTWARE", "Headset", "info", "desktop-time"));
    m_consent = settings::shareUsageData.subscribe([this](bool sharing) {
        // The destructor resets `m_system` in its body, before the member `m_consent` is
        // destroyed, so a change arriving in between finds null here and returns.
        if (sharing || !m_system) return;
        m_system->stopSharing();
        const std::string spool = spoolPath();
        std::error_code error;
        // The overload with an error code does not throw, and a spool that was never written is no
        // error.
        if (!spool.empty()) std::filesystem::remove(spool, error);
    });
}

AppAnalytics::~AppAnalytics() {
    // Clears the pointer only if it is still this object's, so a system installed later stays in
    // place.
    if (analytics::g_analyticsSystem == m_system.get()) analytics::g_analyticsSystem = nullptr;
    // Left to member order, `m_system` would go last, being declared first. The explicit reset
    // deletes it while the timers it may still report are held.
    m_system.reset();
}

void AppAnalytics::start() {
    // The flag is set on the first call even without a system, so the call from `flushBeforeExit`
    // does nothing once a frame has started analytics.
    if (std::exchange(m_started, true) || !m_system) return;
    const bool consent = settings::shareUsageData.get();
    const std::string& url = settings::ingestUrl.get();
    const std::string spool = spoolPath();
    if (!consent && !spool.empty()) {
        // Withdrawn consent takes what was kept for sending with it.
        std::error_code error;
        std::filesystem::remove(spool, error);
    }
    analytics::LorvikClient::Endpoint endpoint;
    endpoint.url = url;
    endpoint.consent = consent;
    endpoint.spoolPath = spool;
    analytics::LorvikClient::instance().setEndpoint(std::move(endpoint));
    // Consent alone is not enough: with consent given and an empty address the first argument is
    // still false.
    m_system->initialize(consent && !url.empty(), false, false, "Desktop", "");
}

void AppAnalytics::flushBeforeExit() {
    start();
    analytics::IAnalyticsSys* system = analytics::g_analyticsSystem;
    if (!system || !system->hasPendingEvents()) {
        logInfo("FlushAnalytics: no pending");
        return;
    }
    analytics::LorvikClient::instance().flush();
    const auto begin = std::chrono::steady_clock::now();
    bool pending = true;
    pumpMainThreadUntil([&] {
        // Read before the clock, so events that leave just as the limit passes count as finished,
        // not as timed out.
        pending = system->hasPendingEvents();
        return !pending || std::chrono::steady_clock::now() - begin >= kFlushBeforeExitLimit;
    });
    if (pending)
        logInfo("FlushAnalytics: timed out");
    else
        logInfo("FlushAnalytics: finished after {:.3f} s",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
}

void AppAnalytics::addFrame(double seconds, double now, bool inHeadset) {
    // Without a system the timers were never created, and the next line would dereference null.
    if (!m_system) return;
    (inHeadset ? m_headsetTime : m_desktopTime)->accumulatedSeconds += seconds;
    // `now` is unclamped application time, while the loop caps `seconds` at 0.1, so a 2 s stall
    // adds 0.1 s to a timer but brings the flush 2 s nearer. With `m_lastFlush` at 0, a frame at
    // 3600.0 does not flush and one at 3600.5 does; the next flush then comes after 7200.5.
    if (now - m_lastFlush > kTimedEventFlushSeconds) {
        m_lastFlush = now;
        m_system->flushTimedEvents();
    }
}

void sendOperatingSystemEvent() {
    analytics::Event event("HARDWARESOFTWARE", "OS", "info", "windows");
    event.add("x4r.version", std::optional<std::string_view>(osVersionName()), analytics::kDimensionsScope);
    analytics::sendAnalyticsEvent(event);
}

void sendInterfaceLanguageEvent() {
    // An empty setting leaves the choice to the system, and names no language.
    const std::string& setting = settings::language.get();
    // A setting for which `languageIndex` finds no language ends like an empty one, without an
    // event.
    const std::optional<wq::Language> language = setting.empty() ? std::nullopt : wqt::languageIndex(setting);
    if (!language) return;
    analytics::Event event("SETTINGS", "InterfaceOptions", "info", "language");
    event.add("x4r.language", std::optional<std::string_view>(enumName(*language)), analytics::kDimensionsScope);
    analytics::sendAnalyticsEvent(event);
}

void sendLowMemoryEvent(std::uint64_t physicalBytes) {
    analytics::Event event("STABILITY", "Performance", "info", "low-memory-notification");
    // A quantity goes under the measures scope, unlike the names in the two events above.
    event.add("x4r.physical_memory", std::optional<std::uint64_t>(physicalBytes), analytics::kMeasuresScope);
    analytics::sendAnalyticsEvent(event);
}

} // namespace morvane
