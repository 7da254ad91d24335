#pragma once

// The program's side of the growth-SDK library: it finds, checks and loads the library, starts it, relays event
// listeners and dispatches to it (queued until it has started), and shuts it down and unloads it.

#include "engine/analytics/growth/GrowthApi.h"
#include "engine/analytics/growth/LibraryLocation.h"
#include "engine/analytics/growth/Records.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace morvane::zrp {

using TextCallback = std::function<void(const char* text)>;

/// The verdict on a candidate library.
enum class VersionCheckResult { failure = 0, usable = 1, usableWithHandle = 2, useLocal = 3, disabled = 4 };

/// Calls to the library answer through these: a token per function, from 1234 on, never reused.
class CallbackTable {
public:
    static std::uint64_t registerCallback(TextCallback callback);
    /// Runs the function once and forgets it; an unknown token does nothing.
    static void invokeCallback(const char* text, std::uint64_t token);
    /// Runs the function and keeps it.
    static void invokeListener(const char* text, std::uint64_t token);
    static void clear();
    static std::size_t size();
};

class ZRP : public std::enable_shared_from_this<ZRP> {
public:
    /// How long shutdown waits for a start-up under way, and exit for the unloading thread of a failed start.
    static constexpr std::chrono::seconds kShutdownWait{2};

    static std::shared_ptr<ZRP> instance();
    ~ZRP();

    /// Where shared installations are looked for, and whose signatures count; the build's by default.
    void setLibraryFolders(std::vector<std::filesystem::path> folders);
    void setTrustedSigners(std::vector<TrustedSigner> signers);

    /// The completion hears null on success, else an error text; it may run on a library thread.
    void startup(const std::string& configuration, TextCallback completion, void* userData);
    void dispatch(std::string json, TextCallback onReply, std::int64_t timeout);
    void registerEventListener(std::string type, std::string source, TextCallback callback);
    /// Waits for calls in progress and a start-up under way (at most `kShutdownWait`), then shuts the library down
    /// and unloads it. Does nothing when it never started.
    void shutdown(const std::string& causeJson);

    bool started() const;
    bool startupFailed() const;
    bool libraryLoaded() const;
    /// Waits at most `timeout` for the thread that unloads a library whose start failed.
    bool waitForFailureShutdown(std::chrono::milliseconds timeout);

    /// The loader's steps, public for their tests.
    void loadLib(std::shared_ptr<std::vector<std::filesystem::directory_entry>> candidates,
                 std::shared_ptr<nlohmann::json> configuration, std::function<void(VersionCheckResult, void*)> onChosen,
                 std::size_t index);
    static void* loadLocalLibrary(const std::vector<std::string>& folders);

private:
    ZRP() = default;
    void onStartupComplete(const TextCallback& completion, const char* error);
    void startupAnswered();
    /// Candidates that answered their version check but were not taken.
    void retire(void* library);
    void unloadRetired();

    struct PendingDispatch {
        std::int64_t timeout = -1;
        TextCallback onReply;
        std::string json;
    };
    struct PendingListener {
        TextCallback callback;
        std::string type;
        std::string source;
    };

    mutable std::mutex m_mutex;
    std::list<PendingDispatch> m_pendingDispatches;
    std::list<PendingListener> m_pendingListeners;
    bool m_startupFailed = false;
    bool m_started = false;
    void* m_library = nullptr;
    zrp_dispatch_fn m_dispatchFn = nullptr;
    zrp_register_event_listener_fn m_registerEventListenerFn = nullptr;
    zrp_shutdown_fn m_shutdownFn = nullptr;
    std::string m_lastError;
    std::vector<void*> m_retired;
    std::vector<std::filesystem::path> m_folders = sharedLibraryFolders();
    std::vector<TrustedSigner> m_signers = buildSigners();
    std::thread m_failureShutdown;
    std::shared_future<void> m_failureShutdownDone;
    /// Start-ups whose completion has not yet been answered; a shutdown waits for none to remain, and while one
    /// waits, no start-up begins.
    int m_startupsUnderWay = 0;
    int m_shutdownsUnderWay = 0;
    std::condition_variable m_startupAnswered;
    /// Held shared by each call into the library for its own length, exclusively by the shutdown.
    std::shared_timed_mutex m_lifetimeLock;
};

/// A start-up reply as the client sees it: nothing for success ("none" included), else the error it names.
std::optional<ZRPError> startupReplyError(const char* reply);
/// Hands a start-up reply to the client's completion, as `startupReplyError` reads it.
void onStartupReply(const char* reply, const std::function<void(std::optional<ZRPError>)>& completion);

/// Serialises the configuration, wires its monitoring bridge up and starts the library.
void startup(const StartupConfig& configuration, TextCallback completion, void* userData = nullptr);
/// The number of start-up calls before this one in the process.
int startupCalls();
void registerEventListener(const std::string& type, const std::string& source,
                           std::function<void(std::shared_ptr<Event>)> callback);
/// The data of a growth-SDK event as the ingestion library receives it: parsed and written again compactly. Text that
/// does not parse arrives as "<discarded>", the JSON library's text for a failed parse; a value that cannot be written
/// arrives empty.
std::string ingestionEventText(const Event& event);
/// What start-up registers for the growth SDK's own events: the data of each, as `ingestionEventText` gives it,
/// submitted through `bridge`.
std::function<void(std::shared_ptr<Event>)> ingestionEventForwarder(std::shared_ptr<MonitoringInterface> bridge);
void registerLorvikEventListener(std::function<void(std::shared_ptr<Event>)> callback);
void registerLorvikFlushListener(std::function<void(std::shared_ptr<Event>)> callback);
/// The library receives {"cause": cause}; a cause that is not UTF-8 becomes a fixed object.
void shutdown(const std::string& cause);

void dispatchEvent(const std::shared_ptr<Event>& event);
void dispatchEvent(const std::shared_ptr<Event>& event, std::function<void(std::shared_ptr<Event>)> onReply,
                   std::int64_t timeout);
/// An empty, unparsable or null text gives no event; anything else an internal event.
std::shared_ptr<Event> readReplyEvent(const char* text);
void dispatchMonitoringEvent(const JsonAsString& monitoringText, const std::string& format);

struct MonitoringParameters {
    std::string configurationGuid;
    std::string projectKey;
    std::string apiKey;
    Environment environment = Environment::Development;
};
void from_json(const nlohmann::json& json, MonitoringParameters& parameters);
/// The reply's data: {"value": {"lorvik": parameters}} or {"error": error}; anything else default parameters.
expected<MonitoringParameters> readMonitoringParameters(const std::string& dataText);
void getMonitoringParameters(std::function<void(expected<MonitoringParameters>)> callback, std::int64_t timeout);
void dispatchMonitoringPermissionUpdate(const std::string& permissionText);

} // namespace morvane::zrp
