#include "engine/analytics/ingest/IngestService.h"

#include "engine/analytics/AnalyticsLog.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace morvane::analytics {
namespace {

using Clock = std::chrono::steady_clock;

/// After the deadline, how long a cancelled request may take to report its end.
constexpr std::chrono::milliseconds kCancelGrace{1'000};

bool isJsonObject(const std::string& text) {
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    return !parsed.is_discarded() && parsed.is_object();
}

} // namespace

const char* ingestErrorName(int code) {
    // By code, from 0 on; 29 has no name, and 30 closes the codes.
    static constexpr std::array<const char*, 29> kNames = {
        "LORVIK_ERROR_NONE",
        "LORVIK_ERROR_UNKNOWN",
        "LORVIK_ERROR_INVALID_JSON",
        "LORVIK_ERROR_INVALID_EVENT_FORMAT",
        "LORVIK_ERROR_INVALID_ARGUMENT",
        "LORVIK_ERROR_JOX_UNAUTHORIZED",
        "LORVIK_ERROR_DISK_FULL",
        "LORVIK_ERROR_HTTP_CALLBACK_NOT_SET",
        "LORVIK_ERROR_HTTP_SESSION_CREATION_FAILED",
        "LORVIK_ERROR_HTTP_REQUEST_CREATION_FAILED",
        "LORVIK_ERROR_IAAS_FILE_ERROR",
        "LORVIK_ERROR_IAAS_FILE_EMPTY",
        "LORVIK_ERROR_IAAS_FILE_INVALID_FORMAT",
        "LORVIK_ERROR_IAAS_NO_RULE_MATCHED",
        "LORVIK_ERROR_INGEST_INSTANCE_NOT_FOUND",
        "LORVIK_ERROR_EVENT_TOO_BIG",
        "LORVIK_ERROR_CACHE_LOCK_ERROR",
        "LORVIK_ERROR_TIMEOUT",
        "LORVIK_ERROR_PRECONDITION_FAILED",
        "LORVIK_ERROR_JOX_ERROR",
        "LORVIK_ERROR_PIIP_BAD_REQUEST",
        "LORVIK_ERROR_PIIP_ERROR",
        "LORVIK_ERROR_OPT_OUT",
        "LORVIK_ERROR_PRECONDITION_FAILED_RETRY_LATER",
        "LORVIK_ERROR_NOT_IMPLEMENTED",
        "LORVIK_STATUS_AUTH_OPTIN",
        "LORVIK_STATUS_AUTH_OPTOUT",
        "LORVIK_STATUS_AUTH_UNKNOWN",
        "LORVIK_ERROR_MEMORY_ALLOCATION_FAILED",
    };
    constexpr int kLastCode = 30;
    if (code >= 0 && code < static_cast<int>(kNames.size())) return kNames[static_cast<std::size_t>(code)];
    if (code == kLastCode) return "LORVIK_ERROR_LAST";
    return "Missing Error String";
}

void IngestService::log(spdlog::level::level_enum level, const std::string& message) const {
    analyticsLogger().log(level, "{}", message);
    if (!m_config.lines) return;
    const auto name = spdlog::level::to_string_view(level);
    m_config.lines(nlohmann::json{{"level", std::string(name.data(), name.size())}, {"message", message}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace));
}

IngestService::IngestService(Config config, std::unique_ptr<HttpHost> host, StatusCallback status)
    : m_config(std::move(config)), m_host(std::move(host)), m_status(std::move(status)) {
    if (m_status) m_status(m_config.consent ? kIngestStatusOptIn : kIngestStatusOptOut);
    if (!m_config.consent || m_config.url.empty()) return;
    readSpool();
    m_worker = std::thread([this] { run(); });
}

IngestService::~IngestService() {
    stop(Clock::now());
}

void IngestService::addCommonAttribute(const std::string& key, const std::string& value) {
    std::lock_guard lock(m_mutex);
    m_attributes[key] = value;
}

int IngestService::submit(std::string eventText, bool) {
    if (!m_config.consent || m_config.url.empty()) return kIngestOptOut;
    if (eventText.size() > m_config.limits.eventBytes) return kIngestEventTooBig;
    std::lock_guard lock(m_mutex);
    if (m_discarding) return kIngestOptOut;
    if (m_stopping) return kIngestUnknown;
    std::size_t sending = 0;
    for (const auto& event : m_inFlightEvents)
        sending += event.size();
    if (m_queuedBytes + sending + eventText.size() > m_config.limits.queuedBytes) {
        log(spdlog::level::warn, fmt::format("Analytics queue is full ({} bytes); dropping an event", m_queuedBytes));
        return kIngestUnknown;
    }
    m_queuedBytes += eventText.size();
    m_queue.push_back(std::move(eventText));
    if (m_queue.size() >= m_config.limits.batchEvents) m_wake.notify_all();
    return kIngestOk;
}

void IngestService::flush() {
    std::lock_guard lock(m_mutex);
    m_flushRequested = true;
    m_wake.notify_all();
}

void IngestService::stop(Clock::time_point deadline) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopping) {
            m_stopping = true;
            m_deadline = deadline;
        }
        m_wake.notify_all();
    }
    if (m_worker.joinable()) m_worker.join();
    if (m_session) {
        m_host->deleteSession(m_session);
        m_session = nullptr;
    }
}

void IngestService::discard() {
    {
        std::lock_guard lock(m_mutex);
        m_discarding = true;
        m_queue.clear();
        m_queuedBytes = 0;
        m_flushRequested = false;
        m_stopping = true;
        m_deadline = Clock::now();
        m_wake.notify_all();
    }
    stop(Clock::now());
    if (!m_config.spoolPath.empty()) {
        std::error_code error;
        std::filesystem::remove(m_config.spoolPath, error);
    }
}

std::size_t IngestService::heldEvents() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size() + m_inFlightEvents.size();
}

std::size_t IngestService::heldBytes() const {
    std::lock_guard lock(m_mutex);
    std::size_t bytes = m_queuedBytes;
    for (const auto& event : m_inFlightEvents)
        bytes += event.size();
    return bytes;
}

int IngestService::finishedRequests() const {
    std::lock_guard lock(m_mutex);
    return m_finished;
}

std::string IngestService::takeBatch(std::size_t& events, std::vector<std::string>& taken) {
    std::size_t bytes = 0;
    events = 0;
    while (!m_queue.empty() && events < m_config.limits.batchEvents) {
        const std::size_t size = m_queue.front().size() + 2;
        if (events > 0 && bytes + size > m_config.limits.batchBytes) break;
        bytes += size;
        m_queuedBytes -= m_queue.front().size();
        taken.push_back(std::move(m_queue.front()));
        m_queue.pop_front();
        ++events;
    }
    return document(taken);
}

std::string IngestService::document(const std::vector<std::string>& events) const {
    nlohmann::ordered_json attributes(m_attributes);
    const auto base = nlohmann::json::parse(m_config.attributes, nullptr, false);
    if (base.is_object())
        for (const auto& [key, value] : base.items())
            if (!attributes.contains(key)) attributes[key] = value;
    const auto replace = nlohmann::json::error_handler_t::replace;
    std::string text = "{\"clientKey\": " + nlohmann::json(m_config.clientKey).dump(-1, ' ', false, replace) +
                       ", \"service\": " + nlohmann::json(m_config.service).dump(-1, ' ', false, replace) +
                       ", \"attributes\": " + attributes.dump(-1, ' ', false, replace) + ", \"events\": [";
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i) text += ", ";
        text += events[i];
    }
    return text + "]}";
}

void IngestService::run() {
    auto backoff = m_config.limits.firstBackoff;
    auto nextSend = Clock::now() + m_config.limits.batchInterval;
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto due = [&] {
            return m_stopping || (!m_queue.empty() && (m_flushRequested || Clock::now() >= nextSend ||
                                                       m_queue.size() >= m_config.limits.batchEvents));
        };
        m_wake.wait_until(lock, nextSend, due);
        if (m_queue.empty()) {
            m_flushRequested = false;
            if (m_stopping) break;
            nextSend = Clock::now() + m_config.limits.batchInterval;
            continue;
        }
        if (!due()) continue;
        if (m_stopping && Clock::now() >= m_deadline) break;
        if (m_discarding) break;

        std::size_t events = 0;
        auto request = std::make_unique<Request>();
        request->body = takeBatch(events, m_inFlightEvents);
        request->events = events;
        if (m_queue.empty()) m_flushRequested = false;
        Request* sent = request.get();
        m_inFlight = std::move(request);
        lock.unlock();

        if (!m_session) m_session = m_host->newSession(*this);
        bool started = false;
        if (!m_session)
            log(spdlog::level::err, "Analytics could not open an HTTP session");
        else
            started = m_host->sendRequest(m_session, HttpMethod::Post, m_config.url, kRequestPriority, sent,
                                          &sent->id) == SendResult::Started;

        lock.lock();
        if (started) {
            while (!sent->outcome) {
                if (m_stopping && m_deadline != Clock::time_point::max()) {
                    if (m_wake.wait_until(lock, m_deadline, [&] { return sent->outcome.has_value(); })) break;
                    lock.unlock();
                    m_host->cancelRequest(m_session, sent->id);
                    lock.lock();
                    if (!m_wake.wait_for(lock, kCancelGrace, [&] { return sent->outcome.has_value(); })) {
                        // The engine is run down with the session; its reports end there.
                        lock.unlock();
                        m_host->deleteSession(m_session);
                        m_session = nullptr;
                        lock.lock();
                    }
                    break;
                }
                m_wake.wait(lock, [&] { return sent->outcome.has_value() || m_stopping; });
            }
        }
        const int status = sent->status;
        const bool delivered = sent->outcome == HttpOutcome::Finished && status >= 200 && status < 300;
        const bool retry = !delivered && (!sent->outcome || sent->outcome != HttpOutcome::Finished || status >= 500 ||
                                          status == 0 || status == 429);
        m_inFlight.reset();
        if (delivered) {
            log(spdlog::level::debug, fmt::format("Analytics sent a batch of {} events", events));
            m_inFlightEvents.clear();
            backoff = m_config.limits.firstBackoff;
        } else if (retry) {
            log(spdlog::level::info,
                fmt::format("Analytics batch of {} events not delivered (status {}); retrying in {} ms", events, status,
                            backoff.count()));
            for (auto it = m_inFlightEvents.rbegin(); it != m_inFlightEvents.rend(); ++it) {
                m_queuedBytes += it->size();
                m_queue.push_front(std::move(*it));
            }
            m_inFlightEvents.clear();
            const auto retryAt = Clock::now() + backoff;
            backoff = std::min(backoff * 2, m_config.limits.longestBackoff);
            m_wake.wait_until(lock, retryAt, [&] { return m_stopping; });
            if (m_stopping && retryAt > m_deadline) break;
            nextSend = Clock::now();
            continue;
        } else {
            log(spdlog::level::warn,
                fmt::format("Analytics endpoint refused a batch of {} events with status {}; dropping it", events,
                            status));
            m_inFlightEvents.clear();
            backoff = m_config.limits.firstBackoff;
        }
        nextSend = m_queue.empty() || !m_flushRequested ? Clock::now() + m_config.limits.batchInterval : Clock::now();
        if (m_queue.size() >= m_config.limits.batchEvents || m_stopping) nextSend = Clock::now();
    }
    lock.unlock();
    writeSpool();
}

void IngestService::readSpool() {
    if (m_config.spoolPath.empty()) return;
    std::error_code error;
    if (!std::filesystem::exists(m_config.spoolPath, error)) return;
    std::ifstream in(m_config.spoolPath, std::ios::binary);
    std::string line;
    std::size_t read = 0;
    int damaged = 0;
    while (read < m_config.limits.spoolBytes && std::getline(in, line)) {
        read += line.size() + 1;
        if (line.size() > m_config.limits.eventBytes || !isJsonObject(line)) {
            ++damaged;
            continue;
        }
        m_queuedBytes += line.size();
        m_queue.push_back(std::move(line));
    }
    in.close();
    std::filesystem::remove(m_config.spoolPath, error);
    if (damaged)
        log(spdlog::level::warn, fmt::format("Analytics spool held {} damaged lines, which were dropped", damaged));
    log(spdlog::level::info, fmt::format("Analytics read {} spooled events", m_queue.size()));
}

void IngestService::writeSpool() {
    std::unique_lock lock(m_mutex);
    for (auto it = m_inFlightEvents.rbegin(); it != m_inFlightEvents.rend(); ++it)
        m_queue.push_front(std::move(*it));
    m_inFlightEvents.clear();
    if (m_discarding) {
        m_queue.clear();
        m_queuedBytes = 0;
        return;
    }
    if (m_queue.empty() || m_config.spoolPath.empty()) return;
    std::vector<std::string> kept;
    std::size_t bytes = 0;
    for (auto& event : m_queue) {
        if (bytes + event.size() + 1 > m_config.limits.spoolBytes) break;
        bytes += event.size() + 1;
        kept.push_back(std::move(event));
    }
    const std::size_t dropped = m_queue.size() - kept.size();
    m_queue.clear();
    m_queuedBytes = 0;
    lock.unlock();

    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path target(m_config.spoolPath);
    const fs::path partial = target.string() + ".partial";
    fs::create_directories(target.parent_path(), error);
    {
        // Only the user may read it: the file is made empty and closed to others before anything goes in.
        std::ofstream create(partial, std::ios::binary | std::ios::trunc);
    }
    fs::permissions(partial, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, error);
    if (error) {
        fs::remove(partial, error);
        log(spdlog::level::err, "Analytics could not spool its events");
        return;
    }
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    for (const auto& event : kept)
        out << event << '\n';
    out.close();
    if (!out) {
        fs::remove(partial, error);
        log(spdlog::level::err, "Analytics could not spool its events");
        return;
    }
    fs::rename(partial, target, error);
    log(spdlog::level::info, fmt::format("Analytics spooled {} events for the next run{}", kept.size(),
                                         dropped ? fmt::format(", dropping {}", dropped) : std::string()));
}

void IngestService::onCompletion(void*, HttpOutcome outcome, const std::string& message, void* request) {
    std::lock_guard lock(m_mutex);
    auto* sent = static_cast<Request*>(request);
    sent->outcome = outcome;
    sent->message = message;
    ++m_finished;
    m_wake.notify_all();
}

unsigned IngestService::onRequestHeaders(void*, std::string* names, std::string* values, unsigned capacity, void*) {
    if (capacity < 1) return 0;
    names[0] = "Content-Type";
    values[0] = "application/json";
    return 1;
}

std::uint64_t IngestService::onRequestBodyLength(void*, void* request) {
    return static_cast<Request*>(request)->body.size();
}

std::uint64_t IngestService::onRequestBody(void*, std::uint64_t position, void* buffer, std::uint64_t size,
                                           void* request) {
    const std::string& body = static_cast<Request*>(request)->body;
    if (position >= body.size()) return 0;
    const std::uint64_t count = std::min<std::uint64_t>(size, body.size() - position);
    std::memcpy(buffer, body.data() + position, count);
    return count;
}

void IngestService::onResponseStatus(void*, const char*, int status, const char*, void* request) {
    std::lock_guard lock(m_mutex);
    static_cast<Request*>(request)->status = status;
}

void IngestService::onResponseHeaders(void*, const HeaderText*, unsigned, void*) {}

// The reply's body is not needed; it is neither kept nor read, whatever its size.
void IngestService::onResponseBody(void*, std::uint64_t, const void*, std::uint64_t, void*) {}

} // namespace morvane::analytics
