#pragma once

// The growth SDK's own ingestion, beside the application's: every instance that the SDK's monitoring parameters start
// is an ingestion service of its own, posting to the application's address, and only while the user agrees. The
// bridges of the growth glue hear when that consent changes, and each hears the lines that the instances log, in the
// order they were logged, from a thread of the ingestion's own.

#include "engine/analytics/growth/Lorvik.h"
#include "engine/analytics/ingest/LorvikClient.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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
    /// The lines of every instance on their way to the bridges, which the relay thread tells them; the instances
    /// hand the lines on from under their own locks.
    struct LineQueue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::string> lines;
        bool closing = false;
        std::map<void*, LogLineCallback> callbacks;
        /// Held while a bridge hears a line, as `m_callMutex` is for the permission.
        std::recursive_mutex calling;
    };

    void reportPermissionChange();
    static void relayLines(const std::shared_ptr<LineQueue>& queue);

    /// Held while a callback runs, so that a bridge that unsets its callbacks hears none after; recursive because a
    /// bridge may go away inside its own callback.
    std::recursive_mutex m_callMutex;
    mutable std::mutex m_mutex;
    LorvikClient::Endpoint m_endpoint;
    bool m_networkingDisabled = false;
    std::map<void*, PermissionCallback> m_permissionCallbacks;
    const std::shared_ptr<LineQueue> m_lines = std::make_shared<LineQueue>();
    std::thread m_relay;
    std::map<std::uint64_t, std::unique_ptr<IngestService>> m_instances;
    std::uint64_t m_nextInstance = 1;
};

} // namespace morvane::analytics
