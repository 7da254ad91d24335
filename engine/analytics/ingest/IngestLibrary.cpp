#include "engine/analytics/ingest/IngestLibrary.h"

#include "engine/analytics/AnalyticsLog.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace morvane::analytics {
namespace {

/// The most lines that wait for the monitoring callbacks; the oldest go first.
constexpr std::size_t kMostWaitingLines = 100;

bool isJsonObject(const char* text) {
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    return !parsed.is_discarded() && parsed.is_object();
}

std::string text(const char* value) {
    return value ? value : "";
}

} // namespace

class IngestLibrary::RegisteredHost final : public HttpHost {
public:
    explicit RegisteredHost(IngestLibrary& library) : m_library(library) {}

    void* newSession(HttpReports& reports) override {
        const auto [callback, user] = m_library.httpCallbacks().newSession;
        void* session = callback ? callback(user) : nullptr;
        if (session) m_library.openedSession(session, reports);
        return session;
    }
    void deleteSession(void* session) override {
        // Requests that the host ends while it deletes the session still report to it.
        if (const auto [callback, user] = m_library.httpCallbacks().deleteSession; callback) callback(session, user);
        m_library.closedSession(session);
    }
    SendResult sendRequest(void* session, HttpMethod method, const std::string& url, std::int32_t priority,
                           void* request, std::uint32_t* requestId) override {
        const auto [callback, user] = m_library.httpCallbacks().sendRequest;
        if (!callback) return SendResult::Refused;
        return callback(session, static_cast<int32_t>(method), url.c_str(), priority, request, requestId, user) == 0
                   ? SendResult::Started
                   : SendResult::Refused;
    }
    CancelResult cancelRequest(void* session, std::uint32_t requestId) override {
        const auto [callback, user] = m_library.httpCallbacks().cancelRequest;
        return callback ? static_cast<CancelResult>(callback(session, requestId, user)) : CancelResult::Failed;
    }

private:
    IngestLibrary& m_library;
};

IngestLibrary& IngestLibrary::instance() {
    static IngestLibrary library;
    return library;
}

IngestLibrary::IngestLibrary() {
    m_relay = std::thread([queue = m_lines] { relayLines(queue); });
    m_replaced = lorvik::install(this);
}

IngestLibrary::~IngestLibrary() {
    // A stand-in installed since stays.
    if (lorvik::Library* answering = lorvik::install(m_replaced); answering != this) lorvik::install(answering);
    std::map<lorvik_ingest_handle, std::unique_ptr<lorvik_ingest_instance>> instances;
    {
        std::lock_guard lock(m_mutex);
        instances.swap(m_instances);
    }
    for (auto& [handle, instance] : instances)
        instance->service->stop(std::chrono::steady_clock::now());
    {
        std::lock_guard lock(m_lines->mutex);
        m_lines->closing = true;
    }
    m_lines->wake.notify_all();
    if (m_relay.get_id() == std::this_thread::get_id())
        m_relay.detach();
    else
        m_relay.join();
}

void IngestLibrary::setEndpoint(Endpoint endpoint) {
    std::map<lorvik_ingest_handle, std::unique_ptr<lorvik_ingest_instance>> withdrawn;
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        changed = endpoint.consent != m_endpoint.consent;
        if (!endpoint.consent) withdrawn.swap(m_instances);
        m_endpoint = std::move(endpoint);
        if (!m_endpoint.consent) m_online = false;
    }
    for (auto& [handle, instance] : withdrawn)
        instance->service->discard();
    if (changed) reportPermissionChange();
}

IngestLibrary::Endpoint IngestLibrary::endpoint() const {
    std::lock_guard lock(m_mutex);
    return m_endpoint;
}

IngestLibrary::HttpCallbacks IngestLibrary::httpCallbacks() const {
    std::lock_guard lock(m_httpMutex);
    return m_http;
}

int32_t IngestLibrary::setNewSessionCallback(lorvik_http_new_session_callback callback, void* userData) {
    std::lock_guard lock(m_httpMutex);
    m_http.newSession = {callback, userData};
    return LORVIK_ERROR_NONE;
}

int32_t IngestLibrary::setDeleteSessionCallback(lorvik_http_delete_session_callback callback, void* userData) {
    std::lock_guard lock(m_httpMutex);
    m_http.deleteSession = {callback, userData};
    return LORVIK_ERROR_NONE;
}

int32_t IngestLibrary::setSendRequestCallback(lorvik_http_send_request_callback callback, void* userData) {
    std::lock_guard lock(m_httpMutex);
    m_http.sendRequest = {callback, userData};
    return LORVIK_ERROR_NONE;
}

int32_t IngestLibrary::setCancelRequestCallback(lorvik_http_cancel_request_callback callback, void* userData) {
    std::lock_guard lock(m_httpMutex);
    m_http.cancelRequest = {callback, userData};
    return LORVIK_ERROR_NONE;
}

void IngestLibrary::openedSession(void* session, HttpReports& reports) {
    std::lock_guard lock(m_sessionsMutex);
    m_sessions[session] = &reports;
}

void IngestLibrary::closedSession(void* session) {
    std::lock_guard lock(m_sessionsMutex);
    m_sessions.erase(session);
}

HttpReports* IngestLibrary::reportsOf(void* session) const {
    std::lock_guard lock(m_sessionsMutex);
    const auto found = m_sessions.find(session);
    return found == m_sessions.end() ? nullptr : found->second;
}

static_assert(LORVIK_HTTP_FINISHED == static_cast<int32_t>(HttpOutcome::Finished) &&
              LORVIK_HTTP_FAILED == static_cast<int32_t>(HttpOutcome::Failed) &&
              LORVIK_HTTP_CANCELLED == static_cast<int32_t>(HttpOutcome::Cancelled));

int32_t IngestLibrary::httpOnCompletion(void* session, int32_t status, const char* message, void* request) {
    HttpReports* reports = reportsOf(session);
    if (!reports) return LORVIK_ERROR_INVALID_ARGUMENT;
    reports->onCompletion(session, static_cast<HttpOutcome>(status), text(message), request);
    return LORVIK_ERROR_NONE;
}

int32_t IngestLibrary::httpOnRequestHeaders(void* session, lorvik_http_header* entries, uint32_t capacity,
                                            uint32_t* count, void* request) {
    HttpReports* reports = reportsOf(session);
    if (!reports || !count || (!entries && capacity != 0)) return LORVIK_ERROR_INVALID_ARGUMENT;
    fillRequestHeaders(*reports, session, entries, capacity, count, request);
    return LORVIK_ERROR_NONE;
}

int32_t IngestLibrary::httpOnRequestBodyLength(void* session, uint64_t* length, void* request) {
    HttpReports* reports = reportsOf(session);
    if (!reports || !length) return LORVIK_ERROR_INVALID_ARGUMENT;
    *length = reports->onRequestBodyLength(session, request);
    return LORVIK_ERROR_NONE;
}

int32_t IngestLibrary::httpOnRequestBody(void* session, uint64_t position, void* buffer, uint64_t* supplied,
                                         uint64_t size, void* request) {
    HttpReports* reports = reportsOf(session);
    if (!reports || !supplied) return LORVIK_ERROR_INVALID_ARGUMENT;
    *supplied = reports->onRequestBody(session, position, buffer, size, request);
    return LORVIK_ERROR_NONE;
}

int32_t IngestLibrary::httpOnResponseStatus(void* session, const char* httpVersion, int32_t status, const char* reason,
                                            void* request) {
    HttpReports* reports = reportsOf(session);
    if (!reports) return LORVIK_ERROR_INVALID_ARGUMENT;
    reports->onResponseStatus(session, httpVersion ? httpVersion : "", status, reason ? reason : "", request);
    return LORVIK_ERROR_NONE;
}

int32_t IngestLibrary::httpOnResponseHeaders(void* session, const lorvik_http_reply_header* headers, uint32_t count,
                                             void* request) {
    HttpReports* reports = reportsOf(session);
    if (!reports || (!headers && count != 0)) return LORVIK_ERROR_INVALID_ARGUMENT;
    std::vector<HeaderText> passed;
    passed.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        passed.push_back({headers[i].name ? headers[i].name : "", headers[i].value ? headers[i].value : ""});
    reports->onResponseHeaders(session, passed.data(), count, request);
    return LORVIK_ERROR_NONE;
}

int32_t IngestLibrary::httpOnResponseBody(void* session, uint64_t position, const void* data, uint64_t length,
                                          void* request) {
    HttpReports* reports = reportsOf(session);
    if (!reports || (!data && length != 0)) return LORVIK_ERROR_INVALID_ARGUMENT;
    reports->onResponseBody(session, position, data, length, request);
    return LORVIK_ERROR_NONE;
}

IngestService* IngestLibrary::find(lorvik_ingest_handle handle) const {
    const auto found = m_instances.find(handle);
    return found == m_instances.end() ? nullptr : found->second->service.get();
}

IngestService* IngestLibrary::service(lorvik_ingest_handle handle) const {
    std::lock_guard lock(m_mutex);
    return find(handle);
}

std::size_t IngestLibrary::instances() const {
    std::lock_guard lock(m_mutex);
    return m_instances.size();
}

int32_t IngestLibrary::setCallback(int32_t, lorvik_callback callback, void* userData, int32_t kind, int32_t) {
    if (!callback) return LORVIK_ERROR_INVALID_ARGUMENT;
    if (kind == LORVIK_CALLBACK_PERMISSION) {
        std::lock_guard lock(m_mutex);
        m_permissionCallbacks.emplace(userData, callback);
        return LORVIK_ERROR_NONE;
    }
    if (kind != LORVIK_CALLBACK_MONITORING) return LORVIK_ERROR_INVALID_ARGUMENT;
    std::lock_guard lines(m_lines->mutex);
    m_lines->callbacks.emplace(userData, callback);
    return LORVIK_ERROR_NONE;
}

int32_t IngestLibrary::unsetCallback(int32_t, lorvik_callback callback, void* userData, int32_t kind) {
    const CallbackKey key{userData, callback};
    if (kind == LORVIK_CALLBACK_PERMISSION) {
        const std::lock_guard calling(m_callMutex);
        std::lock_guard lock(m_mutex);
        return m_permissionCallbacks.erase(key) ? LORVIK_ERROR_NONE : LORVIK_ERROR_INVALID_ARGUMENT;
    }
    if (kind != LORVIK_CALLBACK_MONITORING) return LORVIK_ERROR_INVALID_ARGUMENT;
    const std::lock_guard hearing(m_lines->calling);
    std::lock_guard lines(m_lines->mutex);
    return m_lines->callbacks.erase(key) ? LORVIK_ERROR_NONE : LORVIK_ERROR_INVALID_ARGUMENT;
}

int32_t IngestLibrary::setIngestConfig(const char* id, int32_t staging, const char* serviceName, const char* second,
                                       int32_t monitoring, int32_t, int32_t) {
    if (!id || !serviceName) return LORVIK_ERROR_INVALID_ARGUMENT;
    std::lock_guard lock(m_mutex);
    m_configurations[id] = {staging != 0, serviceName, text(second), monitoring != 0};
    return LORVIK_ERROR_NONE;
}

int32_t IngestLibrary::setConfig(const char* id, int32_t option, const char* value) {
    if (!id || !value) return LORVIK_ERROR_INVALID_ARGUMENT;
    if (option != LORVIK_OPTION_PIIP_NO_CACHE && option != LORVIK_OPTION_PIIP_NO_STORE)
        return LORVIK_ERROR_INVALID_ARGUMENT;
    const std::string setting = value;
    if (setting != "0" && setting != "1") return LORVIK_ERROR_INVALID_ARGUMENT;
    // The service keeps no answer to a consent question: the user's setting is the status, so nothing reads these.
    std::lock_guard lock(m_mutex);
    m_options[id][option] = setting;
    return LORVIK_ERROR_NONE;
}

int32_t IngestLibrary::online() {
    if (!httpCallbacks().complete()) return LORVIK_ERROR_HTTP_CALLBACK_NOT_SET;
    std::lock_guard lock(m_mutex);
    if (m_endpoint.url.empty()) return LORVIK_ERROR_HTTP_SESSION_CREATION_FAILED;
    if (!m_endpoint.consent) return LORVIK_ERROR_OPT_OUT;
    m_online = true;
    return LORVIK_ERROR_NONE;
}

int32_t IngestLibrary::ingestStart(const char* id, const char* attributes, lorvik_status_callback status,
                                   lorvik_ingest_handle* handle) {
    if (!handle || !id) return LORVIK_ERROR_INVALID_ARGUMENT;
    *handle = nullptr;
    if (!attributes || !isJsonObject(attributes)) return LORVIK_ERROR_INVALID_JSON;
    if (!httpCallbacks().complete()) return LORVIK_ERROR_HTTP_CALLBACK_NOT_SET;
    std::unique_lock lock(m_mutex);
    const auto configured = m_configurations.find(id);
    if (configured == m_configurations.end()) return LORVIK_ERROR_PRECONDITION_FAILED;
    const Configuration& configuration = configured->second;
    // Without an address or consent no instance starts: nothing may be kept for sending.
    if (m_endpoint.url.empty()) return LORVIK_ERROR_HTTP_SESSION_CREATION_FAILED;
    if (!m_endpoint.consent) return LORVIK_ERROR_OPT_OUT;
    // A monitoring instance may start before its host brings the library online; a client's may not.
    if (!configuration.monitoring && !m_online) return LORVIK_ERROR_PRECONDITION_FAILED;

    IngestService::Config config;
    config.service = configuration.serviceName;
    config.url = m_endpoint.url;
    config.consent = true;
    config.limits = m_endpoint.limits;
    if (configuration.monitoring) {
        config.clientKey = configuration.second;
        auto carried = nlohmann::json::parse(attributes);
        carried["configurationGuid"] = id;
        config.attributes = carried.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        config.lines = [queue = m_lines](const std::string& line) {
            {
                std::lock_guard lines(queue->mutex);
                queue->lines.push_back(line);
                while (queue->lines.size() > kMostWaitingLines)
                    queue->lines.pop_front();
            }
            queue->wake.notify_one();
        };
    } else {
        config.clientKey = id;
        config.attributes = attributes;
        config.spoolPath = m_endpoint.spoolPath;
    }
    auto host = std::make_unique<RegisteredHost>(*this);
    IngestService::StatusCallback heard;
    if (status) heard = [status](int code) { status(code); };
    // The service reports the consent status while it is made, so the host may call the library again from there.
    lock.unlock();
    auto instance = std::make_unique<lorvik_ingest_instance>();
    instance->service = std::make_unique<IngestService>(std::move(config), std::move(host), std::move(heard));
    lock.lock();
    if (!m_endpoint.consent) {
        // Consent went while the instance was being made.
        lock.unlock();
        instance->service->discard();
        return LORVIK_ERROR_OPT_OUT;
    }
    *handle = instance.get();
    m_instances.emplace(*handle, std::move(instance));
    return LORVIK_ERROR_NONE;
}

int32_t IngestLibrary::ingestStop(lorvik_ingest_handle handle) {
    std::unique_ptr<lorvik_ingest_instance> stopped;
    std::chrono::milliseconds wait{};
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_instances.find(handle);
        if (found == m_instances.end()) return LORVIK_ERROR_INGEST_INSTANCE_NOT_FOUND;
        stopped = std::move(found->second);
        m_instances.erase(found);
        wait = m_endpoint.stopWait;
    }
    stopped->service->stop(std::chrono::steady_clock::now() + wait);
    return LORVIK_ERROR_NONE;
}

int32_t IngestLibrary::addCommonAttribute(lorvik_ingest_handle handle, const char* key, const char* value) {
    if (!key || !*key || !value) return LORVIK_ERROR_INVALID_ARGUMENT;
    std::lock_guard lock(m_mutex);
    IngestService* service = find(handle);
    if (!service) return LORVIK_ERROR_INGEST_INSTANCE_NOT_FOUND;
    service->addCommonAttribute(key, value);
    return LORVIK_ERROR_NONE;
}

int32_t IngestLibrary::flush(lorvik_ingest_handle handle, int32_t, int32_t) {
    std::lock_guard lock(m_mutex);
    IngestService* service = find(handle);
    if (!service) return LORVIK_ERROR_INGEST_INSTANCE_NOT_FOUND;
    service->flush();
    return LORVIK_ERROR_NONE;
}

int32_t IngestLibrary::submitEvent(lorvik_ingest_handle handle, const char* eventJson, int32_t, int32_t authenticated,
                                   int32_t) {
    if (!eventJson) return LORVIK_ERROR_INVALID_ARGUMENT;
    std::lock_guard lock(m_mutex);
    IngestService* service = find(handle);
    if (!service) return LORVIK_ERROR_INGEST_INSTANCE_NOT_FOUND;
    return service->submit(eventJson, authenticated != 0);
}

int32_t IngestLibrary::getPIIPData(char** text) {
    int status = 0;
    {
        std::lock_guard lock(m_mutex);
        status = m_endpoint.consent ? kIngestStatusOptIn : kIngestStatusOptOut;
    }
    *text = lorvik::copyText(nlohmann::json{{"status", ingestErrorName(status)}}.dump());
    return *text ? LORVIK_ERROR_NONE : LORVIK_ERROR_MEMORY_ALLOCATION_FAILED;
}

int32_t IngestLibrary::exit() {
    std::lock_guard lock(m_mutex);
    m_configurations.clear();
    m_options.clear();
    m_online = false;
    return LORVIK_ERROR_NONE;
}

void IngestLibrary::reportPermissionChange() {
    const std::lock_guard calling(m_callMutex);
    std::vector<CallbackKey> told;
    {
        std::lock_guard lock(m_mutex);
        told.assign(m_permissionCallbacks.begin(), m_permissionCallbacks.end());
    }
    const lorvik_callback_data data{""};
    for (const auto& key : told) {
        // A host that unset its callback inside an earlier one is told nothing more.
        {
            std::lock_guard lock(m_mutex);
            if (!m_permissionCallbacks.contains(key)) continue;
        }
        key.second(&data, key.first);
    }
}

void IngestLibrary::relayLines(const std::shared_ptr<LineQueue>& queue) {
    std::unique_lock lock(queue->mutex);
    for (;;) {
        queue->wake.wait(lock, [&] { return queue->closing || !queue->lines.empty(); });
        if (queue->lines.empty()) return;
        std::deque<std::string> lines;
        lines.swap(queue->lines);
        const std::vector<CallbackKey> keys(queue->callbacks.begin(), queue->callbacks.end());
        lock.unlock();
        {
            // A host that unsets its callback waits for this, and hears no line after.
            const std::lock_guard hearing(queue->calling);
            for (const auto& line : lines)
                for (const auto& key : keys) {
                    bool registered = false;
                    {
                        std::lock_guard guard(queue->mutex);
                        registered = queue->callbacks.contains(key);
                    }
                    const lorvik_callback_data data{line.c_str()};
                    if (registered) key.second(&data, key.first);
                }
        }
        lock.lock();
    }
}

} // namespace morvane::analytics
