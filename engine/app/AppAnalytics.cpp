#include "engine/app/AppAnalytics.h"

#include "engine/analytics/AnalyticsSettings.h"
#include "engine/analytics/ingest/LorvikClient.h"
#include "engine/analytics/ingest/LorvikSystem.h"
#include "engine/core/Log.h"
#include "engine/core/PathRoots.h"
#include "engine/version/BuildInfo.h"

#include <filesystem>

namespace morvane {
namespace {

constexpr double kTimedEventFlushSeconds = 3600;

std::string spoolPath() {
    const std::string& folder = rootDirectory(PathRoot::PreferenceDirectory);
    return folder.empty() ? std::string() : (std::filesystem::path(folder) / "analytics-spool.jsonl").string();
}

} // namespace

AppAnalytics::AppAnalytics() {
    if (specificFeaturesDisabled()) return;
    m_system = std::make_unique<analytics::LorvikSystem>();
    analytics::g_analyticsSystem = m_system.get();
    m_headsetTime =
        analytics::beginTimedAnalyticsEvent(analytics::Event("HARDWARESOFTWARE", "Headset", "info", "vr-time"));
    m_desktopTime =
        analytics::beginTimedAnalyticsEvent(analytics::Event("HARDWARESOFTWARE", "Headset", "info", "desktop-time"));
}

AppAnalytics::~AppAnalytics() {
    if (analytics::g_analyticsSystem == m_system.get()) analytics::g_analyticsSystem = nullptr;
    m_system.reset();
}

void AppAnalytics::start() {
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
    m_system->initialize(consent && !url.empty(), false, false, "Desktop", "");
}

void AppAnalytics::addFrame(double seconds, double now) {
    if (!m_system) return;
    m_desktopTime->accumulatedSeconds += seconds;
    if (now - m_lastFlush >= kTimedEventFlushSeconds) {
        m_lastFlush = now;
        m_system->flushTimedEvents();
    }
}

void sendOperatingSystemEvent() {
    analytics::Event event("HARDWARESOFTWARE", "OS", "info", "linux");
    event.add("x4r.version", std::optional<std::string>(analytics::operatingSystemVersion()),
              analytics::kDimensionsScope);
    analytics::sendAnalyticsEvent(event);
}

} // namespace morvane
