#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "libs/parvo/core/Text.h"
#include "libs/parvo/parvo.h"

namespace parvo {

/// Signs one request to an S3-style store with the published "AWS4-HMAC-SHA256" scheme (canonical request, string to
/// sign, derived key). The body is not hashed: it is sent as "UNSIGNED-PAYLOAD". Works on its own copies and takes no
/// lock, so workers may sign at once.
class AwsSignatureV4 {
public:
    /// The headers that the request must add: x-amz-content-sha256, x-amz-date (unless `requestHeaders` hold them)
    /// and Authorization. `requestHeaders` are those the request already sends (Date, Host, a session token).
    static HeaderList sign(parvo_http_verb method, const std::string& accessKey, const std::string& secretKey,
                           const std::string& url, int64_t timeSeconds, const std::string& contentType,
                           const HeaderList& requestHeaders, const std::string& region);

    AwsSignatureV4(parvo_http_verb method, std::string secretKey, const std::string& url, int64_t timeSeconds,
                   std::string region, std::string service, const HeaderList& requestHeaders);

    std::string canonicalRequest() const;
    std::string stringToSign() const;
    std::string signature() const;
    std::string credentialScope() const;
    std::string signedHeaders() const;
    const HeaderList& addedHeaders() const { return m_addedHeaders; }

    /// The path with each segment decoded from the URL and every byte but the unreserved ones percent-encoded, so that
    /// a path that the URL already carries encoded is signed as the store reads it.
    static std::string canonicalUri(const std::string& path);
    /// Each name and value decoded from the URL and encoded again as the scheme prescribes, sorted by name and then
    /// value.
    static std::string canonicalQuery(const std::string& query);

    /// The first element's text, then for each further one `separator` and its text.
    static std::string joinFormatted(
        const HeaderList& pairs, const std::string& separator,
        const std::function<std::string(const std::pair<std::string, std::string>&)>& format);

private:
    std::string m_secretKey;
    std::string amzDate;
    std::string dateStamp;
    std::string m_region;
    std::string m_service;
    std::string m_host;
    std::string m_path;
    std::string m_query;
    parvo_http_verb m_method;
    /// Sorted by name; headers of one name stay separate lines.
    HeaderList m_canonicalHeaders;
    HeaderList m_addedHeaders;
};

namespace PARVOUtils {

/// Host (with its port when the URL names one), path as the URL holds it, and query without its "?", all before any
/// "#"; false when the URL names no host.
bool getQueryString(const std::string& url, std::string& host, std::string& path, std::string& query);
/// The host of an absolute URL, with its port when the URL names one, as a Host header carries it; false without one.
bool hostFromUrl(const std::string& url, std::string& host);

} // namespace PARVOUtils

} // namespace parvo
