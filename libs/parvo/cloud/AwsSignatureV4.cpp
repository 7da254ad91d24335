/*
 * Computes the Authorization value of an S3-style request, and splits URLs into host, path and
 * query on the way. sign builds a signer whose constructor normalises and sorts the headers;
 * signature then calls stringToSign, which hashes canonicalRequest. The store repeats the
 * computation on the request it receives, so these texts must match to the byte, header order and
 * line breaks included. The signer does not change after construction, so its steps may be called
 * in any order.
 */
#include "libs/parvo/cloud/AwsSignatureV4.h"
#include "libs/parvo/cloud/AmazonCloud.h"

#include <algorithm>
#include <cctype>

#include "libs/parvo/core/Clock.h"
#include "libs/parvo/core/Digest.h"
#include "libs/parvo/core/Http.h"

namespace parvo {

namespace {

constexpr const char* kAlgorithm = "AWS4-HMAC-SHA256";
constexpr const char* kUnsignedPayload = "UNSIGNED-PAYLOAD";
constexpr const char* kWhiteSpace = " \t\n\v\f\r";

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

/// Percent-escapes become their bytes; a "%" that starts no escape stays itself. "+" stays "+": the scheme reads it
/// as a plus sign, not as a space.
std::string percentDecode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two more characters: "%41" becomes "A", while "%4" at the end and "%zz"
        // are copied as they stand.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return bytes;
}

std::string trimmed(const std::string& value) {
    const size_t first = value.find_first_not_of(kWhiteSpace);
    // A value of nothing but white space has no first character to cut from, and substr would
    // throw on npos.
    if (first == std::string::npos) return {};
    return value.substr(first, value.find_last_not_of(kWhiteSpace) - first + 1);
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool hasHeader(const HeaderList& headers, const std::string& name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return PARVOUtils::equalsIgnoreCase(header.first, name); });
}

std::vector<uint8_t> hmac(const std::vector<uint8_t>& key, const std::string& data) {
    return PARVOUtils::keyedDigest(ByteView(key), ByteView(data), true);
}

} // namespace

// The fragment goes first, so a "?" behind the "#" does not start a query. What is left after the
// scheme, say "h:81/a/b?x=1", splits into "h:81", "/a/b" and "x=1". For "h?x=1" the path stays
// empty, and the signer's constructor turns that into "/".
bool PARVOUtils::getQueryString(const std::string& url, std::string& host, std::string& path, std::string& query) {
    host.clear();
    path.clear();
    query.clear();
    std::string rest = url.substr(0, url.find('#'));
    const size_t scheme = rest.find("://");
    if (scheme != std::string::npos) rest.erase(0, scheme + 3);
    const size_t pathStart = rest.find_first_of("/?");
    host = rest.substr(0, pathStart);
    if (pathStart != std::string::npos) {
        rest.erase(0, pathStart);
        const size_t queryStart = rest.find('?');
        path = rest.substr(0, queryStart);
        if (queryStart != std::string::npos) query = rest.substr(queryStart + 1);
    }
    return !host.empty();
}

bool PARVOUtils::hostFromUrl(const std::string& url, std::string& host) {
    std::string path;
    std::string query;
    return getQueryString(url, host, path, query);
}

std::string AwsSignatureV4::joinFormatted(
    const HeaderList& pairs, const std::string& separator,
    const std::function<std::string(const std::pair<std::string, std::string>&)>& format) {
    std::string joined;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i != 0) joined += separator;
        joined += format(pairs[i]);
    }
    return joined;
}

// Splits before it decodes, so an escaped slash inside a segment comes out as "%2F" again and is
// not taken for a separator. Decoding before encoding keeps "%20" from turning into "%2520". Empty
// segments and a trailing slash survive: "/a//b/" gives the same text back.
std::string AwsSignatureV4::canonicalUri(const std::string& path) {
    if (path.empty()) return "/";
    std::string encoded;
    for (size_t at = 0; at <= path.size();) {
        const size_t slash = std::min(path.find('/', at), path.size());
        encoded += PARVOUtils::urlEncode(percentDecode(std::string_view(path).substr(at, slash - at)));
        if (slash == path.size()) break;
        encoded += '/';
        at = slash + 1;
    }
    return encoded;
}

// For "b=2&&a=x=y&c" the pieces are b with "2", an empty one that is skipped, a with "x=y", and c
// without a value; the result is "a=x%3Dy&b=2&c=". A piece with an empty name is dropped.
std::string AwsSignatureV4::canonicalQuery(const std::string& query) {
    HeaderList pairs;
    for (size_t at = 0; at <= query.size();) {
        const size_t end = std::min(query.find('&', at), query.size());
        const std::string_view piece = std::string_view(query).substr(at, end - at);
        if (!piece.empty()) {
            const size_t equals = piece.find('=');
            const std::string name = percentDecode(piece.substr(0, equals));
            const std::string value =
                equals == std::string_view::npos ? std::string() : percentDecode(piece.substr(equals + 1));
            if (!name.empty()) pairs.emplace_back(PARVOUtils::urlEncode(name), PARVOUtils::urlEncode(value));
        }
        at = end + 1;
    }
    std::sort(pairs.begin(), pairs.end());
    return joinFormatted(pairs, "&", [](const auto& pair) { return pair.first + "=" + pair.second; });
}

AwsSignatureV4::AwsSignatureV4(parvo_http_verb method, std::string secretKey, const std::string& url,
                               int64_t timeSeconds, std::string region, std::string service,
                               const HeaderList& requestHeaders)
    : m_secretKey(std::move(secretKey)),
      amzDate(PARVOUtils::formatUtcTime(timeSeconds, "%Y%m%dT%H%M%SZ")),
      dateStamp(PARVOUtils::formatUtcTime(timeSeconds, "%Y%m%d")),
      m_region(std::move(region)),
      m_service(std::move(service)),
      m_method(method) {
    PARVOUtils::getQueryString(url, m_host, m_path, m_query);
    if (m_path.empty()) m_path = "/";

    const std::pair<std::string, std::string> own[] = {
        {"host", m_host}, {"x-amz-content-sha256", kUnsignedPayload}, {"x-amz-date", amzDate}};
    // The signer's own header is used just when the request lacks that name in any letter case, so
    // the name is not doubled. It goes into both lists because a header that is signed must also
    // be sent.
    for (const auto& header : own) {
        if (hasHeader(requestHeaders, header.first)) continue;
        m_canonicalHeaders.push_back(header);
        m_addedHeaders.push_back(header);
    }
    for (const auto& [name, value] : requestHeaders)
        m_canonicalHeaders.emplace_back(lowerCase(name), trimmed(value));
    // Sorted by name alone; lines of one name keep their order. Header lists are a handful long.
    for (size_t i = 1; i < m_canonicalHeaders.size(); ++i) {
        for (size_t j = i; j > 0 && m_canonicalHeaders[j].first < m_canonicalHeaders[j - 1].first; --j) {
            std::swap(m_canonicalHeaders[j], m_canonicalHeaders[j - 1]);
        }
    }
}

// Walks the same sorted list as canonicalRequest, so the names stand in the order of the header
// lines there, for example "content-type;date;host;x-amz-content-sha256;x-amz-date".
std::string AwsSignatureV4::signedHeaders() const {
    return joinFormatted(m_canonicalHeaders, ";", [](const auto& header) { return header.first; });
}

std::string AwsSignatureV4::credentialScope() const {
    return dateStamp + "/" + m_region + "/" + m_service + "/aws4_request";
}

// Each header line brings its own line break, so the "\n" after the block leaves the empty line
// that the scheme wants before the list of names. The last line repeats the x-amz-content-sha256
// value that the constructor adds.
std::string AwsSignatureV4::canonicalRequest() const {
    const std::string headers = joinFormatted(
        m_canonicalHeaders, "", [](const auto& header) { return header.first + ":" + header.second + "\n"; });
    return std::string(verbName(m_method)) + "\n" + canonicalUri(m_path) + "\n" + canonicalQuery(m_query) + "\n" +
           headers + "\n" + signedHeaders() + "\n" + kUnsignedPayload;
}

std::string AwsSignatureV4::stringToSign() const {
    return std::string(kAlgorithm) + "\n" + amzDate + "\n" + credentialScope() + "\n" +
           AmazonCloud::payloadHash(canonicalRequest());
}

// Each digest is the key of the next one: date, region, service, then the fixed ending. Order and
// values have to match credentialScope, which tells the store how to derive the same key.
std::string AwsSignatureV4::signature() const {
    const std::string secret = "AWS4" + m_secretKey;
    auto key = hmac(std::vector<uint8_t>(secret.begin(), secret.end()), dateStamp);
    key = hmac(key, m_region);
    key = hmac(key, m_service);
    key = hmac(key, "aws4_request");
    return PARVOUtils::toHex(hmac(key, stringToSign()));
}

HeaderList AwsSignatureV4::sign(parvo_http_verb method, const std::string& accessKey, const std::string& secretKey,
                                const std::string& url, int64_t timeSeconds, const std::string& contentType,
                                const HeaderList& requestHeaders, const std::string& region) {
    HeaderList headers = requestHeaders;
    headers.emplace_back("Content-Type", contentType);
    AwsSignatureV4 signer(method, secretKey, url, timeSeconds, region, "s3", headers);
    HeaderList added = signer.addedHeaders();
    // Authorization is appended after signing and is not itself signed. The access key appears in
    // plain text to name the key pair, while the secret key enters just the signature.
    added.emplace_back("Authorization", std::string(kAlgorithm) + " Credential=" + accessKey + "/" +
                                            signer.credentialScope() + ",SignedHeaders=" + signer.signedHeaders() +
                                            ",Signature=" + signer.signature());
    return added;
}

} // namespace parvo
