/*
 * Sends a local file or a body from the client to a storage service, whole or in numbered chunks,
 * with an initialising request before and a finalising one after where the source factory asks for
 * them. `createWorkForNextChunk` turns the current state into the next request, and the
 * `...Finished` methods pick the state that follows once a request is done. An upload that may be
 * resumed puts the service's answer on record under `targetPath`; a later upload of that target
 * checks the record, skips the initialisation and leaves out the chunks already stored. The source
 * factory is created in the INIT state, and the steps after it build on it.
 */
#include "libs/parvo/chunked/ChunkedUpload.h"

#include "libs/parvo/cache/SqliteResumeCache.h"
#include "libs/parvo/core/Clock.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/data/DataSource.h"
#include "libs/parvo/engine/ParvoEngine.h"
#include "libs/parvo/files/PlatformFileStream.h"
#include "libs/parvo/http/WParvoRequest.h"
#include "libs/parvo/json/JsonSchema.h"
#include "libs/parvo/service/StoredAnswer.h"
#include "libs/parvo/transfer/ClientCallbackHandler.h"
#include "libs/parvo/transfer/MimeSourceFactory.h"

namespace parvo {

namespace {

/// The status with which a cached initialisation stands in for a fresh one.
constexpr parvo_http_status kCachedContentServiceStatus = 200;
constexpr parvo_http_status kCachedStorageStatus = 202;

} // namespace

// Delegates with an empty JSON document, so that `m_href` and `m_repoMetaPatch` are not filled
// from one.
ChunkedUpload::ChunkedUpload(ParvoEngine* engine, SharedConnection* sharedConnection, parvo_http_verb verb,
                             std::string url, std::string localFilePath, parvo_transfer_type transferType,
                             int32_t priority, std::shared_ptr<ClientCallbackHandler> callbackHandler)
    : ChunkedUpload(engine, sharedConnection, verb, std::move(url), std::move(localFilePath), transferType, priority,
                    std::string(), std::move(callbackHandler)) {}

ChunkedUpload::ChunkedUpload(ParvoEngine* engine, SharedConnection* sharedConnection, parvo_http_verb verb,
                             std::string url, std::string localFilePath, parvo_transfer_type transferType,
                             int32_t priority, const std::string& rapiUploadJson,
                             std::shared_ptr<ClientCallbackHandler> callbackHandler)
    : ChunkedTransfer(engine, sharedConnection, std::move(url), transferType, priority, std::move(callbackHandler)),
      m_verb(verb) {
    if (const auto cache = getResumeCache()) cache->clearOutdatedCacheTimer();
    setLocalFilePath(localFilePath);
    // `href` becomes the key of the resume records for the content service, and `repoMetaPatch`
    // goes into the finalising URL. Both are written straight into the members by the schema, so
    // the parse has to come before anything calls `targetPath` for such an upload.
    if (rapiUploadJson.empty()) return;
    JSONSchema schema;
    schema.push(std::make_unique<JSONString>("repoMetaPatch", &m_repoMetaPatch));
    schema.push(std::make_unique<JSONString>("href", &m_href));
    const bool result = schema.parseJSON(rapiUploadJson);
    PARVO_ASSERT(result);
    if (!result) {
        // The document may carry the client's secrets: only its size is logged.
        PARVO_LOG(PARVO_LOG_ERROR, "Failed to parse request rapiUploadJSONData %s for file : %s",
                  ("(" + std::to_string(rapiUploadJson.size()) + " bytes)").c_str(), localFilePath.c_str());
    }
}

// Decides whether the resume records outlive the upload. They stay when the client cancelled
// before a finalising request was built, or when the upload failed with a recoverable error,
// provided that resuming is allowed in both cases. Otherwise, a successful upload included, they
// are deleted. The whole body sits in a try block because an exception that leaves a destructor
// ends the process.
ChunkedUpload::~ChunkedUpload() {
    try {
        const auto cache = getResumeCache();
        const bool resumable = isResumabilityAllowed();
        PARVO_LOG(PARVO_LOG_INFO,
                  "ChunkedUpload status for file : %s target path : %s wasCancelled : %d wasCancelledDueToError : %d "
                  "isResumabilityAllowed : %d _isFinalizationRequestConstructed : %d isGetResumeCacheNullptr : %d",
                  getLocalFilePath().c_str(), PARVOUtils::urlForLog(targetPath()).c_str(), isCancelled(),
                  wasCancelledDueToError(), resumable, _isFinalizationRequestConstructed, cache ? 1 : 0);
        // Once the finalising request exists, a cancel by the client no longer keeps the records:
        // the service may already have closed the upload session that they describe.
        if (isCancelled() && !wasCancelledDueToError() && resumable && !_isFinalizationRequestConstructed) return;
        if (!cache) return;
        const bool recoverable = isLastErrorRecoverable();
        PARVO_LOG(PARVO_LOG_INFO, "lastErrorRecoverable: %d", recoverable);
        // `hasError` is part of the test so that an upload that ended well does not keep its
        // records.
        if (resumable && recoverable && hasError()) return;
        PARVO_LOG(PARVO_LOG_INFO, "Delete the sqliteResumeTransfer cache for local file : %s with dest path : %s",
                  getLocalFilePath().c_str(), PARVOUtils::urlForLog(targetPath()).c_str());
        deleteResumeRecords();
    } catch (const std::exception& failure) {
        PARVO_LOG(PARVO_LOG_ERROR, "~ChunkedUpload() - Unexpected exception caught: %s", failure.what());
    } catch (...) {
        PARVO_LOG(PARVO_LOG_ERROR, "~ChunkedUpload() - Unexpected exception caught.");
    }
}

// The key of the resume records and the destination named in the logs. Lookup, insertion and
// deletion must all use it, or a record would be stored under one key and sought under another.
// Requests are built from `getUrl()`, not from this.
std::string ChunkedUpload::targetPath() const {
    return isContentService() ? m_href : getUrl();
}

// Removes what is on record for this target from the table of its own kind of service. Without a
// cache it does nothing, so callers need not test for one.
void ChunkedUpload::deleteResumeRecords() {
    const auto cache = getResumeCache();
    if (!cache) return;
    if (isContentService()) {
        cache->deleteResponseRAPI(targetPath(), nullptr);
    } else {
        cache->deleteFromCacheUpload(targetPath(), nullptr);
    }
}

// The record type must match the service, because `transferInitFinished` finds out by
// `dynamic_cast` whether to set an expiry time or a cloud provider on it.
std::shared_ptr<IUploadCacheData> ChunkedUpload::makeCacheData() const {
    if (isContentService()) return std::make_shared<UploadCacheDataRAPI>();
    return std::make_shared<UploadCacheDataLegacy>();
}

// Chunk requests get none of the transfer's own headers; the initialising, finalising and serial
// requests do. The choice follows the state at the time of the call, through `getChunkType`.
HeaderList ChunkedUpload::getRequestHeaders() {
    if (getChunkType() == PARVO_CHUNK_TYPE_CHUNK) return {};
    return Transfer::getRequestHeaders();
}

// The size threshold applies even to a transfer of type CHUNKED: a shorter range starts out as not
// chunked. An explicit SERIAL type is never chunked by this first test, whatever the configuration
// says. The source factory, once there is one, has the last word and may overrule the result
// either way.
bool ChunkedUpload::isChunkingAllowed() {
    const ParvoRange range = getByteRange();
    const parvo_transfer_type type = getTransferType();
    bool chunked = range.length >= m_engine->multipartUploadThreshold() &&
                   (type == PARVO_TRANSFER_TYPE_CHUNKED ||
                    (type == PARVO_TRANSFER_TYPE_DEFAULT && m_engine->configuration().chunkedUploads == 1));
    if (MimeSourceFactory* factory = getSourceFactory()) chunked = factory->isChunkedUploadAllowed(chunked);
    return chunked;
}

// Looks at type, configuration and cache but not at the size of the upload, so `createInitialWork`
// compares the threshold itself before it looks for a record. True also means that there was a
// resume cache at the time of the call.
bool ChunkedUpload::isResumabilityAllowed() {
    const auto& configuration = m_engine->configuration();
    const bool chunking = getTransferType() == PARVO_TRANSFER_TYPE_CHUNKED || configuration.chunkedUploads == 1;
    const bool tryResumable = configuration.resumableTransfers == 1;
    PARVO_LOG(PARVO_LOG_TRACE, "tryResumableTransfer : %d", tryResumable);
    PARVO_LOG(PARVO_LOG_TRACE, "chunkingEnabled : %d", chunking);
    return chunking && tryResumable && getResumeCache() != nullptr;
}

parvo_chunk_type ChunkedUpload::getChunkType() {
    const int32_t current = m_state.load();
    switch (current) {
        case TRANSFER_STATE_INIT:
        case TRANSFER_STATE_WAITING_SERIAL: return PARVO_CHUNK_TYPE_OTHER;
        case TRANSFER_STATE_WAITING_FOR_INIT: return PARVO_CHUNK_TYPE_INIT;
        case TRANSFER_STATE_WAITING_FINALISE: return PARVO_CHUNK_TYPE_FINALISE;
        default:
            // Relies on the numeric order of the states: 2 to 7 are the first, middle and last
            // chunk, transferring or waiting. A state inserted among them would be taken for a
            // chunk state as well.
            if (current >= TRANSFER_STATE_TRANSFERRING_FIRST_CHUNK && current <= TRANSFER_STATE_WAITING_LAST_CHUNK)
                return PARVO_CHUNK_TYPE_CHUNK;
            PARVO_LOG(PARVO_LOG_WARN, "Unexpected upload state for chunked header selector: %d", current);
            return PARVO_CHUNK_TYPE_OTHER;
    }
}

// Only the answer to the initialising request is translated by the factory; the statuses of chunk,
// serial and finalising requests pass through unchanged. The base class sees the status as it
// came.
parvo_http_status ChunkedUpload::onStatusCode(parvo_http_status status) {
    Transfer::onStatusCode(status);
    MimeSourceFactory* factory = getSourceFactory();
    if (m_state.load() == TRANSFER_STATE_WAITING_FOR_INIT && factory) return factory->mapInitialisationStatus(status);
    return status;
}

// An upload can be cancelled until the answer that completes it has come, since after that the
// service already holds the result. Which answer completes it depends on the state and on whether
// the factory wants a separate last chunk or a finalising request afterwards.
bool ChunkedUpload::isCancellable() {
    MimeSourceFactory* factory = getSourceFactory();
    const bool responded = m_respondedWorkCount.load() != 0;
    switch (m_state.load()) {
        case TRANSFER_STATE_WAITING_FOR_INIT:
            return !(factory && factory->initialisationWillCompleteTransfer() && responded);
        case TRANSFER_STATE_WAITING_CHUNKS:
            // With another request still to follow, the chunks in flight cannot complete the
            // upload, so cancelling stays possible even when all of them have been answered.
            return (factory && (factory->isLastChunkSeparate() || factory->isFinalisationNeeded())) ||
                   !allActiveWorkResponded();
        case TRANSFER_STATE_WAITING_LAST_CHUNK: return (factory && factory->isFinalisationNeeded()) || !responded;
        case TRANSFER_STATE_WAITING_FINALISE:
        case TRANSFER_STATE_WAITING_SERIAL: return !responded;
        case TRANSFER_STATE_FINISHING:
        case TRANSFER_STATE_FINISHED: return false;
        default: return true;
    }
}

// When a finalising request is needed, its headers are the ones of the upload as a whole, so those
// of earlier successful requests are held back. The headers of a failed request are let through in
// every state.
bool ChunkedUpload::suppressResponseHeaders(bool requestFailed) {
    if (requestFailed) return false;
    MimeSourceFactory* factory = getSourceFactory();
    return factory && factory->isFinalisationNeeded() && m_state.load() != TRANSFER_STATE_WAITING_FINALISE;
}

void ChunkedUpload::processResponseHeader(WParvoRequest& request, const std::pair<std::string, std::string>& header) {
    MimeSourceFactory* factory = getSourceFactory();
    if (!factory) return;
    // A store's answer to a chunk that it refused is no proof of a stored chunk, though it may carry the headers that
    // a stored one does (an Azure-style store gives every answer its request id): the service's protocol still sees
    // its headers, but as those of no chunk, so that the chunk is neither recorded nor skipped when the upload resumes.
    const int32_t chunk = request.canNotifyError() ? request.getRange().chunkNumber : -1;
    ErrorPtr error;
    factory->processResponseHeader(chunk, header, error);
    if (error) setError(error);
}

// An upload that is not to be cut gets the whole byte range as its chunk size, which makes a
// single range of it. The other uploads use the size from the base class.
uint64_t ChunkedUpload::getChunkSize() {
    const parvo_transfer_type type = getTransferType();
    if (type == PARVO_TRANSFER_TYPE_SERIAL ||
        (type == PARVO_TRANSFER_TYPE_DEFAULT && m_engine->configuration().chunkedUploads != 1)) {
        return getByteRange().length;
    }
    return ChunkedTransfer::getChunkSize();
}

// Folds the statuses of many requests into one. Before finalising, the lowest status other than 0
// is kept: 201, 200 and 204 in turn leave 200. In the initial, finishing and finished states
// nothing changes.
void ChunkedUpload::setIntermediateStatus(parvo_http_status status) {
    const int32_t current = m_state.load();
    switch (current) {
        case TRANSFER_STATE_INIT:
        case TRANSFER_STATE_FINISHING:
        case TRANSFER_STATE_FINISHED: return;
        case TRANSFER_STATE_WAITING_FINALISE:
            // The finalising answer replaces what the chunks left, even with a higher number: 200
            // followed by 201 gives 201. A status of 400 or more stays once it is there.
            if (m_aggregatedStatus < 400) m_aggregatedStatus = status;
            return;
        case TRANSFER_STATE_PAUSING:
            PARVO_LOG(PARVO_LOG_ERROR, "ChunkedUpload::setIntermediateStatus: Unexpected state %d", current);
            return;
        default:
            if (current > TRANSFER_STATE_FINISHED) {
                PARVO_LOG(PARVO_LOG_ERROR, "ChunkedUpload::setIntermediateStatus: Unexpected state %d", current);
            } else if (status != 0 && (m_aggregatedStatus == 0 || status < m_aggregatedStatus)) {
                m_aggregatedStatus = status;
            }
    }
}

// Measures the local file before any request is made; false means that the error is recorded and
// the upload must finish. A body from the client has no path and passes without being measured.
// The size and modification time kept here are what `checkFileModified` later compares the file
// with.
bool ChunkedUpload::prepareLocalFile() {
    const std::string path = getLocalFilePath();
    if (path.empty()) return true;
    if (!PARVOUtils::fileExists(path)) {
        setError(makeParvoError(PARVO_ERROR_FILE_NOT_FOUND, "File does not exist at path: " + path));
        return false;
    }
    uint64_t size = 0;
    int64_t modified = 0;
    ErrorPtr error;
    if (!PARVOUtils::getModificationTime(path, size, modified, error)) {
        setError(error);
        return false;
    }
    setTotalSize(size);
    m_fileSize = size;
    m_fileModificationTime = modified;
    m_sourceState = morvane::platform::fileStatus(path);
    return true;
}

// Hands out the state taken in `prepareLocalFile` without looking at the file again, so callers
// get the file as it was at the start of the upload.
SourceFileState ChunkedUpload::sourceFileState() {
    return m_sourceState;
}

// Performs one step of the state machine: builds the request that the current state calls for and
// moves to the matching waiting state. The result may be null, as when an error leads to FINISHING
// or no range is left. The caller receives a request that has been released from its smart
// pointer.
Work* ChunkedUpload::createWorkForNextChunk() {
    Work* work = nullptr;
    // Read before the INIT case creates the factory, so that case has to fetch it again instead of
    // using this pointer.
    MimeSourceFactory* factory = getSourceFactory();
    switch (m_state.load()) {
        case TRANSFER_STATE_INIT:
            m_serverType = m_callbackHandler->invokeSetServerTypeCallback();
            if (!prepareLocalFile()) {
                setState(TRANSFER_STATE_FINISHING);
                break;
            }
            // Must come before `createInitialWork`, which uses the factory without a null check.
            // The server type that selects the factory has been asked of the client just above.
            createSourceFactory(static_cast<parvo_server_type>(m_serverType), targetPath());
            setState(createInitialWork(work));
            // A cached initialisation needs no request, so the state can already be
            // TRANSFERRING_CHUNKS with no work made. The first chunk is then built in the same
            // call.
            if (m_state.load() == TRANSFER_STATE_TRANSFERRING_CHUNKS && !work) {
                work = createChunkRequest();
                if (getNumberOfChunksRemaining() <= (getSourceFactory()->isLastChunkSeparate() ? 1u : 0u))
                    setState(TRANSFER_STATE_WAITING_CHUNKS);
            }
            break;
        case TRANSFER_STATE_TRANSFERRING_FIRST_CHUNK:
            PARVO_ASSERT_TEXT(getAvailableWorkCount() > 0, "getAvailableWorkCount() > 0");
            work = createChunkRequest();
            setState(TRANSFER_STATE_WAITING_FIRST_CHUNK);
            break;
        case TRANSFER_STATE_TRANSFERRING_CHUNKS:
            work = createChunkRequest();
            // Stops handing out chunks when none is left, or when one is left that must go alone.
            // With five ranges and a separate last chunk, the state changes when the fourth is
            // taken, as 1 <= 1; without a separate one it changes at the fifth, as 0 <= 0.
            if (getNumberOfChunksRemaining() <= (factory && factory->isLastChunkSeparate() ? 1u : 0u))
                setState(TRANSFER_STATE_WAITING_CHUNKS);
            break;
        case TRANSFER_STATE_TRANSFERRING_LAST_CHUNK:
            PARVO_ASSERT_TEXT(getAvailableWorkCount() > 0, "getAvailableWorkCount() > 0");
            work = createChunkRequest();
            setState(TRANSFER_STATE_WAITING_LAST_CHUNK);
            break;
        case TRANSFER_STATE_FINALISING: {
            // Looks at the file a last time before the service is asked to join the parts, since
            // parts read before and after a change would make up a file that never existed.
            if (checkFileModified()) {
                setState(TRANSFER_STATE_FINISHING);
                break;
            }
            const uint64_t chunk = getChunkSize();
            // An empty file has no part to count, and no division by a chunk size of 0 is made.
            const uint64_t parts = chunk == 0 ? 0 : (m_fileSize + chunk - 1) / chunk;
            std::string message;
            // The factory is told how many parts there should be before the finalising request is
            // built. If it refuses, its message becomes the text of the error and no such request
            // is sent.
            if (!factory || !factory->processChunks(message, parts)) {
                setError(makeParvoError(PARVO_ERROR_FINALISE, message));
                setState(TRANSFER_STATE_FINISHING);
                break;
            }
            setState(createWorkForFinalise(work));
            break;
        }
        case TRANSFER_STATE_SERIAL: setState(createSerialWork(work)); break;
        default: setState(createWorkForBadState(work)); break;
    }
    return work;
}

// Picks the opening move: a serial request if the service needs no initialisation, a resumed
// upload if a valid record is found, otherwise an initialising request. Only the last waits for an
// answer before the byte ranges are made.
ChunkedTransfer::State ChunkedUpload::createInitialWork(Work*& work) {
    PARVO_ASSERT_TEXT(getActiveWorkCount() == 0, "this->getActiveWorkCount() == 0");
    MimeSourceFactory* factory = getSourceFactory();
    if (!factory->isInitialisationNeeded(isChunkingAllowed())) return createSerialWork(work);
    const std::string path = getLocalFilePath();
    if (getByteRange().length >= m_engine->multipartUploadThreshold() && isResumabilityAllowed() && !path.empty()) {
        auto files = makeDatasourcesCrossPlatform();
        files->createFileSource(m_callbackHandler, path);
        // `getInitResponseFromCache` compares this checksum with the one on record, so it has to
        // be computed first. It is also stored with a fresh answer for the next attempt.
        m_md5 = files->getMD5();
        if (const auto cached = getInitResponseFromCache(); cached && cached->isValid()) {
            PARVO_LOG(PARVO_LOG_WARN, "Skip initialisation url for file : %s with dest file path : %s", path.c_str(),
                      PARVOUtils::urlForLog(targetPath()).c_str());
            factory->setContentMD5(m_md5);
            // Takes the same path as a fresh answer, with a fixed status in place of one from the
            // network. `work` stays null here.
            return processInitResponse(cached, isContentService() ? kCachedContentServiceStatus : kCachedStorageStatus);
        }
    }
    work = createPlainRequest(factory->getInitialisationMethod(), factory->getInitialisationUrl(getUrl()),
                              OP_UPLOAD_INIT, path)
               .release();
    return TRANSFER_STATE_WAITING_FOR_INIT;
}

// Returns a record that can carry the upload on, or null or a cleared record when the upload must
// initialise afresh; callers therefore test both the pointer and `isValid`. A record is accepted
// only if the whole answer is still in memory, the file is not newer than the record and the
// checksums agree. Only then are the numbers of the uploaded chunks loaded.
std::shared_ptr<IUploadCacheData> ChunkedUpload::getInitResponseFromCache() {
    const auto cache = getResumeCache();
    const std::string target = targetPath();
    const std::string path = getLocalFilePath();
    if (!cache) return nullptr;
    // This test comes before the lookup and deletes the record, so that the fresh answer does not
    // meet an old one under the same target.
    if (isContentService() && cache->isHighPriorityWithoutChunksRAPI(target, getPriority())) {
        PARVO_LOG(PARVO_LOG_INFO, "Do not use the cached init Response for High Priority Request: %d targetPath %s",
                  getPriority(), PARVOUtils::urlForLog(target).c_str());
        cache->deleteResponseRAPI(target, nullptr);
        return nullptr;
    }
    UploadCacheDataPtr record;
    if (isContentService()) {
        cache->getResponseRAPI(target, record);
    } else {
        cache->getResponse(target, record);
    }
    // The stored answer holds no keys, tokens or links (see transferInitFinished): only the whole one that this
    // engine kept in memory can carry the upload on; without it the upload initialises again.
    if (record && record->isValid()) {
        std::string whole = cache->wholeAnswer(target, isContentService());
        if (whole.empty()) {
            record->clear();
        } else {
            record->setResponse(std::move(whole));
        }
    }
    if (!record || !record->isValid()) {
        PARVO_LOG(PARVO_LOG_DEBUG,
                  "Amazon s3 credentials not in sqliteResumeTransfer cache for file : %s with dest "
                  "file path: %s",
                  path.c_str(), PARVOUtils::urlForLog(target).c_str());
        deleteResumeRecords();
        return record;
    }
    std::string storedMd5;
    int64_t stored = 0;
    if (isContentService()) {
        cache->getMd5SumRAPI(target, storedMd5);
        cache->getUploadedDateRAPI(target, stored);
    } else {
        cache->getMd5Sum(target, storedMd5);
        cache->getUploadedDate(target, stored);
    }
    PARVO_LOG(PARVO_LOG_DEBUG, "Md5Sum for file %s with dest path: %s from database %s : ", path.c_str(),
              PARVOUtils::urlForLog(target).c_str(), storedMd5.c_str());
    uint64_t size = 0;
    int64_t modified = 0;
    ErrorPtr error;
    const bool readable = PARVOUtils::getModificationTime(path, size, modified, error);
    PARVO_LOG(PARVO_LOG_DEBUG, "Timestamp Amazon s3 credentials are saved: %ld", static_cast<long>(stored));
    PARVO_LOG(PARVO_LOG_DEBUG, "Modification time from local file system: %ld", static_cast<long>(modified));
    PARVO_LOG(PARVO_LOG_DEBUG, "Md5Sum of the file from sqliteResumeTransfer cache : %s", storedMd5.c_str());
    PARVO_LOG(PARVO_LOG_DEBUG, "Md5Sum of the file : %s", m_md5.c_str());
    // Both tests must pass: a file modified at 1001 is refused against a record of 1000, and one
    // modified at 1000 still needs an equal checksum. A file that cannot be read here drops the
    // record without recording an error on the transfer.
    if (!readable || modified > stored || storedMd5 != m_md5) {
        record->clear();
        deleteResumeRecords();
        return record;
    }
    // Tells `keepOnlyChunksOfThisSize` that the chunk numbers come from an earlier upload and that
    // their chunk size has to be checked.
    m_resumingFromCache = true;
    if (isContentService()) {
        cache->getChunksUploadedRAPI(target, m_uploadedChunks);
    } else {
        cache->getChunksUploaded(target, m_uploadedChunks);
    }
    PARVO_LOG(PARVO_LOG_WARN, "%ld chunks that are already uploaded for filepath %s with dest path: %s",
              static_cast<long>(m_uploadedChunks.size()), path.c_str(), PARVOUtils::urlForLog(target).c_str());
    for (const int32_t number : m_uploadedChunks)
        PARVO_LOG(PARVO_LOG_DEBUG, "%d", number);
    return record;
}

// Takes the service's answer to the initialising request, puts it on record if the upload may be
// resumed, and passes it on to `processInitResponse`. Failing to extract the expiry time or
// provider only means that nothing is recorded; the upload itself goes on.
ChunkedTransfer::State ChunkedUpload::transferInitFinished(Work* work) {
    auto* request = dynamic_cast<WParvoRequest*>(work);
    if (!request) return TRANSFER_STATE_WAITING_FOR_INIT;
    MimeSourceFactory* factory = getSourceFactory();
    auto data = makeCacheData();
    std::string body;
    request->getResponseContents(body);
    data->setResponse(body);
    std::string extra;
    if (isContentService() ? factory->getExpireTime(data, extra) : factory->getCloudProvider(data, extra)) {
        // One of the two casts succeeds, according to the type that `makeCacheData` chose for this
        // service.
        if (auto* rapi = dynamic_cast<UploadCacheDataRAPI*>(data.get())) rapi->setExpiredTime(extra);
        if (auto* legacy = dynamic_cast<UploadCacheDataLegacy*>(data.get())) legacy->setCloudProvider(extra);
        const auto cache = getResumeCache();
        if (data->isValid() && isResumabilityAllowed() && cache) {
            // A fresh answer opens a new upload at the service. What an earlier upload of this target left on record,
            // its answer and its parts, belongs to that one: a file too small to be looked up, or a body from the
            // client, still has it when a cancel or a passing error kept it.
            deleteResumeRecords();
            // The disk gets the answer without its keys and links; the upload goes on with the whole answer in memory.
            auto stored = makeCacheData();
            stored->setResponse(answerWithoutSecrets(body));
            if (auto* rapi = dynamic_cast<UploadCacheDataRAPI*>(stored.get())) rapi->setExpiredTime(extra);
            if (auto* legacy = dynamic_cast<UploadCacheDataLegacy*>(stored.get())) legacy->setCloudProvider(extra);
            ErrorPtr error;
            if (isContentService()) {
                cache->insertResponseRAPI(targetPath(), stored, m_md5, &error);
            } else {
                cache->insertResponse(targetPath(), stored, m_md5, &error);
            }
            // An answer that could not be stored ends the upload with the cache's error; the
            // chunks are not sent without a record.
            if (error) {
                setError(error);
                return TRANSFER_STATE_FINISHING;
            }
            // The other half of the record: without this copy `getInitResponseFromCache` finds an
            // empty answer and discards the one on disk. It is kept only after the insertion has
            // succeeded.
            cache->keepWholeAnswer(targetPath(), isContentService(), body);
        }
    }
    return processInitResponse(data, request->getHttpStatus());
}

// Common to fresh and cached answers, so both lead to the same ranges and states. An answer that
// the factory rejects is treated as complete, with the error set, and ends the upload through
// `finishTransfer`.
ChunkedTransfer::State ChunkedUpload::processInitResponse(const std::shared_ptr<IUploadCacheData>& response,
                                                          parvo_http_status status) {
    MimeSourceFactory* factory = getSourceFactory();
    bool complete = false;
    if (!factory->processInitialisationResponse(status, response, complete)) {
        // The response holds the service's credentials and signed links: it is never part of a message.
        setError(makeParvoError(
            PARVO_ERROR_OPERATION,
            "Failed to process upload initialisation response: " +
                std::string(response ? std::to_string(response->getResponse().size()) + " bytes" : std::string())));
        complete = true;
    }
    if (complete) {
        // Neither a rejected answer nor one that already completed the upload may be picked up by
        // a later attempt.
        deleteResumeRecords();
        return finishTransfer();
    }
    if (!isChunkingAllowed()) return TRANSFER_STATE_SERIAL;
    // The ranges are cut first and the chunk numbers on record checked next, both before a chunk
    // is requested, because `createChunkRequest` skips ranges by those numbers.
    calculateByteRanges(false, false);
    keepOnlyChunksOfThisSize();
    return factory->isFirstChunkSeparate() ? TRANSFER_STATE_TRANSFERRING_FIRST_CHUNK
                                           : TRANSFER_STATE_TRANSFERRING_CHUNKS;
}

// Guards the numbers on record against a change of chunk size: the second chunk is bytes 10 to 19
// at a size of 10, but bytes 20 to 39 at a size of 20, and skipping it by number would leave a
// gap.
void ChunkedUpload::keepOnlyChunksOfThisSize() {
    const auto cache = getResumeCache();
    if (!cache || !isResumabilityAllowed()) return;
    const uint64_t size = getChunkSize();
    const std::string target = targetPath();
    // A chunk's number names other bytes when the file is cut in another size, as an engine of another configuration
    // does: what is on record of the store's session still holds, but every chunk goes again and replaces its number.
    if (m_resumingFromCache && cache->uploadChunkSize(target, isContentService()) != size) {
        PARVO_LOG(PARVO_LOG_WARN,
                  "The chunks on record for file : %s with dest path : %s were cut in another size: all are sent again",
                  getLocalFilePath().c_str(), PARVOUtils::urlForLog(target).c_str());
        m_uploadedChunks.clear();
        cache->forgetUploadedChunks(target, isContentService());
    }
    // Written for fresh uploads too, so that the next attempt has a size to compare with.
    cache->recordUploadChunkSize(target, isContentService(), size);
}

// Takes the next range that still has to be sent and builds its request. Returns null when the
// ranges run out, which can also happen after skipping chunks that are already stored.
Work* ChunkedUpload::createChunkRequest() {
    ParvoNumberedRange range;
    if (!popNextRange(range)) return nullptr;
    const bool resumable = isResumabilityAllowed();
    // The numbers on record are one higher than those of the ranges: range 0 is skipped if 1 is on
    // record. Skipped ranges are dropped, not handed back.
    while (resumable && m_uploadedChunks.contains(range.chunkNumber + 1)) {
        if (!popNextRange(range)) return nullptr;
    }
    const std::string path = getLocalFilePath();
    // Asked after the skipping, so that both the number and the flag for the last chunk belong to
    // the range that is really sent.
    const std::string url = getSourceFactory()->getUrl(getUrl(), range.chunkNumber, !hasRemainingRanges());
    return createRangeRequest(m_verb, url, path.empty() ? OP_UPLOAD_CLIENT : OP_UPLOAD_FILE, path, range).release();
}

// Sends the whole body in one request. The chunk number -1 stands for no chunk, and the flag marks
// the request as the last one.
ChunkedTransfer::State ChunkedUpload::createSerialWork(Work*& work) {
    const std::string path = getLocalFilePath();
    auto request = createPlainRequest(m_verb, getSourceFactory()->getUrl(getUrl(), -1, true),
                                      path.empty() ? OP_UPLOAD_CLIENT : OP_UPLOAD_FILE, path);
    // A body from the client has no file to measure: its length, asked of the client, is the total of its progress.
    if (path.empty()) {
        m_fileSize = request->getContentLength();
        setTotalSize(m_fileSize);
    }
    work = request.release();
    return TRANSFER_STATE_WAITING_SERIAL;
}

ChunkedTransfer::State ChunkedUpload::createWorkForFinalise(Work*& work) {
    MimeSourceFactory* factory = getSourceFactory();
    work = createPlainRequest(factory->getFinalisationMethod(), factory->getFinalisationUrl(getUrl(), m_repoMetaPatch),
                              OP_UPLOAD_FINALISE, getLocalFilePath())
               .release();
    PARVO_LOG(PARVO_LOG_DEBUG, "Finalization request constructed for file : %s with dest path: %s",
              getLocalFilePath().c_str(), PARVOUtils::urlForLog(targetPath()).c_str());
    // From here on the destructor no longer keeps the resume records when the client cancels.
    _isFinalizationRequestConstructed = true;
    return TRANSFER_STATE_WAITING_FINALISE;
}

// True means that the upload must not be finalised, and the error is already set: either the file
// changed or it can no longer be read. A body from the client has no file to compare and gives
// false.
bool ChunkedUpload::checkFileModified() {
    const std::string path = getLocalFilePath();
    if (path.empty()) return false;
    uint64_t size = 0;
    int64_t modified = 0;
    ErrorPtr error;
    if (!PARVOUtils::getModificationTime(path, size, modified, error)) {
        setError(error);
        return true;
    }
    // The size must be equal, while the times may differ slightly, as file systems store them with
    // different precision. A change that keeps the size and falls within those two seconds is not
    // noticed.
    if (size == m_fileSize && PARVOUtils::datesAreWithinTwoSeconds(modified, m_fileModificationTime)) return false;
    setError(makeParvoError(PARVO_ERROR_FILE_CHANGED, "Detected a file modification during upload: " + path));
    return true;
}

// Chooses by what is left after the first chunk: of three ranges two remain and go out as ordinary
// chunks, of two only one remains and is sent as the last.
ChunkedTransfer::State ChunkedUpload::firstChunkFinished(Work*) {
    const uint32_t remaining = getNumberOfChunksRemaining();
    if (remaining > 1) return TRANSFER_STATE_TRANSFERRING_CHUNKS;
    PARVO_ASSERT_TEXT(remaining == 1, "chunksRemaining == 1");
    return TRANSFER_STATE_TRANSFERRING_LAST_CHUNK;
}

ChunkedTransfer::State ChunkedUpload::chunkFinished(Work*) {
    const uint32_t active = getActiveWorkCount();
    PARVO_ASSERT_TEXT(active > 0, "activeWorkCount > 0");
    // The work that is finishing still counts as active, so 1 means that no other chunk is in
    // flight. Until then, or while there are chunks to hand out, the state stays as it is.
    if (m_state.load() != TRANSFER_STATE_WAITING_CHUNKS || active != 1) return state();
    MimeSourceFactory* factory = getSourceFactory();
    if (factory->isLastChunkSeparate()) {
        PARVO_ASSERT_TEXT(getNumberOfChunksRemaining() == 1, "getNumberOfChunksRemaining() == 1");
        return TRANSFER_STATE_TRANSFERRING_LAST_CHUNK;
    }
    PARVO_ASSERT_TEXT(getNumberOfChunksRemaining() == 0 || isPausing(),
                      "getNumberOfChunksRemaining() == 0 || isPausing()");
    // Ranges can be left over here when the upload is pausing, and finalising now would close it
    // without their bytes.
    if (hasRemainingRanges()) return state();
    return factory->isFinalisationNeeded() ? TRANSFER_STATE_FINALISING : finishTransfer();
}

ChunkedTransfer::State ChunkedUpload::lastChunkFinished(Work*) {
    return getSourceFactory()->isFinalisationNeeded() ? TRANSFER_STATE_FINALISING : finishTransfer();
}

} // namespace parvo
