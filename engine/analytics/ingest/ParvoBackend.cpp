#include "engine/analytics/ingest/ParvoBackend.h"

#include "engine/analytics/lorvik/LorvikIngest.h"
#include "libs/parvo/engine/ParvoEngineImpl.h"
#include "libs/parvo/parvo.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace morvane::analytics {
namespace {

struct RequestContext;

struct Session {
    parvo_handle engine = nullptr;
    /// The receiver of the session's reports when the backend is a host of its own; null for a session of the
    /// ingestion library, whose reports go to the library's report functions.
    HttpReports* reports = nullptr;
    /// Requests that have not reported their end. An engine destroyed with requests under way ends each with one
    /// cancellation before it returns; the session frees whatever is still open after that.
    std::mutex mutex;
    std::unordered_set<RequestContext*> open;
};

struct RequestContext {
    Session* session;
    void* request;
};

// The library takes the engine's header entries as they come.
static_assert(sizeof(lorvik_http_header) == sizeof(parvo_pair) &&
              offsetof(lorvik_http_header, value) == offsetof(parvo_pair, value));
static_assert(sizeof(lorvik_http_reply_header) == sizeof(parvo_const_char_pair) &&
              offsetof(lorvik_http_reply_header, value) == offsetof(parvo_const_char_pair, value));

std::atomic<int> g_openRequests{0};
/// Numbers the requests that never leave, across every backend of the process.
std::atomic<std::uint32_t> g_offlineRequests{0};

RequestContext& contextOf(void* context) {
    return *static_cast<RequestContext*>(context);
}

const char* orEmpty(const char* text) {
    return text ? text : "";
}

void reportCompletion(Session* session, HttpOutcome outcome, const std::string& message, void* request) {
    if (session->reports)
        session->reports->onCompletion(session, outcome, message, request);
    else
        lorvik_http_onCompletion(session, static_cast<int32_t>(outcome), message.c_str(), request);
}

void finish(void* context, HttpOutcome outcome, const std::string& message) {
    auto* request = static_cast<RequestContext*>(context);
    reportCompletion(request->session, outcome, message, request->request);
    {
        const std::lock_guard lock(request->session->mutex);
        request->session->open.erase(request);
    }
    delete request;
    --g_openRequests;
}

void onCompletion(parvo_handle, void* context) {
    finish(context, HttpOutcome::Finished, {});
}
void onCancellation(parvo_handle, void* context) {
    finish(context, HttpOutcome::Cancelled, {});
}
void onError(parvo_handle, parvo_error, const char* message, void* context) {
    finish(context, HttpOutcome::Failed, orEmpty(message));
}

void onAddHeader(parvo_handle, parvo_pair* entries, unsigned capacity, unsigned* count, void* context) {
    auto& request = contextOf(context);
    if (HttpReports* reports = request.session->reports) {
        fillRequestHeaders(*reports, request.session, entries, capacity, count, request.request);
    } else {
        lorvik_http_onRequestHeaders(request.session, reinterpret_cast<lorvik_http_header*>(entries), capacity, count,
                                     request.request);
    }
}

void onRequestBodyLength(parvo_handle, std::uint64_t* length, void* context) {
    auto& request = contextOf(context);
    if (HttpReports* reports = request.session->reports)
        *length = reports->onRequestBodyLength(request.session, request.request);
    else
        lorvik_http_onRequestBodyLength(request.session, length, request.request);
}

void onRequestBody(parvo_handle, std::uint64_t position, void* buffer, std::uint64_t* supplied, std::uint64_t size,
                   void* context) {
    auto& request = contextOf(context);
    if (HttpReports* reports = request.session->reports)
        *supplied = reports->onRequestBody(request.session, position, buffer, size, request.request);
    else
        lorvik_http_onRequestBody(request.session, position, buffer, supplied, size, request.request);
}

void onStatusLine(parvo_handle, const char* httpVersion, parvo_http_status status, const char* reason, void* context) {
    auto& request = contextOf(context);
    if (HttpReports* reports = request.session->reports)
        reports->onResponseStatus(request.session, orEmpty(httpVersion), status, orEmpty(reason), request.request);
    else
        lorvik_http_onResponseStatus(request.session, httpVersion, status, reason, request.request);
}

void onResponseHeaders(parvo_handle, const parvo_const_char_pair* headers, unsigned count, void* context) {
    auto& request = contextOf(context);
    HttpReports* reports = request.session->reports;
    if (!reports) {
        lorvik_http_onResponseHeaders(request.session, reinterpret_cast<const lorvik_http_reply_header*>(headers),
                                      count, request.request);
        return;
    }
    std::vector<HeaderText> passed;
    passed.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        passed.push_back({orEmpty(headers[i].name), orEmpty(headers[i].value)});
    reports->onResponseHeaders(request.session, passed.data(), count, request.request);
}

void onResponseBody(parvo_handle, std::uint64_t position, const void* data, std::uint64_t length, void* context) {
    auto& request = contextOf(context);
    if (HttpReports* reports = request.session->reports)
        reports->onResponseBody(request.session, position, data, length, request.request);
    else
        lorvik_http_onResponseBody(request.session, position, data, length, request.request);
}

} // namespace

int ParvoBackend::openRequests() {
    return g_openRequests.load();
}

void* ParvoBackend::newSession(HttpReports& reports) {
    return openSession(&reports);
}

void* ParvoBackend::openSession(HttpReports* reports) {
    auto* session = new Session{nullptr, reports};
    if (m_offline) return session;
    // The engine's own defaults, its request time-out among them: a stalled endpoint fails a batch, which is then
    // retried, rather than holding every later one. Only the engine's log file stays off.
    parvo_configuration configuration = parvo::effectiveConfiguration(nullptr);
    configuration.logOutputOff = 1;
    session->engine = parvoCreate(&configuration);
    if (!session->engine) {
        delete session;
        return nullptr;
    }
    parvoRegisterCompletionCallback(session->engine, onCompletion);
    parvoRegisterCancellationCallback(session->engine, onCancellation);
    parvoRegisterErrorCallback(session->engine, onError);
    parvoRegisterAddHeaderCallback(session->engine, onAddHeader);
    parvoRegisterRequestBodyCallback(session->engine, onRequestBody, onRequestBodyLength);
    parvoRegisterStatusLineCallback(session->engine, onStatusLine);
    parvoRegisterResponseHeaderCallback(session->engine, onResponseHeaders);
    parvoRegisterResponseBodyCallback(session->engine, onResponseBody);
    return session;
}

void ParvoBackend::deleteSession(void* handle) {
    auto* session = static_cast<Session*>(handle);
    if (!session) return;
    if (session->engine) parvoDestroy(&session->engine);
    for (RequestContext* left : session->open) {
        delete left;
        --g_openRequests;
    }
    delete session;
}

void ParvoBackend::installCallbacks(bool networkingDisabled) {
    m_offline = networkingDisabled;
    lorvik_http_setNewSessionCallback(
        [](void* backend) { return static_cast<ParvoBackend*>(backend)->openSession(nullptr); }, this);
    lorvik_http_setDeleteSessionCallback(
        [](void* session, void* backend) { static_cast<ParvoBackend*>(backend)->deleteSession(session); }, this);
    lorvik_http_setSendRequestCallback(
        [](void* session, int32_t method, const char* url, int32_t priority, void* request, uint32_t* requestId,
           void* backend) {
            return static_cast<int32_t>(static_cast<ParvoBackend*>(backend)->sendRequest(
                session, static_cast<HttpMethod>(method), url, priority, request, requestId));
        },
        this);
    lorvik_http_setCancelRequestCallback(
        [](void* session, uint32_t requestId, void* backend) {
            return static_cast<int32_t>(static_cast<ParvoBackend*>(backend)->cancelRequest(session, requestId));
        },
        this);
}

SendResult ParvoBackend::sendRequest(void* handle, HttpMethod method, const std::string& url, std::int32_t priority,
                                     void* request, std::uint32_t* requestId) {
    auto* session = static_cast<Session*>(handle);
    if (m_offline) {
        *requestId = g_offlineRequests++;
        reportCompletion(session, HttpOutcome::Finished, {}, request);
        return SendResult::Started;
    }
    auto* context = new RequestContext{session, request};
    ++g_openRequests;
    {
        const std::lock_guard lock(session->mutex);
        session->open.insert(context);
    }
    parvo_async_token token = NOTHING_ASYNC_TOKEN;
    const parvo_error error = parvoSendRequest(session->engine, static_cast<parvo_http_verb>(method), url.c_str(),
                                               static_cast<parvo_priority>(priority), 0, context, &token);
    if (error != PARVO_ERROR_NONE) {
        // No engine callback follows a refused request, so its context goes here.
        {
            const std::lock_guard lock(session->mutex);
            session->open.erase(context);
        }
        delete context;
        --g_openRequests;
        return SendResult::Refused;
    }
    *requestId = token;
    return SendResult::Started;
}

CancelResult ParvoBackend::cancelRequest(void* handle, std::uint32_t requestId) {
    auto* session = static_cast<Session*>(handle);
    if (m_offline) return CancelResult::Cancelled;
    switch (parvoCancel(session->engine, requestId)) {
        case PARVO_ERROR_NONE: return CancelResult::Cancelled;
        case PARVO_ERROR_TOO_LATE_TO_CANCEL: return CancelResult::TooLate;
        default: return CancelResult::Failed;
    }
}

} // namespace morvane::analytics
