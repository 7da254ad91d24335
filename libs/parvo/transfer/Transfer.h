#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "libs/parvo/core/Error.h"
#include "libs/parvo/core/Text.h"
#include "libs/parvo/data/DataSource.h"
#include "libs/parvo/schedule/WorkProvider.h"

namespace parvo {

class ClientCallbackHandler;
class MimeSourceFactory;
class PARVOStatsAggregator;
class ParvoEngine;
class PlatformFileOStream;
class ProxyConfig;
class SharedConnection;
class SqliteResumeCache;
class WParvoRequest;
class Work;

/// What the request does with its source and sink; the transfers pick the operation from whether they have a file.
enum RequestOperation : int32_t {
    OP_DOWNLOAD = 0,
    OP_DOWNLOAD_RANGE = 1,
    OP_UPLOAD_FILE = 2,
    OP_DOWNLOAD_FILE = 3,
    OP_DOWNLOAD_FILE_RANGE = 4,
    OP_REQUEST = 5,
    OP_UPLOAD_CLIENT = 6,
    OP_UPLOAD_INIT = 7,
    OP_UPLOAD_FINALISE = 8,
};

/// The critical section that a transfer shares with its requests.
using Mutex = std::mutex;

/// Every transfer is owned by shared pointers; each of its work items holds one more, taken from the weak self
/// reference.
class AbstractTransfer : public WorkProvider, public std::enable_shared_from_this<AbstractTransfer> {};

/// One client operation of the engine: a plain request, an upload or a download. It decides what to send next,
/// collects what comes back, and reaches the client through its own callback handler. Scheduler workers, request
/// callbacks and client threads (`cancel`) enter concurrently.
class Transfer : public AbstractTransfer {
public:
    Transfer(ParvoEngine* engine, SharedConnection* sharedConnection, std::string url, parvo_transfer_type transferType,
             int32_t priority, std::shared_ptr<ClientCallbackHandler> callbackHandler);
    ~Transfer() override;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    parvo_error cancel(bool dueToError) override;
    bool pause(bool resumeWhenDrained) override;
    bool isCancelled() override;
    bool isPausing() override;
    void clearPause() override;
    bool shouldResumeAfterPause() override;
    bool resumeWhenDrained() override;
    parvo_async_token getAsyncToken() const override { return m_asyncToken; }
    void setAsyncToken(parvo_async_token token) override { m_asyncToken = token; }
    bool isSerial() const override { return false; }
    int32_t getPriority() const override { return m_priority; }
    void notifyMonitor(parvo_monitor_callback_selector selector, const void* data, uint64_t length) override;

    virtual void getRequestParameters(HeaderList& parameters);
    virtual std::string getUrl() const { return m_url; }
    /// The first error wins and cancels the transfer; later ones are dropped.
    virtual parvo_error setError(const ErrorPtr& error);
    void abandon(parvo_error code, const char* message) override { setError(makeParvoError(code, message)); }
    virtual SharedConnection* getSharedConnection() const { return m_sharedConnection; }
    virtual void getProxyCredentials(std::map<std::string, std::string>& credentials);
    virtual bool hasProxyCredentials();
    virtual bool validateCertificatePolicy();
    virtual HeaderList getRequestHeaders();
    virtual void getChunkHeaders(const std::string& url, int32_t chunkNumber, HeaderList& headers) {}
    virtual PARVOStatsAggregator& getStatisticsAggregator();
    virtual ProxyConfig& getProxyConfig();
    virtual std::string getETag();
    virtual std::string getLastModified();
    virtual ParvoRange getByteRange();
    virtual MimeSourceFactory* getSourceFactory() { return m_sourceFactory.get(); }
    virtual std::shared_ptr<SqliteResumeCache> getResumeCache();
    virtual std::string getContentType();
    virtual bool isChunkingAllowed() = 0;
    virtual uint32_t getTimeout();
    virtual uint32_t getResourceTimeout();
    virtual void setLocalFilePath(const std::string& path) { m_localFilePath = path; }
    virtual std::string getLocalFilePath() const { return m_localFilePath; }
    virtual parvo_chunk_type getChunkType() = 0;
    virtual parvo_http_status onStatusCode(parvo_http_status status);
    /// True when the chunk is to be retried.
    virtual bool onChunkError(int32_t chunkNumber, Work* work, const ErrorPtr& error,
                              const std::shared_ptr<ParvoHTTPError>& httpError);
    virtual void reportProgress(uint64_t bytes, bool isUpload);
    virtual void writeToLocalFile(uint64_t offset, const void* data, uint64_t length, PlatformFileOStream& sink);
    /// A sink of the local file writes its first bytes; `endLocalFileWrite` follows once, whatever becomes of it.
    virtual void beginLocalFileWrite() {}
    virtual void endLocalFileWrite() {}
    /// The sink's body is complete: `written` bytes of `range` went to the file (a range of length 0 runs to the end).
    virtual void flushToLocalFile(const ParvoRange& range, uint64_t written, PlatformFileOStream& sink) {}
    virtual void processResponseHeaders(WParvoRequest& request, const HeaderList& headers, bool requestFailed,
                                        const std::string& chunkUrl);
    virtual void processStatusLine(WParvoRequest& request, const std::string& version, parvo_http_status status,
                                   const std::string& reason);
    virtual uint32_t getActiveWorkCount();
    virtual bool hasByteRange() const { return m_hasByteRange; }
    virtual bool usePersistentConnections() const;
    virtual bool shouldRequestCompression() const;
    virtual uint64_t getTargetDownloadRate();
    virtual uint64_t getTargetUploadRate();
    virtual uint32_t getActiveWorkerCount();
    virtual uint32_t getWorkerLimit() const;
    std::shared_ptr<Mutex> getTransferMutex() const { return m_transferMutex; }
    virtual int getNetworkStackFlag() const { return m_networkStackFlag; }
    static bool isErrorRecoverable(parvo_error code, parvo_http_status httpStatus);
    virtual bool wasCancelledDueToError();
    virtual bool isLastErrorRecoverable();
    virtual void setByteRange(const ParvoRange& range);
    virtual bool isCancellable() = 0;
    virtual bool suppressResponseHeaders(bool requestFailed) { return false; }
    virtual void processResponseHeader(WParvoRequest& request, const std::pair<std::string, std::string>& header) {}
    /// A range request that starts where the transfer starts was answered with 200 and the whole resource: true when
    /// the body is to be taken as such, from the first byte; false turns the response away, for reasons that the
    /// transfer keeps.
    virtual bool takesWholeResource(WParvoRequest& request) { return true; }
    /// The local file that an upload sends, as it was when the upload started; none for other transfers.
    virtual SourceFileState sourceFileState() { return std::nullopt; }

    const std::shared_ptr<ClientCallbackHandler>& getCallbackHandler() const { return m_callbackHandler; }
    ErrorPtr getError();
    bool hasError();
    parvo_transfer_type getTransferType() const { return m_transferType; }
    void setRequestCompression(bool flag) { m_requestCompression = flag; }
    void setContentLength(uint64_t value);
    bool allActiveWorkResponded();
    void setTotalSize(uint64_t total);
    ParvoEngine* engine() const { return m_engine; }
    uint64_t creationTimeMs() const { return m_creationTimeMs; }

protected:
    void addActiveWork(Work* work);
    void removeActiveWork(Work* work);
    std::unique_ptr<WParvoRequest> createRangeRequest(parvo_http_verb verb, const std::string& url,
                                                      RequestOperation operation, const std::string& localPath,
                                                      const ParvoNumberedRange& range);
    std::unique_ptr<WParvoRequest> createPlainRequest(parvo_http_verb verb, const std::string& url,
                                                      RequestOperation operation, const std::string& localPath);
    void reportFileError(const std::string& message, const std::string& path, FileErrorKind kind, int systemError,
                         parvo_error defaultError);
    void collectHeaders(const HeaderList& pairs, HeaderList& list);
    void createSourceFactory(parvo_server_type serverType, const std::string& targetPath);

    std::recursive_mutex m_lock; ///< The state machine of the subclasses.
    std::mutex m_stateLock;      ///< cancelled, pausing, resumeAfterPause and error
    bool m_totalSizeKnown = false;
    bool m_contentLengthSeen = false;
    uint64_t m_contentLength = 0;
    std::shared_ptr<Mutex> m_transferMutex;
    ParvoEngine* m_engine;
    SharedConnection* m_sharedConnection;
    std::shared_ptr<ClientCallbackHandler> m_callbackHandler;
    std::string m_url;
    HeaderList m_requestHeaders;
    bool m_cancelled = false;
    bool m_pausing = false;
    bool m_resumeAfterPause = false;
    ErrorPtr m_error;
    std::atomic<uint32_t> m_respondedWorkCount{0};
    std::string m_localFilePath;
    ParvoRange m_byteRange;
    std::string m_contentType;
    std::atomic<bool> m_clientSetAcceptEncoding = false;
    std::string m_eTag;
    std::string m_lastModified;
    std::mutex m_activeWorkLock;
    std::list<std::unique_ptr<Work>> m_activeWorks;
    std::unique_ptr<MimeSourceFactory> m_sourceFactory;
    parvo_async_token m_asyncToken = NOTHING_ASYNC_TOKEN;
    parvo_transfer_type m_transferType;
    int32_t m_priority;
    bool m_requestCompression = false;
    bool m_hasByteRange = false;
    uint64_t m_creationTimeMs;
    int m_networkStackFlag;
};

} // namespace parvo
