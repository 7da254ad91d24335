#include "libs/parvo/engine/ParvoEngineImpl.h"

#include <cstring>

#include "libs/parvo/cache/SqliteResumeCache.h"
#include "libs/parvo/chunked/ChunkedDownload.h"
#include "libs/parvo/chunked/ChunkedUpload.h"
#include "libs/parvo/core/Http.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/engine/CallbackRegistry.h"
#include "libs/parvo/files/PlatformFileStream.h"
#include "libs/parvo/http/ProxyConfig.h"
#include "libs/parvo/http/SharedConnection.h"
#include "libs/parvo/schedule/StatsAggregator.h"
#include "libs/parvo/schedule/Strategy.h"
#include "libs/parvo/schedule/WorkScheduler.h"
#include "libs/parvo/transfer/ClientCallbackHandler.h"
#include "libs/parvo/transfer/SerialTransfer.h"

namespace parvo {

namespace {

constexpr uint32_t kMaxActiveQueueLimit = 1024;
constexpr uint32_t kMaxWorkers = 64;
constexpr uint64_t kDefaultChunkSize = 2 * 1024 * 1024;
constexpr uint64_t kMaxChunkSize = 50 * 1024 * 1024;
constexpr int kLogRetentionDays = 3;
constexpr uint32_t kDefaultTimeoutSeconds = 30;
/// The name that a caller who keeps to the defaults goes by in the log.
constexpr const char* kDefaultAppName = "parvo";

bool isEmpty(const char* text) {
    return text == nullptr || text[0] == '\0';
}

uint32_t within(uint32_t value, uint32_t low, uint32_t high, uint32_t fallback) {
    return value >= low && value <= high ? value : fallback;
}

uint32_t flag(uint32_t value, uint32_t fallback) {
    (void)fallback;
    return value == 1 ? 1 : 0;
}

} // namespace

parvo_configuration effectiveConfiguration(const parvo_configuration* requested) {
    parvo_configuration effective{};
    effective.policy = POLICY_USER;
    effective.activeQueueLimit = 2;
    effective.workerPoolLowerLimit = 1;
    effective.workerPoolUpperLimit = 2;
    effective.chunkSize = kDefaultChunkSize;
    effective.strategyIntervalMs = 2000;
    effective.chunkedUploads = 0;
    effective.chunkedDownloads = 1;
    effective.adaptiveStrategy = 0;
    effective.adaptiveInitialThreads = 1;
    effective.persistentConnections = 0;
    effective.defaultTimeoutSeconds = kDefaultTimeoutSeconds;
    effective.resumableTransfers = 1;
    effective.networkStack = 0;
    effective.logOutputOff = 0;
    effective.resourceTimeoutSeconds = 86400;
    effective.appName = kDefaultAppName;
    if (!requested) return effective;
    const parvo_configuration& in = *requested;
    effective.policy = in.policy <= POLICY_BULK ? in.policy : POLICY_USER;
    effective.activeQueueLimit = within(in.activeQueueLimit, 1, kMaxActiveQueueLimit, 2);
    effective.workerPoolUpperLimit = within(in.workerPoolUpperLimit, 1, kMaxWorkers, 2);
    effective.workerPoolLowerLimit = within(in.workerPoolLowerLimit, 1, effective.workerPoolUpperLimit, 1);
    effective.chunkSize = in.chunkSize >= 1 && in.chunkSize <= kMaxChunkSize ? in.chunkSize : kDefaultChunkSize;
    effective.strategyIntervalMs = in.strategyIntervalMs;
    effective.chunkedUploads = flag(in.chunkedUploads, 0);
    effective.chunkedDownloads = flag(in.chunkedDownloads, 1);
    effective.adaptiveStrategy = flag(in.adaptiveStrategy, 0);
    effective.adaptiveInitialThreads = within(in.adaptiveInitialThreads, 1, kMaxWorkers, 1);
    effective.persistentConnections = flag(in.persistentConnections, 0);
    effective.defaultTimeoutSeconds = in.defaultTimeoutSeconds;
    effective.resumableTransfers = flag(in.resumableTransfers, 1);
    effective.networkStack = in.networkStack;
    effective.logOutputOff = in.logOutputOff;
    effective.resourceTimeoutSeconds = in.resourceTimeoutSeconds;
    return effective;
}

ParvoEngineImpl::ParvoEngineImpl(const parvo_configuration* configuration)
    : m_callbackRegistry(std::make_shared<CallbackRegistry>()),
      m_statsAggregator(std::make_unique<PARVOStatsAggregatorImpl>()),
      m_proxyConfig(std::make_unique<ProxyConfig>()),
      m_configuration(effectiveConfiguration(configuration)) {
    m_sharedConnection = std::make_unique<SharedConnection>();
    if (m_configuration.adaptiveStrategy == 1) {
        m_strategy = std::make_shared<PARVOAdaptiveStrategy>(m_configuration, *m_statsAggregator);
    } else {
        m_strategy = std::make_shared<PARVOFixedThreadsStrategy>(m_configuration, *m_statsAggregator);
    }
    m_networkStack = m_configuration.networkStack != 0;
    if (configuration && !isEmpty(configuration->folder)) m_folder = PARVOUtils::ensureDirectory(configuration->folder);
    // The engine's own copy of the settled folder, never the caller's text, which may go once the engine is made.
    m_configuration.folder = m_folder.empty() ? nullptr : m_folder.c_str();

    parvoInitLog(m_folder, "parvo", PARVO_LOG_INFO, kLogRetentionDays, m_configuration.logOutputOff != 0);

    m_resumeCache = initialiseAndReturnResumeCache(configuration);
    m_scheduler = std::make_unique<WorkSchedulerImpl>(m_strategy, m_configuration, m_callbackRegistry);

    const char* appName = configuration && configuration->appName ? configuration->appName : "";
    PARVO_LOG(PARVO_LOG_INFO,
              "%s policy %s limit (%d,%d,%d) chunk %llu, chunking (UL %d DL %d), resXfer %d, adapt %d, "
              "NSURL %d, timeout %d ",
              appName, m_configuration.policy == POLICY_BULK ? "POLICY_BULK" : "POLICY_USER",
              m_configuration.activeQueueLimit, m_configuration.workerPoolUpperLimit,
              m_configuration.workerPoolLowerLimit, static_cast<unsigned long long>(m_configuration.chunkSize),
              m_configuration.chunkedUploads, m_configuration.chunkedDownloads, m_configuration.resumableTransfers,
              m_configuration.adaptiveStrategy, m_configuration.networkStack, m_configuration.resourceTimeoutSeconds);
}

std::shared_ptr<SqliteResumeCache> ParvoEngineImpl::initialiseAndReturnResumeCache(
    const parvo_configuration* configuration) {
    // The cache is wanted for any value but 0 that the caller gave, and only then is its absence a failure.
    const bool resumable = configuration && configuration->resumableTransfers != 0;
    std::shared_ptr<SqliteResumeCache> cache =
        SqliteResumeCache::CreateSqliteResumeCache(m_folder.empty() ? nullptr : m_folder.c_str(), resumable);
    // A step of making the engine, and logged as one.
    constexpr const char* kTag = "parvo::ParvoEngineImpl::ParvoEngineImpl";
    if (cache) {
        PARVO_LOG_AS(kTag, PARVO_LOG_DEBUG, "Initialize upload cache pointer success");
    } else if (resumable) {
        // Transfers still run, but none of them can be resumed after this engine ends.
        PARVO_LOG_AS(kTag, PARVO_LOG_ERROR, "Initialize resume cache pointer failure");
    }
    return cache;
}

ParvoEngineImpl::~ParvoEngineImpl() {
    PARVO_LOG(PARVO_LOG_TRACE, "{");
    deinit();
    m_strategy.reset();
    m_sharedConnection.reset();
    m_proxyConfig.reset();
    m_statsAggregator.reset();
    m_resumeCache.reset();
    PARVO_LOG(PARVO_LOG_TRACE, "}");
}

void ParvoEngineImpl::deinit() {
    bool expected = false;
    if (!m_deinitialised.compare_exchange_strong(expected, true)) return;
    PARVO_LOG(PARVO_LOG_DEBUG, "deinit... %p", static_cast<void*>(this));
    m_statsAggregator->cancelSleeps();
    // Every transfer ends with its callback while the client's callbacks can still be reached.
    WorkSchedulerImpl* running = nullptr;
    {
        std::lock_guard lock(m_engineLock);
        running = m_scheduler.get();
    }
    // As long as parvoDestroy waits for the teardown; an engine without a time-out waits as long as the default.
    const uint32_t seconds =
        m_configuration.defaultTimeoutSeconds != 0 ? m_configuration.defaultTimeoutSeconds : kDefaultTimeoutSeconds;
    if (running) running->endEveryTransfer(std::chrono::seconds(seconds));
    {
        std::lock_guard lock(m_registryLock);
        m_callbackRegistry.reset();
    }
    std::unique_ptr<WorkSchedulerImpl> scheduler;
    {
        std::lock_guard lock(m_engineLock);
        scheduler = std::move(m_scheduler);
    }
    scheduler.reset();
    m_configuration.folder = nullptr;
    ParvoLogger::instance().releaseUser();
}

std::shared_ptr<CallbackRegistry> ParvoEngineImpl::callbackRegistry() {
    std::lock_guard lock(m_registryLock);
    return m_callbackRegistry;
}

bool ParvoEngineImpl::beginStep(parvo_error error) {
    PARVO_ASSERT_TEXT(error == PARVO_ERROR_NONE, "parvoError == PARVO_ERROR_NONE");
    return error == PARVO_ERROR_NONE;
}

bool ParvoEngineImpl::checkRequiredCallbacks(parvo_error& error) {
    beginStep(error);
    const auto registry = callbackRegistry();
    if (!registry) {
        error = PARVO_ERROR_INSTANCE_RELEASED;
    } else if (!registry->get<CallbackSlot::completion>()) {
        error = PARVO_ERROR_NO_COMPLETION_CALLBACK;
    } else if (!registry->get<CallbackSlot::statusLine>()) {
        error = PARVO_ERROR_NO_STATUS_LINE_CALLBACK;
    } else if (!registry->get<CallbackSlot::error>()) {
        error = PARVO_ERROR_NO_ERROR_CALLBACK;
    } else if (!registry->get<CallbackSlot::cancellation>()) {
        error = PARVO_ERROR_NO_CANCELLATION_CALLBACK;
    } else {
        return true;
    }
    return false;
}

bool ParvoEngineImpl::downloadChecks(const char* url, parvo_transfer_type type, parvo_error& error) {
    beginStep(error);
    if (isEmpty(url)) {
        error = PARVO_ERROR_NO_URL;
        return false;
    }
    if (type > PARVO_TRANSFER_TYPE_CHUNKED) {
        error = PARVO_ERROR_INVALID_PARAMETERS;
        return false;
    }
    return checkRequiredCallbacks(error);
}

bool ParvoEngineImpl::validateDownloadToFile(const char* url, const char* outputPath, parvo_transfer_type type,
                                             parvo_error& error) {
    beginStep(error);
    if (!downloadChecks(url, type, error)) return false;
    if (isEmpty(outputPath)) {
        error = PARVO_ERROR_INVALID_OUTPUT_FILE;
        return false;
    }
    return true;
}

bool ParvoEngineImpl::validateDownloadToMemory(const char* url, parvo_transfer_type type, parvo_error& error) {
    beginStep(error);
    if (!downloadChecks(url, type, error)) return false;
    const auto registry = callbackRegistry();
    if (!registry || !registry->get<CallbackSlot::responseBody>()) {
        error = PARVO_ERROR_NO_RESPONSE_BODY_CALLBACK;
        return false;
    }
    return true;
}

bool ParvoEngineImpl::uploadChecks(parvo_http_verb verb, const char* url, parvo_error& error) {
    beginStep(error);
    if (!ParvoHttpUtils::isBodyVerb(verb)) {
        error = PARVO_ERROR_INVALID_HTTP_VERB;
        return false;
    }
    if (isEmpty(url)) {
        error = PARVO_ERROR_NO_URL;
        return false;
    }
    return checkRequiredCallbacks(error);
}

bool ParvoEngineImpl::validateUploadFromFile(parvo_http_verb verb, const char* url, const char* inputPath,
                                             parvo_error& error) {
    beginStep(error);
    if (!uploadChecks(verb, url, error)) return false;
    if (isEmpty(inputPath)) {
        error = PARVO_ERROR_INVALID_INPUT_FILE;
        return false;
    }
    return true;
}

bool ParvoEngineImpl::validateUploadFromMemory(parvo_http_verb verb, const char* url, parvo_error& error) {
    beginStep(error);
    if (!uploadChecks(verb, url, error)) return false;
    const auto registry = callbackRegistry();
    if (!registry || !registry->get<CallbackSlot::requestBody>()) {
        error = PARVO_ERROR_NO_REQUEST_BODY_CALLBACK;
        return false;
    }
    if (!registry->get<CallbackSlot::requestBodyLength>()) {
        error = PARVO_ERROR_NO_CONTENT_LENGTH_CALLBACK;
        return false;
    }
    return true;
}

std::shared_ptr<ClientCallbackHandler> ParvoEngineImpl::makeHandler(void* context) {
    std::weak_ptr<CallbackRegistry> registry = callbackRegistry();
    return std::make_shared<ClientCallbackHandler>(this, registry, context);
}

parvo_error ParvoEngineImpl::submit(const std::shared_ptr<Transfer>& transfer, parvo_async_token* token) {
    std::lock_guard lock(m_engineLock);
    if (!m_scheduler) return PARVO_ERROR_INSTANCE_RELEASED;
    *token = m_scheduler->addWorkProvider(transfer);
    return *token != NOTHING_ASYNC_TOKEN ? PARVO_ERROR_NONE : PARVO_ERROR_NOT_SCHEDULED;
}

parvo_error ParvoEngineImpl::sendRequest(parvo_http_verb verb, const char* url, parvo_priority priority,
                                         bool enableCompression, void* context, parvo_async_token* token) {
    PARVO_ASSERT_TEXT(*token == NOTHING_ASYNC_TOKEN, "*asyncToken == NOTHING_ASYNC_TOKEN");
    if (m_deinitialised) return PARVO_ERROR_INSTANCE_RELEASED;
    if (isEmpty(url)) return PARVO_ERROR_NO_URL;
    parvo_error error = PARVO_ERROR_NONE;
    if (!checkRequiredCallbacks(error)) return error;
    auto transfer =
        std::make_shared<SerialTransfer>(this, m_sharedConnection.get(), verb, url, PARVO_TRANSFER_TYPE_SERIAL,
                                         priority, enableCompression, makeHandler(context));
    return submit(transfer, token);
}

parvo_error ParvoEngineImpl::downloadToMemory(const char* url, parvo_transfer_type type, parvo_priority priority,
                                              void* context, parvo_async_token* token) {
    PARVO_ASSERT_TEXT(*token == NOTHING_ASYNC_TOKEN, "*asyncToken == NOTHING_ASYNC_TOKEN");
    parvo_error error = PARVO_ERROR_NONE;
    if (!validateDownloadToMemory(url, type, error)) return error;
    auto transfer =
        std::make_shared<ChunkedDownload>(this, m_sharedConnection.get(), url, type, priority, makeHandler(context));
    return submit(transfer, token);
}

parvo_error ParvoEngineImpl::downloadRangeToMemory(const char* url, uint64_t start, uint64_t length,
                                                   parvo_transfer_type type, parvo_priority priority, void* context,
                                                   parvo_async_token* token) {
    PARVO_ASSERT_TEXT(*token == NOTHING_ASYNC_TOKEN, "*asyncToken == NOTHING_ASYNC_TOKEN");
    parvo_error error = PARVO_ERROR_NONE;
    if (!validateDownloadToMemory(url, type, error)) return error;
    auto transfer =
        std::make_shared<ChunkedDownload>(this, m_sharedConnection.get(), url, type, priority, makeHandler(context));
    transfer->setRequestedRange(ParvoRange(start, length));
    return submit(transfer, token);
}

parvo_error ParvoEngineImpl::download(const char* url, const char* outputPath, parvo_transfer_type type,
                                      parvo_priority priority, void* context, parvo_async_token* token) {
    return downloadWithSize(url, outputPath, type, priority, -1, context, token);
}

parvo_error ParvoEngineImpl::downloadWithSize(const char* url, const char* outputPath, parvo_transfer_type type,
                                              parvo_priority priority, int64_t size, void* context,
                                              parvo_async_token* token) {
    return downloadWithSizeAndCompression(url, outputPath, type, priority, size, false, context, token);
}

parvo_error ParvoEngineImpl::downloadWithSizeAndCompression(const char* url, const char* outputPath,
                                                            parvo_transfer_type type, parvo_priority priority,
                                                            int64_t size, bool compression, void* context,
                                                            parvo_async_token* token) {
    PARVO_ASSERT_TEXT(*token == NOTHING_ASYNC_TOKEN, "*asyncToken == NOTHING_ASYNC_TOKEN");
    parvo_error error = PARVO_ERROR_NONE;
    if (!validateDownloadToFile(url, outputPath, type, error)) return error;
    auto transfer = std::make_shared<ChunkedDownload>(this, m_sharedConnection.get(), url, outputPath, type, priority,
                                                      size, makeHandler(context), compression);
    return submit(transfer, token);
}

parvo_error ParvoEngineImpl::upload(parvo_http_verb verb, const char* url, const char* inputPath,
                                    parvo_transfer_type type, parvo_priority priority, void* context,
                                    parvo_async_token* token) {
    PARVO_ASSERT_TEXT(*token == NOTHING_ASYNC_TOKEN, "*asyncToken == NOTHING_ASYNC_TOKEN");
    parvo_error error = PARVO_ERROR_NONE;
    if (!validateUploadFromFile(verb, url, inputPath, error)) return error;
    auto transfer = std::make_shared<ChunkedUpload>(this, m_sharedConnection.get(), verb, url, inputPath, type,
                                                    priority, makeHandler(context));
    return submit(transfer, token);
}

parvo_error ParvoEngineImpl::uploadFromMemory(parvo_http_verb verb, const char* url, parvo_priority priority,
                                              void* context, parvo_async_token* token) {
    PARVO_ASSERT_TEXT(*token == NOTHING_ASYNC_TOKEN, "*asyncToken == NOTHING_ASYNC_TOKEN");
    parvo_error error = PARVO_ERROR_NONE;
    if (!validateUploadFromMemory(verb, url, error)) return error;
    auto transfer = std::make_shared<ChunkedUpload>(this, m_sharedConnection.get(), verb, url, std::string(),
                                                    PARVO_TRANSFER_TYPE_SERIAL, priority, makeHandler(context));
    return submit(transfer, token);
}

parvo_error ParvoEngineImpl::uploadRAPI(parvo_http_verb verb, const char* url, const char* inputPath,
                                        parvo_transfer_type type, parvo_priority priority,
                                        const char* rapiUploadJSONData, void* context, parvo_async_token* token) {
    PARVO_ASSERT_TEXT(*token == NOTHING_ASYNC_TOKEN, "*asyncToken == NOTHING_ASYNC_TOKEN");
    PARVO_ASSERT_TEXT(!isEmpty(rapiUploadJSONData), "0 != strlen(rapiUploadJSONData)");
    parvo_error error = PARVO_ERROR_NONE;
    if (!validateUploadFromFile(verb, url, inputPath, error)) return error;
    auto transfer =
        std::make_shared<ChunkedUpload>(this, m_sharedConnection.get(), verb, url, inputPath, type, priority,
                                        isEmpty(rapiUploadJSONData) ? "" : rapiUploadJSONData, makeHandler(context));
    return submit(transfer, token);
}

parvo_error ParvoEngineImpl::cancel(parvo_async_token token) {
    std::lock_guard lock(m_engineLock);
    if (!m_scheduler) return PARVO_ERROR_INSTANCE_RELEASED;
    const ProviderPtr provider = m_scheduler->findWorkProvider(token);
    if (!provider) return PARVO_ERROR_INVALID_PARAMETERS;
    return m_scheduler->cancelWorkProvider(provider);
}

parvo_error ParvoEngineImpl::suspendTransfer(parvo_async_token token, bool resumeWhenIdle) {
    std::lock_guard lock(m_engineLock);
    if (!m_scheduler) return PARVO_ERROR_INSTANCE_RELEASED;
    const ProviderPtr provider = m_scheduler->findWorkProvider(token);
    if (!provider) return PARVO_ERROR_INVALID_PARAMETERS;
    return m_scheduler->suspendWorkProvider(provider, resumeWhenIdle);
}

parvo_error ParvoEngineImpl::resumeTransfer(parvo_async_token token, parvo_async_token* newToken) {
    PARVO_ASSERT_TEXT(*newToken == NOTHING_ASYNC_TOKEN, "*returnAsyncToken == NOTHING_ASYNC_TOKEN");
    std::lock_guard lock(m_engineLock);
    if (!m_scheduler) return PARVO_ERROR_INSTANCE_RELEASED;
    const ProviderPtr provider = m_scheduler->findSuspendedWorkProvider(token);
    const parvo_async_token resumed = provider ? m_scheduler->resumeWorkProvider(provider) : NOTHING_ASYNC_TOKEN;
    if (resumed == NOTHING_ASYNC_TOKEN) return PARVO_ERROR_RESUME_FAILED;
    *newToken = resumed;
    return PARVO_ERROR_NONE;
}

parvo_error ParvoEngineImpl::setSystemProxyCredentials(const char* user, const char* password) {
    m_proxyConfig->setUseCredentials(true);
    if (isEmpty(user)) return PARVO_ERROR_INVALID_PARAMETERS;
    m_proxyConfig->setCredentials(user, password ? password : "");
    return PARVO_ERROR_NONE;
}

parvo_error ParvoEngineImpl::setTargetDataRates(uint64_t uploadTarget, uint64_t downloadTarget) {
    if (!m_statsAggregator) {
        PARVO_LOG(PARVO_LOG_WARN, "Unable to set data throttles: Stats Aggregator missing");
        return PARVO_ERROR_NONE;
    }
    m_statsAggregator->setTargetDataRates(uploadTarget, downloadTarget);
    return PARVO_ERROR_NONE;
}

parvo_error ParvoEngineImpl::setWorkerPoolUpperLimit(uint32_t limit) {
    if (static_cast<int32_t>(limit) < static_cast<int32_t>(m_configuration.workerPoolLowerLimit)) {
        PARVO_LOG(PARVO_LOG_WARN, "Cannot set worker pool upper limit to %u. Worker pool lower limit is %u", limit,
                  m_configuration.workerPoolLowerLimit);
        return PARVO_ERROR_INVALID_PARAMETERS;
    }
    m_strategy->setUpperLimit(limit);
    return PARVO_ERROR_NONE;
}

} // namespace parvo
