/*
 * Holds what the kinds of transfer share: cancel, pause and error state, the list of active works,
 * the client's headers, the byte range and the way to the callback handler. A subclass creates a
 * request here, registers it with `addActiveWork` and drops it with `removeActiveWork` when it
 * ends; in between, the request's results come in through the `process...`, `on...` and `write...`
 * methods. A failure goes to `setError`, which keeps the first error and cancels all active works.
 * Subclasses call in with `m_lock` held and `m_stateLock` is then taken inside it, so code that
 * runs under `m_stateLock` must not take `m_lock`.
 */
#include "libs/parvo/transfer/Transfer.h"

#include <algorithm>

#include "libs/parvo/core/Clock.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/engine/ParvoEngine.h"
#include "libs/parvo/files/PlatformFileStream.h"
#include "libs/parvo/http/ProxyConfig.h"
#include "libs/parvo/http/WParvoRequest.h"
#include "libs/parvo/schedule/StatsAggregator.h"
#include "libs/parvo/schedule/Strategy.h"
#include "libs/parvo/schedule/Work.h"
#include "libs/parvo/transfer/ClientCallbackHandler.h"
#include "libs/parvo/transfer/MimeSourceFactory.h"

namespace parvo {

// `engine` is used at once and must not be null. It is kept as a plain pointer, so it has to
// outlive the transfer. The network stack flag is read once here and does not follow later
// changes.
Transfer::Transfer(ParvoEngine* engine, SharedConnection* sharedConnection, std::string url,
                   parvo_transfer_type transferType, int32_t priority,
                   std::shared_ptr<ClientCallbackHandler> callbackHandler)
    : m_transferMutex(std::make_shared<Mutex>()),
      m_engine(engine),
      m_sharedConnection(sharedConnection),
      m_callbackHandler(std::move(callbackHandler)),
      m_url(std::move(url)),
      m_transferType(transferType),
      m_priority(priority),
      m_creationTimeMs(PARVOUtils::nowMs()),
      m_networkStackFlag(engine->macNetworkStack() ? 1 : 0) {}

// Defined here because the header only forward declares `Work` and `MimeSourceFactory`, and the
// `unique_ptr` members need the full types to delete them.
Transfer::~Transfer() = default;

parvo_error Transfer::cancel(bool dueToError) {
    {
        std::lock_guard lock(m_stateLock);
        // Only a first cancel by the client can be too late. Once an error is stored or the
        // transfer is already cancelled, the check is skipped and the callback handler decides.
        if (!m_cancelled && !dueToError && !m_error && !isCancellable()) {
            PARVO_LOG(PARVO_LOG_DEBUG, "Ignoring cancel request for async token: %lul. Too close to completion",
                      static_cast<unsigned long>(m_asyncToken));
            return PARVO_ERROR_TOO_LATE_TO_CANCEL;
        }
        if (!m_callbackHandler->markCancelled(dueToError)) return PARVO_ERROR_CANCELLED;
        m_cancelled = true;
    }
    // `m_stateLock` is released by now, so the two locks are not nested. The works are cancelled
    // under `m_activeWorkLock`, which keeps them from being deleted meanwhile; their `cancel` must
    // not call `getActiveWorkCount` or `removeActiveWork` on this thread, as this mutex is not
    // recursive.
    std::lock_guard lock(m_activeWorkLock);
    for (auto& work : m_activeWorks)
        work->cancel();
    return PARVO_ERROR_NONE;
}

// Returns true just for the call that starts the pause. A repeated call returns false but still
// replaces the resume wish with its own.
bool Transfer::pause(bool resumeWhenDrained) {
    std::lock_guard lock(m_stateLock);
    const bool wasPausing = m_pausing;
    m_pausing = true;
    m_resumeAfterPause = resumeWhenDrained;
    return !wasPausing;
}

bool Transfer::isCancelled() {
    std::lock_guard lock(m_stateLock);
    return m_cancelled;
}

bool Transfer::isPausing() {
    std::lock_guard lock(m_stateLock);
    return m_pausing;
}

void Transfer::clearPause() {
    std::lock_guard lock(m_stateLock);
    m_pausing = false;
    m_resumeAfterPause = false;
}

bool Transfer::shouldResumeAfterPause() {
    std::lock_guard lock(m_stateLock);
    return m_resumeAfterPause;
}

bool Transfer::resumeWhenDrained() {
    // Work seen in flight here ends the pause through `clearPause` after this, unless that has already happened, and
    // then the pause is over.
    if (getActiveWorkCount() == 0) return false;
    std::lock_guard lock(m_stateLock);
    if (!m_pausing) return false;
    m_resumeAfterPause = true;
    return true;
}

void Transfer::notifyMonitor(parvo_monitor_callback_selector selector, const void* data, uint64_t length) {
    m_callbackHandler->invokeMonitorCallback(selector, data, length);
}

void Transfer::getRequestParameters(HeaderList& parameters) {
    const HeaderList client = m_callbackHandler->invokeAddParametersCallback();
    parameters.insert(parameters.end(), client.begin(), client.end());
}

// `error` must not be null when it is the first. Its elapsed time counts from the creation of the
// transfer. A dropped error returns `PARVO_ERROR_NONE`.
parvo_error Transfer::setError(const ErrorPtr& error) {
    bool stored = false;
    {
        std::lock_guard lock(m_stateLock);
        if (!m_error) {
            m_error = error;
            m_error->setElapsedMs(PARVOUtils::nowMs() - m_creationTimeMs);
            stored = true;
        }
    }
    // Called after the block has released `m_stateLock`, since `cancel` takes it again.
    return stored ? cancel(true) : PARVO_ERROR_NONE;
}

void Transfer::getProxyCredentials(std::map<std::string, std::string>& credentials) {
    std::string user;
    std::string password;
    m_engine->proxyConfig().getCredentials(user, password);
    if (!user.empty()) credentials[user] = password;
}

bool Transfer::hasProxyCredentials() {
    return m_engine->proxyConfig().hasCredentials();
}

bool Transfer::validateCertificatePolicy() {
    return m_callbackHandler->invokeShouldValidateCertificateChain(m_url);
}

// The client is asked under `m_lock`, which `collectHeaders` takes a second time; this works
// because the mutex is recursive. Once the list has entries, later calls return a copy of it
// without asking.
HeaderList Transfer::getRequestHeaders() {
    std::lock_guard lock(m_lock);
    // A client that had no headers yet is asked again for the next request.
    if (m_requestHeaders.empty()) collectHeaders(m_callbackHandler->invokeRequestHeadersCallback(), m_requestHeaders);
    return m_requestHeaders;
}

PARVOStatsAggregator& Transfer::getStatisticsAggregator() {
    return m_engine->statsAggregator();
}

ProxyConfig& Transfer::getProxyConfig() {
    return m_engine->proxyConfig();
}

std::string Transfer::getETag() {
    std::lock_guard lock(m_stateLock);
    return m_eTag;
}

std::string Transfer::getLastModified() {
    std::lock_guard lock(m_stateLock);
    return m_lastModified;
}

ParvoRange Transfer::getByteRange() {
    std::lock_guard lock(m_stateLock);
    return m_byteRange;
}

std::shared_ptr<SqliteResumeCache> Transfer::getResumeCache() {
    return m_engine->resumeCache();
}

std::string Transfer::getContentType() {
    std::lock_guard lock(m_lock);
    return m_contentType;
}

uint32_t Transfer::getTimeout() {
    return m_callbackHandler->invokeSetTimeoutCallback();
}

uint32_t Transfer::getResourceTimeout() {
    return m_callbackHandler->invokeSetTimeoutResourceCallback();
}

// `isCancellable` and `allActiveWorkResponded` rely on this count, so an override has to call this
// version or count for itself.
parvo_http_status Transfer::onStatusCode(parvo_http_status status) {
    ++m_respondedWorkCount;
    return status;
}

bool Transfer::onChunkError(int32_t, Work*, const ErrorPtr&, const std::shared_ptr<ParvoHTTPError>&) {
    return false;
}

void Transfer::reportProgress(uint64_t bytes, bool isUpload) {
    m_callbackHandler->invokeProgressCallback(bytes, false);
    m_engine->statsAggregator().recordChunk(bytes, isUpload);
}

void Transfer::writeToLocalFile(uint64_t offset, const void* data, uint64_t length, PlatformFileOStream& sink) {
    // After the first error, further data is dropped without a report.
    if (hasError()) return;
    // Each block is placed by its own offset rather than after the previous one. A failed seek or
    // write returns nothing to the caller: it ends up in `setError` and so cancels the whole
    // transfer.
    if (!sink.setCurrentPosition(offset)) {
        reportFileError("Failed to seek in output file", m_localFilePath, sink.lastError(), sink.systemError(),
                        PARVO_ERROR_WRITE_STREAM);
        return;
    }
    if (!sink.WriteBlock(data, length)) {
        reportFileError("Unable to write to file", m_localFilePath, sink.lastError(), sink.systemError(),
                        PARVO_ERROR_WRITE_STREAM);
    }
}

void Transfer::processResponseHeaders(WParvoRequest& request, const HeaderList& headers, bool requestFailed,
                                      const std::string&) {
    // The hook sees each header before the client does, so a size taken from `Content-Length` is
    // already set when the client's callback runs. An empty or suppressed list reaches the hook's
    // loop but not the client.
    for (const auto& header : headers)
        processResponseHeader(request, header);
    if (!suppressResponseHeaders(requestFailed) && !headers.empty())
        m_callbackHandler->invokeResponseHeaderCallback(headers, requestFailed);
}

void Transfer::processStatusLine(WParvoRequest&, const std::string& version, parvo_http_status status,
                                 const std::string& reason) {
    m_callbackHandler->invokeStatusLineCallback(version, status, reason);
}

uint32_t Transfer::getActiveWorkCount() {
    std::lock_guard lock(m_activeWorkLock);
    return static_cast<uint32_t>(m_activeWorks.size());
}

bool Transfer::usePersistentConnections() const {
    return m_engine->configuration().persistentConnections == 1;
}

// The client's own `Accept-Encoding` takes precedence. It is noticed only in `collectHeaders`, so
// the headers must have been collected before this answer counts.
bool Transfer::shouldRequestCompression() const {
    return m_requestCompression && !m_clientSetAcceptEncoding;
}

uint64_t Transfer::getTargetDownloadRate() {
    return m_engine->statsAggregator().getDownloadTarget();
}

uint64_t Transfer::getTargetUploadRate() {
    return m_engine->statsAggregator().getUploadTarget();
}

uint32_t Transfer::getActiveWorkerCount() {
    const auto strategy = m_engine->strategy();
    // The result is at least 1, even with no strategy or a thread target of 0.
    return strategy ? std::max(1u, strategy->currentThreadTarget()) : 1;
}

uint32_t Transfer::getWorkerLimit() const {
    return m_engine->configuration().activeQueueLimit;
}

bool Transfer::isErrorRecoverable(parvo_error code, parvo_http_status httpStatus) {
    return code == PARVO_ERROR_TIMEOUT || code == PARVO_ERROR_PLATFORM_STATUS + 1 || httpStatus == 503 ||
           httpStatus == 429;
}

bool Transfer::wasCancelledDueToError() {
    std::lock_guard lock(m_stateLock);
    // A stored error is not proof enough, because one can also arrive after the client's own
    // cancel; the callback handler knows which kind of cancel was marked.
    return m_cancelled && m_error && m_callbackHandler->isCancelledDueToError();
}

bool Transfer::isLastErrorRecoverable() {
    std::lock_guard lock(m_stateLock);
    if (!m_error) return false;
    const parvo_error code = m_error->code();
    parvo_http_status status = 0;
    // Only these two codes carry an HTTP status worth asking for; with others it stays 0 and the
    // code alone decides. A chunk error with status 503 is thus recoverable, one with 404 is not.
    if (code == PARVO_ERROR_CHUNK_HTTP || code == PARVO_ERROR_CHUNK_RETRY) {
        if (const auto* http = dynamic_cast<const ParvoHTTPError*>(m_error.get())) status = http->getHttpStatus();
    }
    return isErrorRecoverable(code, status);
}

void Transfer::setByteRange(const ParvoRange& range) {
    std::lock_guard lock(m_stateLock);
    m_byteRange = range;
    // Offset 0 with length 0 means the whole resource and does not count as a range.
    m_hasByteRange = range.offset != 0 || range.length != 0;
}

ErrorPtr Transfer::getError() {
    std::lock_guard lock(m_stateLock);
    return m_error;
}

bool Transfer::hasError() {
    std::lock_guard lock(m_stateLock);
    return m_error != nullptr;
}

void Transfer::setContentLength(uint64_t value) {
    std::lock_guard lock(m_stateLock);
    m_contentLength = value;
    // Tells an announced length of 0 from no length at all.
    m_contentLengthSeen = true;
}

bool Transfer::allActiveWorkResponded() {
    const uint32_t responded = m_respondedWorkCount.load();
    // With nothing answered yet the result is false, even when no work is active. Of three active
    // works, two answers give false and three give true.
    return responded != 0 && responded >= getActiveWorkCount();
}

void Transfer::setTotalSize(uint64_t total) {
    uint64_t length;
    {
        std::lock_guard lock(m_stateLock);
        const uint64_t start = m_byteRange.offset;
        // A length of 0 runs to the end, so offset 100 of 1000 bytes becomes length 900. A range
        // that reaches too far is cut: offset 100, length 500 and a total of 300 give 200. A total
        // of 0 leaves a set length alone, and a total below the offset gives 0. `m_hasByteRange`
        // does not change, so a length filled in here does not turn the transfer into a range
        // transfer.
        if (m_byteRange.length == 0 || (total != 0 && total < start + m_byteRange.length))
            m_byteRange.length = total < start ? 0 : total - start;
        length = m_byteRange.length;
        m_totalSizeKnown = true;
    }
    m_callbackHandler->setExpectedBytes(length);
}

void Transfer::addActiveWork(Work* work) {
    PARVO_ASSERT_TEXT(work, "work");
    if (!work) return;
    std::lock_guard lock(m_activeWorkLock);
    // The list owns the work from here on; pointers to it elsewhere are valid only until
    // `removeActiveWork`.
    m_activeWorks.emplace_back(work);
}

void Transfer::removeActiveWork(Work* work) {
    // Declared before the lock, so it is destroyed after it: the work's destructor runs with
    // `m_activeWorkLock` already free.
    std::unique_ptr<Work> owned;
    std::lock_guard lock(m_activeWorkLock);
    uint32_t responded = m_respondedWorkCount.load();
    // Lowers the count but stops at 0, because a work that ended without a status code added
    // nothing to it and an unsigned 0 would wrap around to a huge count.
    while (responded > 0 && !m_respondedWorkCount.compare_exchange_weak(responded, responded - 1)) {
    }
    for (auto it = m_activeWorks.begin(); it != m_activeWorks.end();) {
        if (it->get() == work) {
            owned = std::move(*it);
            it = m_activeWorks.erase(it);
        } else {
            ++it;
        }
    }
}

std::unique_ptr<WParvoRequest> Transfer::createRangeRequest(parvo_http_verb verb, const std::string& url,
                                                            RequestOperation operation, const std::string& localPath,
                                                            const ParvoNumberedRange& range) {
    auto request = createPlainRequest(verb, url, operation, localPath);
    request->setRange(range);
    return request;
}

std::unique_ptr<WParvoRequest> Transfer::createPlainRequest(parvo_http_verb verb, const std::string& url,
                                                            RequestOperation operation, const std::string& localPath) {
    // Needs a transfer that a `shared_ptr` already owns, otherwise this throws
    // `std::bad_weak_ptr`; it cannot be called from a constructor.
    auto self = std::static_pointer_cast<Transfer>(shared_from_this());
    return std::make_unique<WParvoRequest>(self, verb, url, operation, localPath, false, m_callbackHandler);
}

void Transfer::reportFileError(const std::string& message, const std::string& path, FileErrorKind kind, int systemError,
                               parvo_error defaultError) {
    std::string text = message + ": " + path;
    const parvo_error code = WParvoRequest::handleError(kind, defaultError, text, systemError);
    setError(makeParvoError(code, text));
}

void Transfer::collectHeaders(const HeaderList& pairs, HeaderList& list) {
    // The chunks of one transfer collect their headers on several workers at once.
    std::lock_guard lock(m_lock);
    // `Content-Type` and `Accept-Encoding` are noted and still sent. `Content-MD5` is left out of
    // the list only if a source factory exists and accepts it.
    for (const auto& [name, value] : pairs) {
        if (PARVOUtils::equalsIgnoreCase(name, "Content-Type")) {
            m_contentType = value;
        } else if (PARVOUtils::equalsIgnoreCase(name, "Accept-Encoding")) {
            m_clientSetAcceptEncoding = true;
        } else if (PARVOUtils::equalsIgnoreCase(name, "Content-MD5") && m_sourceFactory &&
                   m_sourceFactory->setContentMD5(value)) {
            continue;
        }
        list.emplace_back(name, value);
    }
}

void Transfer::createSourceFactory(parvo_server_type serverType, const std::string& targetPath) {
    // The first call decides: later ones keep the factory, even with another server type or path.
    if (m_sourceFactory) return;
    getRequestHeaders();
    m_sourceFactory = MimeSourceFactory::create(serverType, getResumeCache(), targetPath,
                                                static_cast<int32_t>(m_engine->configuration().resumableTransfers),
                                                m_engine->multipartUploadThreshold());
    // The client's headers were collected before the factory existed: its Content-MD5 is offered now, and a factory
    // that takes it sends it where its service wants it, so the transfer no longer sends it itself.
    std::lock_guard lock(m_lock);
    // The test has an effect of its own, as `setContentMD5` hands the value over, and the header
    // is erased only if that succeeds. If the client had no headers yet, `collectHeaders` makes
    // the same offer later.
    std::erase_if(m_requestHeaders, [&](const auto& header) {
        return PARVOUtils::equalsIgnoreCase(header.first, "Content-MD5") &&
               m_sourceFactory->setContentMD5(header.second);
    });
}

} // namespace parvo
