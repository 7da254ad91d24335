/*
 * Answers the questions a chunked transfer asks about its requests: which URL, verb, body and
 * headers to use, and how large a chunk is. The protocol's fixed choices are answered inline,
 * while the rest depends on state that the initialisation response fills in. Until then the block
 * size is the default and the links are empty.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "libs/parvo/transfer/MimeSourceFactory.h"

namespace parvo {

/// The content service's block transfer (server type 4): the client's own JSON request initialises the upload, the
/// service answers with a transfer document (block size, expiry, one link per block and a finalisation link), each
/// chunk goes to its link, and the document goes back to the finalisation link. The chunks that the store confirmed
/// are kept in memory and in the resume cache, and checked before finalising.
class ContentServiceSourceFactory final : public MimeSourceFactory {
public:
    // 10 MiB (10 * 1024 * 1024). Applies before initialisation and when the transfer document
    // names no block size.
    static constexpr uint64_t kDefaultBlockSize = 10'485'760;
    // Both relation names are looked up as keys inside the document's "_links" object, so they
    // have to match the service's spelling exactly.
    static constexpr const char* kFinalizeRelation = "http://ns.orvelcloud.example/orvelcloud/rel/block/finalize";
    static constexpr const char* kTransferRelation = "http://ns.orvelcloud.example/orvelcloud/rel/block/transfer";

    ContentServiceSourceFactory(std::shared_ptr<SqliteResumeCache> cache, std::string targetPath,
                                int32_t tryResumableTransfer);

    std::unique_ptr<DataSource> createChunkSource(const std::string& localFilePath,
                                                  std::unique_ptr<DataSource> body) override;
    std::unique_ptr<DataSource> createInitialisationSource(
        std::unique_ptr<DataSource> body, const std::shared_ptr<ClientCallbackHandler>& handler) override;
    std::unique_ptr<DataSource> createFinalisationSource(const std::string&, const std::string&, uint64_t) override;
    std::unique_ptr<DataSink> createInitialisationSink(const std::shared_ptr<ClientCallbackHandler>& handler) override;
    parvo_http_verb getFinalisationMethod() override { return PARVO_HTTP_POST; }
    parvo_http_verb getInitialisationMethod() override { return PARVO_HTTP_POST; }
    std::string getInitialisationUrl(const std::string& url) override { return url; }
    std::string getFinalisationUrl(const std::string& url, const std::string& query) override;
    // True whatever the argument, because the chunk and finalisation links exist only once the
    // service has answered.
    bool isInitialisationNeeded(bool) override { return true; }
    bool initialisationWillCompleteTransfer() override { return false; }
    bool isInitialisationBodyNeeded() override { return true; }
    bool isChunkedUploadAllowed(bool) override { return true; }
    bool isFinalisationNeeded() override { return true; }
    bool isFirstChunkSeparate() override { return false; }
    bool isLastChunkSeparate() override { return false; }
    std::string getUrl(const std::string& url, int32_t chunkIndex, bool isLastChunk) override;
    void processResponseHeader(int32_t chunkIndex, const std::pair<std::string, std::string>& header,
                               ErrorPtr& error) override;
    // The service dictates the size, so both arguments are ignored. Ask again after
    // initialisation, as the value can change there.
    uint64_t getChunkSize(uint64_t, uint64_t) override { return m_blockSize; }
    void addRequestHeaders(parvo_chunk_type chunkType, const std::string& contentType, const std::string& url,
                           int32_t chunkIndex, HeaderList& headers) override;
    bool processInitialisationResponse(parvo_http_status status, const std::shared_ptr<IUploadCacheData>& cacheData,
                                       bool& transferComplete) override;
    bool setContentMD5(const std::string& value) override;
    bool getCloudProvider(const std::shared_ptr<IUploadCacheData>&, std::string&) override;
    bool getExpireTime(const std::shared_ptr<IUploadCacheData>& cacheData, std::string& expiry) override;
    parvo_http_status mapInitialisationStatus(parvo_http_status status) override { return status; }
    bool processChunks(std::string& errorMessage, uint64_t chunkCount) override;

    // A reference to the live vector, not a copy: parsing another document can add links and
    // invalidate iterators and element references.
    const std::vector<std::string>& transferHrefs() const { return m_transferHrefs; }

private:
    bool _processResponse(const std::shared_ptr<IUploadCacheData>& cacheData);
    // Call with m_chunksLock held. Leaves m_uploadedChunks sorted.
    void _getChunksFromDB();

    std::string m_targetPath;
    std::string m_contentMD5;
    uint64_t m_blockSize = kDefaultBlockSize;
    // Empty means not read yet; getExpireTime relies on this to decide whether to parse.
    std::string _expireTime;
    std::string m_transferDocument;
    std::string _finalizeHref;
    // Position equals chunk index: the first link in the document serves chunk 0.
    std::vector<std::string> m_transferHrefs;
    std::shared_ptr<SqliteResumeCache> m_cache;
    // Holds 1-based numbers, so chunk index 0 is stored as 1. Guarded by m_chunksLock.
    std::vector<int32_t> m_uploadedChunks;
    std::mutex m_chunksLock;
    // Any value but 0 turns on the resume cache, provided there is one.
    int32_t m_tryResumableTransfer;
    std::unique_ptr<DataSource> m_parkedBody;
};

} // namespace parvo
