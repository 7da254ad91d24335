#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "libs/parvo/core/Error.h"
#include "libs/parvo/core/Text.h"
#include "libs/parvo/parvo.h"

namespace parvo {

class ClientCallbackHandler;
class DataSink;
class DataSource;
class IUploadCacheData;
class SqliteResumeCache;

/// The service protocol of one upload on top of plain HTTP: whether an initialisation request precedes the chunks
/// and a finalisation follows them, their verbs, URLs, bodies and headers, the chunk size, and the checks before
/// finalising. The transfer owns its factory.
class MimeSourceFactory {
public:
    virtual ~MimeSourceFactory() = default;

    /// From the client's server type: the sync, storage or content service, else the plain factory.
    static std::unique_ptr<MimeSourceFactory> create(parvo_server_type serverType,
                                                     std::shared_ptr<SqliteResumeCache> resumeCache,
                                                     const std::string& targetPath, int32_t tryResumableTransfer,
                                                     uint64_t uploadThreshold);

    virtual std::unique_ptr<DataSource> createChunkSource(const std::string& localFilePath,
                                                          std::unique_ptr<DataSource> body) = 0;
    virtual std::unique_ptr<DataSource> createInitialisationSource(
        std::unique_ptr<DataSource> body, const std::shared_ptr<ClientCallbackHandler>& handler) = 0;
    virtual std::unique_ptr<DataSource> createFinalisationSource(const std::string& localFilePath,
                                                                 const std::string& contentType, uint64_t fileSize) = 0;
    virtual std::unique_ptr<DataSink> createInitialisationSink(
        const std::shared_ptr<ClientCallbackHandler>& handler) = 0;
    virtual parvo_http_verb getFinalisationMethod() = 0;
    virtual std::string getInitialisationUrl(const std::string& url) = 0;
    virtual std::string getFinalisationUrl(const std::string& url, const std::string& finaliseQuery) = 0;
    virtual bool isInitialisationNeeded(bool chunked) = 0;
    virtual bool initialisationWillCompleteTransfer() = 0;
    virtual parvo_http_verb getInitialisationMethod() = 0;
    virtual bool isInitialisationBodyNeeded() = 0;
    virtual bool isChunkedUploadAllowed(bool chunked) = 0;
    virtual bool isFinalisationNeeded() = 0;
    virtual bool isFirstChunkSeparate() = 0;
    virtual bool isLastChunkSeparate() = 0;
    virtual std::string getUrl(const std::string& url, int32_t chunkIndex, bool isLastChunk) = 0;
    /// `chunkIndex` is -1 for a request that is no chunk.
    virtual void processResponseHeader(int32_t chunkIndex, const std::pair<std::string, std::string>& header,
                                       ErrorPtr& error) = 0;
    virtual uint64_t getChunkSize(uint64_t fileSize, uint64_t defaultChunkSize) = 0;
    /// Appends the service's headers to `headers`, which holds those that the request sends already; `contentType`
    /// is the Content-Type that it sends.
    virtual void addRequestHeaders(parvo_chunk_type chunkType, const std::string& contentType, const std::string& url,
                                   int32_t chunkIndex, HeaderList& headers) = 0;
    virtual bool processInitialisationResponse(parvo_http_status status,
                                               const std::shared_ptr<IUploadCacheData>& cacheData,
                                               bool& transferComplete) = 0;
    /// True when the factory takes the client's Content-MD5 value and the transfer does not send it itself.
    virtual bool setContentMD5(const std::string& value) = 0;
    virtual bool getCloudProvider(const std::shared_ptr<IUploadCacheData>& cacheData, std::string& name) = 0;
    virtual bool getExpireTime(const std::shared_ptr<IUploadCacheData>& cacheData, std::string& expiry) = 0;
    virtual parvo_http_status mapInitialisationStatus(parvo_http_status status) = 0;
    /// True when exactly the chunks 1 ... `chunkCount` are recorded as uploaded.
    virtual bool processChunks(std::string& errorMessage, uint64_t chunkCount) = 0;
};

/// The default server type: no initialisation, no finalisation, no service headers; bodies pass unchanged.
class NoMimeSourceFactory : public MimeSourceFactory {
public:
    std::unique_ptr<DataSource> createChunkSource(const std::string&, std::unique_ptr<DataSource> body) override;
    std::unique_ptr<DataSource> createInitialisationSource(std::unique_ptr<DataSource> body,
                                                           const std::shared_ptr<ClientCallbackHandler>&) override;
    std::unique_ptr<DataSource> createFinalisationSource(const std::string&, const std::string&, uint64_t) override;
    std::unique_ptr<DataSink> createInitialisationSink(const std::shared_ptr<ClientCallbackHandler>& handler) override;
    parvo_http_verb getFinalisationMethod() override;
    std::string getInitialisationUrl(const std::string& url) override;
    std::string getFinalisationUrl(const std::string& url, const std::string&) override;
    bool isInitialisationNeeded(bool) override { return false; }
    bool initialisationWillCompleteTransfer() override;
    parvo_http_verb getInitialisationMethod() override;
    bool isInitialisationBodyNeeded() override { return false; }
    bool isChunkedUploadAllowed(bool) override { return false; }
    bool isFinalisationNeeded() override { return false; }
    bool isFirstChunkSeparate() override { return false; }
    bool isLastChunkSeparate() override { return false; }
    std::string getUrl(const std::string& url, int32_t, bool) override { return url; }
    void processResponseHeader(int32_t, const std::pair<std::string, std::string>&, ErrorPtr&) override {}
    uint64_t getChunkSize(uint64_t, uint64_t defaultChunkSize) override { return defaultChunkSize; }
    void addRequestHeaders(parvo_chunk_type, const std::string&, const std::string&, int32_t, HeaderList&) override {}
    bool processInitialisationResponse(parvo_http_status, const std::shared_ptr<IUploadCacheData>&,
                                       bool& transferComplete) override;
    bool setContentMD5(const std::string&) override { return false; }
    bool getCloudProvider(const std::shared_ptr<IUploadCacheData>&, std::string&) override { return false; }
    bool getExpireTime(const std::shared_ptr<IUploadCacheData>&, std::string&) override { return false; }
    parvo_http_status mapInitialisationStatus(parvo_http_status status) override { return status; }
    bool processChunks(std::string&, uint64_t) override { return false; }
};

/// The first pair whose name is an entity header (Content-Length, ETag, Content-MD5, Content-Location,
/// Content-Range, Last-Modified, Content-Encoding), or `last`.
HeaderList::iterator findEntityHeader(HeaderList::iterator first, HeaderList::iterator last);
bool isEntityHeader(const std::string& name);

} // namespace parvo
