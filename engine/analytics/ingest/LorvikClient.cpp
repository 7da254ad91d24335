#include "engine/analytics/ingest/LorvikClient.h"

#include "engine/analytics/AnalyticsLog.h"
#include "engine/analytics/growth/Bridge.h"
#include "engine/analytics/ingest/ParvoBackend.h"

#include <cstdint>
#include <filesystem>
#include <future>

namespace morvane::analytics {
namespace {

/// What the growth SDK's start-up hands back to the library untouched.
constexpr std::intptr_t kBrioStartValue = -1;
/// The environment in which the configuration is not marked as test traffic.
constexpr int kProductionEnvironment = 1;
/// Events held back beyond this are dropped: a condition that is never met must not hold the whole session.
constexpr std::size_t kMostHeldEvents = 1000;

} // namespace

LorvikClient& LorvikClient::instance() {
    static LorvikClient client;
    return client;
}

// The library is made first, so that it is still there when the client goes at exit.
LorvikClient::LorvikClient() : m_backend((IngestLibrary::instance(), std::make_unique<ParvoBackend>())) {}

LorvikClient::~LorvikClient() {
    if (m_ingestCell) lorvik_ingest_stop(*m_ingestCell);
    // Instances of the growth SDK may still be there; they can reach no host once the backend is gone.
    lorvik_http_setNewSessionCallback(nullptr, nullptr);
    lorvik_http_setDeleteSessionCallback(nullptr, nullptr);
    lorvik_http_setSendRequestCallback(nullptr, nullptr);
    lorvik_http_setCancelRequestCallback(nullptr, nullptr);
}

void LorvikClient::setEndpoint(Endpoint endpoint) {
    IngestLibrary::instance().setEndpoint(std::move(endpoint));
}

bool LorvikClient::isInitialized() const {
    return m_ingestCell != nullptr;
}

IngestService* LorvikClient::service() const {
    return m_ingestCell ? IngestLibrary::instance().service(*m_ingestCell) : nullptr;
}

bool LorvikClient::initialize(const std::string& clientKey, const std::string& serviceName,
                              const std::string& serviceName2,
                              std::function<void(analytics_auth_status)> authStatusCallback, int environment,
                              const std::map<std::string, std::string>& extraAttributes, IngestOptions& options,
                              int brioMode, const BrioClientConfig& brioConfig, bool networkingDisabled,
                              bool disablePiipCaching) {
    auto& log = analyticsLogger();
    if (m_ingestCell) {
        log.error("Calling lorvik initialize when the system has already been initalized");
        return false;
    }
    // The growth SDK's own ingestion goes through the same HTTP side, so the backend starts before the SDK does.
    m_networkingDisabled = networkingDisabled;
    m_backend->installCallbacks(networkingDisabled);
    if (brioMode == static_cast<int>(BrioMode::Skip))
        log.info("Skipping Brio SDK initialization as requested");
    else if (brioMode == static_cast<int>(BrioMode::Start))
        startBrioSdk(brioConfig);
    else if (brioMode == static_cast<int>(BrioMode::Defer))
        m_deferredBrioConfig = brioConfig;
    if (networkingDisabled)
        log.info("Analytics networking disabled - events will be logged locally but not transmitted over network");

    const int configured = lorvik_setIngestConfig(clientKey.c_str(), environment != kProductionEnvironment,
                                                  serviceName.c_str(), serviceName2.c_str(), 0, 0, 0);
    if (disablePiipCaching) {
        log.info(
            "Disabling lorvik piip caching, lorvik will always query the piip endpoint for the latest optin "
            "status");
        lorvik_setConfig(clientKey.c_str(), LORVIK_OPTION_PIIP_NO_CACHE, "1");
        lorvik_setConfig(clientKey.c_str(), LORVIK_OPTION_PIIP_NO_STORE, "1");
    }
    if (configured != LORVIK_ERROR_NONE) {
        log.error("Error setting lorvik ingest configuration {}", errorName(configured));
        return false;
    }
    if (const int code = lorvik_online(); code != LORVIK_ERROR_NONE) {
        log.error("Error calling bring lorvik online {}", errorName(code));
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

    const std::string attributes = mapToJson(FieldMap(extraAttributes.begin(), extraAttributes.end()), false);
    auto cell = std::make_unique<lorvik_ingest_handle>(nullptr);
    if (const int code = lorvik_ingest_start(clientKey.c_str(), attributes.c_str(), onIngestStatus, cell.get());
        code != LORVIK_ERROR_NONE) {
        log.error("Failed to create lorvik::Ingest object {}", errorName(code));
        return false;
    }
    m_ingestCell = std::move(cell);
    {
        // The instance reports the consent status while it starts, before it can carry what was held for it.
        std::lock_guard lock(m_mutex);
        if (m_options.cacheUntilAuth && m_authReceived && !m_pendingFlushed) checkFlushPendingEvents();
    }
    log.info("Analytics init complete");
    return true;
}

bool LorvikClient::addCommonAttribute(const std::string& key, const std::string& value) {
    if (!m_ingestCell) return false;
    if (const int code = lorvik_ingest_addCommonAttribute(*m_ingestCell, key.c_str(), value.c_str());
        code != LORVIK_ERROR_NONE) {
        analyticsLogger().error("Error adding common data to Lorvik {}", errorName(code));
        return false;
    }
    return true;
}

bool LorvikClient::flush() {
    if (!m_ingestCell) {
        analyticsLogger().error("Unable to flush lorvik system because it was never initialized");
        return false;
    }
    lorvik_ingest_flush(*m_ingestCell, 0, 0);
    return true;
}

bool LorvikClient::submitNow(const Event& event, bool authenticated) {
    auto& log = analyticsLogger();
    const std::string text = event.toJson();
    // Each outcome carries the whole event, so that one the library turned away can still be read in the log.
    switch (const int code = lorvik_ingest_submitEvent(*m_ingestCell, text.c_str(), 0, authenticated, 0)) {
        case LORVIK_ERROR_NONE: log.info("[Analytics] Event submitted to lorvik {}", text); return true;
        case LORVIK_ERROR_OPT_OUT:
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

bool LorvikClient::shutdown() {
    if (!m_ingestCell) {
        analyticsLogger().error("Unable to shutdown lorvik system because it was never initialized");
        return false;
    }
    zrp::shutdown("App Exit");
    const std::unique_ptr<lorvik_ingest_handle> cell = std::move(m_ingestCell);
    lorvik_ingest_stop(*cell);
    lorvik_exit();
    std::lock_guard lock(m_mutex);
    m_pendingEvents.clear();
    m_authStatusCallback = nullptr;
    return true;
}

void LorvikClient::withdraw() {
    Endpoint withdrawn = IngestLibrary::instance().endpoint();
    withdrawn.consent = false;
    const std::string spool = withdrawn.spoolPath;
    {
        std::lock_guard lock(m_mutex);
        m_pendingEvents.clear();
    }
    // The library drops every instance, this one's included, sending nothing more.
    IngestLibrary::instance().setEndpoint(std::move(withdrawn));
    m_ingestCell.reset();
    if (!spool.empty()) {
        std::error_code error;
        std::filesystem::remove(spool, error);
    }
    analyticsLogger().info("Usage data sharing was turned off; analytics dropped what it held and sends nothing more");
}

void LorvikClient::onIngestStatus(int32_t code) {
    auto& log = analyticsLogger();
    auto& client = instance();
    switch (code) {
        case LORVIK_STATUS_AUTH_OPTIN:
            client.onAuthStatus(analytics_auth_status::OptIn);
            log.info("Lorvik returned opt-in status, authenticated events can be sent");
            break;
        case LORVIK_STATUS_AUTH_OPTOUT:
            client.onAuthStatus(analytics_auth_status::OptOut);
            log.info("Lorvik returned opt-out status, events will be set to save only and not sent");
            break;
        case LORVIK_STATUS_AUTH_UNKNOWN:
            client.onAuthStatus(analytics_auth_status::Unknown);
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
