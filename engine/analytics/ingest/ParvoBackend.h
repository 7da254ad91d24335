#pragma once

#include "engine/analytics/ingest/LorvikBackend.h"

namespace morvane::analytics {

/// The ingestion service's requests over the upload/download engine's C interface: an engine per session, an
/// engine request per request, whose engine callbacks go on one to one to the ingestion library's report functions
/// (or, for a session of a service that uses the backend as its host directly, to its reports). With networking
/// disabled nothing touches the network: each request completes at once, empty.
class ParvoBackend final : public LorvikBackend {
public:
    ParvoBackend() = default;
    /// A host for one service, registered with no library.
    explicit ParvoBackend(bool networkingDisabled) : m_offline(networkingDisabled) {}

    void installCallbacks(bool networkingDisabled) override;

    void* newSession(HttpReports& reports) override;
    void deleteSession(void* session) override;
    SendResult sendRequest(void* session, HttpMethod method, const std::string& url, std::int32_t priority,
                           void* request, std::uint32_t* requestId) override;
    CancelResult cancelRequest(void* session, std::uint32_t requestId) override;

    /// The number of engine requests still open, for the tests of the context's release.
    static int openRequests();

private:
    /// A session whose reports go to `reports`, or to the ingestion library's report functions when it is null.
    void* openSession(HttpReports* reports);

    bool m_offline = false;
};

} // namespace morvane::analytics
