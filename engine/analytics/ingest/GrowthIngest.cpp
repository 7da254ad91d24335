#include "engine/analytics/ingest/GrowthIngest.h"

#include "engine/analytics/AnalyticsLog.h"
#include "engine/analytics/ingest/ParvoBackend.h"

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

namespace morvane::analytics {

GrowthIngest::GrowthIngest(LorvikClient::Endpoint endpoint, bool networkingDisabled)
    : m_endpoint(std::move(endpoint)), m_networkingDisabled(networkingDisabled) {}

GrowthIngest::~GrowthIngest() {
    std::map<std::uint64_t, std::unique_ptr<IngestService>> instances;
    {
        std::lock_guard lock(m_mutex);
        instances.swap(m_instances);
    }
    for (auto& [id, service] : instances)
        service->stop(std::chrono::steady_clock::now());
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

void GrowthIngest::setCallbacks(LogLineCallback, PermissionCallback permission, void* user) {
    std::lock_guard lock(m_mutex);
    m_permissionCallbacks[user] = permission;
}

void GrowthIngest::unsetCallbacks(void* user) {
    const std::lock_guard calling(m_callMutex);
    std::lock_guard lock(m_mutex);
    m_permissionCallbacks.erase(user);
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
    auto host = m_endpoint.makeHost ? m_endpoint.makeHost(m_networkingDisabled)
                                    : std::make_unique<ParvoBackend>(m_networkingDisabled);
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

} // namespace morvane::analytics
