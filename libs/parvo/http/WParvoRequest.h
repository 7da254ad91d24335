#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "libs/parvo/core/Error.h"
#include "libs/parvo/core/Text.h"
#include "libs/parvo/schedule/Work.h"
#include "libs/parvo/transfer/Transfer.h"

typedef void CURL;
typedef void CURLM;
struct curl_slist;

namespace parvo {

class ClientCallbackHandler;
class DataSink;
class DataSource;
class PoolEntry;

/// Retries of one request that outlive an attempt: the count, and what the next attempt must do about proxy
/// authentication. Only a status below 400 clears them.
class RetryParams {
public:
    virtual ~RetryParams() = default;
    /// True when the response is to be used or the request replayed.
    bool checkStatus(class WParvoRequest& request, parvo_http_status status);
    int32_t limit() const;

    int32_t _retryCount = 0;
    bool _retryPending = false;
    bool _useProxyCredentials = false;
    bool _authenticationNeeded = false;
    int32_t _authScheme = 0;
    int32_t _authTarget = 0;
    bool _redirected = false;
    int32_t _redirectCount = 0;
};

class WParvoRequest;

/// What a request does when `run` replays it.
class RetryVisitor {
public:
    virtual ~RetryVisitor() = default;
    virtual void visit(WParvoRequest& request) = 0;
};

/// Replays a request: one more attempt, from the state that `resetForReplay` left.
class PlayRequestVisitor final : public RetryVisitor {
public:
    void visit(WParvoRequest& request) override;
};

/// One HTTP exchange of a transfer: a plain request, or one chunk, the initialisation or the finalisation of a chunked
/// transfer. One attempt is one libcurl easy handle in a private multi handle, driven on the worker that runs the
/// request; `run` returns only when no callback of it can follow, so the transfer may delete it at once.
class WParvoRequest : public Work {
public:
    /// The staging buffer of body bytes in both directions; allocated once per request.
    static constexpr size_t kTransferBufferBytes = 1 << 20;
    /// Redirects that one request follows; they spend none of its replays.
    static constexpr int32_t kMaxRedirects = 10;
    /// Replays of a request for its challenges: one, or five when the answer that asks for one came after a redirect.
    static constexpr int32_t kMaxReplays = 1;
    static constexpr int32_t kMaxReplaysAfterRedirect = 5;

    WParvoRequest(std::shared_ptr<Transfer> transfer, parvo_http_verb verb, std::string url, RequestOperation operation,
                  std::string localFilePath, bool discardBody, std::shared_ptr<ClientCallbackHandler> callbackHandler);
    ~WParvoRequest() override;
    WParvoRequest(const WParvoRequest&) = delete;
    WParvoRequest& operator=(const WParvoRequest&) = delete;

    void run() override;
    /// Any thread: wakes the attempt so that it notices the cancellation at once.
    void cancel() override;
    bool isFinished() const override { return _isFinished.load(); }
    std::shared_ptr<WorkProvider> getWorkProvider() const override { return _parentTransfer; }
    parvo_http_status getHttpStatus() const override { return _httpStatus; }
    parvo_error getErrorCode() const override { return _errorCode; }
    bool isTimedOut() const override { return _errorCode == PARVO_ERROR_TIMEOUT; }

    const ParvoNumberedRange& getRange() const { return _range; }
    void getResponseContents(std::string& text) const;
    uint64_t getContentLength();
    std::shared_ptr<Transfer> getParentTransfer() const { return _parentTransfer; }
    /// Appends the reason for `kind` to `message` and picks the engine code, `defaultCode` where the kind has none.
    /// `systemError` supplies the text of `FileErrorKind::other`. Shared by the file streams, sources and transfers.
    static parvo_error handleError(FileErrorKind kind, parvo_error defaultCode, std::string& message,
                                   int systemError = 0);
    /// The limit that a time-out of `seconds` sets; none for 0 and for one whose milliseconds do not fit 32 bits.
    static std::optional<std::chrono::seconds> timeoutLimit(uint32_t seconds);
    /// Negotiate, NTLM, Passport, Digest, else Basic, else 0; the bits are the scheme flags below.
    static int32_t chooseAuthScheme(int32_t supported);
    void setRange(const ParvoNumberedRange& range);
    void clearRange();
    DataSink* getSink() { return _sink.get(); }
    DataSource* getSource() { return _source.get(); }
    bool discardsResponseBody() const { return _discardBody; }
    bool wasCancelled() const;
    bool isRangeOperation() const { return _operation == OP_DOWNLOAD_RANGE || _operation == OP_DOWNLOAD_FILE_RANGE; }
    /// A request that carries an upload's file or its service exchanges, whose body is the point of the request.
    bool isUploadOperation() const {
        return _operation == OP_UPLOAD_FILE || _operation == OP_UPLOAD_CLIENT || _operation == OP_UPLOAD_INIT ||
               _operation == OP_UPLOAD_FINALISE;
    }
    /// This attempt has reported no error yet, nor holds an HTTP error to report.
    bool canNotifyError() const { return _errorGate; }
    const HeaderList& responseHeaders() const { return _responseHeaders; }
    const std::string& retryURL() const { return _retryURL; }
    RequestOperation operation() const { return _operation; }
    bool hasRange() const { return _hasRange; }
    void setOperation(RequestOperation operation) { _operation = operation; }

    enum AuthScheme : int32_t {
        AUTH_BASIC = 0x1,
        AUTH_NTLM = 0x2,
        AUTH_PASSPORT = 0x4,
        AUTH_DIGEST = 0x8,
        AUTH_NEGOTIATE = 0x10
    };

private:
    friend class RetryParams;
    friend class PlayRequestVisitor;
    struct Attempt;

    void startOperation();
    void restoreGroundState();
    void resetForReplay();
    bool createSourceAndSink();
    bool createHttpRequest(Attempt& attempt);
    void setTimeouts(Attempt& attempt);
    bool applyProxySettings(Attempt& attempt);
    bool setCredentials(Attempt& attempt);
    bool applyCertificatePolicy(Attempt& attempt);
    bool setCertificatePolicyOptions(Attempt& attempt, bool ignoreCnInvalid, bool ignoreDateInvalid,
                                     bool ignoreUnknownCa, bool ignoreWrongUsage);
    bool addRequestHeaders(Attempt& attempt);
    /// The client may ask that its If-Match condition hold only for the URL that it named: the target of a redirect
    /// gets the request without it.
    void removeIfMatchHeader(HeaderList& headers);
    void performTransfer(Attempt& attempt);
    /// Drives the attempt's exchange on the worker until it ends, it is cancelled, or no byte moves for the time-out.
    void waitForAsyncCompletion(Attempt& attempt);
    /// The attempt is over: no callback of it follows.
    void asyncRequestComplete();
    void finishTransfer(Attempt& attempt, int result);
    std::string buildUrl();

    // libcurl's callbacks, on the worker.
    static size_t headerCallback(char* data, size_t size, size_t count, void* request);
    static size_t writeCallback(char* data, size_t size, size_t count, void* request);
    static size_t readCallback(char* buffer, size_t size, size_t count, void* request);
    static int progressCallback(void* request, int64_t, int64_t, int64_t, int64_t);
    /// Inside a catch block of a callback: logs what was thrown and fails the request with error 19.
    void reportCallbackFailure() noexcept;

    bool onHeaderLine(const std::string& line);
    bool onHeadersComplete();
    bool handleRedirect(const std::string& location);
    bool validateResponse();
    bool checkResponseStatus();
    bool queryAuthSchemes();
    void prepareHttpError(const std::string& reason);
    void replaceSinkForError();
    bool parseResponseHeaders();
    /// The reply's Content-Range, trimmed; empty when it has none.
    std::string responseContentRange() const;
    /// The reply's Content-Range is "bytes 0-<last>/<size>" with every byte of the resource.
    bool coversTheWholeResource() const;
    /// A 416 whose Content-Range, "bytes */<size>", puts the resource's end where this open range starts, while the
    /// transfer does not know the size: the bytes before it are the whole resource.
    bool endsWhereTheRangeStarts(const ParvoRange& transferRange) const;
    /// Why a server that was sent If-Range answered a range with the whole resource, or empty where the answer
    /// does not tell.
    std::string wholeAnswerToIfRange() const;
    bool checkResponseHeader(const std::string& name, const std::string& value);
    void notifyStatusLine();
    /// Takes response body bytes that arrived into the transfer buffer, handing a full buffer to the sink.
    bool processReadData(const char* data, size_t length);
    bool flushBuffer();
    /// Moves the next block of the request body out of the transfer buffer, refilling it from the source.
    size_t writeData(char* buffer, size_t capacity);
    /// The bytes that one read or write of a body moves: 32 KiB, or under a target rate in bytes per second the share
    /// of one active worker, at least 1.
    uint64_t blockBytes(uint64_t targetRate) const;
    bool fillTransferBuffer();
    bool checkSinkError();
    /// A byte moved in either direction, or a pause of the throttle ended.
    void noteActivity() { m_lastActivity = std::chrono::steady_clock::now(); }
    /// How long the attempt may still go without a byte moving; none without a time-out.
    std::optional<std::chrono::milliseconds> idleTimeLeft() const;
    /// Ends the attempt's exchange: libcurl's next callback aborts it. An error, a replay, a redirect or a turned-away
    /// response closes it this way.
    void closeHandle();
    void ignoreResponse(const std::string& message);

    void setRetryURL(const std::string& url);
    /// The step of the exchange at which the attempt failed: "Send Request" before the request went out, "WriteData"
    /// while its body went, "Receive Response" while it waited for the reply, "Read Data" once the reply came.
    const char* failedCall(Attempt& attempt) const;
    void handleAsyncRequestError(int result, const char* call, const std::string& message);
    void handleWinHttpError(const std::string& message, int systemCode);
    void notifyError(const std::string& message, parvo_error code);
    void doNotifyError(const std::string& message, parvo_error code);
    void doNotifyHTTPError(const std::string& message, parvo_http_status status, const std::string& body);
    void reportPendingHttpError();

    std::string _localFilePath;
    ParvoNumberedRange _range;
    int32_t _chunkNumber = -1;
    bool _replayDone = false;
    HeaderList _responseHeaders;
    std::shared_ptr<PoolEntry> _poolEntry;
    parvo_http_status _httpStatus = 200;
    std::atomic<parvo_error> _errorCode{PARVO_ERROR_NONE};
    int32_t _intermediateStatus = 0;
    parvo_http_verb _httpVerb;
    std::string _scheme;
    bool _errorGate = true;
    bool _hasRange = false;
    /// The server refused the range with 416 and the request asks for the whole resource instead.
    bool m_rangeRefused = false;
    /// The validator of the If-Range header that the attempt sent, empty without one: the range was asked for only
    /// from the version that it names.
    std::string m_sentIfRange;
    std::atomic<bool> _isFinished{false};
    RequestOperation _operation;
    std::shared_ptr<Transfer> _parentTransfer;
    RetryParams _retryParams;
    bool _discardBody;
    std::unique_ptr<DataSink> _sink;
    std::unique_ptr<DataSource> _source;
    std::string _inURL;
    std::string _retryURL;
    std::string _contentType;
    std::unique_ptr<uint8_t[]> _transferBuffer;
    size_t m_windowOffset = 0; ///< Start of the unused part of the buffer.
    size_t m_windowLength = 0; ///< Bytes of the request body staged in the buffer.
    /// Where the response body is staged for the sink: the transfer buffer, or, for an answer that comes while the
    /// request body still waits there, a buffer of its own; null until the first byte of the attempt's body.
    uint8_t* m_receiveArea = nullptr;
    std::unique_ptr<uint8_t[]> m_receiveBuffer;
    size_t m_receivedLength = 0; ///< Bytes of the response body staged for the sink.
    bool _decoupleIfMatch = false;
    /// A redirect went to another scheme, host or port: credentials and cookies stay behind.
    bool m_crossOriginRedirect = false;
    /// The attempt ended at a redirect, which the next attempt follows to its target.
    bool m_followRedirect = false;
    std::recursive_mutex _lock;
    std::condition_variable_any _completed;
    std::string _httpErrorMessage;
    std::string _secureFailureDetail;
    bool _gzipEncoded = false;
    std::shared_ptr<ClientCallbackHandler> _callbackHandler;

    CURLM* m_multi = nullptr; ///< Of the attempt that runs; guarded by `_lock` for `cancel`.
    // The response being received.
    std::string m_statusVersion;
    std::string m_statusText;
    HeaderList m_rawHeaders;
    size_t m_headerBytes = 0;
    bool m_headersDone = false;
    bool m_bodyAccepted = false;
    bool m_handleClosed = false;
    uint64_t m_bodyBytes = 0;
    uint64_t m_expectedBodyBytes = 0;
    bool m_expectBodyLength = false;
    std::string m_proxyAuthenticate;
    bool m_requestBodyDone = false;
    /// No byte moving for this long fails the attempt with a time-out; zero for none.
    std::chrono::seconds m_idleTimeout{0};
    std::chrono::steady_clock::time_point m_lastActivity;
};

} // namespace parvo
