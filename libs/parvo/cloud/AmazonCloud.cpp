/*
 * Talks to an S3-style store for one upload: it builds the part URLs, signs the requests, collects
 * the entity tags of the answers and writes the closing manifest. processResponse has to succeed
 * first, because it supplies the upload id, region and keys that the other steps read without a
 * lock. Each valid tag goes through recordChunk into the chunk list of the base class, and
 * getFinaliseBody reads that list back.
 */
#include "libs/parvo/cloud/AmazonCloud.h"

#include <nlohmann/json.hpp>

#include "libs/parvo/cache/UploadCacheData.h"
#include "libs/parvo/cloud/AwsSignatureV4.h"
#include "libs/parvo/core/Clock.h"
#include "libs/parvo/core/Digest.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/json/JsonSchema.h"

namespace parvo {

// "ab" in its quotes passes, and so does a bare pair of quotes, where the loop has nothing to
// check; a weak tag such as W/"ab" fails on its first character. getFinaliseBody cuts one
// character off each end, so both ends must be quotes.
bool AmazonCloud::isQuotedEntityTag(const std::string& value) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c == '"' || c < 0x21 || c == 0x7F) return false;
    }
    return true;
}

std::string AmazonCloud::payloadHash(const std::string& payload) {
    // The published digest of no bytes, which needs no digest provider.
    if (payload.empty()) return "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    const auto digest = PARVOUtils::keyedDigest(ByteView(""), ByteView(payload), false);
    return digest.empty() ? std::string() : PARVOUtils::toHex(digest);
}

// Part numbers start at 1 and chunk indexes at 0, so index 0 asks for partNumber=1.
// processChunkResponseHeader adds the same 1, which keeps each recorded tag with its part.
std::string AmazonCloud::getChunkUrl(const std::string&, int32_t chunkIndex, bool) {
    return m_uploadUrl + "?partNumber=" + std::to_string(chunkIndex + 1) +
           "&uploadId=" + PARVOUtils::urlEncode(m_uploadId);
}

void AmazonCloud::addChunkHeaders(parvo_chunk_type chunkType, const std::string& url, int32_t,
                                  const std::string& contentType, HeaderList& headers) {
    const int64_t now = PARVOUtils::nowSeconds();
    headers.emplace_back("Date", PARVOUtils::httpDate(now));
    std::string host;
    PARVOUtils::hostFromUrl(url, host);
    headers.emplace_back("Host", host);
    parvo_http_verb method = PARVO_HTTP_GET;
    switch (chunkType) {
        case PARVO_CHUNK_TYPE_INIT:
        case PARVO_CHUNK_TYPE_FINALISE: method = PARVO_HTTP_POST; break;
        case PARVO_CHUNK_TYPE_CHUNK:
        case PARVO_CHUNK_TYPE_OTHER: method = PARVO_HTTP_PUT; break;
        default: PARVO_ASSERT_TEXT(false, "false"); break;
    }
    // Has to come before sign, which covers just the headers already in the list; a token added
    // later would be sent unsigned.
    if (!m_securityToken.empty()) headers.emplace_back("x-amz-security-token", m_securityToken);
    // sign also covers contentType but returns no header for it, so the request must send
    // Content-Type with this same value.
    const HeaderList added =
        AwsSignatureV4::sign(method, m_accessKey, m_secretKey, url, now, contentType, headers, m_region);
    headers.insert(headers.end(), added.begin(), added.end());
}

bool AmazonCloud::processResponse(const std::shared_ptr<IUploadCacheData>& cacheData) {
    if (!cacheData) {
        PARVO_LOG(PARVO_LOG_ERROR, "AmazonCloud Failed to parse Storage Service JSON response as cacheData is nullptr");
        return false;
    }
    JSONSchema schema;
    // The sync service nests everything under "aws", with the three keys one level deeper under
    // "authentication"; the storage service answers with all six strings at the top level. An
    // inner object is filled before it is moved into its parent, since the move leaves the local
    // pointer null.
    const auto strings = [this](JSONObject& node, bool nested) {
        node.push(std::make_unique<JSONString>("assetARN", &m_assetArn));
        node.push(std::make_unique<JSONString>("uploadId", &m_uploadId));
        node.push(std::make_unique<JSONString>("region", &m_region));
        auto credentials = std::make_unique<JSONObject>("authentication");
        JSONObject& holder = nested ? *credentials : node;
        holder.push(std::make_unique<JSONString>("accessKey", &m_accessKey));
        holder.push(std::make_unique<JSONString>("secretKey", &m_secretKey));
        holder.push(std::make_unique<JSONString>("sessionToken", &m_securityToken));
        if (nested) node.push(std::move(credentials));
    };
    if (m_serverType == PARVO_SERVER_TYPE_SYNC_SERVICE) {
        auto aws = std::make_unique<JSONObject>("aws");
        strings(*aws, true);
        schema.push(std::move(aws));
    } else if (m_serverType == PARVO_SERVER_TYPE_STORAGE_SERVICE) {
        strings(schema, false);
    } else {
        return false;
    }
    const bool parsed = schema.parseJSON(cacheData->getResponse());
    if (!parsed) PARVO_LOG(PARVO_LOG_ERROR, "Amazon MimeSourceFactory Failed to parse Sync Service JSON response");
    return parsed;
}

std::string AmazonCloud::getFinaliseBody(const std::string& contentType, uint64_t contentLength) {
    // A JSON writer, not text pieces: every value is escaped, whatever the store or the service put into it.
    nlohmann::ordered_json segments = nlohmann::ordered_json::array();
    for (const auto& [number, eTag] : chunks()) {
        // The entity tag's own quotes make it a JSON string; its inner text is the value.
        segments.push_back({{"segmentNumber", number}, {"entityTag", eTag.substr(1, eTag.size() - 2)}});
    }
    nlohmann::ordered_json manifest;
    manifest["segments"] = std::move(segments);
    manifest["aws"] = {
        {"authentication", {{"accessKey", m_accessKey}, {"secretKey", m_secretKey}, {"sessionToken", m_securityToken}}},
        {"assetARN", m_assetArn},
        {"uploadId", m_uploadId}};
    manifest["md5"] = m_contentMD5;
    manifest["type"] = contentType.empty() ? "application/octet-stream" : contentType;
    manifest["contentLength"] = contentLength;
    // Bytes that are not valid UTF-8 become the replacement character here, where the default
    // handler would throw.
    return manifest.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void AmazonCloud::processChunkResponseHeader(int32_t chunkIndex, const std::pair<std::string, std::string>& header,
                                             ErrorPtr& error) {
    if (!PARVOUtils::equalsIgnoreCase(header.first, "ETag")) return;
    if (!isQuotedEntityTag(header.second)) {
        // An unusable tag sets the error and records nothing, so the part stays out of the list
        // that verifyChunks checks.
        error = makeParvoError(PARVO_ERROR_OPERATION, "The store answered part " + std::to_string(chunkIndex + 1) +
                                                          " with an entity tag that is not a quoted tag");
        return;
    }
    std::lock_guard lock(m_lock);
    recordChunk(chunkIndex + 1, header.second, error);
}

} // namespace parvo
