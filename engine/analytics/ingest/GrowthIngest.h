#pragma once

// The growth SDK's own ingestion, beside the application's: every instance that the SDK's monitoring parameters start
// is an ingestion service of its own, posting to the application's address, and only while the user agrees. The
// bridges of the growth glue hear when that consent changes. The services write their lines to the application's
// log, so no bridge hears a log line.

#include "engine/analytics/growth/Lorvik.h"
#include "engine/analytics/ingest/LorvikClient.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace morvane::analytics {

class GrowthIngest final : public zrp::MonitoringIngest {
public:
    /// How long a stopped instance may go on sending what it holds.
    static constexpr std::chrono::seconds kStopWait{2};

    GrowthIngest(LorvikClient::Endpoint endpoint, bool networkingDisabled);
    ~GrowthIngest() override;
    GrowthIngest(const GrowthIngest&) = delete;
    GrowthIngest& operator=(const GrowthIngest&) = delete;

    /// A new address or consent for the instances started from now on. Withdrawn consent drops every instance and
    /// what it holds, sending nothing more; either change of consent is reported to every bridge.
    void setEndpoint(LorvikClient::Endpoint endpoint);
    /// For the instances started from now on: with networking disabled their events leave for nowhere.
    void setNetworkingDisabled(bool disabled);

    void setCallbacks(LogLineCallback logLine, PermissionCallback permission, void* user) override;
    void unsetCallbacks(void* user) override;
    /// None without an address or consent.
    std::uint64_t start(const zrp::MonitoringParameters& parameters) override;
    void submit(std::uint64_t instance, const std::string& eventText) override;
    void flush(std::uint64_t instance) override;
    void stop(std::uint64_t instance) override;
    /// {"status": the consent status of the ingestion service}.
    std::string permission() override;

    std::size_t instances() const;

private:
    void reportPermissionChange();

    /// Held while a callback runs, so that a bridge that unsets its callbacks hears none after; recursive because a
    /// bridge may go away inside its own callback.
    std::recursive_mutex m_callMutex;
    mutable std::mutex m_mutex;
    LorvikClient::Endpoint m_endpoint;
    bool m_networkingDisabled = false;
    std::map<void*, PermissionCallback> m_permissionCallbacks;
    std::map<std::uint64_t, std::unique_ptr<IngestService>> m_instances;
    std::uint64_t m_nextInstance = 1;
};

} // namespace morvane::analytics
