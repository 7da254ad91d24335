#include "libs/parvo/http/WinHttpErrors.h"

#include <curl/curl.h>

#include "libs/parvo/core/Error.h"

namespace parvo {

namespace {

struct NamedCode {
    int code;
    const char* name;
};

constexpr NamedCode kWinHttpNames[] = {
    {12004, "WinHTTP Internal Error"},
    {12005, "WinHTTP Invalid URL"},
    {12006, "WinHTTP Unrecognised Scheme"},
    {12007, "WinHTTP Name Not Resolved"},
    {12009, "WinHTTP Invalid Option"},
    {12011, "WinHTTP Option Not Settable"},
    {12012, "WinHTTP Shutdown"},
    {12015, "WinHTTP Login Failure"},
    {12017, "WinHTTP Operation Cancelled"},
    {12018, "WinHTTP Incorrect Handle Type"},
    {12019, "WinHTTP Incorrect Handle State"},
    {12029, "WinHTTP Cannot Connect"},
    {12030, "WinHTTP Connection Error"},
    {12032, "WinHTTP Resend Request"},
    {12044, "WinHTTP Client Authentication Certificate Needed"},
    {12100, "WinHTTP Cannot Call Before Open"},
    {12101, "WinHTTP Cannot Call Before Send"},
    {12102, "WinHTTP Cannot Call After Send"},
    {12103, "WinHTTP Cannot Call After Open"},
    {12150, "WinHTTP Header Not Found"},
    {12152, "WinHTTP Invalid Server Response"},
    {12153, "WinHTTP Invalid Header"},
    {12156, "WinHTTP Redirect Failure"},
    {12166, "WinHTTP Bad Auto Proxy Script"},
    {12167, "WinHTTP Unable To Download Script"},
    {12175, "WinHTTP Secure Failure"},
    {12176, "WinHTTP Unhandled Script Type"},
    {12177, "WinHTTP Script Execution Failure"},
    {12178, "WinHTTP Auto Proxy Service Error"},
    {12180, "WinHTTP Autodetection Failed"},
    {12181, "WinHTTP Header Count Exceeded"},
    {12182, "WinHTTP Header Size Overflow"},
    {12183, "WinHTTP Chunked Encoding Header Size Overflow"},
    {12184, "WinHTTP Response Drain Overflow"},
    {12185, "WinHTTP Client Certificate No Private Key"},
    {12186, "WinHTTP Client Certificate Cannot Access Private Key"},
};

} // namespace

bool isWinHttpError(int code) {
    return code >= 12001 && code <= 12188;
}

const char* winHttpErrorName(int code) {
    for (const NamedCode& row : kWinHttpNames) {
        if (row.code == code) return row.name;
    }
    return "Unmapped WinHTTP Error Code";
}

std::string winHttpErrorString(const std::string& prefix, int code) {
    if (!isWinHttpError(code)) return getErrorString(prefix, code);
    return prefix + ". " + winHttpErrorName(code) + ". last error code = " + std::to_string(code) + " ";
}

int winHttpCodeForCurl(int curlResult) {
    switch (curlResult) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return kWinHttpNameNotResolved;
        case CURLE_COULDNT_CONNECT: return kWinHttpCannotConnect;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING: return kWinHttpConnectionError;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING: return kWinHttpInvalidServerResponse;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE: return kWinHttpSecureFailure;
        case CURLE_TOO_MANY_REDIRECTS: return kWinHttpRedirectFailure;
        case CURLE_URL_MALFORMAT: return kWinHttpInvalidUrl;
        case CURLE_UNSUPPORTED_PROTOCOL: return kWinHttpUnrecognisedScheme;
        case CURLE_OPERATION_TIMEDOUT: return kWinHttpTimeout;
        case CURLE_ABORTED_BY_CALLBACK: return kWinHttpOperationCancelled;
        default: return 0;
    }
}

} // namespace parvo
