/*
 * Talks to an Azure-style store: it hands out block URLs under the shared-access token that
 * processResponse read, and lists the blocks for the manifest. A block id waits in m_blocks from
 * the building of its URL until the store answers, then goes through recordChunk into the chunk
 * list of the base class.
 */
#include "libs/parvo/cloud/AzureCloud.h"

#include <nlohmann/json.hpp>

#include "libs/parvo/cache/UploadCacheData.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/json/JsonSchema.h"

namespace parvo {

namespace {

// Azure wants all block ids of one blob to have the same length, hence the fixed width.
constexpr size_t kBlockNumberDigits = 64;

} // namespace

std::string AzureCloud::blockId(int32_t chunkNumber) {
    std::string digits = std::to_string(chunkNumber);
    // Chunk 7 becomes 63 zeros and a 7. std::min keeps the unsigned subtraction from wrapping if
    // the digits were ever longer than the width.
    digits.insert(0, kBlockNumberDigits - std::min(digits.size(), kBlockNumberDigits), '0');
    return PARVOUtils::base64OfText(digits);
}

std::string AzureCloud::getChunkUrl(const std::string&, int32_t chunkIndex, bool) {
    const int32_t number = chunkIndex + 1;
    const std::string id = blockId(number);
    {
        std::lock_guard lock(m_lock);
        // try_emplace leaves a waiting entry alone, so building the URL again for the same chunk
        // changes nothing.
        m_blocks.try_emplace(number, id);
    }
    // The shared-access token is a query string already; the block id's Base64 "+", "/" and "=" are not.
    return m_uploadUrl + "?" + m_token + "&comp=block&blockid=" + PARVOUtils::urlEncode(id);
}

bool AzureCloud::processResponse(const std::shared_ptr<IUploadCacheData>& cacheData) {
    if (!cacheData) {
        PARVO_LOG(PARVO_LOG_ERROR, "AzureCloud Failed to parse Sync Service JSON response as cacheData is nullptr");
        return false;
    }
    JSONSchema schema;
    const auto strings = [this](JSONObject& node) {
        node.push(std::make_unique<JSONString>("token", &m_token));
        node.push(std::make_unique<JSONString>("bucketName", &m_bucketName));
        node.push(std::make_unique<JSONString>("objectId", &m_objectId));
    };
    if (m_serverType == PARVO_SERVER_TYPE_SYNC_SERVICE) {
        auto azure = std::make_unique<JSONObject>("azure");
        strings(*azure);
        schema.push(std::move(azure));
    } else if (m_serverType == PARVO_SERVER_TYPE_STORAGE_SERVICE) {
        strings(schema);
    } else {
        return false;
    }
    const bool parsed = schema.parseJSON(cacheData->getResponse());
    if (!parsed) PARVO_LOG(PARVO_LOG_ERROR, "Azure MimeSourceFactory Failed to parse Sync Service JSON response");
    return parsed;
}

std::string AzureCloud::getFinaliseBody(const std::string& contentType, uint64_t contentLength) {
    nlohmann::ordered_json segments = nlohmann::ordered_json::array();
    // The entries carry ids without numbers, so their order alone tells how the blocks follow each
    // other; getEtagsFromDB sorts the list by number.
    for (const auto& [number, id] : chunks())
        segments.push_back({{"blockId", id}});
    nlohmann::ordered_json manifest;
    manifest["segments"] = std::move(segments);
    manifest["azure"] = {{"token", m_token}, {"bucketName", m_bucketName}, {"objectId", m_objectId}};
    manifest["md5"] = m_contentMD5;
    manifest["type"] = contentType.empty() ? "application/octet-stream" : contentType;
    manifest["contentLength"] = contentLength;
    return manifest.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void AzureCloud::processChunkResponseHeader(int32_t chunkIndex, const std::pair<std::string, std::string>& header,
                                            ErrorPtr& error) {
    // The header counts as the store's answer for the block; its value is not used, since the id
    // was fixed with the URL.
    if (!PARVOUtils::equalsIgnoreCase(header.first, "x-ms-request-id")) return;
    const int32_t number = chunkIndex + 1;
    std::lock_guard lock(m_lock);
    const auto found = m_blocks.find(number);
    if (found == m_blocks.end()) return;
    recordChunk(number, found->second, error);
    // Erased after recordChunk, which reads the id through a reference into this entry.
    m_blocks.erase(found);
}

} // namespace parvo
