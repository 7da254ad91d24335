#pragma once

// The host interface through which the ingestion service makes its HTTP requests. The service opens no connection
// itself: the host starts each request and reports its progress back through `HttpReports`. The ingestion library
// reaches its host through the HTTP callbacks that a `LorvikBackend` registers with it.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace morvane::analytics {

/// The upload/download engine's numbers, which the request's host passes on.
enum class HttpMethod : std::int32_t { Post = 1, Get = 2 };
/// The priority of the service's requests among the host's other transfers: the engine's normal one.
inline constexpr std::int32_t kRequestPriority = 1;

/// How a request ended, as `HttpReports::onCompletion` receives it.
enum class HttpOutcome : std::int32_t { Finished = 0, Failed = 1, Cancelled = 4 };

/// One header of a reply, valid during the call that hands it over.
struct HeaderText {
    const char* name;
    const char* value;
};

/// Implemented by the service; called on the host's threads.
class HttpReports {
public:
    virtual ~HttpReports() = default;
    /// Exactly once per started request.
    virtual void onCompletion(void* session, HttpOutcome outcome, const std::string& message, void* request) = 0;
    /// Fills at most `capacity` name and value pairs.
    virtual unsigned onRequestHeaders(void* session, std::string* names, std::string* values, unsigned capacity,
                                      void* request) = 0;
    virtual std::uint64_t onRequestBodyLength(void* session, void* request) = 0;
    /// Copies the body from `position` into `buffer`; the bytes supplied.
    virtual std::uint64_t onRequestBody(void* session, std::uint64_t position, void* buffer, std::uint64_t size,
                                        void* request) = 0;
    /// The reply's status line as it came: its protocol version, its code and its reason text.
    virtual void onResponseStatus(void* session, const char* httpVersion, int status, const char* reason,
                                  void* request) = 0;
    virtual void onResponseHeaders(void* session, const HeaderText* headers, unsigned count, void* request) = 0;
    virtual void onResponseBody(void* session, std::uint64_t position, const void* data, std::uint64_t length,
                                void* request) = 0;
};

/// Asks `reports` for the request's headers and writes them, as NUL-terminated texts cut to their fields, into the
/// header entries from `*count` on, at most up to `capacity`; `Entry` is any record of a `name` and a `value` field.
template <typename Entry>
void fillRequestHeaders(HttpReports& reports, void* session, Entry* entries, unsigned capacity, unsigned* count,
                        void* request) {
    constexpr unsigned kMostHeaders = 8;
    if (*count >= capacity) return;
    std::string names[kMostHeaders], values[kMostHeaders];
    const unsigned given =
        reports.onRequestHeaders(session, names, values, std::min(capacity - *count, kMostHeaders), request);
    for (unsigned i = 0; i < given && i < kMostHeaders && *count < capacity; ++i) {
        Entry& entry = entries[(*count)++];
        std::snprintf(entry.name, sizeof entry.name, "%s", names[i].c_str());
        std::snprintf(entry.value, sizeof entry.value, "%s", values[i].c_str());
    }
}

enum class SendResult : std::int32_t { Started = 0, Refused = 1 };
enum class CancelResult : std::int32_t { Cancelled = 0, Failed = 1, TooLate = 3 };

/// What an ingestion service makes its requests through.
class HttpHost {
public:
    virtual ~HttpHost() = default;
    /// Null when no session could be made.
    virtual void* newSession(HttpReports& reports) = 0;
    virtual void deleteSession(void* session) = 0;
    virtual SendResult sendRequest(void* session, HttpMethod method, const std::string& url, std::int32_t priority,
                                   void* request, std::uint32_t* requestId) = 0;
    virtual CancelResult cancelRequest(void* session, std::uint32_t requestId) = 0;
};

/// A host that the ingestion library makes its requests through.
class LorvikBackend : public HttpHost {
public:
    /// Chooses the send and cancel paths, on which with networking disabled nothing touches the network, and registers
    /// the four HTTP callbacks with the ingestion library. The library calls them until they are replaced, so the
    /// backend must outlive that.
    virtual void installCallbacks(bool networkingDisabled) = 0;
};

} // namespace morvane::analytics
