/*
 * Folds libcurl's finer-grained transfer results into a smaller set of Windows HTTP numbers:
 * several results can share one number, as the five TLS failures here all become 12175.
 */
#include "libs/parvo/http/WinHttpErrors.h"

#include <curl/curl.h>

#include "libs/parvo/core/Error.h"

namespace parvo {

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
        // CURLE_OK lands here too, so 0 means only that no number was chosen, not that the
        // transfer succeeded; a caller has to test for success separately.
        default: return 0;
    }
}

} // namespace parvo
