#pragma once

// The program's ingestion library: each instance that the entry points start is an ingestion service of its own,
// posting to the configured address and only while the user agrees. Monitoring configurations' instances hand the
// lines they log to the monitoring callbacks, in the order they were logged, from a thread of the library's own; the
// permission callbacks hear when consent changes.

#include "engine/analytics/ingest/IngestService.h"
#include "engine/analytics/lorvik/LorvikIngest.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

/// One running instance behind its handle.
struct lorvik_ingest_instance {
    std::unique_ptr<morvane::analytics::IngestService> service;
};

namespace morvane::analytics {

class IngestLibrary final : public lorvik::Library {
public:
    /// Where the instances post, whether the user agreed, and where the client's instance spools.
    struct Endpoint {
        std::string url;
        bool consent = false;
        std::string spoolPath;
        IngestService::Limits limits;
        /// How long a stopped instance may go on sending what it holds.
        std::chrono::milliseconds stopWait{5'000};
    };

    /// The process's library, installed as what answers the entry points when it is made.
    static IngestLibrary& instance();

    IngestLibrary();
    ~IngestLibrary() override;
    IngestLibrary(const IngestLibrary&) = delete;
    IngestLibrary& operator=(const IngestLibrary&) = delete;

    /// A new address or consent for the instances started from now on. Withdrawn consent drops every instance and
    /// what it holds, sending nothing more; either change of consent is reported to the permission callbacks.
    void setEndpoint(Endpoint endpoint);
    Endpoint endpoint() const;
    /// The service behind a handle; null for one that is not running.
    IngestService* service(lorvik_ingest_handle handle) const;
    std::size_t instances() const;

    int32_t setNewSessionCallback(lorvik_http_new_session_callback callback, void* userData) override;
    int32_t setDeleteSessionCallback(lorvik_http_delete_session_callback callback, void* userData) override;
    int32_t setSendRequestCallback(lorvik_http_send_request_callback callback, void* userData) override;
    int32_t setCancelRequestCallback(lorvik_http_cancel_request_callback callback, void* userData) override;
    /// The host's reports go to the service whose session it is.
    int32_t httpOnCompletion(void* session, int32_t status, const char* message, void* request) override;
    int32_t httpOnRequestHeaders(void* session, lorvik_http_header* entries, uint32_t capacity, uint32_t* count,
                                 void* request) override;
    int32_t httpOnRequestBodyLength(void* session, uint64_t* length, void* request) override;
    int32_t httpOnRequestBody(void* session, uint64_t position, void* buffer, uint64_t* supplied, uint64_t size,
                              void* request) override;
    int32_t httpOnResponseStatus(void* session, const char* httpVersion, int32_t status, const char* reason,
                                 void* request) override;
    int32_t httpOnResponseHeaders(void* session, const lorvik_http_reply_header* headers, uint32_t count,
                                  void* request) override;
    int32_t httpOnResponseBody(void* session, uint64_t position, const void* data, uint64_t length,
                               void* request) override;
    int32_t setCallback(int32_t scope, lorvik_callback callback, void* userData, int32_t kind, int32_t flags) override;
    int32_t unsetCallback(int32_t scope, lorvik_callback callback, void* userData, int32_t kind) override;
    int32_t setIngestConfig(const char* id, int32_t staging, const char* serviceName, const char* second,
                            int32_t monitoring, int32_t reserved1, int32_t reserved2) override;
    int32_t setConfig(const char* id, int32_t option, const char* value) override;
    int32_t online() override;
    int32_t ingestStart(const char* id, const char* attributes, lorvik_status_callback status,
                        lorvik_ingest_handle* handle) override;
    int32_t ingestStop(lorvik_ingest_handle handle) override;
    int32_t addCommonAttribute(lorvik_ingest_handle handle, const char* key, const char* value) override;
    int32_t flush(lorvik_ingest_handle handle, int32_t reserved1, int32_t reserved2) override;
    int32_t submitEvent(lorvik_ingest_handle handle, const char* eventJson, int32_t reserved1, int32_t authenticated,
                        int32_t reserved2) override;
    /// {"status": the consent status}.
    int32_t getPIIPData(char** text) override;
    int32_t exit() override;

private:
    struct Configuration {
        bool staging = false;
        std::string serviceName;
        std::string second;
        bool monitoring = false;
    };
    using CallbackKey = std::pair<void*, lorvik_callback>;

    /// The host's HTTP callbacks with their user data.
    struct HttpCallbacks {
        std::pair<lorvik_http_new_session_callback, void*> newSession{};
        std::pair<lorvik_http_delete_session_callback, void*> deleteSession{};
        std::pair<lorvik_http_send_request_callback, void*> sendRequest{};
        std::pair<lorvik_http_cancel_request_callback, void*> cancelRequest{};
        bool complete() const {
            return newSession.first && deleteSession.first && sendRequest.first && cancelRequest.first;
        }
    };
    /// An instance's host: each call goes through the callbacks registered at the time.
    class RegisteredHost;
    HttpCallbacks httpCallbacks() const;

    /// The lines of every monitoring instance on their way to the callbacks, which the relay thread calls; the
    /// instances hand the lines on from under their own locks.
    struct LineQueue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::string> lines;
        bool closing = false;
        std::set<CallbackKey> callbacks;
        /// Held while a callback hears a line, as `m_callMutex` is for the permission.
        std::recursive_mutex calling;
    };

    void openedSession(void* session, HttpReports& reports);
    void closedSession(void* session);
    /// Null for a session that the library did not open, or has closed.
    HttpReports* reportsOf(void* session) const;
    void reportPermissionChange();
    static void relayLines(const std::shared_ptr<LineQueue>& queue);
    /// The caller holds `m_mutex`.
    IngestService* find(lorvik_ingest_handle handle) const;

    lorvik::Library* m_replaced = nullptr;
    /// Held while a permission callback runs, so that one unset hears none after; recursive because a host may unset
    /// its callbacks inside its own callback.
    std::recursive_mutex m_callMutex;
    mutable std::mutex m_mutex;
    Endpoint m_endpoint;
    bool m_online = false;
    mutable std::mutex m_httpMutex;
    HttpCallbacks m_http;
    mutable std::mutex m_sessionsMutex;
    /// The service that each open session reports to.
    std::map<void*, HttpReports*> m_sessions;
    std::map<std::string, Configuration> m_configurations;
    std::map<std::string, std::map<int32_t, std::string>> m_options;
    std::set<CallbackKey> m_permissionCallbacks;
    const std::shared_ptr<LineQueue> m_lines = std::make_shared<LineQueue>();
    std::thread m_relay;
    std::map<lorvik_ingest_handle, std::unique_ptr<lorvik_ingest_instance>> m_instances;
};

} // namespace morvane::analytics
