#pragma once

#include "engine/analytics/ingest/LorvikBackend.h"

namespace morvane::analytics {

/// The ingestion service's requests over the upload/download engine's C interface: an engine per session, an
/// engine request per request. With networking disabled nothing touches the network: each request completes at once,
/// empty.
class ParvoBackend final : public LorvikBackend {
public:
    ParvoBackend() = default;
    /// A host for one service, registered with no library.
    explicit ParvoBackend(bool networkingDisabled) : m_offline(networkingDisabled) {}

    void installCallbacks(bool networkingDisabled) override;

    void* newSession(HttpReports& reports) override;
    void deleteSession(void* session) override;
    SendResult sendRequest(void* session, HttpMethod method, const std::string& url, void* request,
                           std::uint32_t* requestId) override;
    CancelResult cancelRequest(void* session, std::uint32_t requestId) override;

    /// The number of engine requests still open, for the tests of the context's release.
    static int openRequests();

private:
    bool m_offline = false;
};

} // namespace morvane::analytics
