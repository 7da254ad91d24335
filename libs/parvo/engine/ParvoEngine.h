#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "libs/parvo/parvo.h"

/// The C handle: an engine seen from outside. Only `ParvoEngine` derives from it.
struct parvo_engine {
    virtual ~parvo_engine() = default;
};

namespace parvo {

class CallbackRegistry;
class PARVOStatsAggregator;
class PARVOStrategy;
class ProxyConfig;
class SharedConnection;
class SqliteResumeCache;

/// The engine object behind a handle, as the C API and the transfers see it. It keeps a weak reference to itself, so
/// that callbacks can hold it alive while they run.
class ParvoEngine : public parvo_engine, public std::enable_shared_from_this<ParvoEngine> {
public:
    virtual void setMultipartUploadThreshold(uint64_t bytes) = 0;
    virtual uint64_t multipartUploadThreshold() const = 0;

    virtual bool validateDownloadToMemory(const char* url, parvo_transfer_type type, parvo_error& error) = 0;
    virtual parvo_error downloadToMemory(const char* url, parvo_transfer_type type, parvo_priority priority,
                                         void* context, parvo_async_token* token) = 0;
    virtual parvo_error downloadRangeToMemory(const char* url, uint64_t start, uint64_t length,
                                              parvo_transfer_type type, parvo_priority priority, void* context,
                                              parvo_async_token* token) = 0;
    virtual bool validateDownloadToFile(const char* url, const char* outputPath, parvo_transfer_type type,
                                        parvo_error& error) = 0;
    virtual parvo_error download(const char* url, const char* outputPath, parvo_transfer_type type,
                                 parvo_priority priority, void* context, parvo_async_token* token) = 0;
    virtual parvo_error downloadWithSize(const char* url, const char* outputPath, parvo_transfer_type type,
                                         parvo_priority priority, int64_t size, void* context,
                                         parvo_async_token* token) = 0;
    virtual parvo_error downloadWithSizeAndCompression(const char* url, const char* outputPath,
                                                       parvo_transfer_type type, parvo_priority priority, int64_t size,
                                                       bool allowCompression, void* context,
                                                       parvo_async_token* token) = 0;
    virtual bool validateUploadFromFile(parvo_http_verb verb, const char* url, const char* inputPath,
                                        parvo_error& error) = 0;
    virtual parvo_error upload(parvo_http_verb verb, const char* url, const char* inputPath, parvo_transfer_type type,
                               parvo_priority priority, void* context, parvo_async_token* token) = 0;
    virtual bool validateUploadFromMemory(parvo_http_verb verb, const char* url, parvo_error& error) = 0;
    virtual parvo_error uploadFromMemory(parvo_http_verb verb, const char* url, parvo_priority priority, void* context,
                                         parvo_async_token* token) = 0;
    virtual parvo_error uploadRAPI(parvo_http_verb verb, const char* url, const char* inputPath,
                                   parvo_transfer_type type, parvo_priority priority, const char* rapiUploadJSONData,
                                   void* context, parvo_async_token* token) = 0;
    virtual parvo_error sendRequest(parvo_http_verb verb, const char* url, parvo_priority priority,
                                    bool enableCompression, void* context, parvo_async_token* token) = 0;
    virtual parvo_error cancel(parvo_async_token token) = 0;
    virtual parvo_error suspendTransfer(parvo_async_token token, bool resumeWhenIdle) = 0;
    virtual parvo_error resumeTransfer(parvo_async_token token, parvo_async_token* newToken) = 0;
    virtual uint32_t defaultTimeout() const = 0;

    virtual ProxyConfig& proxyConfig() = 0;
    virtual parvo_error setSystemProxyCredentials(const char* user, const char* password) = 0;
    virtual std::shared_ptr<SqliteResumeCache> resumeCache() = 0;
    virtual parvo_error setTargetDataRates(uint64_t uploadTarget, uint64_t downloadTarget) = 0;
    virtual parvo_error setWorkerPoolUpperLimit(uint32_t limit) = 0;
    /// Empty once the engine has run down.
    virtual std::shared_ptr<CallbackRegistry> callbackRegistry() = 0;
    virtual SharedConnection& sharedConnection() = 0;
    virtual const parvo_configuration& configuration() const = 0;
    virtual PARVOStatsAggregator& statsAggregator() = 0;
    virtual std::shared_ptr<PARVOStrategy> strategy() = 0;
    virtual void setMacNetworkStack(bool flag) = 0;
    virtual bool macNetworkStack() const = 0;
    /// Runs once: cancels every transfer, waits for the workers and releases the log.
    virtual void deinit() = 0;

    /// The handle that callbacks receive.
    parvo_handle handle() { return this; }
};

} // namespace parvo
