/*
 * Carries the events and questions of a transfer to the functions that the client registered, and
 * keeps a failing client function from disturbing the engine. The invoke methods share one
 * pattern: fetch the function from the registry, decide under m_lock whether it may run, let go of
 * the lock, then call it through callClient, which turns an exception into a log line. Questions
 * with a lasting answer go through beginQuestion and endQuestion, so that one thread asks while
 * others wait for the stored answer. Completion, error and cancellation compete for m_finished,
 * and only the first of them can reach the client.
 */
#include "libs/parvo/transfer/ClientCallbackHandler.h"

#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "libs/parvo/core/Clock.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/engine/CallbackRegistry.h"
#include "libs/parvo/engine/ParvoEngine.h"

namespace parvo {

namespace {

/// Which lines log a client function that threw.
enum class FailureLines {
    /// One for a std::exception, with its text, and one for anything else.
    standard,
    /// One for whatever was thrown.
    unknownError,
    /// As `standard`, with the certificate policy's own line for anything else.
    certificatePolicy,
};

/// The tag of the handler's operation `operation` (a `__func__`).
std::string tagOf(const char* operation) {
    // The operation is passed in because `__func__` inside a lambda or a helper names that
    // function and not the method that the log should show.
    return std::string("parvo::ClientCallbackHandler::") + operation;
}

/// Logs what a client function threw: `what` is a std::exception's text, null for anything else.
using FailureLog = std::function<void(const char* what)>;

// The returned closure copies its captures, since it outlives this call. For `operation` and
// `name` it copies only the pointers, so both must outlive the closure, as a `__func__` and a
// string literal do.
FailureLog failureLog(const char* operation, FailureLines lines, const char* name, ParvoEngine* engine, void* context) {
    return [=](const char* what) {
        const std::string tag = tagOf(operation);
        void* instance = static_cast<void*>(engine);
        // Tested before `what`, so with `unknownError` the text of a std::exception is left out of
        // the log.
        if (lines == FailureLines::unknownError) {
            PARVO_LOG_AS(tag.c_str(), PARVO_LOG_ERROR, "%s returned with unknown error for instance %p context %p",
                         name, instance, context);
        } else if (what) {
            PARVO_LOG_AS(tag.c_str(), PARVO_LOG_ERROR, "%s returned with std::exception %s for instance %p context %p",
                         name, what, instance, context);
        } else if (lines == FailureLines::certificatePolicy) {
            PARVO_LOG_AS(tag.c_str(), PARVO_LOG_ERROR, "%s returned with unknown exceptionfor instance %p context %p",
                         name, instance, context);
        } else {
            PARVO_LOG_AS(tag.c_str(), PARVO_LOG_ERROR, "%s returned with unknown exception for instance %p context %p",
                         name, instance, context);
        }
    };
}

/// Runs the client's function with a reference to the engine held, and hands whatever it throws to `logFailure`.
/// False when it threw.
template <class Call>
bool callClient(ParvoEngine* engine, const FailureLog& logFailure, const Call& call) {
    try {
        // The reference keeps the engine alive until the client's function returns, even if the
        // last other owner lets go meanwhile. It is taken inside the try because shared_from_this
        // throws when no shared_ptr owns the engine; that is then logged like a failure of the
        // client, and the function is not called.
        const std::shared_ptr<ParvoEngine> held = engine->shared_from_this();
        call(held->handle());
        return true;
    } catch (const std::exception& failure) {
        logFailure(failure.what());
    } catch (...) {
        logFailure(nullptr);
    }
    return false;
}

// A client may fill a field to its last byte and leave no NUL. strnlen stops at `size` then, where
// building a string from the bare pointer would read on into the next field.
std::string fieldText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

/// The name and the value of a client's entry, each up to its first NUL and never past its field.
std::pair<std::string, std::string> entryText(const parvo_pair& entry) {
    // sizeof gives the room of the fields because they are arrays within the entry; with pointers
    // it would give the size of a pointer.
    return {fieldText(entry.name, sizeof entry.name), fieldText(entry.value, sizeof entry.value)};
}

} // namespace

// The registry is held weakly, so this handler does not keep it alive; the invoke methods take a
// reference for the length of a call and treat a missing registry like a missing function.
// m_timeout starts as the engine's default and stays so unless the client answers with something
// else.
ClientCallbackHandler::ClientCallbackHandler(ParvoEngine* engine, std::weak_ptr<CallbackRegistry> registry,
                                             void* context)
    : m_engine(engine), m_registry(std::move(registry)), m_context(context) {
    PARVO_ASSERT_TEXT(engine, "_engine");
    m_timeout = engine ? engine->defaultTimeout() : 0;
}

// Records a cancellation and returns whether it changed anything. The first one always counts.
// After that, a client's own cancellation replaces one due to an error, but not the other way
// round: error then client returns true and clears m_cancelledDueToError, while client then error
// returns false and leaves it clear. invokeCancellationCallback reads the flag to decide whether
// the client is told.
bool ClientCallbackHandler::markCancelled(bool dueToError) {
    std::lock_guard lock(m_lock);
    if (m_cancelled && (!m_cancelledDueToError || dueToError)) return false;
    m_cancelledDueToError = dueToError;
    m_cancelled = true;
    return true;
}

bool ClientCallbackHandler::isCancelledDueToError() {
    std::lock_guard lock(m_lock);
    return m_cancelledDueToError;
}

bool ClientCallbackHandler::isCancelled() {
    std::lock_guard lock(m_lock);
    return m_cancelled;
}

// The total serves twice: progress reports pass it to the client, and invokeCompletionCallback
// makes up the difference when fewer bytes were counted. At 0 nothing is made up.
void ClientCallbackHandler::setExpectedBytes(uint64_t total) {
    std::lock_guard lock(m_lock);
    m_expectedBytes = total;
}

// Claims a question for the calling thread; `lock` must hold m_lock. True obliges the caller to
// ask, store the answer and call endQuestion with the same state, or threads that wait for it
// never wake. False means that the caller takes the value already stored.
bool ClientCallbackHandler::beginQuestion(QueryState& state, bool hasFunction, std::unique_lock<std::mutex>& lock) {
    // The wait releases m_lock while another thread runs the client's function, so that thread can
    // store its answer. On waking, this one finds the state `done` and does not ask again.
    m_answered.wait(lock, [&] { return state != QueryState::asking; });
    if (state == QueryState::done || blocked()) return false;
    // Without a function the question is closed too, so a function that the client registers later
    // is not asked. A blocked handler has returned above with the state unchanged.
    state = hasFunction ? QueryState::asking : QueryState::done;
    return hasFunction;
}

// Publishes an answer. It must be stored before this call, because a waiting thread reads it as
// soon as the state is `done`, and the caller must not hold m_lock, which is taken here.
void ClientCallbackHandler::endQuestion(QueryState& state) {
    {
        std::lock_guard lock(m_lock);
        state = QueryState::done;
    }
    // All questions share m_answered, so waking a single thread could pick one that waits for
    // another question and leave the right one asleep.
    m_answered.notify_all();
}

// Lends the client an array of `capacity` entries and turns what it filled in into strings of our
// own, so nothing returned points into the array. The client's function runs here, so callers must
// not hold m_lock. An empty list comes back when the client threw or left the count at 0.
HeaderList ClientCallbackHandler::askPairs(
    const char* operation, const char* name, unsigned capacity, bool parameters,
    const std::function<void(parvo_handle, parvo_pair*, unsigned, unsigned*)>& call) {
    const std::string tag = tagOf(operation);
    void* instance = static_cast<void*>(m_engine);
    std::vector<parvo_pair> entries(capacity);
    // Entries start as zeros, so one that the client counts but does not write becomes an empty
    // name and value. If it reports 3 and fills 2, the third pair is empty.
    std::memset(entries.data(), 0, entries.size() * sizeof(parvo_pair));
    unsigned count = 0;
    PARVO_LOG_AS(tag.c_str(), PARVO_LOG_TRACE, "%s called for instance %p context %p", name, instance, m_context);
    HeaderList pairs;
    // A client that failed gave nothing, whatever it wrote before it threw.
    if (!callClient(m_engine, failureLog(operation, FailureLines::standard, name, m_engine, m_context),
                    [&](parvo_handle handle) { call(handle, entries.data(), capacity, &count); }))
        return pairs;
    // A client that reports more entries than there is room for gets only the room.
    if (count > capacity) count = capacity;
    PARVO_LOG_AS(tag.c_str(), PARVO_LOG_TRACE, "%s returned for instance %p context %p %s: %u", name, instance,
                 m_context, parameters ? "numParameters" : "numHeaders", count);
    if (parameters) {
        copyParameters(operation, entries.data(), count, pairs);
    } else {
        copyHeaders(operation, entries.data(), count, pairs);
    }
    return pairs;
}

void ClientCallbackHandler::copyParameters(const char* operation, const parvo_pair* entries, unsigned count,
                                           HeaderList& target) const {
    const std::string tag = tagOf(operation);
    for (const parvo_pair& entry : std::span(entries, count)) {
        auto [key, value] = entryText(entry);
        // A parameter's value may be a credential of the client's: the log names the parameter alone.
        PARVO_LOG_AS(tag.c_str(), PARVO_LOG_TRACE, "Parameter for instance %p context %p parameter: %s = %s",
                     static_cast<void*>(m_engine), m_context, key.c_str(), "(hidden)");
        // The move has to follow the log line, which still reads the key.
        target.emplace_back(std::move(key), std::move(value));
    }
}

// Unlike for parameters, the log shows a value unless isSecretHeader recognises the name. Only the
// log is masked: `target` receives the real value. Repeated names stay separate entries in the
// client's order.
void ClientCallbackHandler::copyHeaders(const char* operation, const parvo_pair* entries, unsigned count,
                                        HeaderList& target) const {
    const std::string tag = tagOf(operation);
    for (const parvo_pair& entry : std::span(entries, count)) {
        auto [key, value] = entryText(entry);
        PARVO_LOG_AS(tag.c_str(), PARVO_LOG_TRACE, "Header for instance %p context %p header: %s : %s",
                     static_cast<void*>(m_engine), m_context, key.c_str(),
                     PARVOUtils::isSecretHeader(key) ? "(hidden)" : value.c_str());
        target.emplace_back(std::move(key), std::move(value));
    }
}

// Later calls, and calls made while the client is being asked, return the stored list. If the
// client threw, that list is empty and the question still counts as answered, so it is not put
// again.
HeaderList ClientCallbackHandler::invokeAddParametersCallback() {
    auto registry = this->registry();
    const auto function = registry ? registry->get<CallbackSlot::addParameters>() : nullptr;
    {
        // This scope ends before the client's function runs. With m_lock still held, a function
        // that led back into this handler, for instance to markCancelled, would lock the same
        // mutex twice, and other threads would stall for as long as the client takes.
        std::unique_lock lock(m_lock);
        if (!beginQuestion(m_parametersState, function != nullptr, lock)) return m_parameters;
    }
    HeaderList pairs =
        askPairs(__func__, "addParametersCallback", PARVO_PARAMETER_CAPACITY, true,
                 [&](parvo_handle h, parvo_pair* e, unsigned c, unsigned* n) { function(h, e, c, n, m_context); });
    {
        // Stored in a scope of its own, since endQuestion locks m_lock again.
        std::lock_guard lock(m_lock);
        m_parameters = std::move(pairs);
    }
    endQuestion(m_parametersState);
    // The member is read and not `pairs`, which has been moved from. The copy is made while the
    // lock is held.
    std::lock_guard lock(m_lock);
    return m_parameters;
}

// Follows the same order as the parameters: claim, ask without the lock, store, publish, then
// return a copy. Headers for a single chunk are asked for separately, in
// invokeChunkHeadersCallback.
HeaderList ClientCallbackHandler::invokeRequestHeadersCallback() {
    auto registry = this->registry();
    const auto function = registry ? registry->get<CallbackSlot::addHeader>() : nullptr;
    {
        std::unique_lock lock(m_lock);
        if (!beginQuestion(m_requestHeadersState, function != nullptr, lock)) return m_requestHeaders;
    }
    HeaderList pairs =
        askPairs(__func__, "requestHeaderCallback", PARVO_HEADER_CAPACITY, false,
                 [&](parvo_handle h, parvo_pair* e, unsigned c, unsigned* n) { function(h, e, c, n, m_context); });
    {
        std::lock_guard lock(m_lock);
        m_requestHeaders = std::move(pairs);
    }
    endQuestion(m_requestHeadersState);
    std::lock_guard lock(m_lock);
    return m_requestHeaders;
}

// Nothing is remembered here, so the client is asked anew on each call and can answer differently
// for each chunk. That is why a plain check replaces beginQuestion, and two threads may be in the
// client's function at once.
void ClientCallbackHandler::invokeChunkHeadersCallback(parvo_chunk_type chunkType, const std::string& url,
                                                       int32_t chunkNumber, HeaderList& headers) {
    auto registry = this->registry();
    const auto function = registry ? registry->get<CallbackSlot::addChunkHeader>() : nullptr;
    {
        std::lock_guard lock(m_lock);
        if (blocked() || !function) return;
    }
    HeaderList pairs =
        askPairs(__func__, "addChunkHeaderCallback", PARVO_HEADER_CAPACITY, false,
                 [&](parvo_handle h, parvo_pair* e, unsigned c, unsigned* n) {
                     function(h, chunkType, url.c_str(), static_cast<unsigned>(chunkNumber), e, c, n, m_context);
                 });
    // The client's headers go behind those already in the list. A name that is there already is
    // neither replaced nor merged.
    headers.insert(headers.end(), pairs.begin(), pairs.end());
}

// An answer of 0, like a function that threw, keeps the engine's default from the constructor.
// With a default of 30 seconds, an answer of 0 yields 30 and an answer of 5 yields 5.
uint32_t ClientCallbackHandler::invokeSetTimeoutCallback() {
    auto registry = this->registry();
    const auto function = registry ? registry->get<CallbackSlot::setTimeout>() : nullptr;
    {
        std::unique_lock lock(m_lock);
        if (!beginQuestion(m_timeoutState, function != nullptr, lock)) return m_timeout;
    }
    unsigned answer = 0;
    PARVO_LOG(PARVO_LOG_TRACE, "setTimeoutCallback called for instance %p context %p", static_cast<void*>(m_engine),
              m_context);
    if (callClient(m_engine,
                   failureLog(__func__, FailureLines::unknownError, "setTimeoutCallback", m_engine, m_context),
                   [&](parvo_handle handle) { function(handle, &answer, m_context); })) {
        PARVO_LOG(PARVO_LOG_TRACE, "setTimeoutCallback returned for instance %p context %p timeout %u",
                  static_cast<void*>(m_engine), m_context, answer);
        // The guard ends with the if block. It must not last until endQuestion, which locks m_lock
        // itself.
        std::lock_guard lock(m_lock);
        if (answer != 0) m_timeout = answer;
    }
    // Reached after a throw as well; otherwise the state would stay `asking` and waiting threads
    // would not wake.
    endQuestion(m_timeoutState);
    std::lock_guard lock(m_lock);
    return m_timeout;
}

uint32_t ClientCallbackHandler::invokeSetTimeoutResourceCallback() {
    auto registry = this->registry();
    const auto function = registry ? registry->get<CallbackSlot::setTimeoutResource>() : nullptr;
    const uint32_t configured = m_engine->configuration().resourceTimeoutSeconds;
    {
        std::unique_lock lock(m_lock);
        if (!beginQuestion(m_resourceTimeoutState, function != nullptr, lock)) return configured;
    }
    unsigned answer = 0;
    PARVO_LOG(PARVO_LOG_TRACE, "setTimeoutResourceCallback called for instance %p context %p",
              static_cast<void*>(m_engine), m_context);
    uint32_t result = 0;
    if (callClient(m_engine,
                   failureLog(__func__, FailureLines::unknownError, "setTimeoutResourceCallback", m_engine, m_context),
                   [&](parvo_handle handle) { function(handle, &answer, m_context); })) {
        PARVO_LOG(PARVO_LOG_TRACE, "setTimeoutResourceCallback returned for instance %p context %p timeout %u",
                  static_cast<void*>(m_engine), m_context, answer);
        // An answer of 0 selects the configured value: with 86400 configured, 0 yields 86400 and
        // 60 yields 60.
        result = answer != 0 ? answer : configured;
        std::lock_guard lock(m_lock);
        m_resourceTimeout = result;
    }
    endQuestion(m_resourceTimeoutState);
    return result;
}

parvo_server_type ClientCallbackHandler::invokeSetServerTypeCallback() {
    auto registry = this->registry();
    const auto function = registry ? registry->get<CallbackSlot::setServerType>() : nullptr;
    {
        std::unique_lock lock(m_lock);
        if (!beginQuestion(m_serverTypeState, function != nullptr, lock)) return m_serverType;
    }
    // Preset, so a client that returns without writing an answer has chosen the default.
    parvo_server_type answer = PARVO_SERVER_TYPE_DEFAULT;
    PARVO_LOG(PARVO_LOG_TRACE, "setServerTypeCallback called for instance %p context %p", static_cast<void*>(m_engine),
              m_context);
    if (callClient(m_engine,
                   failureLog(__func__, FailureLines::unknownError, "setServerTypeCallback", m_engine, m_context),
                   [&](parvo_handle handle) { function(handle, &answer, m_context); })) {
        PARVO_LOG(PARVO_LOG_TRACE, "setServerTypeCallback returned for instance %p context %p serverType %u",
                  static_cast<void*>(m_engine), m_context, static_cast<unsigned>(answer));
        // The answer comes through a C interface and can hold any number. Only these four values
        // pass; another one is logged and replaced by the default, so that later code does not
        // meet a type it has no case for.
        const bool known = answer == PARVO_SERVER_TYPE_DEFAULT || answer == PARVO_SERVER_TYPE_SYNC_SERVICE ||
                           answer == PARVO_SERVER_TYPE_STORAGE_SERVICE || answer == PARVO_SERVER_TYPE_CONTENT_SERVICE;
        if (!known) {
            PARVO_LOG(PARVO_LOG_WARN,
                      "setServerTypeCallback called for instance %p context %p. ServerType %d invalid. ServerType set "
                      "to default value PARVO_SERVER_TYPE_DEFAULT",
                      static_cast<void*>(m_engine), m_context, answer);
        }
        std::lock_guard lock(m_lock);
        m_serverType = known ? answer : PARVO_SERVER_TYPE_DEFAULT;
    }
    endQuestion(m_serverTypeState);
    std::lock_guard lock(m_lock);
    return m_serverType;
}

bool ClientCallbackHandler::invokeShouldValidateCertificateChain(const std::string& url) {
    auto registry = this->registry();
    const auto function = registry ? registry->get<CallbackSlot::sslCertificatePolicy>() : nullptr;
    {
        std::unique_lock lock(m_lock);
        if (!beginQuestion(m_certificatePolicyState, function != nullptr, lock)) return m_shouldValidate;
    }
    // Preset to 1, so a client that returns without writing an answer leaves the chain validated.
    int answer = 1;
    PARVO_LOG(PARVO_LOG_TRACE, "sslCertificatePolicyCallback called for instance %p context %p",
              static_cast<void*>(m_engine), m_context);
    if (callClient(
            m_engine,
            failureLog(__func__, FailureLines::certificatePolicy, "sslCertificatePolicyCallback", m_engine, m_context),
            [&](parvo_handle handle) { function(handle, url.c_str(), &answer, m_context); })) {
        PARVO_LOG(PARVO_LOG_TRACE,
                  "sslCertificatePolicyCallback returned for instance %p context %p shouldValidate: %d",
                  static_cast<void*>(m_engine), m_context, answer);
        std::lock_guard lock(m_lock);
        // Any value but 0 counts as yes. When the function threw, this is skipped and
        // m_shouldValidate keeps the value it had.
        m_shouldValidate = answer != 0;
    }
    endQuestion(m_certificatePolicyState);
    std::lock_guard lock(m_lock);
    return m_shouldValidate;
}

// Passes the caller's bytes on without a copy, so `data` must stay valid until this returns.
void ClientCallbackHandler::invokeResponseBodyCallback(uint64_t offset, const void* data, uint64_t length) {
    auto registry = this->registry();
    const auto function = registry ? registry->get<CallbackSlot::responseBody>() : nullptr;
    {
        std::lock_guard lock(m_lock);
        // The check holds only for this moment: the lock is released before the call, so a
        // cancellation that arrives in between does not stop this one delivery.
        if (blocked() || !function) return;
    }
    PARVO_LOG(PARVO_LOG_TRACE, "responseBodyCallback called for instance %p context %p location: %llu length: %llu",
              static_cast<void*>(m_engine), m_context, static_cast<unsigned long long>(offset),
              static_cast<unsigned long long>(length));
    if (callClient(m_engine, failureLog(__func__, FailureLines::standard, "responseBodyCallback", m_engine, m_context),
                   [&](parvo_handle handle) { function(handle, offset, data, length, m_context); }))
        PARVO_LOG(PARVO_LOG_TRACE, "responseBodyCallback returned for instance %p context %p",
                  static_cast<void*>(m_engine), m_context);
}

// Delivers one status line at most over the life of the handler. blocked() is not consulted here,
// unlike for the body and the headers.
void ClientCallbackHandler::invokeStatusLineCallback(const std::string& version, parvo_http_status status,
                                                     const std::string& reason) {
    auto registry = this->registry();
    const auto function = registry ? registry->get<CallbackSlot::statusLine>() : nullptr;
    {
        std::lock_guard lock(m_lock);
        if (m_statusLineDelivered) return;
        // Set under the same lock as the test, so two threads cannot both pass. It is set even
        // when no function is registered, so one registered later does not receive the line of a
        // later call.
        m_statusLineDelivered = true;
    }
    if (!function) return;
    PARVO_LOG(PARVO_LOG_TRACE, "StatusLineCallback called for instance %p status %u (%s) context %p",
              static_cast<void*>(m_engine), static_cast<unsigned>(status), reason.c_str(), m_context);
    if (callClient(m_engine, failureLog(__func__, FailureLines::standard, "StatusLineCallback", m_engine, m_context),
                   [&](parvo_handle handle) { function(handle, version.c_str(), status, reason.c_str(), m_context); }))
        PARVO_LOG(PARVO_LOG_TRACE, "StatusLineCallback returned for instance %p context %p",
                  static_cast<void*>(m_engine), m_context);
}

// Returns true only when the client was asked and answered with something other than 0. A null
// error, a blocked handler, a missing function and a function that threw all mean no retry.
bool ClientCallbackHandler::invokeChunkErrorRetryCallback(parvo_chunk_type chunkType, int32_t chunkNumber,
                                                          const ErrorPtr& error, const std::string& message,
                                                          parvo_http_status status) {
    PARVO_ASSERT_TEXT(error, "error && \"Passed a null error!\"");
    if (!error) return false;
    auto registry = this->registry();
    const auto function = registry ? registry->get<CallbackSlot::chunkErrorRetry>() : nullptr;
    {
        std::lock_guard lock(m_lock);
        if (blocked() || !function) return false;
    }
    int retry = 0;
    PARVO_LOG(PARVO_LOG_TRACE, "chunkErrorRetryCallback called for instance %p context %p chunk %d error %d",
              static_cast<void*>(m_engine), m_context, chunkNumber, error->code());
    // Built outside the lambda below, where `__func__` would name the lambda's own operator.
    const std::string tag = tagOf(__func__);
    // Writes its own lines in place of failureLog's, to add the chunk and the error code.
    // Capturing by reference is fine because callClient uses it only before this method returns.
    const auto logFailure = [&](const char* what) {
        if (what) {
            PARVO_LOG_AS(tag.c_str(), PARVO_LOG_ERROR,
                         "chunkerrorRetryCallback returned with std::exception %s for instance %p context %p chunk %d "
                         "error %d",
                         what, static_cast<void*>(m_engine), m_context, chunkNumber, error->code());
        } else {
            PARVO_LOG_AS(tag.c_str(), PARVO_LOG_ERROR,
                         "chunkErrorRetryCallbackCallback returned with unknown exception for instance %p context %p "
                         "chunk %d error %d",
                         static_cast<void*>(m_engine), m_context, chunkNumber, error->code());
        }
    };
    if (!callClient(m_engine, logFailure, [&](parvo_handle handle) {
            retry = function(handle, chunkType, static_cast<unsigned>(chunkNumber), error->code(), status,
                             message.c_str(), m_context);
        }))
        return false;
    PARVO_LOG(PARVO_LOG_TRACE, "chunkerrorRetryCallback returned for instance %p context %p retry: %d",
              static_cast<void*>(m_engine), m_context, retry);
    return retry != 0;
}

// When the handler is blocked or no function is registered, *length is not touched, so the caller
// must set it beforehand. It is read again for the log after the call and must not be null.
void ClientCallbackHandler::invokeRequestBodyContentLengthCallback(uint64_t* length) {
    auto registry = this->registry();
    const auto function = registry ? registry->get<CallbackSlot::requestBodyLength>() : nullptr;
    {
        std::lock_guard lock(m_lock);
        if (blocked() || !function) return;
    }
    PARVO_LOG(PARVO_LOG_TRACE, "requestBodyContentLengthCallback called for instance %p context %p",
              static_cast<void*>(m_engine), m_context);
    if (callClient(
            m_engine,
            failureLog(__func__, FailureLines::standard, "requestBodyContentLengthCallback", m_engine, m_context),
            [&](parvo_handle handle) { function(handle, length, m_context); }))
        PARVO_LOG(PARVO_LOG_TRACE, "requestBodyContentLengthCallback returned for instance %p context %p length: %llu",
                  static_cast<void*>(m_engine), m_context, static_cast<unsigned long long>(*length));
}

// The client fills `buffer` with up to `capacity` bytes from `offset` on and reports the number in
// *count. As with the length, a blocked handler or a missing function leaves *count as the caller
// set it.
void ClientCallbackHandler::invokeRequestBodyCallback(uint64_t offset, void* buffer, uint64_t* count,
                                                      uint64_t capacity) {
    auto registry = this->registry();
    const auto function = registry ? registry->get<CallbackSlot::requestBody>() : nullptr;
    {
        std::lock_guard lock(m_lock);
        if (blocked() || !function) return;
    }
    PARVO_LOG(PARVO_LOG_TRACE, "requestBodyCallback called for instance %p context %p", static_cast<void*>(m_engine),
              m_context);
    // After a throw the count is set to 0, so that a buffer the client had only partly written is
    // not taken for body data.
    if (!callClient(m_engine, failureLog(__func__, FailureLines::standard, "requestBodyCallback", m_engine, m_context),
                    [&](parvo_handle handle) { function(handle, offset, buffer, count, capacity, m_context); })) {
        *count = 0;
        return;
    }
    PARVO_LOG(PARVO_LOG_TRACE, "requestBodyCallback returned for instance %p context %p length: %llu",
              static_cast<void*>(m_engine), m_context, static_cast<unsigned long long>(*count));
}

// Adds `bytes` to the running count and reports the total so far, at most once per interval. With
// an interval of 100 ms and a report at 1000, bytes that arrive at 1050 are only counted; the
// first call from 1100 on reports them with its own. `force` skips this wait, but not the checks
// for a missing function or an interval of 0, which turns reports off.
void ClientCallbackHandler::invokeProgressCallback(uint64_t bytes, bool force) {
    auto registry = this->registry();
    const auto function = registry ? registry->get<CallbackSlot::progress>() : nullptr;
    const uint32_t interval = m_engine->configuration().strategyIntervalMs;
    const uint64_t now = PARVOUtils::nowMs();
    uint64_t transferred;
    uint64_t total;
    {
        std::lock_guard lock(m_lock);
        if (blocked()) return;
        // Counted without a callback too: one that the client registers while the transfer runs starts from the truth.
        m_transferredBytes += bytes;
        transferred = m_transferredBytes;
        total = m_expectedBytes;
        if (!function || interval == 0) return;
        if (!force && now < m_nextProgressTime) return;
        m_nextProgressTime = now + interval;
        // Noted only when a report goes out, which lets invokeCompletionCallback see whether bytes
        // were counted but not told. A function that throws still counts as told.
        m_reportedBytes = transferred;
    }
    PARVO_LOG(PARVO_LOG_TRACE, "progressCallback called for instance %p context %p transferred: %llu total: %llu",
              static_cast<void*>(m_engine), m_context, static_cast<unsigned long long>(transferred),
              static_cast<unsigned long long>(total));
    if (callClient(m_engine, failureLog(__func__, FailureLines::standard, "progressCallback", m_engine, m_context),
                   [&](parvo_handle handle) { function(handle, transferred, total, m_context); }))
        PARVO_LOG(PARVO_LOG_TRACE, "progressCallback returned for instance %p context %p", static_cast<void*>(m_engine),
                  m_context);
}

// Ends the transfer for the client unless a completion or cancellation came first. The warning is
// logged in either case, so an error that lost that race still leaves a trace.
void ClientCallbackHandler::invokeErrorCallback(const ErrorPtr& error) {
    auto registry = this->registry();
    parvo_error_callback function = nullptr;
    {
        std::lock_guard lock(m_lock);
        if (!m_finished) {
            m_finished = true;
            // Fetched only by the call that sets m_finished, so the pointer stays null for a late
            // error as well as for a client without an error function.
            function = registry ? registry->get<CallbackSlot::error>() : nullptr;
        }
    }
    PARVO_ASSERT_TEXT(error, "error != NULL");
    // A null error still reaches the client, as PARVO_ERROR_UNKNOWN with an empty text.
    const parvo_error code = error ? error->code() : PARVO_ERROR_UNKNOWN;
    const std::string message = error ? error->message() : std::string();
    PARVO_LOG(PARVO_LOG_WARN, "Request Failed. ErrorCode: %d errorMessage: %s", code, message.c_str());
    if (!function) return;
    PARVO_LOG(PARVO_LOG_TRACE, "errorCallback called for instance %p context %p errorCode: %d errorMessage: %s",
              static_cast<void*>(m_engine), m_context, code, message.c_str());
    if (callClient(m_engine, failureLog(__func__, FailureLines::standard, "errorCallback", m_engine, m_context),
                   [&](parvo_handle handle) { function(handle, code, message.c_str(), m_context); }))
        PARVO_LOG(PARVO_LOG_TRACE, "errorCallback returned for instance %p context %p", static_cast<void*>(m_engine),
                  m_context);
}

// Not throttled or remembered: each call that passes the check goes to the client, with `data`
// handed on uncopied.
void ClientCallbackHandler::invokeMonitorCallback(parvo_monitor_callback_selector selector, const void* data,
                                                  uint64_t length) {
    auto registry = this->registry();
    const auto function = registry ? registry->get<CallbackSlot::monitor>() : nullptr;
    {
        std::lock_guard lock(m_lock);
        if (blocked() || !function) return;
    }
    PARVO_LOG(PARVO_LOG_TRACE, "monitorCallback called for instance %p context %p", static_cast<void*>(m_engine),
              m_context);
    if (callClient(m_engine, failureLog(__func__, FailureLines::unknownError, "monitorCallback", m_engine, m_context),
                   [&](parvo_handle handle) { function(handle, selector, data, length, m_context); }))
        PARVO_LOG(PARVO_LOG_TRACE, "monitorCallback returned for instance %p context %p", static_cast<void*>(m_engine),
                  m_context);
}

void ClientCallbackHandler::invokeCompletionCallback() {
    // The last report tells the whole: a known size is made up, and bytes counted while reports waited are told.
    uint64_t missing = 0;
    bool untold = false;
    {
        std::lock_guard lock(m_lock);
        // With 1000 bytes expected and 900 counted, 100 are missing and the forced report says
        // 1000 of 1000. With 1000 counted but only 950 reported, nothing is missing, yet `untold`
        // is true and a forced report of 0 new bytes brings the client up to 1000.
        missing = m_expectedBytes > m_transferredBytes ? m_expectedBytes - m_transferredBytes : 0;
        untold = m_transferredBytes != m_reportedBytes;
    }
    // The lock is released by now because invokeProgressCallback takes it. The report goes first
    // so that the client sees the final count before it hears of the completion.
    if (missing != 0 || untold) invokeProgressCallback(missing, true);
    auto registry = this->registry();
    parvo_completion_callback function = nullptr;
    {
        std::lock_guard lock(m_lock);
        // Tested only now, after the report: while the client's progress function ran without the
        // lock, an error or a cancellation may have ended the transfer.
        if (m_finished) return;
        m_finished = true;
        function = registry ? registry->get<CallbackSlot::completion>() : nullptr;
    }
    if (!function) return;
    PARVO_LOG(PARVO_LOG_TRACE, "completionCallback called for instance %p context %p", static_cast<void*>(m_engine),
              m_context);
    if (callClient(m_engine, failureLog(__func__, FailureLines::standard, "completionCallback", m_engine, m_context),
                   [&](parvo_handle handle) { function(handle, m_context); }))
        PARVO_LOG(PARVO_LOG_TRACE, "completionCallback returned for instance %p context %p",
                  static_cast<void*>(m_engine), m_context);
}

// Closes the transfer even when the client is not told. After it, invokeErrorCallback finds
// m_finished set and only logs, so an error meant for the client has to be delivered before this
// call.
void ClientCallbackHandler::invokeCancellationCallback() {
    auto registry = this->registry();
    parvo_cancellation_callback function = nullptr;
    {
        std::lock_guard lock(m_lock);
        if (m_finished) return;
        m_finished = true;
        // A cancellation that an error caused is kept from the client's cancellation function. If
        // the client cancelled as well, markCancelled has cleared the flag, and the client is
        // told.
        if (!m_cancelledDueToError) function = registry ? registry->get<CallbackSlot::cancellation>() : nullptr;
    }
    if (!function) return;
    PARVO_LOG(PARVO_LOG_TRACE, "cancellationCallback called for instance %p context %p", static_cast<void*>(m_engine),
              m_context);
    if (callClient(m_engine, failureLog(__func__, FailureLines::standard, "cancellationCallback", m_engine, m_context),
                   [&](parvo_handle handle) { function(handle, m_context); }))
        PARVO_LOG(PARVO_LOG_TRACE, "cancellationCallback returned for instance %p context %p",
                  static_cast<void*>(m_engine), m_context);
}

void ClientCallbackHandler::invokeResponseHeaderCallback(const HeaderList& headers, bool requestFailed) {
    PARVO_ASSERT_TEXT(!headers.empty(),
                      "!headers.empty() && \"invokeResponseHeaderCallback called with zero headers\"");
    auto registry = this->registry();
    const auto function = registry ? registry->get<CallbackSlot::responseHeader>() : nullptr;
    {
        std::lock_guard lock(m_lock);
        if (blocked()) return;
        // At most two sets of headers get through. A successful response passes only if nothing
        // was delivered before; a failed one passes first or after a successful one. So success
        // then failure delivers both, while after a failure neither kind passes again.
        const bool letThrough = requestFailed ? !m_failedResponseHeadersDelivered : !m_responseHeadersDelivered;
        if (!letThrough) return;
        m_responseHeadersDelivered = true;
        m_failedResponseHeadersDelivered = requestFailed;
    }
    if (!function) return;
    std::vector<parvo_const_char_pair> pairs;
    pairs.reserve(headers.size());
    // The binding must be a reference: the pairs store bare pointers into the strings of
    // `headers`, and pointers into a copy would dangle after each round.
    for (const auto& [name, value] : headers) {
        PARVO_LOG(PARVO_LOG_TRACE, "Header for instance %p context %p header: %s : %s", static_cast<void*>(m_engine),
                  m_context, name.c_str(), PARVOUtils::isSecretHeader(name) ? "(hidden)" : value.c_str());
        pairs.push_back({name.c_str(), value.c_str()});
    }
    PARVO_LOG(PARVO_LOG_TRACE, "responseHeaderCallback called for instance %p context %p numHeaders: %d",
              static_cast<void*>(m_engine), m_context, static_cast<int>(pairs.size()));
    if (callClient(m_engine,
                   failureLog(__func__, FailureLines::standard, "responseHeaderCallback", m_engine, m_context),
                   [&](parvo_handle handle) {
                       // The pointers hold only while `headers` lives unchanged, so a client that
                       // wants to keep a header must copy its text before it returns.
                       function(handle, pairs.data(), static_cast<unsigned>(pairs.size()), m_context);
                   }))
        PARVO_LOG(PARVO_LOG_TRACE, "responseHeaderCallback returned for instance %p context %p",
                  static_cast<void*>(m_engine), m_context);
}

} // namespace parvo
