#include "engine/analytics/ingest/LorvikSystem.h"

#include "engine/analytics/AnalyticsLog.h"
#include "engine/analytics/AnalyticsSettings.h"
#include "engine/analytics/ingest/LorvikClient.h"
#include "engine/core/Product.h"
#include "engine/platform/SystemInfo.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/version/BuildInfo.h"

namespace morvane::analytics {
namespace {

constexpr const char* kServiceName = "formwell-win-service";

BrioClientConfig brioConfig() {
    return {"brio-cli-test-client",
            "brio-test-application",
            "1.0.0",
            "en-US",
            "5a1c0f3e9b27/8d4e6b2a1c90/launch-3f7a9c2e4b61-development",
            "5a1c0f3e9b27/8d4e6b2a1c90/launch-3f7a9c2e4b61-staging",
            "5a1c0f3e9b27/8d4e6b2a1c90/launch-3f7a9c2e4b61",
            std::nullopt};
}

} // namespace

LorvikSystem::LorvikSystem() = default;

bool LorvikSystem::hasPendingEvents() const {
    if (m_state == State::Starting) return false;
    if (!m_pendingEvents.empty()) return true;
    const auto* service = LorvikClient::instance().service();
    return m_state == State::Started && service && service->heldEvents() > 0;
}

void LorvikSystem::submit(const Event& event) {
    switch (m_state) {
        case State::Started: LorvikClient::instance().submit(event, LorvikClient::kOrdinaryMode); return;
        case State::Disabled: return;
        default:
            if (m_pendingEvents.size() >= kMaxPendingEvents) {
                if (!m_warnedFull)
                    analyticsLogger().warn("Analytics holds {} events; dropping later ones", kMaxPendingEvents);
                m_warnedFull = true;
                return;
            }
            m_pendingEvents.push_back(event);
    }
}

void LorvikSystem::submitCopy(const Event& event) {
    submit(event);
}

void LorvikSystem::endTimedEvent(Event& event, const char* type) {
    event.setClassification(nullptr, nullptr, type, nullptr);
    event.addDurationSinceStart(std::nullopt, DurationUnit::Milliseconds);
    submit(event);
}

std::shared_ptr<AggregateTimedEvent> LorvikSystem::beginTimedEvent(Event event) {
    auto timed = std::make_shared<AggregateTimedEvent>(std::move(event));
    m_timedEvents.push_back(timed);
    return timed;
}

void LorvikSystem::flushTimedEvents() {
    for (const auto& timed : m_timedEvents) {
        const double milliseconds = timed->accumulatedSeconds * 1000;
        timed->event.add("x4r.event_duration_ms", std::optional<std::string>(toString(milliseconds)), kMeasuresScope);
        submit(timed->event);
        timed->accumulatedSeconds = 0;
    }
}

void LorvikSystem::stopSharing() {
    m_pendingEvents.clear();
    m_timedEvents.clear();
    m_sessionEvent.reset();
    m_state = State::Disabled;
    LorvikClient::instance().withdraw();
}

void LorvikSystem::initialize(bool enabled, bool partnerLaunch, bool paidConversion, const std::string& interfaceName,
                              const std::string& userGuid) {
    if (m_state != State::Idle) return;
    if (!enabled) {
        // Without consent nothing is kept: what was held goes, and nothing more is held.
        m_pendingEvents.clear();
        m_timedEvents.clear();
        m_state = State::Disabled;
        return;
    }
    bool launch = false, conversion = false, paid = false;
    if (partnerLaunch) {
        if (!settings::kwez.get()) settings::kwez.set(true);
        launch = true;
    } else if (settings::kwez.get()) {
        conversion = true;
        paid = paidConversion;
    }
    Event start("APP", "Lifecycle", "start", "session");
    start.add("x4r.vantor_launch", std::optional<bool>(launch), kDimensionsScope);
    start.add("x4r.vantor_conversion", std::optional<bool>(conversion), kDimensionsScope);
    start.add("x4r.vantor_paid_conversion", std::optional<bool>(paid), kDimensionsScope);
    start.add("event.context_guid", std::optional<Uuid>(m_sessionId));
    m_sessionEvent = start;
    submitCopy(start);
    m_state = State::Starting;

    auto& client = LorvikClient::instance();
    IngestOptions options;
    client.initialize(
        settings::analyticsClientKey.get(), kServiceName, kServiceName, [](analytics_auth_status) {}, 1, {}, options, 0,
        brioConfig(), false, false);
    const BuildInfo& build = BuildInfo::current();
    client.addCommonAttribute("x4r.interface", build.isBeta ? interfaceName + "_Beta" : interfaceName);
    client.addCommonAttribute("event.user_guid", userGuid.empty() ? "unknown_empty" : userGuid);
    client.addCommonAttribute("source.name", build.productName.empty() ? kProductName : build.productName);
    client.addCommonAttribute("source.os-version", osVersionName());
    client.addCommonAttribute("source.version", build.semanticVersion);
    m_state = State::Started;
    auto pending = std::move(m_pendingEvents);
    m_pendingEvents.clear();
    for (const auto& event : pending)
        submit(event);
}

LorvikSystem::~LorvikSystem() {
    flushTimedEvents();
    if (m_sessionEvent) {
        m_sessionEvent->setClassification(nullptr, nullptr, "success", nullptr);
        m_sessionEvent->addDurationSinceStart(std::nullopt, DurationUnit::Milliseconds);
        submit(*m_sessionEvent);
    }
    Event end("APP", "Lifecycle", "success", "session");
    end.add("event.context_guid", std::optional<Uuid>(m_sessionId));
    if (m_state == State::Started)
        LorvikClient::instance().submit(end, LorvikClient::kOrdinaryMode);
    else if (m_state != State::Disabled)
        m_pendingEvents.push_back(end);
    auto& client = LorvikClient::instance();
    if (m_state != State::Disabled) {
        client.flush();
        client.shutdown();
    }
}

} // namespace morvane::analytics
