#include "engine/analytics/ingest/GrowthIngest.h"

#include "engine/analytics/AnalyticsLog.h"
#include "engine/analytics/ingest/ParvoBackend.h"

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

namespace morvane::analytics {

GrowthIngest::GrowthIngest(LorvikClient::Endpoint endpoint, bool networkingDisabled)
    : m_endpoint(std::move(endpoint)), m_networkingDisabled(networkingDisabled) {
    m_relay = std::thread([queue = m_lines] { relayLines(queue); });
}

GrowthIngest::~GrowthIngest() {
    std::map<std::uint64_t, std::unique_ptr<IngestService>> instances;
    {
        std::lock_guard lock(m_mutex);
        instances.swap(m_instances);
    }
    for (auto& [id, service] : instances)
        service->stop(std::chrono::steady_clock::now());
    {
        std::lock_guard lock(m_lines->mutex);
        m_lines->closing = true;
    }
    m_lines->wake.notify_all();
    // The last bridge may let go of this while it hears a line; the relay then ends on its own once it returns.
    if (m_relay.get_id() == std::this_thread::get_id())
        m_relay.detach();
    else
        m_relay.join();
}

void GrowthIngest::setEndpoint(LorvikClient::Endpoint endpoint) {
    std::map<std::uint64_t, std::unique_ptr<IngestService>> withdrawn;
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        changed = endpoint.consent != m_endpoint.consent;
        if (!endpoint.consent) withdrawn.swap(m_instances);
        m_endpoint = std::move(endpoint);
    }
    for (auto& [id, service] : withdrawn)
        service->discard();
    if (changed) reportPermissionChange();
}

void GrowthIngest::setNetworkingDisabled(bool disabled) {
    std::lock_guard lock(m_mutex);
    m_networkingDisabled = disabled;
}

void GrowthIngest::setCallbacks(LogLineCallback logLine, PermissionCallback permission, void* user) {
    std::lock_guard lock(m_mutex);
    m_permissionCallbacks[user] = permission;
    std::lock_guard lines(m_lines->mutex);
    m_lines->callbacks[user] = logLine;
}

void GrowthIngest::unsetCallbacks(void* user) {
    // One after the other, never one inside the other: a bridge may go away while it hears either.
    {
        const std::lock_guard calling(m_callMutex);
        std::lock_guard lock(m_mutex);
        m_permissionCallbacks.erase(user);
    }
    const std::lock_guard hearing(m_lines->calling);
    std::lock_guard lines(m_lines->mutex);
    m_lines->callbacks.erase(user);
}

std::uint64_t GrowthIngest::start(const zrp::MonitoringParameters& parameters) {
    std::lock_guard lock(m_mutex);
    if (!m_endpoint.consent || m_endpoint.url.empty()) {
        analyticsLogger().info("The growth SDK's usage data has no address or no consent; it is not ingested");
        return 0;
    }
    IngestService::Config config;
    config.clientKey = parameters.apiKey;
    config.service = parameters.projectKey;
    config.url = m_endpoint.url;
    config.attributes = nlohmann::json{{"configurationGuid", parameters.configurationGuid}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    config.consent = true;
    config.limits = m_endpoint.limits;
    config.lines = [queue = m_lines](const std::string& line) {
        {
            std::lock_guard lock(queue->mutex);
            queue->lines.push_back(line);
            while (queue->lines.size() > zrp::Lorvik::kMaxPending)
                queue->lines.pop_front();
        }
        queue->wake.notify_one();
    };
    std::unique_ptr<LorvikBackend> host =
        m_endpoint.makeHost ? m_endpoint.makeHost(m_networkingDisabled) : std::make_unique<ParvoBackend>();
    host->installCallbacks(m_networkingDisabled);
    const std::uint64_t id = m_nextInstance++;
    m_instances.emplace(id, std::make_unique<IngestService>(std::move(config), std::move(host), nullptr));
    return id;
}

void GrowthIngest::submit(std::uint64_t instance, const std::string& eventText) {
    std::lock_guard lock(m_mutex);
    const auto found = m_instances.find(instance);
    if (found == m_instances.end()) return;
    if (const int code = found->second->submit(eventText, false); code != kIngestOk)
        analyticsLogger().warn("The growth SDK's event was not ingested: {}", ingestErrorName(code));
}

void GrowthIngest::flush(std::uint64_t instance) {
    std::lock_guard lock(m_mutex);
    if (const auto found = m_instances.find(instance); found != m_instances.end()) found->second->flush();
}

void GrowthIngest::stop(std::uint64_t instance) {
    std::unique_ptr<IngestService> stopped;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_instances.find(instance);
        if (found == m_instances.end()) return;
        stopped = std::move(found->second);
        m_instances.erase(found);
    }
    stopped->stop(std::chrono::steady_clock::now() + kStopWait);
}

std::string GrowthIngest::permission() {
    std::lock_guard lock(m_mutex);
    const int status = m_endpoint.consent ? kIngestStatusOptIn : kIngestStatusOptOut;
    return nlohmann::json{{"status", ingestErrorName(status)}}.dump();
}

std::size_t GrowthIngest::instances() const {
    std::lock_guard lock(m_mutex);
    return m_instances.size();
}

void GrowthIngest::reportPermissionChange() {
    const std::lock_guard calling(m_callMutex);
    std::vector<std::pair<PermissionCallback, void*>> told;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [user, permission] : m_permissionCallbacks)
            if (permission) told.emplace_back(permission, user);
    }
    for (const auto& [permission, user] : told) {
        // A bridge that went away inside an earlier callback is told nothing more.
        {
            std::lock_guard lock(m_mutex);
            if (!m_permissionCallbacks.contains(user)) continue;
        }
        permission(user);
    }
}

void GrowthIngest::relayLines(const std::shared_ptr<LineQueue>& queue) {
    std::unique_lock lock(queue->mutex);
    for (;;) {
        queue->wake.wait(lock, [&] { return queue->closing || !queue->lines.empty(); });
        if (queue->lines.empty()) return;
        std::deque<std::string> lines;
        lines.swap(queue->lines);
        std::vector<void*> users;
        for (const auto& [user, logLine] : queue->callbacks)
            users.push_back(user);
        lock.unlock();
        {
            // A bridge that unsets its callbacks waits for this, and hears no line after.
            const std::lock_guard hearing(queue->calling);
            for (const auto& line : lines)
                for (void* user : users) {
                    LogLineCallback logLine = nullptr;
                    {
                        std::lock_guard guard(queue->mutex);
                        if (const auto found = queue->callbacks.find(user); found != queue->callbacks.end())
                            logLine = found->second;
                    }
                    if (logLine) logLine(user, line.c_str());
                }
        }
        lock.lock();
    }
}

} // namespace morvane::analytics
