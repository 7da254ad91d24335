#include "engine/analytics/ingest/LorvikClient.h"

#include "engine/analytics/AnalyticsLog.h"
#include "engine/analytics/growth/Bridge.h"
#include "engine/analytics/ingest/GrowthIngest.h"
#include "engine/analytics/ingest/ParvoBackend.h"

#include <cstdint>
#include <filesystem>
#include <future>

namespace morvane::analytics {
namespace {

/// What the growth SDK's start-up hands back to the library untouched.
constexpr std::intptr_t kBrioStartValue = -1;
/// Events held back beyond this are dropped: a condition that is never met must not hold the whole session.
constexpr std::size_t kMostHeldEvents = 1000;

} // namespace

LorvikClient& LorvikClient::instance() {
    static LorvikClient client;
    return client;
}

void LorvikClient::setEndpoint(Endpoint endpoint) {
    std::shared_ptr<GrowthIngest> growth;
    {
        std::lock_guard lock(m_mutex);
        m_endpoint = std::move(endpoint);
        growth = m_growthIngest;
        if (growth) endpoint = m_endpoint;
    }
    if (growth) growth->setEndpoint(std::move(endpoint));
}

bool LorvikClient::isInitialized() const {
    return m_ingestCell != nullptr;
}

bool LorvikClient::initialize(const std::string& clientKey, const std::string& serviceName, const std::string&,
                              std::function<void(analytics_auth_status)> authStatusCallback, int,
                              const std::map<std::string, std::string>& extraAttributes, IngestOptions& options,
                              int brioMode, const BrioClientConfig& brioConfig, bool networkingDisabled,
                              bool disablePiipCaching) {
    auto& log = analyticsLogger();
    if (m_ingestCell) {
        log.error("Calling lorvik initialize when the system has already been initalized");
        return false;
    }
    // The growth SDK's own ingestion follows the same switch, so it is set first.
    m_networkingDisabled = networkingDisabled;
    if (brioMode == static_cast<int>(BrioMode::Skip))
        log.info("Skipping Brio SDK initialization as requested");
    else if (brioMode == static_cast<int>(BrioMode::Start))
        startBrioSdk(brioConfig);
    else if (brioMode == static_cast<int>(BrioMode::Defer))
        m_deferredBrioConfig = brioConfig;
    if (networkingDisabled)
        log.info("Analytics networking disabled - events will be logged locally but not transmitted over network");
    // The service keeps no cache of consent: the setting is the status, so these options change nothing.
    if (disablePiipCaching)
        log.info(
            "Disabling lorvik piip caching, lorvik will always query the piip endpoint for the latest optin "
            "status");

    Endpoint endpoint;
    {
        std::lock_guard lock(m_mutex);
        endpoint = m_endpoint;
    }
    if (!endpoint.consent || endpoint.url.empty()) {
        log.info("Usage data sharing is off or has no address; analytics sends nothing");
        return false;
    }
    m_authStatusCallback = std::move(authStatusCallback);
    if (networkingDisabled && options.cacheUntilAuth) {
        options.cacheUntilAuth = false;
        log.warn(
            "Cannot cache events until auth when networking is disabled, as we would never receive an auth "
            "status update via piip_read, disabling caching until auth flag");
    }
    {
        std::lock_guard lock(m_mutex);
        m_options = options;
    }

    IngestService::Config config;
    config.clientKey = clientKey;
    config.service = serviceName;
    config.url = endpoint.url;
    config.attributes = mapToJson(FieldMap(extraAttributes.begin(), extraAttributes.end()), false);
    config.spoolPath = endpoint.spoolPath;
    config.consent = endpoint.consent;
    config.limits = endpoint.limits;
    std::unique_ptr<LorvikBackend> host =
        endpoint.makeHost ? endpoint.makeHost(networkingDisabled) : std::make_unique<ParvoBackend>();
    host->installCallbacks(networkingDisabled);
    m_ingestCell =
        std::make_unique<IngestService>(std::move(config), std::move(host), [this](int code) { onIngestStatus(code); });
    {
        // The service reports the consent status while it is being made, before it can carry what was held for it.
        std::lock_guard lock(m_mutex);
        if (m_options.cacheUntilAuth && m_authReceived && !m_pendingFlushed) checkFlushPendingEvents();
    }
    log.info("Analytics init complete");
    return true;
}

bool LorvikClient::addCommonAttribute(const std::string& key, const std::string& value) {
    if (!m_ingestCell) return false;
    m_ingestCell->addCommonAttribute(key, value);
    return true;
}

bool LorvikClient::flush() {
    if (!m_ingestCell) {
        analyticsLogger().error("Unable to flush lorvik system because it was never initialized");
        return false;
    }
    m_ingestCell->flush();
    return true;
}

bool LorvikClient::submitNow(const Event& event, bool authenticated) {
    auto& log = analyticsLogger();
    const std::string text = event.toJson();
    // Each outcome carries the whole event, so that one the service turned away can still be read in the log.
    switch (const int code = m_ingestCell->submit(text, authenticated)) {
        case kIngestOk: log.info("[Analytics] Event submitted to lorvik {}", text); return true;
        case kIngestOptOut:
            log.info(
                "[Analytics] Sent lorvik event but user has opted-out so the event will not be sent, contents of "
                "suppressed event were {}",
                text);
            return false;
        default:
            log.error("[Analytics] Error submitting event to lorvik {}, contents of suppressed event were {}",
                      errorName(code), text);
            return false;
    }
}

bool LorvikClient::submit(const Event& event, int mode) {
    if (!m_ingestCell) return false;
    bool authenticated = false;
    {
        std::lock_guard lock(m_mutex);
        const bool held =
            !m_pendingFlushed && ((m_options.cacheUntilAuth && mode < kAnonymousMode && !m_authReceived) ||
                                  (m_options.cacheUntilCondition2 && !m_condition2Met) ||
                                  (m_options.cacheUntilCondition3 && !m_condition3Met));
        if (held) {
            if (m_pendingEvents.size() < kMostHeldEvents) m_pendingEvents.push_back(event);
            return true;
        }
        authenticated = m_authReceived;
    }
    if (mode >= kAnonymousMode) return submitNow(event, false);
    if (mode == kAuthenticatedMode && !authenticated) {
        analyticsLogger().error(
            "Requested to send an authenticated event but authentication has not been established yet, call "
            "setKWOToken has not been called and wait for the result first");
        return false;
    }
    return submitNow(event, authenticated);
}

bool LorvikClient::startBrioSdk(const BrioClientConfig& config) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_growthIngest) {
            m_growthIngest = std::make_shared<GrowthIngest>(m_endpoint, m_networkingDisabled);
            zrp::Lorvik::setIngest(m_growthIngest);
        }
        m_growthIngest->setNetworkingDisabled(m_networkingDisabled);
    }
    zrp::StartupConfig startup;
    startup.application.code = config.applicationId;
    startup.application.name = config.applicationName;
    startup.application.version = config.version;
    startup.application.language = config.locale;
    if (config.extraLibraryFolder) startup.loadLibraryPaths.push_back(*config.extraLibraryFolder);
    startup.zrpAppIds = {{zrp::Environment::Development, config.developmentId},
                         {zrp::Environment::Staging, config.stagingId},
                         {zrp::Environment::Production, config.productionId}};

    auto answer = std::make_shared<std::promise<std::optional<zrp::ZRPError>>>();
    std::future<std::optional<zrp::ZRPError>> answered = answer->get_future();
    zrp::startup(
        startup,
        [answer](const char* reply) {
            zrp::onStartupReply(reply,
                                [&](std::optional<zrp::ZRPError> error) { answer->set_value(std::move(error)); });
        },
        reinterpret_cast<void*>(kBrioStartValue));
    const std::optional<zrp::ZRPError> error = answered.get();
    if (error) analyticsLogger().error("Error starting up ZRP: {}", error->text());
    return !error;
}

bool LorvikClient::shutdown(std::chrono::steady_clock::time_point deadline) {
    if (!m_ingestCell) {
        analyticsLogger().error("Unable to shutdown lorvik system because it was never initialized");
        return false;
    }
    zrp::shutdown("App Exit");
    m_ingestCell->stop(deadline);
    m_ingestCell.reset();
    std::lock_guard lock(m_mutex);
    m_pendingEvents.clear();
    m_authStatusCallback = nullptr;
    return true;
}

void LorvikClient::withdraw() {
    std::string spool;
    std::shared_ptr<GrowthIngest> growth;
    Endpoint withdrawn;
    {
        std::lock_guard lock(m_mutex);
        m_endpoint.consent = false;
        spool = m_endpoint.spoolPath;
        m_pendingEvents.clear();
        growth = m_growthIngest;
        withdrawn = m_endpoint;
    }
    if (growth) growth->setEndpoint(std::move(withdrawn));
    if (m_ingestCell) {
        m_ingestCell->discard();
        m_ingestCell.reset();
    }
    if (!spool.empty()) {
        std::error_code error;
        std::filesystem::remove(spool, error);
    }
    analyticsLogger().info("Usage data sharing was turned off; analytics dropped what it held and sends nothing more");
}

void LorvikClient::onIngestStatus(int code) {
    auto& log = analyticsLogger();
    switch (code) {
        case kIngestStatusOptIn:
            onAuthStatus(analytics_auth_status::OptIn);
            log.info("Lorvik returned opt-in status, authenticated events can be sent");
            break;
        case kIngestStatusOptOut:
            onAuthStatus(analytics_auth_status::OptOut);
            log.info("Lorvik returned opt-out status, events will be set to save only and not sent");
            break;
        case kIngestStatusUnknown:
            onAuthStatus(analytics_auth_status::Unknown);
            log.info(
                "Lorvik initalized without an JOX access token set, only anonymous events can be sent until an "
                "access token is set");
            break;
        default: log.error("Received lorvik error {}", errorName(code));
    }
}

void LorvikClient::onAuthStatus(analytics_auth_status status) {
    if (status != analytics_auth_status::Unknown && m_options.cacheUntilAuth) {
        std::lock_guard lock(m_mutex);
        m_authReceived = true;
        checkFlushPendingEvents();
    }
    if (m_authStatusCallback) m_authStatusCallback(status);
}

bool LorvikClient::checkFlushPendingEvents() {
    auto& log = analyticsLogger();
    if (m_pendingFlushed) {
        log.info("checkFlushPendingEvents called after pending events have already been flushed, ignoring");
        return false;
    }
    if (m_options.cacheUntilAuth && !m_authReceived) return false;
    if (m_options.cacheUntilCondition2 && !m_condition2Met) return false;
    if (m_options.cacheUntilCondition3 && !m_condition3Met) return false;
    if (!m_ingestCell) return false;
    submitNow(Event("LIFECYCLE", "Host", "success", "init"), m_authReceived);
    log.info("Flushing {} number of pending events that were queued before flush conditions were met",
             m_pendingEvents.size());
    for (const auto& event : m_pendingEvents)
        submitNow(event, m_authReceived);
    m_pendingEvents.clear();
    m_pendingFlushed = true;
    return true;
}

} // namespace morvane::analytics
