#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "libs/parvo/chunked/ChunkedTransfer.h"

namespace parvo {

class IUploadCacheData;

/// Uploads a local file, or a body that the client supplies through its request-body callbacks, to a plain endpoint
/// or through one of the storage services: an optional initialisation request, then the whole body or numbered
/// chunks, then an optional finalisation. The source factory of the client's server type decides each step. A
/// service's initialisation answer is kept in the resume cache with the file's MD5, so that an unchanged file resumes
/// with the chunks that are missing.
class ChunkedUpload : public ChunkedTransfer {
public:
    ChunkedUpload(ParvoEngine* engine, SharedConnection* sharedConnection, parvo_http_verb verb, std::string url,
                  std::string localFilePath, parvo_transfer_type transferType, int32_t priority,
                  const std::string& rapiUploadJson, std::shared_ptr<ClientCallbackHandler> callbackHandler);
    ChunkedUpload(ParvoEngine* engine, SharedConnection* sharedConnection, parvo_http_verb verb, std::string url,
                  std::string localFilePath, parvo_transfer_type transferType, int32_t priority,
                  std::shared_ptr<ClientCallbackHandler> callbackHandler);
    ~ChunkedUpload() override;

    HeaderList getRequestHeaders() override;
    bool isChunkingAllowed() override;
    parvo_chunk_type getChunkType() override;
    parvo_http_status onStatusCode(parvo_http_status status) override;
    bool isCancellable() override;
    SourceFileState sourceFileState() override;
    bool suppressResponseHeaders(bool requestFailed) override;
    void processResponseHeader(WParvoRequest& request, const std::pair<std::string, std::string>& header) override;

    bool isResumabilityAllowed();
    /// The key of the upload's resume records: the destination of a content-service upload, else the URL.
    std::string targetPath() const;

protected:
    uint64_t getChunkSize() override;
    void setIntermediateStatus(parvo_http_status status) override;
    Work* createWorkForNextChunk() override;
    parvo_http_status getFinalStatus() override { return m_aggregatedStatus; }
    State transferInitFinished(Work* work) override;
    State firstChunkFinished(Work* work) override;
    State chunkFinished(Work* work) override;
    State lastChunkFinished(Work* work) override;

private:
    bool isContentService() const { return m_serverType == PARVO_SERVER_TYPE_CONTENT_SERVICE; }
    bool prepareLocalFile();
    State createInitialWork(Work*& work);
    std::shared_ptr<IUploadCacheData> getInitResponseFromCache();
    State processInitResponse(const std::shared_ptr<IUploadCacheData>& response, parvo_http_status status);
    /// Records the size in which the upload cuts its chunks, and forgets the chunks on record of another size.
    void keepOnlyChunksOfThisSize();
    Work* createChunkRequest();
    State createSerialWork(Work*& work);
    State createWorkForFinalise(Work*& work);
    bool checkFileModified();
    void deleteResumeRecords();
    std::shared_ptr<IUploadCacheData> makeCacheData() const;

    bool _isFinalizationRequestConstructed = false;
    std::string m_md5;
    bool m_resumingFromCache = false;
    std::set<int32_t> m_uploadedChunks;
    parvo_http_verb m_verb;
    parvo_http_status m_aggregatedStatus = 0;
    int64_t m_fileModificationTime = 0;
    /// The local file when the upload started: set before any request of the upload is made, and read by them.
    SourceFileState m_sourceState;
    uint64_t m_fileSize = 0;
    std::string m_href;
    std::string m_repoMetaPatch;
};

} // namespace parvo
