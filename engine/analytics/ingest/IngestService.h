#pragma once

// The ingestion service: it keeps event texts, batches them and posts each batch as one JSON document through an
// HTTP host. Batches leave every 10 s or at 100 events; failures of the network or the server keep the batch and
// back off, refusals drop it; what is left at exit goes to a spool file that the next run with consent sends.

#include "engine/analytics/ingest/LorvikBackend.h"

#include <spdlog/common.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace morvane::analytics {

/// The result codes of the service that it raises itself; `ingestErrorName` names every code of the ingestion
/// interface.
enum IngestCode : int {
    kIngestOk = 0,
    kIngestUnknown = 1,
    kIngestInvalidJson = 2,
    kIngestInvalidArgument = 4,
    kIngestHttpSessionCreationFailed = 8,
    kIngestEventTooBig = 15,
    kIngestOptOut = 22,
    kIngestStatusOptIn = 25,
    kIngestStatusOptOut = 26,
    kIngestStatusUnknown = 27,
};

const char* ingestErrorName(int code);

class IngestService final : public HttpReports {
public:
    struct Limits {
        std::chrono::milliseconds batchInterval{10'000};
        std::size_t batchEvents = 100;
        std::size_t batchBytes = 256 * 1024;
        std::size_t eventBytes = 64 * 1024;
        std::size_t queuedBytes = 4 * 1024 * 1024;
        std::size_t spoolBytes = 1024 * 1024;
        std::chrono::milliseconds firstBackoff{1'000};
        std::chrono::milliseconds longestBackoff{300'000};
    };

    struct Config {
        std::string clientKey;
        std::string service;
        /// Where batches go; nothing is sent, and no session made, without one.
        std::string url;
        /// A flat JSON object of attributes that every batch carries.
        std::string attributes = "{}";
        /// Empty for none.
        std::string spoolPath;
        /// On: opt-in. Off: opt-out, and every event is discarded.
        bool consent = false;
        Limits limits;
        /// Also hears each line that the service logs, as {"level": ..., "message": ...}, whatever the log's level.
        /// It may be called under the service's lock, so it must only hand the line on.
        std::function<void(const std::string&)> lines;
    };

    using StatusCallback = std::function<void(int status)>;

    /// Reads and deletes the spool; the worker starts at once. The status callback hears the consent status once.
    IngestService(Config config, std::unique_ptr<HttpHost> host, StatusCallback status);
    /// Stops without a flush, spooling what is left.
    ~IngestService() override;
    IngestService(const IngestService&) = delete;
    IngestService& operator=(const IngestService&) = delete;

    void addCommonAttribute(const std::string& key, const std::string& value);
    /// Never blocks on the network. `kIngestEventTooBig` above the event limit; `kIngestOptOut` without consent.
    int submit(std::string eventText, bool authenticated);
    /// Asks for the held events to leave now.
    void flush();
    /// Sends what it can until `deadline`, then cancels what is under way, spools the rest and ends the worker.
    void stop(std::chrono::steady_clock::time_point deadline);
    /// For withdrawn consent: drops every event, cancels what is under way, deletes the spool and ends the worker,
    /// sending nothing more.
    void discard();

    /// Events held, including those of a batch under way.
    std::size_t heldEvents() const;
    std::size_t heldBytes() const;
    /// Requests that ended with a reply or a failure.
    int finishedRequests() const;

    // The host's reports.
    void onCompletion(void* session, HttpOutcome outcome, const std::string& message, void* request) override;
    unsigned onRequestHeaders(void* session, std::string* names, std::string* values, unsigned capacity,
                              void* request) override;
    std::uint64_t onRequestBodyLength(void* session, void* request) override;
    std::uint64_t onRequestBody(void* session, std::uint64_t position, void* buffer, std::uint64_t size,
                                void* request) override;
    void onResponseStatus(void* session, const char* httpVersion, int status, const char* reason,
                          void* request) override;
    void onResponseHeaders(void* session, const HeaderText* headers, unsigned count, void* request) override;
    void onResponseBody(void* session, std::uint64_t position, const void* data, std::uint64_t length,
                        void* request) override;

private:
    struct Request {
        std::string body;
        std::size_t events = 0;
        int status = 0;
        std::optional<HttpOutcome> outcome;
        std::string message;
        std::uint32_t id = 0;
    };

    /// Writes the line to the analytics log and hands it to the configured listener.
    void log(spdlog::level::level_enum level, const std::string& message) const;
    void run();
    void readSpool();
    void writeSpool();
    /// Takes the oldest events that fit one batch; the caller holds the lock.
    std::string takeBatch(std::size_t& events, std::vector<std::string>& taken);
    std::string document(const std::vector<std::string>& events) const;

    Config m_config;
    std::unique_ptr<HttpHost> m_host;
    StatusCallback m_status;
    void* m_session = nullptr;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::string> m_queue;
    std::size_t m_queuedBytes = 0;
    std::map<std::string, std::string> m_attributes;
    bool m_flushRequested = false;
    bool m_stopping = false;
    /// Set by `discard`: what is left at the end is dropped, not spooled.
    bool m_discarding = false;
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
    std::unique_ptr<Request> m_inFlight;
    /// The events of the batch under way, put back in front when it fails.
    std::vector<std::string> m_inFlightEvents;
    int m_finished = 0;
    std::thread m_worker;
};

} // namespace morvane::analytics
