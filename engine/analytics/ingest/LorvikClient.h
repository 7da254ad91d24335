#pragma once

// The process-wide ingestion client: it configures the ingestion library, brings it online and starts an instance,
// tags events with common attributes, and holds events back until the configured conditions are met.

#include "engine/analytics/Event.h"
#include "engine/analytics/ingest/IngestLibrary.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace morvane::analytics {

/// The consent status the ingestion service reports; without one, only anonymous events can be sent.
enum class analytics_auth_status { Unknown = 0, OptIn = 1, OptOut = 2 };

struct IngestOptions {
    bool cacheUntilAuth = false;
    bool cacheUntilCondition2 = false;
    bool cacheUntilCondition3 = false;
};

/// The growth SDK's configuration, passed on only when that SDK is started.
struct BrioClientConfig {
    std::string applicationName;
    std::string applicationId;
    std::string version;
    std::string locale;
    std::string developmentId;
    std::string stagingId;
    std::string productionId;
    std::optional<std::string> extraLibraryFolder;
};

/// How `LorvikClient::initialize` treats the growth SDK.
enum class BrioMode { Skip = 0, Start = 1, Defer = 2 };

class LorvikClient {
public:
    /// The modes of `submit`.
    static constexpr int kOrdinaryMode = 0;
    static constexpr int kAuthenticatedMode = 1;
    static constexpr int kAnonymousMode = 2;

    static LorvikClient& instance();
    /// Stops an instance still running and takes the library's HTTP side with it.
    ~LorvikClient();
    LorvikClient(const LorvikClient&) = delete;
    LorvikClient& operator=(const LorvikClient&) = delete;

    using Endpoint = IngestLibrary::Endpoint;
    /// Where the library posts, whether the user agreed, and where it spools; read when an instance starts.
    void setEndpoint(Endpoint endpoint);

    bool initialize(const std::string& clientKey, const std::string& serviceName, const std::string& serviceName2,
                    std::function<void(analytics_auth_status)> authStatusCallback, int environment,
                    const std::map<std::string, std::string>& extraAttributes, IngestOptions& options, int brioMode,
                    const BrioClientConfig& brioConfig, bool networkingDisabled, bool disablePiipCaching);
    bool isInitialized() const;
    bool addCommonAttribute(const std::string& key, const std::string& value);
    bool flush();
    /// Mode 0 goes out authenticated once the consent status has arrived, 1 only authenticated, 2 and above always
    /// anonymous. True when the event was held back or the service took it.
    bool submit(const Event& event, int mode = kOrdinaryMode);
    /// Stops the growth SDK and the instance, which sends what it can within the endpoint's stop wait and spools the
    /// rest; false when nothing was running.
    bool shutdown();
    /// The user withdrew consent: stops ingestion at once without sending, drops every held event and deletes the
    /// spool. A later `initialize` in the same run finds no consent.
    void withdraw();

    /// The status callback of the instance: the library reports on its own threads.
    static void onIngestStatus(int32_t code);
    void onAuthStatus(analytics_auth_status status);
    static const char* errorName(int code) { return ingestErrorName(code); }

    /// The service, while ingestion runs in the process's library; for tests and the shell's wait for pending events.
    IngestService* service() const;

private:
    LorvikClient();
    /// Starts the growth SDK, whose own usage data goes to the same address under the same consent, and waits for
    /// its answer; false, and the reason logged, when it does not start.
    bool startBrioSdk(const BrioClientConfig& config);
    /// The caller holds `m_mutex`.
    bool checkFlushPendingEvents();
    /// True when the service took the event.
    bool submitNow(const Event& event, bool authenticated);

    mutable std::mutex m_mutex;
    IngestOptions m_options;
    bool m_authReceived = false;
    /// The second and third conditions of holding events back; nothing in the program marks them met, so events held
    /// for them stay held.
    bool m_condition2Met = false;
    bool m_condition3Met = false;
    bool m_pendingFlushed = false;
    bool m_networkingDisabled = false;
    std::vector<Event> m_pendingEvents;
    std::function<void(analytics_auth_status)> m_authStatusCallback;
    std::optional<BrioClientConfig> m_deferredBrioConfig;
    /// The library's HTTP side, over the upload/download engine.
    const std::unique_ptr<LorvikBackend> m_backend;
    /// Holds the handle of the running instance; null until `initialize` has started it, and after shutdown.
    std::unique_ptr<lorvik_ingest_handle> m_ingestCell;
};

} // namespace morvane::analytics
