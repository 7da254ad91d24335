#pragma once

#include <memory>
#include <string>

#include "libs/parvo/cloud/CloudProvider.h"
#include "libs/parvo/transfer/MimeSourceFactory.h"

namespace parvo {

/// The shape that the sync and storage services share: an initialisation request names an S3- or Azure-style store
/// and its access data, the chunks go straight to that store through a `CloudProvider`, and a finalisation request
/// with the provider's manifest closes the upload. The sync service can also take a small file whole in its
/// initialisation.
class OrvelServiceSourceFactory : public MimeSourceFactory {
public:
    OrvelServiceSourceFactory(std::shared_ptr<SqliteResumeCache> cache, std::string targetPath,
                              int32_t tryResumableTransfer);

    std::unique_ptr<DataSink> createInitialisationSink(const std::shared_ptr<ClientCallbackHandler>& handler) override;
    parvo_http_verb getFinalisationMethod() override { return PARVO_HTTP_PUT; }
    parvo_http_verb getInitialisationMethod() override { return PARVO_HTTP_PUT; }
    bool isInitialisationNeeded(bool) override { return true; }
    bool isInitialisationBodyNeeded() override { return true; }
    bool isChunkedUploadAllowed(bool) override { return true; }
    bool initialisationWillCompleteTransfer() override { return m_wholeFileInInitialisation; }
    bool isFinalisationNeeded() override { return !m_wholeFileInInitialisation; }
    bool isFirstChunkSeparate() override { return false; }
    bool isLastChunkSeparate() override { return false; }
    std::string getUrl(const std::string& url, int32_t chunkIndex, bool isLastChunk) override;
    uint64_t getChunkSize(uint64_t fileSize, uint64_t defaultChunkSize) override;
    bool processInitialisationResponse(parvo_http_status status, const std::shared_ptr<IUploadCacheData>& cacheData,
                                       bool& transferComplete) override;
    bool setContentMD5(const std::string& value) override;
    parvo_http_status mapInitialisationStatus(parvo_http_status status) override;
    bool processChunks(std::string& errorMessage, uint64_t chunkCount) override;

    virtual bool processResponse(const std::shared_ptr<IUploadCacheData>& cacheData) = 0;

    /// The most chunks that a store's multipart upload takes, and the least chunk size it accepts but for the last.
    static constexpr uint64_t kMaximumChunks = 10'000;
    static constexpr uint64_t kMinimumChunkBytes = 5'242'880;

protected:
    /// The client's Content-MD5, else the kept body's digest.
    std::string contentMD5();
    bool createCloud(const std::string& name, int32_t serverType);
    void chunkHeader(int32_t chunkIndex, const std::pair<std::string, std::string>& header, ErrorPtr& error);

    std::shared_ptr<SqliteResumeCache> m_cache;
    std::string m_targetPath;
    bool m_wholeFileInInitialisation = false;
    int32_t m_tryResumableTransfer;
    std::string m_finalizeHref;
    std::string m_multipartHref;
    std::string m_contentMD5;
    std::unique_ptr<DataSource> m_keptBody;
    std::unique_ptr<CloudProvider> m_cloud;
    std::string m_cloudProviderName;
};

/// The sync service: server type 2.
class SyncServiceSourceFactory final : public OrvelServiceSourceFactory {
public:
    /// Files up to this size go whole in the initialisation request until a server or an engine sets another.
    static constexpr uint64_t kDefaultThreshold = 5'242'880;

    /// `uploadThreshold`, when not 0, becomes the threshold of every sync upload.
    SyncServiceSourceFactory(std::shared_ptr<SqliteResumeCache> cache, std::string targetPath,
                             int32_t tryResumableTransfer, uint64_t uploadThreshold);

    std::unique_ptr<DataSource> createChunkSource(const std::string& localFilePath,
                                                  std::unique_ptr<DataSource> body) override;
    std::unique_ptr<DataSource> createInitialisationSource(std::unique_ptr<DataSource> body,
                                                           const std::shared_ptr<ClientCallbackHandler>&) override;
    std::unique_ptr<DataSource> createFinalisationSource(const std::string& localFilePath,
                                                         const std::string& contentType, uint64_t fileSize) override;
    std::string getInitialisationUrl(const std::string& url) override { return url; }
    std::string getFinalisationUrl(const std::string&, const std::string&) override { return m_finalizeHref; }
    void processResponseHeader(int32_t chunkIndex, const std::pair<std::string, std::string>& header,
                               ErrorPtr& error) override;
    void addRequestHeaders(parvo_chunk_type chunkType, const std::string& contentType, const std::string& url,
                           int32_t chunkIndex, HeaderList& headers) override;
    bool getCloudProvider(const std::shared_ptr<IUploadCacheData>& cacheData, std::string& name) override;
    bool getExpireTime(const std::shared_ptr<IUploadCacheData>&, std::string&) override;
    bool processResponse(const std::shared_ptr<IUploadCacheData>& cacheData) override;

    /// Shared by every sync upload of the process: the last engine or server to set it wins.
    static uint64_t uploadThreshold();
};

/// The storage service: server type 3.
class StorageServiceSourceFactory final : public OrvelServiceSourceFactory {
public:
    using OrvelServiceSourceFactory::OrvelServiceSourceFactory;

    std::unique_ptr<DataSource> createChunkSource(const std::string& localFilePath,
                                                  std::unique_ptr<DataSource> body) override;
    std::unique_ptr<DataSource> createInitialisationSource(std::unique_ptr<DataSource> body,
                                                           const std::shared_ptr<ClientCallbackHandler>&) override;
    std::unique_ptr<DataSource> createFinalisationSource(const std::string& localFilePath,
                                                         const std::string& contentType, uint64_t fileSize) override;
    std::string getInitialisationUrl(const std::string& url) override;
    std::string getFinalisationUrl(const std::string& url, const std::string&) override;
    void processResponseHeader(int32_t chunkIndex, const std::pair<std::string, std::string>& header,
                               ErrorPtr& error) override;
    void addRequestHeaders(parvo_chunk_type chunkType, const std::string& contentType, const std::string& url,
                           int32_t chunkIndex, HeaderList& headers) override;
    bool getCloudProvider(const std::shared_ptr<IUploadCacheData>& cacheData, std::string& name) override;
    bool getExpireTime(const std::shared_ptr<IUploadCacheData>&, std::string&) override;
    bool processResponse(const std::shared_ptr<IUploadCacheData>& cacheData) override;
};

} // namespace parvo
