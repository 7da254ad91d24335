#include "libs/parvo/http/WParvoRequest.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <new>

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include "libs/parvo/core/Http.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/data/DataSink.h"
#include "libs/parvo/data/DataSource.h"
#include "libs/parvo/http/ProxyConfig.h"
#include "libs/parvo/http/SharedConnection.h"
#include "libs/parvo/http/WinHttpErrors.h"
#include "libs/parvo/schedule/StatsAggregator.h"
#include "libs/parvo/transfer/ClientCallbackHandler.h"
#include "libs/parvo/transfer/MimeSourceFactory.h"

namespace parvo {

namespace {

constexpr size_t kMaxBlockBytes = 0x8000;
/// The smallest receive buffer that libcurl takes; a smaller block reads this much.
constexpr long kMinReceiveBufferBytes = 1024;
/// A proxy lookup slower than this is worth a warning: every attempt waits for it.
constexpr std::chrono::milliseconds kSlowProxyLookup{500};
/// The longest wait for the connection between two looks at the cancellation and the time-out.
constexpr int64_t kPollMs = 1000;
/// A reply whose headers pass these is a flood, not a reply.
constexpr size_t kMaxHeaderBytes = 256 * 1024;
constexpr size_t kMaxHeaderCount = 1000;
/// The longest time-out whose milliseconds fit 32 bits; a longer one, like 0, sets no limit.
constexpr uint32_t kMaxTimeoutSeconds = 4294967;
/// The key exchanges offered, fastest first. Left to itself a server may pick P-384, whose generic arithmetic costs
/// a millisecond or more of each handshake, and every chunk of a download without keep-alive makes one.
constexpr const char* kKeyExchangeGroups = "X25519:P-256:P-384:P-521";

struct UrlParts {
    std::string scheme;
    std::string host;
    int32_t port = 0;
    std::string path; ///< With the query, without the fragment.
    std::string query;
};

bool crackUrl(const std::string& url, UrlParts& parts) {
    CURLU* handle = curl_url();
    if (!handle) return false;
    bool ok = curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    auto part = [&](CURLUPart which, std::string& out, unsigned flags = 0) {
        char* text = nullptr;
        if (curl_url_get(handle, which, &text, flags) == CURLUE_OK && text) {
            out = text;
            curl_free(text);
            return true;
        }
        return false;
    };
    std::string port;
    ok = ok && part(CURLUPART_SCHEME, parts.scheme) && part(CURLUPART_HOST, parts.host) &&
         part(CURLUPART_PORT, port, CURLU_DEFAULT_PORT);
    if (ok) {
        part(CURLUPART_PATH, parts.path);
        part(CURLUPART_QUERY, parts.query);
        parts.port = std::atoi(port.c_str());
    }
    curl_url_cleanup(handle);
    return ok;
}

/// `location` resolved against `base`, as a browser would.
std::string resolveLocation(const std::string& base, const std::string& location) {
    CURLU* handle = curl_url();
    std::string resolved;
    char* text = nullptr;
    if (handle && curl_url_set(handle, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(handle, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_URL, &text, 0) == CURLUE_OK) {
        resolved = text;
    }
    curl_free(text);
    curl_url_cleanup(handle);
    return resolved;
}

std::string schemeOf(const std::string& url) {
    const size_t colon = url.find("://");
    return colon == std::string::npos ? url : url.substr(0, colon);
}

/// A request in `toScheme` would give up the protection that `fromScheme` had: https to plain http.
bool weakensSecurity(const std::string& fromScheme, const std::string& toScheme) {
    return PARVOUtils::equalsIgnoreCase(fromScheme, "https") && PARVOUtils::equalsIgnoreCase(toScheme, "http");
}

bool isRedirectStatus(parvo_http_status status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/// Headers that must not follow a redirect to another origin.
bool isOriginBoundHeader(const std::string& name) {
    return PARVOUtils::equalsIgnoreCase(name, "Authorization") || PARVOUtils::equalsIgnoreCase(name, "Cookie") ||
           (name.size() >= 6 && PARVOUtils::equalsIgnoreCase(name.substr(0, 6), "x-amz-"));
}

int32_t authSchemesFrom(const std::string& challenges) {
    std::string lower = challenges;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    int32_t schemes = 0;
    if (lower.find("basic") != std::string::npos) schemes |= WParvoRequest::AUTH_BASIC;
    if (lower.find("ntlm") != std::string::npos) schemes |= WParvoRequest::AUTH_NTLM;
    if (lower.find("digest") != std::string::npos) schemes |= WParvoRequest::AUTH_DIGEST;
    if (lower.find("negotiate") != std::string::npos) schemes |= WParvoRequest::AUTH_NEGOTIATE;
    return schemes;
}

unsigned long curlAuthFor(int32_t scheme) {
    switch (scheme) {
        case WParvoRequest::AUTH_NEGOTIATE: return CURLAUTH_NEGOTIATE;
        case WParvoRequest::AUTH_NTLM: return CURLAUTH_NTLM;
        case WParvoRequest::AUTH_DIGEST: return CURLAUTH_DIGEST;
        case WParvoRequest::AUTH_BASIC: return CURLAUTH_BASIC;
        default: return CURLAUTH_ANY;
    }
}

constexpr const char* kUnknownAuthorityDetail = "INVALID_CA.";

const char* secureFailureDetail(int curlResult, long verifyResult, bool nameMismatch) {
    // Any other failure of the secure channel came before its certificate was judged: the handshake itself failed, on
    // the protocol or the ciphers, or the local certificates could not be used.
    if (curlResult != CURLE_PEER_FAILED_VERIFICATION) return "SECURITY_CHANNEL_ERROR.";
    if (nameMismatch) return "CERT_CN_INVALID.";
    switch (verifyResult) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED: return kUnknownAuthorityDetail;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID: return "CERT_DATE_INVALID.";
        case X509_V_ERR_HOSTNAME_MISMATCH: return "CERT_CN_INVALID.";
        case X509_V_ERR_CERT_REVOKED: return "CERT_REVOKED.";
        default: return "INVALID_CERT.";
    }
}

} // namespace

/// The libcurl handles of the calling thread, kept for its next attempt: a worker runs one attempt at a time, and
/// making a multi handle costs a socket pair and an epoll set.
struct ThreadHandles {
    ~ThreadHandles() {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }

    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    bool busy = false;
};

thread_local ThreadHandles t_handles;

struct WParvoRequest::Attempt {
    ~Attempt() {
        if (multi && easy) curl_multi_remove_handle(multi, easy);
        if (reused) {
            curl_easy_reset(easy);
            t_handles.busy = false;
        } else {
            if (easy) curl_easy_cleanup(easy);
            if (multi) curl_multi_cleanup(multi);
        }
        curl_slist_free_all(headers);
    }

    /// Takes the thread's handles, or new ones while they are in use.
    bool open() {
        if (!t_handles.busy) {
            if (!t_handles.easy) t_handles.easy = curl_easy_init();
            if (!t_handles.multi) t_handles.multi = curl_multi_init();
            if (t_handles.easy && t_handles.multi) {
                t_handles.busy = true;
                reused = true;
                easy = t_handles.easy;
                multi = t_handles.multi;
                return true;
            }
        }
        easy = curl_easy_init();
        multi = curl_multi_init();
        return easy && multi;
    }

    bool reused = false;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    std::string url;
    UrlParts parts;
    char errorText[CURL_ERROR_SIZE] = {};
    bool sent = false;
};

bool RetryParams::checkStatus(WParvoRequest& request, parvo_http_status status) {
    if (status < 400) {
        _retryPending = false;
        _useProxyCredentials = false;
        _authenticationNeeded = false;
        return true;
    }
    if (_retryPending && _retryCount >= limit()) return false;
    if (status == 401) {
        _retryPending = false;
        _useProxyCredentials = false;
        _authenticationNeeded = false;
        return false;
    }
    if (status == 407) {
        const bool credentials = request._parentTransfer->hasProxyCredentials();
        _retryPending = credentials;
        _authenticationNeeded = credentials;
        _useProxyCredentials = credentials;
        return credentials;
    }
    // Only a request that asked for a range is sent again without one; a 416 to the whole resource is the answer.
    if (status == 416 && request._hasRange && !request._parentTransfer->hasByteRange() && request._range.offset == 0) {
        _retryPending = true;
        --_retryCount;
        // The whole resource goes where the range would have gone: the file, or the client.
        request._operation = request._localFilePath.empty() ? OP_DOWNLOAD : OP_DOWNLOAD_FILE;
        request.clearRange();
        request.m_rangeRefused = true;
        return true;
    }
    _retryPending = false;
    return false;
}

int32_t RetryParams::limit() const {
    return _redirected ? WParvoRequest::kMaxReplaysAfterRedirect : WParvoRequest::kMaxReplays;
}

WParvoRequest::WParvoRequest(std::shared_ptr<Transfer> transfer, parvo_http_verb verb, std::string url,
                             RequestOperation operation, std::string localFilePath, bool discardBody,
                             std::shared_ptr<ClientCallbackHandler> callbackHandler)
    : _localFilePath(std::move(localFilePath)),
      _httpVerb(verb),
      _operation(operation),
      _parentTransfer(std::move(transfer)),
      _discardBody(discardBody),
      _inURL(std::move(url)),
      _callbackHandler(std::move(callbackHandler)) {
    PARVO_ASSERT_TEXT(!_inURL.empty(), "!_inURL.empty()");
    restoreGroundState();
}

WParvoRequest::~WParvoRequest() {
    if (!_replayDone) restoreGroundState();
}

void WParvoRequest::restoreGroundState() {
    _responseHeaders.clear();
    if (!_isFinished) _httpStatus = 200;
    _errorGate = true;
    // A replay is an attempt of its own: it has been redirected only once its own answer redirects it.
    _retryParams._redirected = false;
    _sink.reset();
    _source.reset();
    _scheme.clear();
    _httpErrorMessage.clear();
    _contentType.clear();
    _gzipEncoded = false;
    if (!_transferBuffer) _transferBuffer.reset(new uint8_t[kTransferBufferBytes]);
    m_windowOffset = 0;
    m_windowLength = 0;
    m_receiveArea = nullptr;
    m_receivedLength = 0;
}

void WParvoRequest::resetForReplay() {
    restoreGroundState();
    _replayDone = true;
}

void PlayRequestVisitor::visit(WParvoRequest& request) {
    request.startOperation();
}

void WParvoRequest::run() {
    startOperation();
    PlayRequestVisitor replay;
    while (!wasCancelled()) {
        // A redirect is followed as a part of the attempt that it answered: it spends no replay, whatever the replays
        // already made, and the answer at its target is judged as one that came after a redirect.
        const bool followRedirect = m_followRedirect;
        if (!followRedirect && !(_retryParams._retryPending && _retryParams._retryCount < _retryParams.limit())) break;
        PARVO_LOG(PARVO_LOG_DEBUG, "Replaying request to %s after status %d", PARVOUtils::urlForLog(_inURL).c_str(),
                  _httpStatus);
        // The replay is counted before it runs, so that its own answer is judged against the replays already made:
        // a second challenge after the credentials went out ends the request with the challenge.
        if (!followRedirect) ++_retryParams._retryCount;
        resetForReplay();
        if (followRedirect) _retryParams._redirected = true;
        replay.visit(*this);
    }
}

void WParvoRequest::cancel() {
    std::lock_guard lock(_lock);
    if (m_multi) curl_multi_wakeup(m_multi);
    _completed.notify_all();
}

bool WParvoRequest::wasCancelled() const {
    return _parentTransfer->isCancelled();
}

void WParvoRequest::getResponseContents(std::string& text) const {
    if (_sink) _sink->getContents(text);
}

uint64_t WParvoRequest::getContentLength() {
    if (!_source) createSourceAndSink();
    return _source ? _source->getLength() : 0;
}

int32_t WParvoRequest::chooseAuthScheme(int32_t supported) {
    for (const int32_t scheme : {AUTH_NEGOTIATE, AUTH_NTLM, AUTH_PASSPORT, AUTH_DIGEST}) {
        if (supported & scheme) return scheme;
    }
    return supported & AUTH_BASIC ? AUTH_BASIC : 0;
}

void WParvoRequest::setRange(const ParvoNumberedRange& range) {
    _range = range;
    _chunkNumber = range.chunkNumber;
    _hasRange = true;
}

void WParvoRequest::clearRange() {
    _chunkNumber = 0;
    _range = ParvoNumberedRange(0, 0, _range.chunkNumber);
    _hasRange = false;
}

void WParvoRequest::startOperation() {
    _isFinished = false;
    _replayDone = false;
    m_followRedirect = false;
    m_headersDone = false;
    m_bodyAccepted = false;
    m_handleClosed = false;
    m_bodyBytes = 0;
    m_expectBodyLength = false;
    m_requestBodyDone = false;
    m_receiveArea = nullptr;
    m_receivedLength = 0;
    m_rawHeaders.clear();
    m_headerBytes = 0;
    m_proxyAuthenticate.clear();
    _secureFailureDetail.clear();
    Attempt attempt;
    try {
        if (createSourceAndSink() && createHttpRequest(attempt)) {
            setTimeouts(attempt);
            if (applyProxySettings(attempt) && setCredentials(attempt) &&
                (!PARVOUtils::equalsIgnoreCase(_scheme, "https") || applyCertificatePolicy(attempt)) &&
                addRequestHeaders(attempt)) {
                performTransfer(attempt);
            }
        }
    } catch (const std::exception& failure) {
        notifyError(std::string("startOperation - Unexpected exception caught: ") + failure.what(),
                    PARVO_ERROR_OPERATION);
    } catch (...) {
        notifyError("startOperation - Unexpected exception caught (untyped)", PARVO_ERROR_OPERATION);
    }
    asyncRequestComplete();
    reportPendingHttpError();
}

void WParvoRequest::asyncRequestComplete() {
    {
        std::lock_guard lock(_lock);
        m_multi = nullptr;
        _isFinished = true;
        PARVO_LOG(PARVO_LOG_TRACE, "asyncRequestComplete notifying completion(%p)", static_cast<void*>(this));
    }
    _completed.notify_one();
}

bool WParvoRequest::createSourceAndSink() {
    const auto transfer = _parentTransfer;
    MimeSourceFactory* factory = transfer->getSourceFactory();
    auto uploadSource = [&]() -> std::unique_ptr<DataSource> {
        PARVO_ASSERT_TEXT(ParvoHttpUtils::isBodyVerb(_httpVerb), "isHttpMethodValidForUpload()");
        if (_localFilePath.empty()) return makeMemorySource(_callbackHandler);
        if (_hasRange)
            return makeByteRangeFileSource(_callbackHandler, transfer->getByteRange(), _localFilePath, _range,
                                           transfer->sourceFileState());
        return makeFileSource(_callbackHandler, _localFilePath, transfer->sourceFileState());
    };
    const std::weak_ptr<Transfer> weakTransfer = transfer;
    switch (_operation) {
        case OP_DOWNLOAD:
        case OP_DOWNLOAD_RANGE:
            PARVO_ASSERT_TEXT(_httpVerb == PARVO_HTTP_GET, "_httpVerb == PARVO_HTTP_GET");
            if (_hasRange)
                PARVO_ASSERT_TEXT(_operation == OP_DOWNLOAD_RANGE, "_operation == OP_DOWNLOAD_RANGE");
            else
                PARVO_ASSERT_TEXT(_operation == OP_DOWNLOAD, "_operation == OP_DOWNLOAD");
            _source = makeNullSource();
            _sink = makeMemorySink(_callbackHandler, _operation == OP_DOWNLOAD_RANGE ? _range.offset : 0);
            break;
        case OP_UPLOAD_FILE:
        case OP_UPLOAD_CLIENT:
            _source = uploadSource();
            if (factory) _source = factory->createChunkSource(transfer->getLocalFilePath(), std::move(_source));
            _sink = makeMemorySink(_callbackHandler, 0);
            break;
        case OP_DOWNLOAD_FILE:
        case OP_DOWNLOAD_FILE_RANGE:
            PARVO_ASSERT_TEXT(_httpVerb == PARVO_HTTP_GET || _httpVerb == PARVO_HTTP_HEAD,
                              "_httpVerb == PARVO_HTTP_GET || _httpVerb == PARVO_HTTP_HEAD");
            _source = makeNullSource();
            _sink = _hasRange ? makeByteRangeFileSink(weakTransfer, _callbackHandler, _localFilePath, _range)
                              : makeFileSink(weakTransfer, _callbackHandler, _localFilePath);
            break;
        case OP_REQUEST:
            _source = ParvoHttpUtils::isBodyVerb(_httpVerb) ? makeMemorySource(_callbackHandler) : makeNullSource();
            _sink = makeMemorySink(_callbackHandler, 0);
            break;
        case OP_UPLOAD_INIT:
            _source = factory && factory->isInitialisationBodyNeeded()
                          ? factory->createInitialisationSource(uploadSource(), _callbackHandler)
                          : makeNullSource();
            _sink = factory ? factory->createInitialisationSink(_callbackHandler) : makeNullSink();
            break;
        case OP_UPLOAD_FINALISE:
            _source = factory
                          ? factory->createFinalisationSource(transfer->getLocalFilePath(), transfer->getContentType(),
                                                              transfer->getByteRange().length)
                          : makeNullSource();
            _sink = makeMemorySink(_callbackHandler, 0);
            break;
        default:
            _source = makeNullSource();
            _sink = makeNullSink();
            notifyError("Unrecognised operation in WParvoRequest", PARVO_ERROR_OPERATION);
            return false;
    }
    if (!_source) _source = makeNullSource();
    PARVO_ASSERT_TEXT(_source.get(), "_source && \"Source wasn't created!\"");
    PARVO_ASSERT_TEXT(_sink.get(), "_sink && \"Sink wasn't created!\"");
    std::string message;
    if (const int32_t code = _source->getError(message); code != 0) {
        notifyError(message.empty() ? "Failed to create data Source: Unknown reason" : message, code);
        return false;
    }
    return true;
}

std::string WParvoRequest::buildUrl() {
    HeaderList parameters;
    _parentTransfer->getRequestParameters(parameters);
    std::string encoded;
    for (const auto& [name, value] : parameters) {
        const std::string encodedName = PARVOUtils::urlEncode(name);
        const std::string encodedValue = PARVOUtils::urlEncode(value);
        if (!encodedName.empty() && !encodedValue.empty()) encoded += encodedName + "=" + encodedValue + "&";
    }
    if (!encoded.empty()) encoded.pop_back();
    // A post that keeps its verb across a redirect keeps its body too, the parameters where they became the body.
    const bool formBody = !encoded.empty() && _httpVerb == PARVO_HTTP_POST && _source->getLength() == 0;
    if (formBody) _source = makeFormEncodedParametersSource(encoded);
    if (!_retryURL.empty()) return _retryURL;
    if (encoded.empty() || formBody) return _inURL;
    UrlParts parts;
    if (!crackUrl(_inURL, parts)) {
        handleWinHttpError("Failed to Crack Url: " + PARVOUtils::urlForLog(_inURL), kWinHttpInvalidUrl);
        return {};
    }
    const std::string base = _inURL.substr(0, _inURL.find('#'));
    return base + (base.find('?') != std::string::npos ? "&" : "?") + encoded;
}

bool WParvoRequest::createHttpRequest(Attempt& attempt) {
    SharedConnection* connection = _parentTransfer->getSharedConnection();
    if (!connection || !connection->session()) {
        notifyError("No Available Internet Session", PARVO_ERROR_OPERATION);
        return false;
    }
    // A link that the service's answer lacked leads nowhere: the request fails, and does not pass for one that was
    // answered.
    if (_inURL.empty() && _retryURL.empty() && !wasCancelled()) {
        handleWinHttpError("Failed to crack URL: ", kWinHttpInvalidUrl);
        return false;
    }
    attempt.url = buildUrl();
    if (wasCancelled()) attempt.url.clear();
    if (attempt.url.empty()) return false;
    if (!crackUrl(attempt.url, attempt.parts)) {
        handleWinHttpError("Failed to crack URL: " + PARVOUtils::urlForLog(attempt.url), kWinHttpInvalidUrl);
        return false;
    }
    _scheme = attempt.parts.scheme;
    if (!PARVOUtils::equalsIgnoreCase(_scheme, "http") && !PARVOUtils::equalsIgnoreCase(_scheme, "https")) {
        handleWinHttpError("Failed to crack URL: " + PARVOUtils::urlForLog(attempt.url), kWinHttpUnrecognisedScheme);
        return false;
    }
    // The links that a service hands out in its answers, for the parts and for the finalisation, carry the file, the
    // store's tokens and the client's credentials: from a service reached over https they must be https too.
    if (weakensSecurity(schemeOf(_parentTransfer->getUrl()), _scheme)) {
        handleWinHttpError(
            "Refused a plain http link of a service reached over https: " + PARVOUtils::urlForLog(attempt.url),
            kWinHttpUnrecognisedScheme);
        return false;
    }
    _poolEntry = connection->getConnection(attempt.parts.host, attempt.parts.port);
    PARVO_ASSERT_TEXT(_poolEntry.get(), "_poolEntry.get()");
    if (!_poolEntry->isConnected()) {
        notifyError("Failed to Connect to: " + attempt.parts.host + "on port: " + std::to_string(attempt.parts.port),
                    PARVO_ERROR_INVALID_ENDPOINT);
        return false;
    }

    if (!attempt.open()) {
        notifyError("Failed to Open HTTP Request to: " + PARVOUtils::urlForLog(attempt.url), PARVO_ERROR_OPERATION);
        return false;
    }
    CURL* easy = attempt.easy;
    curl_easy_setopt(easy, CURLOPT_URL, attempt.url.c_str());
    curl_easy_setopt(easy, CURLOPT_SHARE, connection->session());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, SharedConnection::kUserAgent);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, attempt.errorText);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, connection->sslVersion());
    curl_easy_setopt(easy, CURLOPT_SSL_EC_CURVES, kKeyExchangeGroups);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &WParvoRequest::headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WParvoRequest::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &WParvoRequest::progressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    if (const std::string trusted = SharedConnection::trustedCertificateFile(); !trusted.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, trusted.c_str());
    // The system's authorities come from its bundle file alone: libcurl keeps what it read of a file for the next
    // connection of the thread, and reads a folder of them anew for every one.
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);

    const uint64_t bodyLength = _source->getLength();
    switch (_httpVerb) {
        case PARVO_HTTP_GET: curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L); break;
        case PARVO_HTTP_HEAD: curl_easy_setopt(easy, CURLOPT_NOBODY, 1L); break;
        case PARVO_HTTP_POST:
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyLength));
            break;
        case PARVO_HTTP_PUT:
        case PARVO_HTTP_PATCH:
            curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bodyLength));
            break;
        default: break;
    }
    if (_httpVerb != PARVO_HTTP_GET && _httpVerb != PARVO_HTTP_HEAD && _httpVerb != PARVO_HTTP_POST &&
        _httpVerb != PARVO_HTTP_PUT)
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verbName(_httpVerb));
    if (ParvoHttpUtils::isBodyVerb(_httpVerb)) {
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &WParvoRequest::readCallback);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
    }
    if (!_parentTransfer->usePersistentConnections()) curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    // The response body is read a block at a time, and the throttle pauses after each: under a target rate a block is
    // the worker's share of a second, so that no pause outlasts it by much.
    curl_easy_setopt(
        easy, CURLOPT_BUFFERSIZE,
        std::max(kMinReceiveBufferBytes, static_cast<long>(blockBytes(_parentTransfer->getTargetDownloadRate()))));
    return true;
}

uint64_t WParvoRequest::blockBytes(uint64_t targetRate) const {
    if (targetRate == 0) return kMaxBlockBytes;
    return std::clamp<uint64_t>(targetRate / std::max(1u, _parentTransfer->getActiveWorkerCount()), 1, kMaxBlockBytes);
}

std::optional<std::chrono::seconds> WParvoRequest::timeoutLimit(uint32_t seconds) {
    if (seconds == 0 || seconds > kMaxTimeoutSeconds) return std::nullopt;
    return std::chrono::seconds(seconds);
}

void WParvoRequest::setTimeouts(Attempt& attempt) {
    m_idleTimeout = std::chrono::seconds(0);
    if (const auto limit = timeoutLimit(_parentTransfer->getTimeout())) {
        curl_easy_setopt(attempt.easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limit->count()));
        // The attempt's own clock, not libcurl's speed check: that one averages the speed over the last seconds, so a
        // stall after some bytes would pass unnoticed for several seconds more than the time-out.
        m_idleTimeout = *limit;
    }
    if (const auto limit = timeoutLimit(_parentTransfer->getResourceTimeout()))
        curl_easy_setopt(attempt.easy, CURLOPT_TIMEOUT, static_cast<long>(limit->count()));
}

bool WParvoRequest::applyProxySettings(Attempt& attempt) {
    SharedConnection* connection = _parentTransfer->getSharedConnection();
    ProxyConfig& config = _parentTransfer->getProxyConfig();
    const std::string target = _retryURL.empty() ? _inURL : _retryURL;
    std::string proxy;
    const auto asked = std::chrono::steady_clock::now();
    // Detection and proxy scripts run in the request's own time, and within its time-out.
    std::optional<std::chrono::milliseconds> bound;
    if (m_idleTimeout.count() != 0) {
        bound = m_idleTimeout;
    } else if (const auto limit = timeoutLimit(_parentTransfer->getResourceTimeout())) {
        bound = *limit;
    }
    // Once the system's settings could not be made out, the engine's requests stop waiting for them: each takes the
    // answer if it has come meanwhile, and otherwise goes on at once, until an answer has come.
    const bool detecting = config.isAutoDetectAllowed();
    if (!detecting) bound = std::chrono::milliseconds(0);
    const std::vector<std::string> answer = connection->proxiesFor(target, bound, [this] { return wasCancelled(); });
    if (const std::chrono::duration<double> took = std::chrono::steady_clock::now() - asked; took > kSlowProxyLookup) {
        PARVO_LOG(PARVO_LOG_WARN, "proxy setting delay exceeds threshold: %f secs", took.count());
    }
    if (answer.empty()) {
        // The system's settings always name a route, if only the direct one: no answer means they could not be read.
        if (detecting) {
            PARVO_LOG(PARVO_LOG_WARN, "Failed to get system proxy configuration");
            config.setAutoDetectAllowed(false);
        }
    } else {
        config.setAutoDetectAllowed(true);
        if (answer.front() != "direct://") proxy = answer.front();
    }
    if (proxy.empty()) {
        const std::string servers = config.getServers();
        if (!servers.empty()) proxy = servers.substr(0, servers.find_first_of(" ;"));
    }
    if (proxy.empty()) {
        curl_easy_setopt(attempt.easy, CURLOPT_PROXY, "");
    } else {
        PARVO_LOG(PARVO_LOG_DEBUG, "Using proxy %s", PARVOUtils::urlForLog(proxy.substr(proxy.find('@') + 1)).c_str());
        curl_easy_setopt(attempt.easy, CURLOPT_PROXY, proxy.c_str());
        const std::string bypass = config.getBypass();
        if (!bypass.empty()) curl_easy_setopt(attempt.easy, CURLOPT_NOPROXY, bypass.c_str());
    }
    return true;
}

bool WParvoRequest::setCredentials(Attempt& attempt) {
    if (!_retryParams._authenticationNeeded || !_retryParams._useProxyCredentials) return true;
    std::map<std::string, std::string> credentials;
    _parentTransfer->getProxyCredentials(credentials);
    if (credentials.empty()) return true;
    const auto& [user, password] = *credentials.begin();
    if (curl_easy_setopt(attempt.easy, CURLOPT_PROXYUSERNAME, user.c_str()) != CURLE_OK ||
        curl_easy_setopt(attempt.easy, CURLOPT_PROXYPASSWORD, password.c_str()) != CURLE_OK ||
        curl_easy_setopt(attempt.easy, CURLOPT_PROXYAUTH, curlAuthFor(_retryParams._authScheme)) != CURLE_OK) {
        handleWinHttpError("Failed to Set Credentials", kWinHttpLoginFailure);
        return false;
    }
    return true;
}

bool WParvoRequest::applyCertificatePolicy(Attempt& attempt) {
    // The client's policy answers for the chain alone: a server reached without it, such as one of a private
    // authority, must still be the host that the URL names.
    const bool validate = _parentTransfer->validateCertificatePolicy();
    return setCertificatePolicyOptions(attempt, false, !validate, !validate, !validate);
}

bool WParvoRequest::setCertificatePolicyOptions(Attempt& attempt, bool ignoreCnInvalid, bool ignoreDateInvalid,
                                                bool ignoreUnknownCa, bool ignoreWrongUsage) {
    // libcurl judges the chain as one: its dates, its authority and its key usage pass or fail together.
    const bool verifyChain = !(ignoreDateInvalid || ignoreUnknownCa || ignoreWrongUsage);
    if (curl_easy_setopt(attempt.easy, CURLOPT_SSL_VERIFYPEER, verifyChain ? 1L : 0L) != CURLE_OK ||
        curl_easy_setopt(attempt.easy, CURLOPT_SSL_VERIFYHOST, ignoreCnInvalid ? 0L : 2L) != CURLE_OK) {
        handleWinHttpError("Failed to Set Certificate Policy Options", kWinHttpInvalidOption);
        return false;
    }
    return true;
}

bool WParvoRequest::addRequestHeaders(Attempt& attempt) {
    HeaderList single;
    if (isRangeOperation()) single.emplace_back("Range", _range.headerValue());
    if (_parentTransfer->shouldRequestCompression()) single.emplace_back("Accept-Encoding", "gzip");

    HeaderList custom;
    auto takeBatch = [&](const HeaderList& batch) {
        for (const auto& [name, value] : batch) {
            if (PARVOUtils::equalsIgnoreCase(name, "Content-Type")) {
                _contentType = value;
            } else if (PARVOUtils::equalsIgnoreCase(name, "DecoupleSyncServiceIfMatchHeader")) {
                _decoupleIfMatch = true;
            } else if (!(m_crossOriginRedirect && isOriginBoundHeader(name))) {
                custom.emplace_back(name, value);
            }
        }
    };
    takeBatch(_parentTransfer->getRequestHeaders());
    HeaderList chunkHeaders;
    _parentTransfer->getChunkHeaders(_inURL, _chunkNumber, chunkHeaders);
    takeBatch(chunkHeaders);
    if (MimeSourceFactory* factory = _parentTransfer->getSourceFactory()) {
        // A store that signs its requests is shown what goes out: the headers taken so far, which it signs with its
        // own, and the Content-Type that is sent, the client's where it gave one.
        HeaderList serviceHeaders = custom;
        factory->addRequestHeaders(_parentTransfer->getChunkType(),
                                   _contentType.empty() ? _source->getContentType() : _contentType, _inURL,
                                   _chunkNumber, serviceHeaders);
        takeBatch(
            HeaderList(serviceHeaders.begin() + static_cast<std::ptrdiff_t>(custom.size()), serviceHeaders.end()));
    }
    if (_decoupleIfMatch && !_retryURL.empty()) removeIfMatchHeader(custom);
    m_sentIfRange.clear();
    for (const auto& [name, value] : custom) {
        if (PARVOUtils::equalsIgnoreCase(name, "If-Range")) m_sentIfRange = value;
        if (!PARVOUtils::isSafeHeaderName(name) || !PARVOUtils::isSafeHeaderValue(value)) {
            PARVO_ASSERT_TEXT(false, "false");
            handleWinHttpError("Failed adding custom headers from client", kWinHttpInvalidHeader);
            return false;
        }
    }
    if (!_contentType.empty()) {
        single.emplace_back("Content-Type", _contentType);
    } else if (ParvoHttpUtils::isBodyVerb(_httpVerb) && !_source->getContentType().empty()) {
        single.emplace_back("Content-Type", _source->getContentType());
    }
    for (const auto& [name, value] : single) {
        if (!PARVOUtils::isSafeHeaderValue(value)) {
            handleWinHttpError("Failed to add request header: " + name, kWinHttpInvalidHeader);
            return false;
        }
    }
    auto append = [&](const std::string& name, const std::string& value) {
        // libcurl sends "Name;" for a header whose value is empty, and drops "Name:".
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        attempt.headers = curl_slist_append(attempt.headers, line.c_str());
    };
    for (const auto& [name, value] : single) {
        if (!PARVOUtils::equalsIgnoreCase(name, "Content-Type")) append(name, value);
    }
    for (const auto& [name, value] : custom)
        append(name, value);
    for (const auto& [name, value] : single) {
        if (PARVOUtils::equalsIgnoreCase(name, "Content-Type")) append(name, value);
    }
    // Bodies go at once: no round trip for "100 Continue".
    attempt.headers = curl_slist_append(attempt.headers, "Expect:");
    curl_easy_setopt(attempt.easy, CURLOPT_HTTPHEADER, attempt.headers);
    return true;
}

void WParvoRequest::removeIfMatchHeader(HeaderList& headers) {
    const auto removed = std::erase_if(
        headers, [](const auto& header) { return PARVOUtils::equalsIgnoreCase(header.first, "If-Match"); });
    if (removed != 0)
        PARVO_LOG(PARVO_LOG_DEBUG, "If-Match left out of the redirected request to %s",
                  PARVOUtils::urlForLog(_retryURL).c_str());
}

void WParvoRequest::performTransfer(Attempt& attempt) {
    if (wasCancelled()) return;
    if (curl_multi_add_handle(attempt.multi, attempt.easy) != CURLM_OK) {
        notifyError("Failed to Send HTTP Request", PARVO_ERROR_OPERATION);
        return;
    }
    {
        std::lock_guard lock(_lock);
        m_multi = attempt.multi;
    }
    attempt.sent = true;
    noteActivity();
    waitForAsyncCompletion(attempt);
}

void WParvoRequest::waitForAsyncCompletion(Attempt& attempt) {
    int running = 1;
    while (true) {
        if (wasCancelled()) {
            PARVO_LOG(PARVO_LOG_TRACE, "Async Completion Wait(%p): cancelled", static_cast<void*>(this));
            return;
        }
        const std::optional<std::chrono::milliseconds> left = idleTimeLeft();
        if (left && left->count() <= 0) {
            handleWinHttpError(std::string(failedCall(attempt)) + " Failed: no byte moved for " +
                                   std::to_string(m_idleTimeout.count()) + " seconds",
                               kWinHttpTimeout);
            return;
        }
        if (curl_multi_perform(attempt.multi, &running) != CURLM_OK) {
            notifyError("Failed to Send HTTP Request", PARVO_ERROR_OPERATION);
            return;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(attempt.multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                finishTransfer(attempt, message->data.result);
                return;
            }
        }
        if (running == 0) {
            finishTransfer(attempt, CURLE_OK);
            return;
        }
        curl_multi_poll(attempt.multi, nullptr, 0,
                        static_cast<int>(std::min<int64_t>(kPollMs, left ? left->count() : kPollMs)), nullptr);
    }
}

std::optional<std::chrono::milliseconds> WParvoRequest::idleTimeLeft() const {
    if (m_idleTimeout.count() == 0) return std::nullopt;
    const auto idle = std::chrono::steady_clock::now() - m_lastActivity;
    return std::chrono::ceil<std::chrono::milliseconds>(m_idleTimeout - idle);
}

void WParvoRequest::finishTransfer(Attempt& attempt, int result) {
    if (wasCancelled() || m_handleClosed) return;
    if (result != CURLE_OK) {
        // An error after the attempt's first, such as a broken body of an HTTP error, goes the same way: the request
        // only logs it.
        long connectCode = 0;
        curl_easy_getinfo(attempt.easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        if (connectCode == 407 && !m_headersDone) {
            // The proxy refused the tunnel; its challenge is judged as a 407 of the request.
            _httpStatus = _parentTransfer->onStatusCode(407);
            long available = 0;
            curl_easy_getinfo(attempt.easy, CURLINFO_PROXYAUTH_AVAIL, &available);
            const bool retry = _retryParams.checkStatus(*this, 407);
            if (retry && _retryParams._retryCount < _retryParams.limit()) {
                int32_t schemes = 0;
                if (available & CURLAUTH_BASIC) schemes |= AUTH_BASIC;
                if (available & CURLAUTH_DIGEST) schemes |= AUTH_DIGEST;
                if (available & CURLAUTH_NTLM) schemes |= AUTH_NTLM;
                if (available & CURLAUTH_NEGOTIATE) schemes |= AUTH_NEGOTIATE;
                _retryParams._authScheme = chooseAuthScheme(schemes);
                return;
            }
            const std::string reason =
                _retryParams._retryPending ? "Retry Limit Exceeded" : "Initial Request Failed (No Retry Attempted)";
            _retryParams._retryPending = false;
            notifyError("407 Proxy Authentication Required. " + reason, PARVO_ERROR_PROXY);
            return;
        }
        if (winHttpCodeForCurl(result) == kWinHttpSecureFailure) {
            long verify = 0;
            curl_easy_getinfo(attempt.easy, CURLINFO_SSL_VERIFYRESULT, &verify);
            // libcurl checks the name itself, after the chain verified, and says so only in its error text.
            const bool nameMismatch = std::strstr(attempt.errorText, "subject name") != nullptr ||
                                      std::strstr(attempt.errorText, "host name") != nullptr;
            _secureFailureDetail = secureFailureDetail(result, verify, nameMismatch);
            if (_secureFailureDetail == kUnknownAuthorityDetail)
                PARVO_LOG(PARVO_LOG_WARN, "SSL certificate signed by unknown CA");
            PARVO_LOG(PARVO_LOG_ERROR, "WinHTTP Secure failure. %s", _secureFailureDetail.c_str());
        }
        if (result == CURLE_OUT_OF_MEMORY && !m_headersDone) {
            // libcurl refuses a header line longer than it holds, before the line reaches the header callback, and
            // names that "out of memory": the reply's headers are too large, as they are for a block beyond its limit.
            handleWinHttpError("Receive Response Failed", kWinHttpHeaderSizeOverflow);
            return;
        }
        const std::string text = attempt.errorText[0] ? attempt.errorText : curl_easy_strerror(CURLcode(result));
        handleAsyncRequestError(result, failedCall(attempt), text);
        return;
    }
    if (!m_headersDone) {
        notifyError("Failed to Receive HTTP Response", PARVO_ERROR_NETWORK);
        return;
    }
    if (!m_bodyAccepted) return;
    if (!flushBuffer()) return;
    if (m_expectBodyLength && m_bodyBytes != m_expectedBodyBytes) {
        notifyError("Response body ended after " + std::to_string(m_bodyBytes) + " of " +
                        std::to_string(m_expectedBodyBytes) + " bytes",
                    m_bodyBytes < m_expectedBodyBytes ? PARVO_ERROR_NOT_ENOUGH_DATA : PARVO_ERROR_TOO_MUCH_DATA);
        return;
    }
    _sink->finish();
    checkSinkError();
}

size_t WParvoRequest::headerCallback(char* data, size_t size, size_t count, void* request) {
    auto* self = static_cast<WParvoRequest*>(request);
    const size_t length = size * count;
    try {
        return self->onHeaderLine(std::string(data, length)) ? length : 0;
    } catch (...) {
        self->reportCallbackFailure();
    }
    return 0;
}

size_t WParvoRequest::writeCallback(char* data, size_t size, size_t count, void* request) {
    auto* self = static_cast<WParvoRequest*>(request);
    const size_t length = size * count;
    try {
        return self->processReadData(data, length) ? length : 0;
    } catch (...) {
        self->reportCallbackFailure();
    }
    return 0;
}

size_t WParvoRequest::readCallback(char* buffer, size_t size, size_t count, void* request) {
    auto* self = static_cast<WParvoRequest*>(request);
    try {
        return self->writeData(buffer, size * count);
    } catch (...) {
        self->reportCallbackFailure();
    }
    return CURL_READFUNC_ABORT;
}

void WParvoRequest::reportCallbackFailure() noexcept {
    // The text of what was thrown goes to the log; the transfer fails with the kind of failure alone.
    const char* reason = nullptr;
    try {
        throw;
    } catch (const std::bad_alloc& failure) {
        PARVO_LOG(PARVO_LOG_ERROR, "Parvo Request failed with std::bad_alloc: %s", failure.what());
        reason = "Parvo Request failed with std::bad_alloc";
    } catch (const std::exception& failure) {
        PARVO_LOG(PARVO_LOG_ERROR, "Parvo Request failed with std::exception: %s", failure.what());
        reason = "Parvo Request failed with std::exception";
    } catch (...) {
        PARVO_LOG(PARVO_LOG_ERROR, "Parvo Request failed with unknown exception");
        reason = "Parvo Request failed with unknown exception";
    }
    try {
        notifyError(reason, PARVO_ERROR_OPERATION);
    } catch (...) {
        // Nothing may go back into libcurl; the aborted callback fails the attempt all the same.
    }
}

int WParvoRequest::progressCallback(void* request, int64_t, int64_t, int64_t, int64_t) {
    auto* self = static_cast<WParvoRequest*>(request);
    return self->wasCancelled() || self->m_handleClosed ? 1 : 0;
}

bool WParvoRequest::onHeaderLine(const std::string& line) {
    noteActivity();
    m_headerBytes += line.size();
    if (m_headerBytes > kMaxHeaderBytes || m_rawHeaders.size() > kMaxHeaderCount) {
        handleWinHttpError("Receive Response Failed",
                           m_headerBytes > kMaxHeaderBytes ? kWinHttpHeaderSizeOverflow : kWinHttpHeaderCountExceeded);
        return false;
    }
    if (line.rfind("HTTP/", 0) == 0) {
        m_rawHeaders.clear();
        const size_t space = line.find(' ');
        m_statusVersion = line.substr(0, space);
        _httpStatus = 0;
        if (space != std::string::npos) {
            const char* digits = line.c_str() + space + 1;
            std::from_chars(digits, line.c_str() + line.size(), _httpStatus);
            const size_t reason = line.find(' ', space + 1);
            m_statusText = reason == std::string::npos ? std::string() : line.substr(reason + 1);
            while (!m_statusText.empty() && (m_statusText.back() == '\r' || m_statusText.back() == '\n'))
                m_statusText.pop_back();
        }
        return true;
    }
    if (line == "\r\n" || line == "\n") {
        if (_httpStatus >= 100 && _httpStatus < 200) {
            _intermediateStatus = _httpStatus;
            return true;
        }
        m_headersDone = true;
        return onHeadersComplete();
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return true;
    std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    PARVOUtils::trim(value);
    m_rawHeaders.emplace_back(std::move(name), std::move(value));
    return true;
}

bool WParvoRequest::onHeadersComplete() {
    if (isRedirectStatus(_httpStatus)) {
        for (const auto& [name, value] : m_rawHeaders) {
            if (PARVOUtils::equalsIgnoreCase(name, "Location") && !value.empty()) return handleRedirect(value);
        }
    }
    for (const auto& [name, value] : m_rawHeaders) {
        if (PARVOUtils::equalsIgnoreCase(name, "Proxy-Authenticate")) m_proxyAuthenticate += value + ",";
    }
    const bool accepted = validateResponse();
    if (!accepted && !m_handleClosed && canNotifyError()) closeHandle();
    m_bodyAccepted = accepted;
    return accepted || m_handleClosed;
}

bool WParvoRequest::handleRedirect(const std::string& location) {
    const std::string current = _retryURL.empty() ? _inURL : _retryURL;
    const std::string target = resolveLocation(current, location);
    if (target.empty()) {
        handleWinHttpError("Redirect to an invalid location", kWinHttpRedirectFailure);
        return false;
    }
    if (++_retryParams._redirectCount > kMaxRedirects) {
        handleWinHttpError("Receive Response Failed", kWinHttpRedirectFailure);
        return false;
    }
    UrlParts from;
    UrlParts to;
    if (!crackUrl(current, from) || !crackUrl(target, to)) {
        handleWinHttpError("Redirect to an invalid location", kWinHttpRedirectFailure);
        return false;
    }
    if (weakensSecurity(from.scheme, to.scheme)) {
        PARVO_LOG(PARVO_LOG_ERROR, "WParvoRequest::setRetryURL - weakening of security %s => %s\n",
                  PARVOUtils::urlForLog(current).c_str(), PARVOUtils::urlForLog(target).c_str());
        PARVO_ASSERT_TEXT(false, "false");
        handleWinHttpError("Refused redirect from https to http", kWinHttpRedirectFailure);
        return false;
    }
    if (!PARVOUtils::equalsIgnoreCase(from.scheme, to.scheme) || !PARVOUtils::equalsIgnoreCase(from.host, to.host) ||
        from.port != to.port)
        m_crossOriginRedirect = true;
    // 301, 302 and 303 turn a POST into a GET; 307 and 308 keep the verb and send the body again from its source.
    const bool becomesGet = (_httpStatus == 303 && _httpVerb != PARVO_HTTP_HEAD) ||
                            ((_httpStatus == 301 || _httpStatus == 302) && _httpVerb == PARVO_HTTP_POST);
    if (becomesGet && ParvoHttpUtils::isBodyVerb(_httpVerb) && isUploadOperation()) {
        // An upload sent on as a GET would leave its body behind and take the target's answer for its own.
        handleWinHttpError("Refused " + std::to_string(_httpStatus) + " redirect that would turn the upload's " +
                               verbName(_httpVerb) + " into a GET to " + PARVOUtils::urlForLog(target),
                           kWinHttpRedirectFailure);
        return false;
    }
    if (becomesGet) _httpVerb = PARVO_HTTP_GET;
    setRetryURL(target);
    _retryParams._redirected = true;
    m_followRedirect = true;
    closeHandle();
    return true;
}

void WParvoRequest::setRetryURL(const std::string& url) {
    if (weakensSecurity(schemeOf(_inURL), schemeOf(url))) {
        PARVO_LOG(PARVO_LOG_ERROR, "WParvoRequest::setRetryURL - weakening of security %s => %s\n",
                  PARVOUtils::urlForLog(_inURL).c_str(), PARVOUtils::urlForLog(url).c_str());
        PARVO_ASSERT_TEXT(false, "false");
    }
    _retryURL = url;
}

void WParvoRequest::closeHandle() {
    m_handleClosed = true;
}

void WParvoRequest::ignoreResponse(const std::string& message) {
    PARVO_LOG(PARVO_LOG_WARN, "%s", message.c_str());
    const bool download = _operation == OP_DOWNLOAD || _operation == OP_DOWNLOAD_RANGE ||
                          _operation == OP_DOWNLOAD_FILE || _operation == OP_DOWNLOAD_FILE_RANGE;
    notifyError(message, download ? PARVO_ERROR_DOWNLOAD_FAILED : PARVO_ERROR_OPERATION);
}

bool WParvoRequest::checkResponseStatus() {
    _httpStatus = _parentTransfer->onStatusCode(_httpStatus);
    if (!_retryParams.checkStatus(*this, _httpStatus)) return false;
    if (_retryParams._authenticationNeeded && !queryAuthSchemes()) return false;
    return !_retryParams._retryPending;
}

bool WParvoRequest::queryAuthSchemes() {
    _retryParams._authTarget = 0;
    const int32_t schemes = authSchemesFrom(m_proxyAuthenticate);
    if (schemes == 0) {
        PARVO_LOG(PARVO_LOG_TRACE, "WParvoRequest::queryAuthSchemes Failed to Query Authentication Schemes");
        _retryParams._retryPending = false;
        _retryParams._authenticationNeeded = false;
        return false;
    }
    _retryParams._authTarget = 1;
    _retryParams._authScheme = chooseAuthScheme(schemes);
    return true;
}

bool WParvoRequest::validateResponse() {
    const bool ok = checkResponseStatus();
    if (wasCancelled()) {
        closeHandle();
        return false;
    }
    const ParvoRange transferRange = _parentTransfer->getByteRange();
    if (!ok) {
        if (_retryParams._retryPending && _retryParams._retryCount < _retryParams.limit()) {
            closeHandle();
            return false;
        }
        char text[160];
        if (_httpStatus == 416 && isRangeOperation() && endsWhereTheRangeStarts(transferRange)) {
            // Nothing lies past the bytes already fetched: the resource is whole.
            closeHandle();
            return false;
        }
        if (_httpStatus == 416 && transferRange.offset != _range.offset) {
            std::snprintf(text, sizeof text,
                          "Ignoring HTTP_RANGE_NOT_SATISFIABLE status. Transfer Range %lu:%lu Request Range %lu:%lu",
                          static_cast<unsigned long>(transferRange.offset),
                          static_cast<unsigned long>(transferRange.length), static_cast<unsigned long>(_range.offset),
                          static_cast<unsigned long>(_range.length));
            ignoreResponse(text);
            return false;
        }
        if (!ParvoHttpUtils::isErrorStatus(_httpStatus)) {
            std::snprintf(text, sizeof text, "Unexpected HTTP status %d", _httpStatus);
            ignoreResponse(text);
            return false;
        }
        prepareHttpError(_retryParams._retryPending ? "Retry Limit Exceeded"
                                                    : "Initial Request Failed (No Retry Attempted)");
        _retryParams._retryPending = false;
    } else if (isRangeOperation() && _httpStatus != 206) {
        if (transferRange.offset != _range.offset) {
            // Only the first request of a download may bring the whole resource; a later range needs its 206.
            PARVO_LOG(PARVO_LOG_WARN,
                      "Ignoring full resource transfer for out of range request. Transfer Range %lu:%lu Request Range "
                      "%lu:%lu",
                      static_cast<unsigned long>(transferRange.offset),
                      static_cast<unsigned long>(transferRange.length), static_cast<unsigned long>(_range.offset),
                      static_cast<unsigned long>(_range.length));
            std::string text = "The server answered bytes " + std::to_string(_range.offset) + "-" +
                               std::to_string(_range.offset + _range.length - 1) + " of the download with " +
                               std::to_string(_httpStatus) + (m_statusText.empty() ? "" : " " + m_statusText) +
                               " instead of that range";
            if (!_retryURL.empty()) {
                text += ", after a redirect to " + PARVOUtils::urlForLog(_retryURL);
            } else if (_httpStatus == 200 && !m_sentIfRange.empty()) {
                text += wholeAnswerToIfRange();
            }
            ignoreResponse(text);
            return false;
        }
        // The whole resource from its first byte: never the range asked for, never appended to what came before.
        if (_httpStatus == 200 && !_parentTransfer->takesWholeResource(*this)) {
            closeHandle();
            return false;
        }
        _sink->reset();
    } else if (_httpStatus == 206 && (_operation == OP_DOWNLOAD || _operation == OP_DOWNLOAD_FILE) &&
               !coversTheWholeResource()) {
        // A part of the resource, where the request asked for no range: never the resource itself.
        std::string text = "The server answered the download of the whole resource with 206";
        if (!m_statusText.empty()) text += " " + m_statusText;
        const std::string range = responseContentRange();
        text += range.empty() ? " and no Content-Range" : " and only " + range;
        ignoreResponse(text);
        return false;
    } else if (m_rangeRefused && _httpStatus == 200 && !_parentTransfer->takesWholeResource(*this)) {
        // The whole resource in place of a refused range is the transfer's to take or turn away, as for a range that
        // was answered with it.
        closeHandle();
        return false;
    }
    notifyStatusLine();
    if (!parseResponseHeaders()) return false;
    _parentTransfer->processResponseHeaders(*this, _responseHeaders, !canNotifyError(), _inURL);
    return true;
}

void WParvoRequest::notifyStatusLine() {
    _parentTransfer->processStatusLine(*this, m_statusVersion, _httpStatus, m_statusText);
}

void WParvoRequest::prepareHttpError(const std::string& reason) {
    const std::string statusText = m_statusText.empty() ? "HTTP error" : m_statusText;
    _httpErrorMessage = std::to_string(_httpStatus) + " " + statusText + ". " + reason;
    _errorGate = false;
    replaceSinkForError();
}

void WParvoRequest::replaceSinkForError() {
    if (_sink) _sink->finish();
    if (_parentTransfer->isChunkingAllowed()) {
        _sink = makeStringStreamSink();
    } else {
        _sink = makeMemorySink(_callbackHandler, _hasRange ? _range.offset : 0);
    }
}

std::string WParvoRequest::responseContentRange() const {
    for (const auto& [name, value] : m_rawHeaders) {
        if (!PARVOUtils::equalsIgnoreCase(name, "Content-Range")) continue;
        std::string text = value;
        PARVOUtils::trim(text);
        return text;
    }
    return {};
}

bool WParvoRequest::coversTheWholeResource() const {
    uint64_t first = 0;
    uint64_t last = 0;
    std::string total;
    const std::string range = responseContentRange();
    if (!range.starts_with("bytes ") || !parseContentRangeHeader(range, first, last, total)) return false;
    return first == 0 && !total.empty() && total.find_first_not_of("0123456789") == std::string::npos &&
           total == std::to_string(last + 1);
}

bool WParvoRequest::endsWhereTheRangeStarts(const ParvoRange& transferRange) const {
    // Only the rest of a resource whose size the server has not told, asked for from where the bytes so far end.
    if (transferRange.length != 0 || _range.length != 0 || _range.offset <= transferRange.offset) return false;
    return responseContentRange() == "bytes */" + std::to_string(_range.offset);
}

std::string WParvoRequest::wholeAnswerToIfRange() const {
    // If-Range names the version by its entity tag, quoted or weak, or else by its date.
    const bool byEntityTag = m_sentIfRange.starts_with('"') || m_sentIfRange.starts_with("W/");
    const char* validatorHeader = byEntityTag ? "ETag" : "Last-Modified";
    for (const auto& [name, value] : m_rawHeaders) {
        if (!PARVOUtils::equalsIgnoreCase(name, validatorHeader)) continue;
        // The version asked for and answered with: the server ignored the range.
        if (value == m_sentIfRange) return ": the server ignored the range";
        return ": the resource on the server is no longer the version that the download began with";
    }
    return {};
}

bool WParvoRequest::parseResponseHeaders() {
    _responseHeaders.clear();
    std::string contentLength;
    bool hasContentLength = false;
    for (const auto& [name, value] : m_rawHeaders) {
        if (!checkResponseHeader(name, value)) {
            _responseHeaders.clear();
            return false;
        }
        if (PARVOUtils::equalsIgnoreCase(name, "Content-Length")) {
            contentLength = value;
            hasContentLength = true;
        } else {
            _responseHeaders.emplace_back(name, value);
        }
    }
    if (hasContentLength) _responseHeaders.emplace_back("Content-Length", contentLength);
    if (isRangeOperation() && _httpStatus == 206 && responseContentRange().empty()) {
        // A part of the resource that does not say which part: its bytes belong nowhere in the range asked for.
        notifyError("No content-range header received for requested range: " + _range.headerValue(),
                    PARVO_ERROR_OPERATION);
        _responseHeaders.clear();
        return false;
    }
    if (_gzipEncoded && _parentTransfer->shouldRequestCompression()) {
        if (_operation != OP_DOWNLOAD_FILE && _operation != OP_REQUEST) {
            const auto firstEntity = findEntityHeader(_responseHeaders.begin(), _responseHeaders.end());
            _responseHeaders.erase(std::remove_if(firstEntity, _responseHeaders.end(),
                                                  [](const auto& pair) { return isEntityHeader(pair.first); }),
                                   _responseHeaders.end());
        }
        _sink = makeGzipFilteredSink(std::move(_sink));
    }
    m_expectBodyLength = false;
    if (_httpVerb != PARVO_HTTP_HEAD && _httpStatus == 206) {
        // A partial reply must carry exactly the bytes of its Content-Range.
        for (const auto& [name, value] : m_rawHeaders) {
            uint64_t first = 0;
            uint64_t last = 0;
            std::string total;
            if (PARVOUtils::equalsIgnoreCase(name, "Content-Range") &&
                parseContentRangeHeader(value, first, last, total) && last >= first) {
                m_expectedBodyBytes = last - first + 1;
                m_expectBodyLength = true;
            }
        }
    }
    return !_responseHeaders.empty() || m_rawHeaders.empty();
}

bool WParvoRequest::checkResponseHeader(const std::string& name, const std::string& value) {
    if (isRangeOperation() && _httpStatus == 206 && PARVOUtils::equalsIgnoreCase(name, "Content-Range")) {
        if (!ParvoHttpUtils::validateContentRangeHeader(value, _range.offset, _range.length)) {
            notifyError(
                "Invalid content-range header: " + value + " received for requested range: " + _range.headerValue(),
                PARVO_ERROR_OPERATION);
            return false;
        }
    } else if (PARVOUtils::equalsIgnoreCase(name, "Content-Encoding")) {
        std::string lower = value;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        _gzipEncoded = lower.find("gzip") != std::string::npos;
    }
    return true;
}

bool WParvoRequest::processReadData(const char* data, size_t length) {
    noteActivity();
    if (m_handleClosed || wasCancelled()) return false;
    if (!m_bodyAccepted) return true;
    const size_t received = length;
    m_bodyBytes += length;
    if (m_expectBodyLength && m_bodyBytes > m_expectedBodyBytes) {
        notifyError("Response body longer than its range: more than " + std::to_string(m_expectedBodyBytes) + " bytes",
                    PARVO_ERROR_TOO_MUCH_DATA);
        return false;
    }
    if (!m_receiveArea) {
        // A server may answer before it has taken the whole request body (a refusal part of the way through an
        // upload): the rest of that body still waits in the transfer buffer, so the answer is staged apart from it.
        const bool bodyPending = m_windowLength != 0 || (!m_requestBodyDone && _source && _source->hasMoreData());
        if (bodyPending && !m_receiveBuffer) m_receiveBuffer.reset(new uint8_t[kTransferBufferBytes]);
        m_receiveArea = bodyPending ? m_receiveBuffer.get() : _transferBuffer.get();
    }
    while (length > 0) {
        const size_t room = kTransferBufferBytes - m_receivedLength;
        const size_t taken = std::min(room, length);
        std::memcpy(m_receiveArea + m_receivedLength, data, taken);
        m_receivedLength += taken;
        data += taken;
        length -= taken;
        if (m_receivedLength == kTransferBufferBytes && !flushBuffer()) return false;
    }
    // The throttle is paid a block at a time, the block of the rate as it is now: the receive buffer was sized for the
    // rate when the attempt began, and a rate set since must not be paid for with one long pause.
    for (size_t charged = 0; charged < received && !wasCancelled();) {
        const size_t block = static_cast<size_t>(
            std::min<uint64_t>(received - charged, blockBytes(_parentTransfer->getTargetDownloadRate())));
        _parentTransfer->getStatisticsAggregator().recordChunk(block, false);
        charged += block;
    }
    // The throttle's pause is no stall of the server.
    noteActivity();
    return !wasCancelled();
}

bool WParvoRequest::flushBuffer() {
    if (m_receivedLength == 0) return true;
    if (!_discardBody) _sink->write(m_receiveArea, m_receivedLength);
    m_receivedLength = 0;
    return checkSinkError();
}

bool WParvoRequest::checkSinkError() {
    const std::shared_ptr<ParvoError> error = _sink ? _sink->error() : nullptr;
    if (!error) return !_parentTransfer->hasError();
    notifyError(error->message(), error->code());
    return false;
}

size_t WParvoRequest::writeData(char* buffer, size_t capacity) {
    if (wasCancelled() || !_errorGate) return CURL_READFUNC_ABORT;
    if (m_windowLength == 0) {
        if (m_requestBodyDone) return 0;
        if (!fillTransferBuffer()) return CURL_READFUNC_ABORT;
        if (m_windowLength == 0) {
            m_requestBodyDone = true;
            return 0;
        }
    }
    const uint64_t block = blockBytes(_parentTransfer->getTargetUploadRate());
    const size_t count = static_cast<size_t>(std::min<uint64_t>({block, capacity, m_windowLength}));
    std::memcpy(buffer, _transferBuffer.get() + m_windowOffset, count);
    m_windowOffset += count;
    m_windowLength -= count;
    _parentTransfer->getStatisticsAggregator().recordChunk(count, true);
    noteActivity();
    // libcurl stops reading at the announced length, so the source is asked once more before the last block goes
    // out: a source that still delivers has more than it announced, and the body fails instead of going out cut.
    if (m_windowLength == 0 && !_source->hasMoreData()) {
        if (!fillTransferBuffer()) return CURL_READFUNC_ABORT;
        if (m_windowLength == 0) m_requestBodyDone = true;
    }
    return count;
}

bool WParvoRequest::fillTransferBuffer() {
    PARVO_ASSERT_TEXT(_source.get(), "_source.get()");
    const bool hadMore = _source->hasMoreData();
    // Never more than the source has left, or one byte to catch a source that has more than it said: a memory
    // source clears what it is offered, and a small body should not pay for a whole buffer.
    const uint64_t left = _source->getLength() - std::min(_source->getBytesRead(), _source->getLength());
    const uint64_t wanted = std::clamp<uint64_t>(left, 1, kTransferBufferBytes);
    uint64_t delivered = 0;
    if (!_source->read(_transferBuffer.get(), wanted, delivered)) {
        std::string message;
        const int32_t code = _source->getError(message);
        notifyError("Data source failed with reason: " + (message.empty() ? std::string("Unknown reason") : message),
                    code != 0 ? code : PARVO_ERROR_READ_STREAM);
        return false;
    }
    // A client that reports more bytes than the buffer it was given holds cannot have put them there.
    if (delivered > wanted || (!hadMore && delivered > 0) || _source->getBytesRead() > _source->getLength()) {
        notifyError("Data Source provided too much data: " + std::to_string(_source->getBytesRead()) +
                        " bytes received but " + std::to_string(_source->getLength()) + " expected.\n",
                    PARVO_ERROR_TOO_MUCH_DATA);
        return false;
    }
    m_windowOffset = 0;
    m_windowLength = static_cast<size_t>(delivered);
    if (delivered == 0 && _source->hasMoreData()) {
        notifyError("Data Source incomplete: " + std::to_string(_source->getBytesRead()) + " bytes received from " +
                        std::to_string(_source->getLength()) + " expected.\n",
                    PARVO_ERROR_NOT_ENOUGH_DATA);
        return false;
    }
    return true;
}

const char* WParvoRequest::failedCall(Attempt& attempt) const {
    if (m_headersDone) return "Read Data";
    // Nothing of the request went out before the connection, with the proxy's tunnel and its secure channel, was
    // made, nor while none of its bytes were sent. The bytes sent count the tunnel's own request to the proxy as well,
    // so they alone do not tell that the connection was made.
    curl_off_t untilTransfer = 0;
    long sentBytes = 0;
    if (curl_easy_getinfo(attempt.easy, CURLINFO_PRETRANSFER_TIME_T, &untilTransfer) != CURLE_OK ||
        untilTransfer == 0 || curl_easy_getinfo(attempt.easy, CURLINFO_REQUEST_SIZE, &sentBytes) != CURLE_OK ||
        sentBytes == 0)
        return "Send Request";
    if (ParvoHttpUtils::isBodyVerb(_httpVerb) && _source && _source->getLength() > 0 && !m_requestBodyDone)
        return "WriteData";
    return "Receive Response";
}

void WParvoRequest::handleAsyncRequestError(int result, const char* call, const std::string& text) {
    switch (result) {
        case CURLE_PARTIAL_FILE:
            notifyError("Read Data Failed: the response body ended early. " + text, PARVO_ERROR_NOT_ENOUGH_DATA);
            return;
        case CURLE_ABORTED_BY_CALLBACK: return;
        default: break;
    }
    const int systemCode = winHttpCodeForCurl(result);
    if (systemCode == 0) {
        notifyError(std::string(text) + " (" + curl_easy_strerror(CURLcode(result)) + ")",
                    kCurlErrorBase + static_cast<parvo_error>(result));
        return;
    }
    handleWinHttpError(std::string(call) + " Failed: " + text, systemCode);
}

void WParvoRequest::handleWinHttpError(const std::string& message, int systemCode) {
    switch (systemCode) {
        case kWinHttpTimeout: notifyError(message, PARVO_ERROR_TIMEOUT); return;
        case kWinHttpConnectionError:
        case kWinHttpInvalidServerResponse:
            notifyError(WindowsPARVOUtils::getErrorString(message, systemCode), PARVO_ERROR_NETWORK);
            return;
        case kWinHttpSecureFailure:
            notifyError(_secureFailureDetail + " " + WindowsPARVOUtils::getErrorString(message, systemCode),
                        PARVO_ERROR_PLATFORM_STATUS + systemCode);
            return;
        default:
            notifyError(WindowsPARVOUtils::getErrorString(message, systemCode),
                        PARVO_ERROR_PLATFORM_STATUS + systemCode);
    }
}

void WParvoRequest::notifyError(const std::string& message, parvo_error code) {
    if (!canNotifyError()) {
        PARVO_LOG(PARVO_LOG_INFO, "ParvoRequest (%s to %s) Secondary Error: %d %s", verbName(_httpVerb),
                  PARVOUtils::urlForLog(_inURL).c_str(), code, message.c_str());
        return;
    }
    _errorGate = false;
    _errorCode = code;
    closeHandle();
    doNotifyError(message, code);
}

void WParvoRequest::doNotifyError(const std::string& message, parvo_error code) {
    auto error = makeParvoError(code, message);
    auto httpError = makeParvoHTTPError(0, "", PARVO_ERROR_NONE);
    PARVO_ASSERT_TEXT(code != PARVO_ERROR_NONE, "errorCode != PARVO_ERROR_NONE");
    if (_parentTransfer->onChunkError(_chunkNumber, this, error, httpError)) {
        PARVO_LOG(PARVO_LOG_WARN, "Chunk %d failed - Retrying. ErrorCode: %d ErrorMessage: %s", _chunkNumber, code,
                  message.c_str());
        _errorGate = true;
        return;
    }
    _parentTransfer->setError(error);
}

void WParvoRequest::doNotifyHTTPError(const std::string& message, parvo_http_status status, const std::string& body) {
    const bool chunked = _parentTransfer->isChunkingAllowed();
    auto error = makeParvoError(PARVO_ERROR_CHUNK_HTTP, "Parvo Error Chunk failed with HTTP Error");
    auto httpError = makeParvoHTTPError(status, message, PARVO_ERROR_CHUNK_RETRY);
    httpError->setResponseBody(body);
    if (chunked && _parentTransfer->onChunkError(_chunkNumber, this, error, httpError)) {
        PARVO_LOG(PARVO_LOG_WARN, "Chunk %d failed - Retrying. HTTPCode: %d HTTPMessage: %s", _chunkNumber, status,
                  message.c_str());
        _errorGate = true;
        return;
    }
    // Without chunks the body has already gone to the client on its way in.
    if (chunked) _callbackHandler->invokeResponseBodyCallback(0, body.data(), body.size());
    _parentTransfer->setError(httpError);
}

void WParvoRequest::reportPendingHttpError() {
    // A plain request completes with whatever status the server gave: its client reads the status line. An upload or
    // a download that the server refused has failed, chunked or not.
    if (_errorGate || _httpErrorMessage.empty() || !ParvoHttpUtils::isErrorStatus(_httpStatus) ||
        _parentTransfer->isSerial() || wasCancelled())
        return;
    std::string body;
    if (_sink) _sink->getContents(body);
    doNotifyHTTPError(_httpErrorMessage, _httpStatus, body);
    _httpErrorMessage.clear();
}

parvo_error WParvoRequest::handleError(FileErrorKind kind, parvo_error defaultCode, std::string& message,
                                       int systemError) {
    switch (kind) {
        case FileErrorKind::none:
            PARVO_ASSERT_TEXT(false, "false && \"Shouldn't call error handler with no error\"");
            return defaultCode;
        case FileErrorKind::badHandle: message += ": Bad File Handle"; return defaultCode;
        case FileErrorKind::diskFull:
            message += ": Insufficient disk space to write to file";
            return PARVO_ERROR_DISK_FULL;
        case FileErrorKind::locked: message += ": File was locked"; return PARVO_ERROR_FILE_LOCKED;
        case FileErrorKind::invalidName: message += ": Invalid file name"; return PARVO_ERROR_INVALID_FILE_NAME;
        case FileErrorKind::notFound: message += ": File not found"; return PARVO_ERROR_FILE_NOT_FOUND;
        case FileErrorKind::parentMissing:
            message += ": Parent folder does not exist";
            return PARVO_ERROR_NO_PARENT_FOLDER;
        case FileErrorKind::accessDenied: message += ": Access Denied"; return defaultCode;
        case FileErrorKind::pathTooLong: message += ": Path is too long"; return PARVO_ERROR_PATH_TOO_LONG;
        case FileErrorKind::other:
            message = WindowsPARVOUtils::getErrorString(message, systemError);
            return defaultCode;
    }
    return defaultCode;
}

} // namespace parvo
