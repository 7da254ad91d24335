#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "libs/parvo/engine/ParvoEngine.h"

namespace parvo {

class ClientCallbackHandler;
class WorkSchedulerImpl;

/// The effective configuration: the defaults, with each of the caller's values taken only within its bounds.
parvo_configuration effectiveConfiguration(const parvo_configuration* requested);

/// The one object behind an engine handle: it settles the configuration, builds the services that the transfers
/// share, checks each request from the C API, builds its transfer and hands it to the scheduler.
class ParvoEngineImpl : public ParvoEngine {
public:
    explicit ParvoEngineImpl(const parvo_configuration* configuration);
    ~ParvoEngineImpl() override;
    ParvoEngineImpl(const ParvoEngineImpl&) = delete;
    ParvoEngineImpl& operator=(const ParvoEngineImpl&) = delete;

    void setMultipartUploadThreshold(uint64_t bytes) override { m_multipartUploadThreshold = bytes; }
    uint64_t multipartUploadThreshold() const override { return m_multipartUploadThreshold; }
    bool validateDownloadToMemory(const char* url, parvo_transfer_type type, parvo_error& error) override;
    parvo_error downloadToMemory(const char* url, parvo_transfer_type type, parvo_priority priority, void* context,
                                 parvo_async_token* token) override;
    parvo_error downloadRangeToMemory(const char* url, uint64_t start, uint64_t length, parvo_transfer_type type,
                                      parvo_priority priority, void* context, parvo_async_token* token) override;
    bool validateDownloadToFile(const char* url, const char* outputPath, parvo_transfer_type type,
                                parvo_error& error) override;
    parvo_error download(const char* url, const char* outputPath, parvo_transfer_type type, parvo_priority priority,
                         void* context, parvo_async_token* token) override;
    parvo_error downloadWithSize(const char* url, const char* outputPath, parvo_transfer_type type,
                                 parvo_priority priority, int64_t size, void* context,
                                 parvo_async_token* token) override;
    parvo_error downloadWithSizeAndCompression(const char* url, const char* outputPath, parvo_transfer_type type,
                                               parvo_priority priority, int64_t size, bool allowCompression,
                                               void* context, parvo_async_token* token) override;
    bool validateUploadFromFile(parvo_http_verb verb, const char* url, const char* inputPath,
                                parvo_error& error) override;
    parvo_error upload(parvo_http_verb verb, const char* url, const char* inputPath, parvo_transfer_type type,
                       parvo_priority priority, void* context, parvo_async_token* token) override;
    bool validateUploadFromMemory(parvo_http_verb verb, const char* url, parvo_error& error) override;
    parvo_error uploadFromMemory(parvo_http_verb verb, const char* url, parvo_priority priority, void* context,
                                 parvo_async_token* token) override;
    parvo_error uploadRAPI(parvo_http_verb verb, const char* url, const char* inputPath, parvo_transfer_type type,
                           parvo_priority priority, const char* rapiUploadJSONData, void* context,
                           parvo_async_token* token) override;
    parvo_error sendRequest(parvo_http_verb verb, const char* url, parvo_priority priority, bool enableCompression,
                            void* context, parvo_async_token* token) override;
    parvo_error cancel(parvo_async_token token) override;
    parvo_error suspendTransfer(parvo_async_token token, bool resumeWhenIdle) override;
    parvo_error resumeTransfer(parvo_async_token token, parvo_async_token* newToken) override;
    uint32_t defaultTimeout() const override { return m_configuration.defaultTimeoutSeconds; }
    ProxyConfig& proxyConfig() override { return *m_proxyConfig; }
    parvo_error setSystemProxyCredentials(const char* user, const char* password) override;
    std::shared_ptr<SqliteResumeCache> resumeCache() override { return m_resumeCache; }
    parvo_error setTargetDataRates(uint64_t uploadTarget, uint64_t downloadTarget) override;
    parvo_error setWorkerPoolUpperLimit(uint32_t limit) override;
    std::shared_ptr<CallbackRegistry> callbackRegistry() override;
    SharedConnection& sharedConnection() override { return *m_sharedConnection; }
    const parvo_configuration& configuration() const override { return m_configuration; }
    PARVOStatsAggregator& statsAggregator() override { return *m_statsAggregator; }
    std::shared_ptr<PARVOStrategy> strategy() override { return m_strategy; }
    void setMacNetworkStack(bool flag) override { m_networkStack = flag; }
    bool macNetworkStack() const override { return m_networkStack; }
    void deinit() override;

    bool checkRequiredCallbacks(parvo_error& error);
    bool isDeinitialised() const { return m_deinitialised.load(); }
    WorkSchedulerImpl* scheduler() { return m_scheduler.get(); }

private:
    /// The common end of every submit: hands the transfer to the scheduler and stores its token.
    parvo_error submit(const std::shared_ptr<class Transfer>& transfer, parvo_async_token* token);
    std::shared_ptr<ClientCallbackHandler> makeHandler(void* context);
    bool beginStep(parvo_error error);
    bool downloadChecks(const char* url, parvo_transfer_type type, parvo_error& error);
    bool uploadChecks(parvo_http_verb verb, const char* url, parvo_error& error);
    /// The resume cache in the settled folder, or none: when the caller did not ask for one, or when it could not be
    /// made, which then leaves every transfer of this engine without resumption.
    std::shared_ptr<SqliteResumeCache> initialiseAndReturnResumeCache(const parvo_configuration* configuration);

    std::unique_ptr<WorkSchedulerImpl> m_scheduler;
    std::atomic<uint64_t> m_multipartUploadThreshold{5 * 1024 * 1024};
    std::shared_ptr<CallbackRegistry> m_callbackRegistry;
    std::mutex m_registryLock;
    std::recursive_mutex m_engineLock;
    std::shared_ptr<SqliteResumeCache> m_resumeCache;
    std::unique_ptr<PARVOStatsAggregator> m_statsAggregator;
    std::unique_ptr<ProxyConfig> m_proxyConfig;
    parvo_configuration m_configuration;
    std::unique_ptr<SharedConnection> m_sharedConnection;
    std::shared_ptr<PARVOStrategy> m_strategy;
    std::string m_folder;
    std::atomic<bool> m_networkStack{false};
    std::atomic<bool> m_deinitialised{false};
};

} // namespace parvo
