#include "libs/parvo/chunked/ChunkedDownload.h"

#include <xxhash.h>

#include <charconv>
#include <filesystem>
#include <vector>

#include "engine/platform/NativeFileSystem.h"
#include "engine/platform/SystemInfo.h"
#include "libs/parvo/cache/SqliteResumeCache.h"
#include "libs/parvo/core/Http.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/engine/ParvoEngine.h"
#include "libs/parvo/files/PlatformFileStream.h"
#include "libs/parvo/http/WParvoRequest.h"
#include "libs/parvo/transfer/ClientCallbackHandler.h"

namespace parvo {

namespace {

/// A partial file of another program, which the cache never manages.
constexpr std::string_view kForeignTemporarySuffix = ".kzrtmp";
/// An error that the other platforms raise for a file that another program replaced; it never deletes the file.
constexpr int32_t kReplacedFileError = 100050;
/// The probe asks for the first two bytes: enough for the server to show its size, entity tag and range support.
constexpr uint64_t kProbeLength = 2;

/// A recorded chunk's bytes are read back in blocks of this size to be hashed: the page cache holds them, so small
/// reads cost little, and each worker that records a chunk holds one block beside its request's transfer buffer.
constexpr uint64_t kDigestBlockSize = 64 << 10;

bool isSuccessful(parvo_http_status status) {
    return status >= 200 && status < 300;
}

/// What the resume cache files a download's chunks under: the entity tag together with the resource that it tags, for
/// a tag names a version of one resource only (a server that makes its tags of the size and the time of the last
/// change gives two files written together the same one). The resource is its URL without user, password, query and
/// fragment, so that a renewed link, whose query carries another signature, continues the partial of the old one; the
/// cache keeps a digest of it, not the URL. Without a tag, nothing is filed.
std::string recordKey(const std::string& eTag, const std::string& url) {
    if (eTag.empty()) return {};
    const std::string resource = PARVOUtils::urlForLog(url);
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, XXH3_64bits(resource.data(), resource.size()), 16);
    return eTag + "\n" + std::string(digits, end.ptr);
}

/// The XXH3 digest of `length` bytes of the file from `offset`, as the disk holds them; none when they cannot all be
/// read.
std::optional<SqliteResumeCache::ChunkDigest> digestOfFileRange(const std::string& path, uint64_t offset,
                                                                uint64_t length) {
    PlatformFileIStream file(path, FileShareMode::all);
    if (!file.isOpen() || !file.setCurrentPosition(offset)) return std::nullopt;
    const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), XXH3_freeState);
    if (!state || XXH3_64bits_reset(state.get()) == XXH_ERROR) return std::nullopt;
    std::vector<std::byte> block(std::min(length, kDigestBlockSize));
    for (uint64_t left = length; left != 0;) {
        uint64_t read = 0;
        const uint64_t wanted = std::min(left, kDigestBlockSize);
        if (!file.ReadBlock(block.data(), wanted, read) || read != wanted) return std::nullopt;
        XXH3_64bits_update(state.get(), block.data(), read);
        left -= read;
    }
    return SqliteResumeCache::ChunkDigest{.length = length, .digest = XXH3_64bits_digest(state.get())};
}

/// The error of a target that a download does not replace, or none for a file or nothing: renaming the download over
/// a link would replace the link, not the file that it leads to, and a folder is the user's.
ErrorPtr targetThatIsNoFile(const std::string& target) {
    const auto refused = [&](const char* what) {
        return makeParvoError(PARVO_ERROR_INVALID_OUTPUT_FILE,
                              "Unable to download to " + target + ": " + what + ", which a download does not replace");
    };
    if (morvane::platform::isLink(target)) return refused("the target is a symbolic link");
    const auto status = morvane::platform::fileStatus(target);
    if (status && status->isDirectory) return refused("a folder is there");
    return nullptr;
}

} // namespace

ChunkedDownload::ChunkedDownload(ParvoEngine* engine, SharedConnection* sharedConnection, std::string url,
                                 std::string localFilePath, parvo_transfer_type transferType, int32_t priority,
                                 int64_t expectedSize, std::shared_ptr<ClientCallbackHandler> callbackHandler,
                                 bool requestCompression)
    : ChunkedTransfer(engine, sharedConnection, std::move(url), transferType, priority, std::move(callbackHandler)),
      m_expectedSize(expectedSize) {
    if (const auto cache = getResumeCache()) cache->clearOutdatedCacheTimer();
    m_targetPath = std::move(localFilePath);
    setRequestCompression(requestCompression);
}

ChunkedDownload::ChunkedDownload(ParvoEngine* engine, SharedConnection* sharedConnection, std::string url,
                                 parvo_transfer_type transferType, int32_t priority,
                                 std::shared_ptr<ClientCallbackHandler> callbackHandler)
    : ChunkedTransfer(engine, sharedConnection, std::move(url), transferType, priority, std::move(callbackHandler)) {}

ChunkedDownload::~ChunkedDownload() {
    try {
        const std::string path = getLocalFilePath();
        const auto cache = getResumeCache();
        const bool resumable = isResumabilityAllowed();
        PARVO_LOG(PARVO_LOG_INFO,
                  "ChunkedDownload status for file : %s wasCancelled : %d wasCancelledDueToError : %d "
                  "isResumabilityAllowed : %d isGetResumeCacheNullptr : %d",
                  path.c_str(), isCancelled(), wasCancelledDueToError(), resumable, cache ? 1 : 0);
        if (path.empty()) return;
        bool keep = false;
        if (isCancelled() && !wasCancelledDueToError()) {
            keep = resumable;
        } else if (hasError()) {
            const bool recoverable = isLastErrorRecoverable();
            PARVO_LOG(PARVO_LOG_INFO, "lastErrorRecoverable : %d", recoverable);
            keep = recoverable && resumable;
        } else if (!cache) {
            PARVO_LOG(PARVO_LOG_INFO, "File %s completely downloaded", path.c_str());
        }
        if (!keep && cache) cache->deleteFromCacheDownload(path);
    } catch (const std::exception& failure) {
        PARVO_LOG(PARVO_LOG_ERROR, "~ChunkedDownload() - Unexpected exception caught: %s", failure.what());
    }
}

bool ChunkedDownload::isChunkingAllowed() {
    const ParvoRange range = getByteRange();
    const auto& configuration = m_engine->configuration();
    if (range.length != 0 && range.length < configuration.chunkSize) return false;
    switch (getTransferType()) {
        case PARVO_TRANSFER_TYPE_CHUNKED: return true;
        case PARVO_TRANSFER_TYPE_SERIAL: return false;
        default: return configuration.chunkedDownloads == 1;
    }
}

parvo_chunk_type ChunkedDownload::getChunkType() {
    return isChunkingAllowed() ? PARVO_CHUNK_TYPE_CHUNK : PARVO_CHUNK_TYPE_OTHER;
}

bool ChunkedDownload::isResumabilityAllowed() {
    const auto& configuration = m_engine->configuration();
    const ParvoRange range = getByteRange();
    const parvo_transfer_type type = getTransferType();
    const bool chunked = type == PARVO_TRANSFER_TYPE_CHUNKED ||
                         (type == PARVO_TRANSFER_TYPE_DEFAULT && configuration.chunkedDownloads == 1);
    return configuration.resumableTransfers == 1 && chunked &&
           !(range.length != 0 && range.length < configuration.chunkSize) && getResumeCache() && !m_weakValidator &&
           m_staging && m_staging->continuable();
}

bool ChunkedDownload::isCancellable() {
    const int32_t current = m_state.load();
    return current != TRANSFER_STATE_FINISHING && current != TRANSFER_STATE_FINISHED;
}

void ChunkedDownload::setRequestedRange(const ParvoRange& range) {
    setByteRange(range);
    m_aggregatedStatus = 206;
    m_clientRange = true;
}

void ChunkedDownload::setIntermediateStatus(parvo_http_status status) {
    if (m_aggregatedStatus == 0 || (status != 0 && status < m_aggregatedStatus)) m_aggregatedStatus = status;
}

parvo_http_status ChunkedDownload::getFinalStatus() {
    return m_aggregatedStatus == 206 && !m_clientRange ? 200 : m_aggregatedStatus;
}

void ChunkedDownload::getChunkHeaders(const std::string& url, int32_t chunkNumber, HeaderList& headers) {
    ChunkedTransfer::getChunkHeaders(url, chunkNumber, headers);
    if (chunkNumber < 0 || m_weakValidator) return;
    // Every range must come from the version whose chunks are already in the file: a server that holds another one
    // answers with the whole of it, which the download turns away.
    const std::string eTag = getETag();
    const std::string modified = getLastModified();
    if (!eTag.empty()) {
        headers.emplace_back("If-Range", eTag);
    } else if (!modified.empty()) {
        headers.emplace_back("If-Range", modified);
    }
}

bool ChunkedDownload::restartOutputFile() {
    const std::string path = getLocalFilePath();
    if (const auto cache = getResumeCache()) cache->deleteFromCacheDownload(path);
    m_downloadedChunkStarts.clear();
    {
        std::lock_guard lock(*m_transferMutex);
        m_completeChunks.clear();
    }
    m_keptEarlierBytes = false;
    std::string reason = "download restarts";
    const parvo_error code = PARVOUtils::createOutputFile(path, reason);
    if (code != PARVO_ERROR_NONE) {
        setError(makeParvoError(code, reason));
        return false;
    }
    return true;
}

ChunkedTransfer::State ChunkedDownload::startAgain() {
    m_wasPartiallyDownloaded = false;
    m_resuming = false;
    m_probeSent = false;
    m_downloadedChunksLoaded = false;
    {
        std::lock_guard lock(m_versionLock);
        m_firstVersion.reset();
    }
    if (!restartOutputFile()) return TRANSFER_STATE_FINISHING;
    m_aggregatedStatus = m_clientRange ? 206 : 0;
    return TRANSFER_STATE_INIT;
}

bool ChunkedDownload::prepareOutputFile() {
    const std::string path = getLocalFilePath();
    if (path.empty()) return true;
    if (const ErrorPtr error = targetThatIsNoFile(m_targetPath)) {
        setError(error);
        return false;
    }
    if (isResumabilityAllowed() && m_resuming && PARVOUtils::fileExists(path)) {
        m_keptEarlierBytes = true;
        return true;
    }
    m_keptEarlierBytes = false;
    std::string reason = "download starts";
    const parvo_error code = PARVOUtils::createOutputFile(path, reason);
    if (code != PARVO_ERROR_NONE) {
        setError(makeParvoError(code, reason));
        return false;
    }
    return true;
}

void ChunkedDownload::claimStagingFile() {
    // Everything below works on the staging file: it is what the resume cache records and what a resumed download
    // continues. A download is written there and takes the target's place only when it is complete, so that a failed,
    // cancelled or interrupted download never touches the user's file. The claim holds a descriptor, so it is taken
    // when the download starts, not while it waits in a queue.
    m_staging = std::make_unique<StagingFile>(m_targetPath);
    const std::string path = m_staging->path();
    setLocalFilePath(path);
    if (m_targetPath.ends_with(kForeignTemporarySuffix)) return;
    const auto cache = getResumeCache();
    if (isResumabilityAllowed()) {
        if (cache->isFilePartiallyDownloaded(path)) {
            m_wasPartiallyDownloaded = m_resuming = true;
            PARVO_LOG(PARVO_LOG_INFO, "File is partially downloaded for filepath: %s", path.c_str());
        } else {
            PARVO_LOG(PARVO_LOG_DEBUG, "File is not downloaded prior for filepath: %s", path.c_str());
            cache->deleteFromCacheDownload(path);
        }
    } else {
        PARVO_LOG(PARVO_LOG_DEBUG, "File download need not be resumed for filepath: %s", path.c_str());
        if (cache) cache->deleteFromCacheDownload(path);
    }
}

ChunkedTransfer::State ChunkedDownload::createWorkForInit(Work*& work) {
    PARVO_ASSERT_TEXT(getActiveWorkCount() == 0, "getActiveWorkCount() == 0");
    if (!m_targetPath.empty() && !m_staging) claimStagingFile();
    if (!prepareOutputFile()) return TRANSFER_STATE_FINISHING;
    m_totalSizeKnown = false;
    ParvoNumberedRange first;
    initialiseFirstChunkRange(first);
    const std::string path = getLocalFilePath();
    const auto& configuration = m_engine->configuration();
    if (!m_wholeResourceOnly && (m_resuming || (m_expectedSize > static_cast<int64_t>(configuration.chunkSize) &&
                                                getTransferType() == PARVO_TRANSFER_TYPE_CHUNKED))) {
        PARVO_LOG(PARVO_LOG_DEBUG, "Create head request to get file details for filepath: %s", path.c_str());
        m_probeSent = true;
        // The probe's two bytes are thrown away: they belong neither in the file nor to the client.
        auto probe =
            std::make_unique<WParvoRequest>(std::static_pointer_cast<Transfer>(shared_from_this()), PARVO_HTTP_GET,
                                            getUrl(), OP_DOWNLOAD_RANGE, std::string(), true, m_callbackHandler);
        probe->setRange(ParvoNumberedRange(0, kProbeLength, -1));
        work = probe.release();
    } else if (first.offset != 0 || first.length != 0) {
        work = createChunkDownloadRequest(first);
    } else {
        work =
            createPlainRequest(PARVO_HTTP_GET, getUrl(), path.empty() ? OP_DOWNLOAD : OP_DOWNLOAD_FILE, path).release();
    }
    return TRANSFER_STATE_WAITING_FOR_INIT;
}

Work* ChunkedDownload::createChunkDownloadRequest(const ParvoNumberedRange& range) {
    if (isResumabilityAllowed() && m_downloadedChunkStarts.contains(range.offset)) return nullptr;
    const std::string path = getLocalFilePath();
    return createRangeRequest(PARVO_HTTP_GET, getUrl(), path.empty() ? OP_DOWNLOAD_RANGE : OP_DOWNLOAD_FILE_RANGE, path,
                              range)
        .release();
}

Work* ChunkedDownload::createWorkForNextChunk() {
    Work* work = nullptr;
    switch (m_state.load()) {
        case TRANSFER_STATE_INIT: setState(createWorkForInit(work)); break;
        case TRANSFER_STATE_TRANSFERRING_CHUNKS: {
            ParvoNumberedRange range;
            while (!work && popNextRange(range))
                work = createChunkDownloadRequest(range);
            if (!hasRemainingRanges()) {
                setState(TRANSFER_STATE_WAITING_CHUNKS);
                if (!work && getActiveWorkCount() == 0) {
                    PARVO_LOG(PARVO_LOG_DEBUG, "all chunks downloaded for filepath: %s", getLocalFilePath().c_str());
                    // The scheduler wants an item to finish on; the completion comes from its `onFinish`.
                    work = new NullWork(shared_from_this());
                }
            }
            break;
        }
        default: setState(createWorkForBadState(work)); break;
    }
    return work;
}

void ChunkedDownload::recordFirstChunk() {
    if (m_probeSent || m_downloadedChunkStarts.contains(0)) return;
    bool complete = false;
    {
        std::lock_guard lock(*m_transferMutex);
        complete = m_completeChunks.contains(0);
    }
    if (complete) m_downloadedChunkStarts.insert(0);
}

bool ChunkedDownload::createWorkAfterFirstRequest() {
    const std::string path = getLocalFilePath();
    // The probe's body never reaches the file: a probe whose length is the resource's still leaves every range to
    // fetch.
    const bool firstBodyInFile = !m_probeSent;
    if (m_probeSent && !m_downloadedChunkStarts.contains(0)) {
        PARVO_LOG(PARVO_LOG_DEBUG, "First chunk not downloaded for filepath: %s", path.c_str());
        calculateByteRanges(firstBodyInFile, false);
        // Chunks recorded for the old file must not be skipped in the new one.
        restartOutputFile();
        return false;
    }
    PARVO_LOG(PARVO_LOG_DEBUG, "First chunk already successfully downloaded for filepath: %s", path.c_str());
    calculateByteRanges(firstBodyInFile, true);
    return !hasRemainingRanges();
}

ChunkedTransfer::State ChunkedDownload::transferInitFinished(Work* work) {
    const std::string path = getLocalFilePath();
    const auto& configuration = m_engine->configuration();
    const ParvoRange whole = getByteRange();
    const parvo_transfer_type type = getTransferType();
    const bool eligible = whole.length >= configuration.chunkSize &&
                          (type == PARVO_TRANSFER_TYPE_CHUNKED ||
                           (type == PARVO_TRANSFER_TYPE_DEFAULT && configuration.chunkedDownloads == 1));
    const auto cache = getResumeCache();
    const bool resumableNow = eligible && configuration.resumableTransfers == 1 && cache && !m_weakValidator;

    if (m_probeAnsweredWhole.exchange(false)) {
        PARVO_LOG(PARVO_LOG_INFO,
                  "The server answers ranges with the whole resource: %s starts again from the first byte",
                  path.c_str());
        m_wholeResourceOnly = true;
        return startAgain();
    }
    if (m_aggregatedStatus != 200 && m_aggregatedStatus != 206) {
        // A file is downloaded only from a body: an answer without one (204 No Content, a redirect without a target,
        // 304 Not Modified) leaves nothing to put in its place.
        if (!path.empty() && !hasError() && !isCancelled()) {
            setError(makeParvoError(PARVO_ERROR_DOWNLOAD_FAILED, "The server answered " +
                                                                     std::to_string(m_aggregatedStatus) +
                                                                     " without the resource: nothing to download"));
        }
        return finishTransfer();
    }
    if (m_aggregatedStatus == 200 && m_tookWholeResource) return finishTransfer();
    if (m_aggregatedStatus == 200 && !resumableNow) {
        if (eligible && !cache) {
            PARVO_LOG(PARVO_LOG_DEBUG, "Resuming and resuming pointer is null for filepath: %s", path.c_str());
            if (!m_totalSizeKnown) m_transferType = PARVO_TRANSFER_TYPE_SERIAL;
            return createWorkAfterFirstRequest() ? finishTransfer() : TRANSFER_STATE_TRANSFERRING_CHUNKS;
        }
        PARVO_LOG(PARVO_LOG_INFO, "size changed for filepath: %s", path.c_str());
        if (!eligible && m_wasPartiallyDownloaded) return startAgain();
        return finishTransfer();
    }
    if (auto* request = dynamic_cast<WParvoRequest*>(work);
        request && !m_probeSent && m_aggregatedStatus == 206 && !reachedTheFile(*request)) {
        return finishTransfer();
    }
    recordFirstChunk();
    if (m_probeSent && m_downloadedChunksLoaded) keepTheChunksThatThePartialHolds();
    if (!m_totalSizeKnown) m_transferType = PARVO_TRANSFER_TYPE_SERIAL;
    if (!isResumabilityAllowed()) {
        calculateByteRanges(!m_probeSent, !m_probeSent);
        if (!hasRemainingRanges()) return finishTransfer();
    } else if (createWorkAfterFirstRequest()) {
        return finishTransfer();
    }
    PARVO_LOG(PARVO_LOG_DEBUG, "_state for filepath: %s is : %d", path.c_str(),
              static_cast<int>(TRANSFER_STATE_TRANSFERRING_CHUNKS));
    return TRANSFER_STATE_TRANSFERRING_CHUNKS;
}

bool ChunkedDownload::reachedTheFile(const WParvoRequest& request) {
    const ParvoNumberedRange& range = request.getRange();
    const uint64_t length = lengthWithinResource(range);
    if (getLocalFilePath().empty() || length == 0 || hasError()) return true;
    {
        std::lock_guard lock(*m_transferMutex);
        if (m_completeChunks.contains(range.offset)) return true;
    }
    setError(makeParvoError(PARVO_ERROR_NOT_ENOUGH_DATA, "The chunk at " + std::to_string(range.offset) +
                                                             " ended before its " + std::to_string(length) +
                                                             " bytes reached the file"));
    return false;
}

ChunkedTransfer::State ChunkedDownload::chunkFinished(Work* work) {
    auto* request = dynamic_cast<WParvoRequest*>(work);
    if (request && !hasError() && isSuccessful(request->getHttpStatus())) {
        // A chunk whose bytes did not all reach the disk fails the download: the file would have a hole.
        if (!reachedTheFile(*request)) return finishTransfer();
    }
    if (getActiveWorkCount() > 1 || hasRemainingRanges()) return state();
    PARVO_LOG(PARVO_LOG_DEBUG, "all chunks downloaded for filepath: %s", getLocalFilePath().c_str());
    return finishTransfer();
}

void ChunkedDownload::writeToLocalFile(uint64_t offset, const void* data, uint64_t length, PlatformFileOStream& sink) {
    // Chunks touch disjoint ranges, so each goes straight to its place in the file; a chunk counts only once its
    // sink has written all of it.
    if (hasError()) return;
    Transfer::writeToLocalFile(offset, data, length, sink);
}

void ChunkedDownload::beginLocalFileWrite() {
    std::lock_guard lock(m_flushLock);
    ++m_writers;
    if (!m_stateOnRecord) return;
    // The file is about to change: until the chunks written now are recorded, no state describes it.
    if (const auto cache = getResumeCache()) cache->forgetDownloadedFileState(getLocalFilePath());
    m_stateOnRecord = false;
}

void ChunkedDownload::endLocalFileWrite() {
    std::lock_guard lock(m_flushLock);
    if (m_writers > 0) --m_writers;
}

void ChunkedDownload::flushToLocalFile(const ParvoRange& range, uint64_t written, PlatformFileOStream& sink) {
    const uint64_t length = lengthWithinResource(range);
    if (length == 0 || hasError()) return;
    if (written != length) {
        // A request that fails finishes its sink too; the chunk is then not complete, and its request reports why.
        PARVO_LOG(PARVO_LOG_DEBUG, "Failed to flush chunk range: (%llu,%llu)",
                  static_cast<unsigned long long>(range.offset), static_cast<unsigned long long>(length));
        return;
    }
    // The chunk is recorded as done only once its bytes cannot be lost with the page cache.
    if (!sink.flushToDisk()) {
        reportFileError("Unable to sync the output file", getLocalFilePath(), sink.lastError(), sink.systemError(),
                        PARVO_ERROR_WRITE_STREAM);
        return;
    }
    {
        std::lock_guard lock(*m_transferMutex);
        m_completeChunks.insert(range.offset);
    }
    // Recorded on the request's own thread, so that the other workers do not wait for the cache. The digest is of the
    // bytes read back from the file: a resumed download checks the file against it.
    if (!getResumeCache() || !isResumabilityAllowed()) return;
    // Without an entity tag nothing is filed, and nothing needs to be read back for it.
    if (recordKey(getETag(), getUrl()).empty()) return;
    const std::string path = getLocalFilePath();
    if (const auto digest = digestOfFileRange(path, range.offset, length)) {
        recordChunk(range.offset, digest);
    } else {
        // Unrecorded, the chunk is fetched again by a resumed download, which could not have checked it.
        PARVO_LOG(PARVO_LOG_WARN, "Could not read back the chunk at %llu of %s to record it",
                  static_cast<unsigned long long>(range.offset), path.c_str());
    }
}

uint64_t ChunkedDownload::lengthWithinResource(const ParvoRange& range) {
    // The first chunk is asked for before the size is known; the resource may end inside it.
    const ParvoRange whole = getByteRange();
    if (!m_totalSizeKnown || range.length == 0) return range.length;
    const uint64_t end = whole.offset + whole.length;
    return range.offset >= end ? 0 : std::min(range.length, end - range.offset);
}

void ChunkedDownload::recordChunk(uint64_t start, std::optional<SqliteResumeCache::ChunkDigest> digest) {
    const auto cache = getResumeCache();
    if (!cache || !isResumabilityAllowed()) return;
    const std::string path = getLocalFilePath();
    // No write comes between the record and the state that it leaves.
    std::lock_guard lock(m_flushLock);
    if (digest) {
        cache->storeDownloadedChunk(path, recordKey(getETag(), getUrl()), static_cast<int64_t>(start), *digest);
    } else {
        cache->storeDownloadedChunkDetails(path, recordKey(getETag(), getUrl()), static_cast<int64_t>(start));
    }
    storeFileState();
}

void ChunkedDownload::storeFileState() {
    // While a chunk is being written the file is between states: none is kept until every writer is done. A state is
    // thus on record after a clean stop; after a kill the recorded chunks are checked against their digests instead.
    const auto cache = getResumeCache();
    if (!cache || m_writers != 0) return;
    // Without an entity tag no chunk is on record, and the state would describe nothing.
    if (recordKey(getETag(), getUrl()).empty()) return;
    const std::string path = getLocalFilePath();
    if (const auto status = morvane::platform::fileStatus(path)) {
        cache->storeDownloadedFileState(path, status->size, status->lastWriteNanoseconds);
        m_stateOnRecord = true;
    }
}

void ChunkedDownload::keepTheChunksThatThePartialHolds() {
    const std::string path = getLocalFilePath();
    const auto cache = getResumeCache();
    const auto status = morvane::platform::fileStatus(path);
    if (!cache || !status) return;
    uint64_t recordedSize = 0;
    int64_t recordedWrite = 0;
    const bool known = cache->getDownloadedFileState(path, recordedSize, recordedWrite);
    // The file as its records left it: every recorded chunk is still there, and none needs to be read.
    const bool unchanged = known && status->size == recordedSize && status->lastWriteNanoseconds == recordedWrite;
    // Written since without being cut short: a chunk whose bytes cannot be checked is not trusted.
    const bool writtenOver = known && !unchanged && status->size >= recordedSize;
    const auto digests = cache->getDownloadedChunkDigests(path);
    const uint64_t chunkSize = m_engine->configuration().chunkSize;
    std::set<uint64_t> held;
    for (const uint64_t start : m_downloadedChunkStarts) {
        const uint64_t length = lengthWithinResource(ParvoRange(start, chunkSize));
        if (start + length > status->size) continue;
        const auto recorded = digests.find(static_cast<int64_t>(start));
        if (recorded == digests.end()) {
            // Recorded by an earlier version, which kept no digest: trusted unless the file shows a later write.
            if (!writtenOver) held.insert(start);
            continue;
        }
        // A chunk cut in another size, by an engine of another configuration, holds other bytes than the range that
        // starts where it did: the range is fetched again, even from a file as its records left it.
        if (recorded->second.length != length) continue;
        if (unchanged) {
            held.insert(start);
            continue;
        }
        const auto found = digestOfFileRange(path, start, length);
        if (found && found->digest == recorded->second.digest) held.insert(start);
    }
    if (held.size() == m_downloadedChunkStarts.size()) return;
    // Cut short or written over since: the chunks that it no longer holds are fetched again, and only those that it
    // holds stay on record.
    PARVO_LOG(PARVO_LOG_INFO, "Partial file holds %zu of its %zu recorded chunks: %s", held.size(),
              m_downloadedChunkStarts.size(), path.c_str());
    std::set<int64_t> lost;
    for (const uint64_t start : m_downloadedChunkStarts)
        if (!held.contains(start)) lost.insert(static_cast<int64_t>(start));
    cache->forgetDownloadedChunks(path, lost);
    m_downloadedChunkStarts = held;
}

ChunkedDownload::Version ChunkedDownload::versionOf(const HeaderList& headers, parvo_http_status status) {
    Version version;
    for (const auto& [name, value] : headers) {
        if (PARVOUtils::equalsIgnoreCase(name, "ETag")) {
            version.eTag = value;
        } else if (PARVOUtils::equalsIgnoreCase(name, "Last-Modified")) {
            version.lastModified = value;
        } else if (status == 206 && PARVOUtils::equalsIgnoreCase(name, "Content-Range")) {
            const size_t slash = value.find('/');
            uint64_t total = 0;
            const char* end = value.data() + value.size();
            if (slash != std::string::npos) {
                const auto [last, failure] = std::from_chars(value.data() + slash + 1, end, total);
                if (failure == std::errc() && last == end) version.total = total;
            }
        }
    }
    return version;
}

std::string ChunkedDownload::changeFromFirstVersion(const Version& version) {
    std::lock_guard lock(m_versionLock);
    if (!m_firstVersion) {
        m_firstVersion = version;
        return {};
    }
    const Version& first = *m_firstVersion;
    const auto named = [](const std::string& value) { return value.empty() ? std::string("none") : value; };
    // The entity tag names the version where there is one; otherwise the date of the last change does.
    if (!first.eTag.empty()) {
        if (version.eTag != first.eTag) return "its entity tag " + first.eTag + " became " + named(version.eTag);
    } else if (!first.lastModified.empty() && version.lastModified != first.lastModified) {
        return "its last change " + first.lastModified + " became " + named(version.lastModified);
    }
    if (first.total && version.total && *first.total != *version.total)
        return "its size " + std::to_string(*first.total) + " became " + std::to_string(*version.total);
    return {};
}

void ChunkedDownload::processResponseHeaders(WParvoRequest& request, const HeaderList& headers, bool requestFailed,
                                             const std::string& chunkUrl) {
    const parvo_http_status status = request.getHttpStatus();
    if (isSuccessful(status) && !hasError()) {
        const std::string change = changeFromFirstVersion(versionOf(headers, status));
        if (!change.empty()) {
            // The bytes of this response never reach the file: the request ends with the transfer's error.
            setError(makeParvoError(PARVO_ERROR_FILE_CHANGED,
                                    "The resource changed on the server during the download: " + change + ": " +
                                        PARVOUtils::urlForLog(getUrl())));
            return;
        }
    }
    ChunkedTransfer::processResponseHeaders(request, headers, requestFailed, chunkUrl);
}

bool ChunkedDownload::takesWholeResource(WParvoRequest& request) {
    const ParvoNumberedRange& range = request.getRange();
    if (m_probeSent && range.chunkNumber < 0) {
        // A server that answers the probe of a partial file with the whole resource cannot continue the partial: the
        // probe is turned away, and the download starts again from the first byte.
        m_probeAnsweredWhole = true;
        return false;
    }
    if (state() == TRANSFER_STATE_WAITING_FOR_INIT) {
        // The first request of a download whose file is empty: the body is the whole file.
        m_tookWholeResource = true;
        return true;
    }
    const std::string text = "The server answered bytes " + std::to_string(range.offset) + "-" +
                             std::to_string(range.offset + range.length - 1) +
                             " of a download under way with the whole resource, which cannot stand for one chunk";
    PARVO_LOG(PARVO_LOG_WARN, "%s", text.c_str());
    setError(makeParvoError(PARVO_ERROR_DOWNLOAD_FAILED, text));
    return false;
}

void ChunkedDownload::processResponseHeader(WParvoRequest& request, const std::pair<std::string, std::string>& header) {
    if (!isSuccessful(request.getHttpStatus())) return;
    const auto& [name, value] = header;
    const std::string path = getLocalFilePath();
    if (PARVOUtils::equalsIgnoreCase(name, "ETag")) {
        // Headers arrive on the request's thread; what they decide is read by the scheduler's.
        std::lock_guard lock(m_lock);
        {
            std::lock_guard state(m_stateLock);
            m_eTag = value;
        }
        if (value.starts_with("W/")) {
            // A weak tag may stay the same across changes of the bytes: such a file is downloaded whole each time.
            m_weakValidator = true;
            if (m_resuming) {
                m_resuming = false;
                restartOutputFile();
            }
            return;
        }
        const auto cache = getResumeCache();
        if (m_downloadedChunksLoaded || !m_resuming || !cache) return;
        std::set<int64_t> starts;
        if (!cache->getFirstBytesDownloadedChunks(path, recordKey(value, getUrl()), starts)) return;
        m_downloadedChunksLoaded = true;
        PARVO_LOG(PARVO_LOG_WARN, "%ld chunks that are already downloaded for filepath %s, etag %s",
                  static_cast<long>(starts.size()), path.c_str(), value.c_str());
        for (const int64_t start : starts) {
            PARVO_LOG(PARVO_LOG_DEBUG, "%llu", static_cast<unsigned long long>(start));
            m_downloadedChunkStarts.insert(static_cast<uint64_t>(start));
        }
        if (starts.empty()) {
            PARVO_LOG(PARVO_LOG_DEBUG, "File modified for filepath: %s", path.c_str());
            restartOutputFile();
            m_resuming = false;
        }
        return;
    }
    if (PARVOUtils::equalsIgnoreCase(name, "Last-Modified")) {
        std::lock_guard state(m_stateLock);
        m_lastModified = value;
        return;
    }
    if (!m_totalSizeKnown) {
        if (PARVOUtils::equalsIgnoreCase(name, "Content-Range")) {
            const size_t slash = value.find('/');
            const std::string total = slash == std::string::npos ? std::string() : value.substr(slash + 1);
            if (!total.empty() && total != "*") {
                uint64_t size = 0;
                const auto [end, failure] = std::from_chars(total.data(), total.data() + total.size(), size);
                if (failure == std::errc() && end == total.data() + total.size()) {
                    setTotalSize(size);
                } else {
                    PARVO_LOG(PARVO_LOG_ERROR, "Failed to convert content length value in content-range header: %s, %s",
                              total.c_str(), value.c_str());
                }
            } else if (total == "*") {
                // A server that does not tell the size still ends a range at the resource's last byte: a part that
                // stops short of the range asked for shows where the resource ends.
                const ParvoNumberedRange& asked = request.getRange();
                uint64_t first = 0;
                uint64_t last = 0;
                std::string ignored;
                if (asked.length != 0 && parseContentRangeHeader(value, first, last, ignored) &&
                    first == asked.offset && last + 1 < asked.offset + asked.length)
                    setTotalSize(last + 1);
            }
            if (!m_totalSizeKnown) {
                PARVO_LOG(PARVO_LOG_WARN, "Download %s failed to process content-range header: %s",
                          PARVOUtils::urlForLog(getUrl()).c_str(), value.c_str());
            }
        } else if (PARVOUtils::equalsIgnoreCase(name, "Content-Length") && request.getHttpStatus() != 206) {
            // The length of a part is the part's, never the resource's: only a whole answer tells the size by it.
            uint64_t size = 0;
            const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), size);
            if (failure == std::errc() && end == value.data() + value.size()) setTotalSize(size);
        }
    }
    if (!m_contentLengthSeen && PARVOUtils::equalsIgnoreCase(name, "Content-Length")) {
        uint64_t size = 0;
        const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), size);
        if (failure == std::errc() && end == value.data() + value.size()) setContentLength(size);
    }
}

bool ChunkedDownload::beforeCompletion() {
    const std::string staging = getLocalFilePath();
    if (staging.empty()) return true;
    // A partial that an earlier run left may have grown past the resource since, written to by another program: the
    // file ends where the resource does. A file made anew holds only what this run wrote, which for an inflated body
    // is longer than the reply's length.
    if (m_keptEarlierBytes && !m_clientRange && m_totalSizeKnown) {
        const ParvoRange whole = getByteRange();
        const uint64_t end = whole.offset + whole.length;
        std::error_code error;
        const uint64_t size = std::filesystem::file_size(staging, error);
        if (!error && size > end) {
            std::filesystem::resize_file(staging, end, error);
            if (error) {
                reportFileError("Unable to write to file", staging, fileErrorFromErrno(error.value(), staging),
                                error.value(), PARVO_ERROR_WRITE_STREAM);
                PARVOUtils::deleteOutputFile(staging);
                return false;
            }
        }
    }
    // The records go after the file is in place: a run that stops between the two finds no partial for them, and a
    // run that stops before still has the whole partial on record.
    // A file in place whose folder the disk did not sync is still the download: a power loss costs a download again.
    const bool placed =
        morvane::platform::replaceDurably(staging, m_targetPath) != morvane::platform::Replacement::Failed;
    const int systemError = morvane::platform::lastErrorCode();
    if (const auto cache = getResumeCache()) cache->deleteFromCacheDownload(staging);
    if (const ErrorPtr error = placed ? nullptr : targetThatIsNoFile(m_targetPath)) {
        setError(error);
        PARVOUtils::deleteOutputFile(staging);
        return false;
    }
    if (!placed) {
        reportFileError("Unable to put the downloaded file in place", m_targetPath,
                        fileErrorFromErrno(systemError, m_targetPath), systemError, PARVO_ERROR_WRITE_STREAM);
        PARVOUtils::deleteOutputFile(staging);
        return false;
    }
    return true;
}

ChunkedTransfer::State ChunkedDownload::abortedFinished() {
    // The staging file stays only where a later download of the same target continues it: after the user's cancel or
    // an error that may pass, of a resumable download.
    const bool userCancelled = isCancelled() && !wasCancelledDueToError();
    const bool continuable = isResumabilityAllowed() && (userCancelled || isLastErrorRecoverable());
    if (getActiveWorkCount() <= 1 && continuable) {
        // What the next run continues is described for it, now that nothing writes any more.
        std::lock_guard lock(m_flushLock);
        storeFileState();
    }
    if (getActiveWorkCount() <= 1 && !continuable) {
        const ErrorPtr error = getError();
        const std::string path = getLocalFilePath();
        if (!path.empty() && !(error && error->code() == kReplacedFileError) && PARVOUtils::fileExists(path)) {
            PARVOUtils::deleteOutputFile(path);
        }
    }
    return ChunkedTransfer::abortedFinished();
}

} // namespace parvo
