#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "libs/parvo/core/Error.h"
#include "libs/parvo/core/Text.h"
#include "libs/parvo/parvo.h"

namespace parvo {

class CallbackRegistry;
class ParvoEngine;

/// Every call from one transfer to the client goes through here. It reads the client's function at the moment of the
/// call, never calls the client while holding its lock, lets exactly one of the three terminal callbacks through,
/// asks the configuration-like questions once per transfer, throttles progress, and turns exceptions of the client
/// into log lines and defaults. Shared by the transfer, its requests, sources and sinks; any thread.
class ClientCallbackHandler {
public:
    ClientCallbackHandler(ParvoEngine* engine, std::weak_ptr<CallbackRegistry> registry, void* context);
    virtual ~ClientCallbackHandler() = default;
    ClientCallbackHandler(const ClientCallbackHandler&) = delete;
    ClientCallbackHandler& operator=(const ClientCallbackHandler&) = delete;

    /// Refused when already cancelled, unless the earlier cancel was caused by an error and this one is not.
    virtual bool markCancelled(bool dueToError);
    virtual void setExpectedBytes(uint64_t total);
    virtual HeaderList invokeAddParametersCallback();
    virtual uint32_t invokeSetTimeoutCallback();
    virtual uint32_t invokeSetTimeoutResourceCallback();
    virtual HeaderList invokeRequestHeadersCallback();
    virtual parvo_server_type invokeSetServerTypeCallback();
    virtual bool invokeShouldValidateCertificateChain(const std::string& url);
    virtual void invokeResponseBodyCallback(uint64_t offset, const void* data, uint64_t length);
    virtual void invokeStatusLineCallback(const std::string& version, parvo_http_status status,
                                          const std::string& reason);
    virtual void invokeChunkHeadersCallback(parvo_chunk_type chunkType, const std::string& url, int32_t chunkNumber,
                                            HeaderList& headers);
    virtual bool invokeChunkErrorRetryCallback(parvo_chunk_type chunkType, int32_t chunkNumber, const ErrorPtr& error,
                                               const std::string& message, parvo_http_status status);
    virtual void invokeRequestBodyContentLengthCallback(uint64_t* length);
    /// The count becomes 0 when the client fails.
    virtual void invokeRequestBodyCallback(uint64_t offset, void* buffer, uint64_t* count, uint64_t capacity);
    virtual void invokeProgressCallback(uint64_t bytes, bool force);
    virtual void invokeErrorCallback(const ErrorPtr& error);
    virtual void invokeMonitorCallback(parvo_monitor_callback_selector selector, const void* data, uint64_t length);
    virtual void invokeCompletionCallback();
    virtual void invokeCancellationCallback();
    virtual void invokeResponseHeaderCallback(const HeaderList& headers, bool requestFailed);
    virtual bool isCancelledDueToError();

    bool isCancelled();
    void* context() const { return m_context; }

private:
    enum class QueryState { notAsked, done, asking };

    /// Takes the question for this caller, or waits for another caller's answer. True: ask the client now.
    bool beginQuestion(QueryState& state, bool hasFunction, std::unique_lock<std::mutex>& lock);
    void endQuestion(QueryState& state);
    bool blocked() const { return m_cancelled || m_finished; }
    std::shared_ptr<CallbackRegistry> registry() const { return m_registry.lock(); }
    /// Asks the client for pairs on behalf of the handler's `operation`.
    HeaderList askPairs(const char* operation, const char* name, unsigned capacity, bool parameters,
                        const std::function<void(parvo_handle, parvo_pair*, unsigned, unsigned*)>& call);
    /// Appends the client's first `count` entries to `target`, logging each for the handler's `operation`.
    void copyParameters(const char* operation, const parvo_pair* entries, unsigned count, HeaderList& target) const;
    void copyHeaders(const char* operation, const parvo_pair* entries, unsigned count, HeaderList& target) const;

    ParvoEngine* m_engine;
    std::weak_ptr<CallbackRegistry> m_registry;
    void* m_context;
    std::mutex m_lock;
    std::condition_variable m_answered;
    bool m_cancelled = false;
    bool m_cancelledDueToError = false;
    bool m_finished = false;
    bool m_responseHeadersDelivered = false;
    bool m_failedResponseHeadersDelivered = false;
    bool m_statusLineDelivered = false;
    QueryState m_requestHeadersState = QueryState::notAsked;
    QueryState m_parametersState = QueryState::notAsked;
    QueryState m_certificatePolicyState = QueryState::notAsked;
    QueryState m_serverTypeState = QueryState::notAsked;
    QueryState m_timeoutState = QueryState::notAsked;
    QueryState m_resourceTimeoutState = QueryState::notAsked;
    uint64_t m_transferredBytes = 0;
    /// What the last progress report told the client.
    uint64_t m_reportedBytes = 0;
    uint64_t m_expectedBytes = 0;
    uint64_t m_nextProgressTime = 0;
    HeaderList m_requestHeaders;
    HeaderList m_parameters;
    parvo_server_type m_serverType = PARVO_SERVER_TYPE_DEFAULT;
    uint32_t m_timeout;
    uint32_t m_resourceTimeout = 0;
    bool m_shouldValidate = true;
};

} // namespace parvo
