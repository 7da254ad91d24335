#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "libs/parvo/cache/SqliteResumeCache.h"
#include "libs/parvo/chunked/ChunkedTransfer.h"
#include "libs/parvo/files/StagingFile.h"

namespace parvo {

/// Downloads a resource to a local file or to the client's response-body callback, in numbered byte-range chunks
/// fetched in parallel where the configuration allows. A chunk's bytes are held until the chunk is complete, written
/// in offset order, synced, and only then recorded in the resume cache under the file and the resource's entity tag,
/// so that a download that was killed continues with the chunks that are missing and never skips one that is not on
/// the disk. Every response must carry the version of the resource that the first one did: a file is never made of
/// two versions.
class ChunkedDownload : public ChunkedTransfer {
public:
    /// To a file.
    ChunkedDownload(ParvoEngine* engine, SharedConnection* sharedConnection, std::string url, std::string localFilePath,
                    parvo_transfer_type transferType, int32_t priority, int64_t expectedSize,
                    std::shared_ptr<ClientCallbackHandler> callbackHandler, bool requestCompression);
    /// To the client's memory: no resumption.
    ChunkedDownload(ParvoEngine* engine, SharedConnection* sharedConnection, std::string url,
                    parvo_transfer_type transferType, int32_t priority,
                    std::shared_ptr<ClientCallbackHandler> callbackHandler);
    ~ChunkedDownload() override;

    bool isChunkingAllowed() override;
    parvo_chunk_type getChunkType() override;
    void writeToLocalFile(uint64_t offset, const void* data, uint64_t length, PlatformFileOStream& sink) override;
    void beginLocalFileWrite() override;
    void endLocalFileWrite() override;
    void flushToLocalFile(const ParvoRange& range, uint64_t written, PlatformFileOStream& sink) override;
    bool isCancellable() override;
    void processResponseHeaders(WParvoRequest& request, const HeaderList& headers, bool requestFailed,
                                const std::string& chunkUrl) override;
    void processResponseHeader(WParvoRequest& request, const std::pair<std::string, std::string>& header) override;
    bool takesWholeResource(WParvoRequest& request) override;
    void getChunkHeaders(const std::string& url, int32_t chunkNumber, HeaderList& headers) override;

    /// A download of `range` only: it reports 206.
    void setRequestedRange(const ParvoRange& range);
    bool isResumabilityAllowed();

protected:
    State abortedFinished() override;
    void setIntermediateStatus(parvo_http_status status) override;
    Work* createWorkForNextChunk() override;
    parvo_http_status getFinalStatus() override;
    State transferInitFinished(Work* work) override;
    State firstChunkFinished(Work*) override { return chunkFinished(nullptr); }
    State chunkFinished(Work* work) override;
    State lastChunkFinished(Work*) override { return chunkFinished(nullptr); }
    /// A complete file needs no resume records: they go, and the staging file takes the target's place, before the
    /// client hears of the completion.
    bool beforeCompletion() override;

private:
    /// What names the version of the resource that one response carries.
    struct Version {
        std::string eTag;
        std::string lastModified;
        /// The size of the whole resource that a partial response names.
        std::optional<uint64_t> total;
    };
    static Version versionOf(const HeaderList& headers, parvo_http_status status);
    /// Empty while `version` is the first response's, which it becomes when it is the first; otherwise what changed.
    std::string changeFromFirstVersion(const Version& version);
    /// Back to the first request with an empty file, with nothing kept of the partial file or the version it held.
    State startAgain();
    /// Claims the staging file beside the target and learns whether it continues an earlier run.
    void claimStagingFile();
    bool prepareOutputFile();
    State createWorkForInit(Work*& work);
    bool createWorkAfterFirstRequest();
    Work* createChunkDownloadRequest(const ParvoNumberedRange& range);
    /// Empties the output file again and forgets every chunk recorded for it.
    bool restartOutputFile();
    void recordFirstChunk();
    /// Records a chunk that reached the file, with the digest of its bytes there (none for a record of an earlier
    /// version) and the state of the file that the record vouches for.
    void recordChunk(uint64_t start, std::optional<SqliteResumeCache::ChunkDigest> digest);
    /// Under the flush lock.
    void storeFileState();
    /// A resumed download trusts only the recorded chunks that its partial file still holds and that were cut in the
    /// chunk size of its ranges: all of those when the file is as their records left it, otherwise those before its
    /// end whose bytes still match their digests.
    void keepTheChunksThatThePartialHolds();
    /// The part of `range` that the resource holds, once its size is known.
    uint64_t lengthWithinResource(const ParvoRange& range);
    /// True when the request's whole chunk was written and synced; otherwise records error 27.
    bool reachedTheFile(const WParvoRequest& request);

    bool m_wasPartiallyDownloaded = false;
    /// The staging file holds bytes of an earlier run, kept to be continued; false once it is made anew.
    bool m_keptEarlierBytes = false;
    bool m_downloadedChunksLoaded = false;
    std::set<uint64_t> m_downloadedChunkStarts;
    bool m_resuming = false;
    bool m_probeSent = false;
    /// Guards `m_writers`, and keeps a record of chunks and the state of the file that it leaves together.
    std::mutex m_flushLock;
    /// Sinks that are writing into the file.
    uint32_t m_writers = 0;
    /// A state of the file may be on record, which the next write must take back: at first the one that an earlier
    /// run left.
    bool m_stateOnRecord = true;
    /// First bytes of the chunks whose whole length reached the file and was synced; guarded by the transfer mutex.
    std::set<uint64_t> m_completeChunks;
    parvo_http_status m_aggregatedStatus = 0;
    int64_t m_expectedSize = -1;
    /// The server named only a weak entity tag, which cannot vouch that two ranges come from one version.
    std::atomic<bool> m_weakValidator{false};
    bool m_clientRange = false;
    /// The client's path; the transfer's local file is the staging file beside it, and none until the staging file
    /// is claimed.
    std::string m_targetPath;
    /// Claimed from the start of the download for as long as the transfer lives; none for a download to memory.
    std::unique_ptr<StagingFile> m_staging;
    std::mutex m_versionLock;
    /// Of the first successful response.
    std::optional<Version> m_firstVersion;
    /// The server answered the probe of a partial file with the whole resource.
    std::atomic<bool> m_probeAnsweredWhole{false};
    /// The server answers ranges with the whole resource: no probe is sent again.
    bool m_wholeResourceOnly = false;
    /// The first request's answer was the whole resource, written into the empty file from its first byte.
    std::atomic<bool> m_tookWholeResource{false};
};

} // namespace parvo
