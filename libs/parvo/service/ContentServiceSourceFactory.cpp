/*
 * Runs a block upload from a service-issued JSON document. A successful
 * processInitialisationResponse fills the links, block size, expiry and finalisation link that
 * getUrl, getChunkSize, getExpireTime and getFinalisationUrl then serve, so it has to come before
 * them. While chunks are sent, processResponseHeader records their numbers in memory and, if
 * resuming is on, in the resume cache. processChunks later compares those records with the
 * expected count. The recorded numbers are shared state guarded by m_chunksLock; the fields parsed
 * from the document have no lock.
 */
#include "libs/parvo/service/ContentServiceSourceFactory.h"

#include <algorithm>
#include <set>

#include "libs/parvo/cache/SqliteResumeCache.h"
#include "libs/parvo/cache/UploadCacheData.h"
#include "libs/parvo/cloud/CloudProvider.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/data/DataSink.h"
#include "libs/parvo/data/DataSource.h"
#include "libs/parvo/json/JsonSchema.h"
#include "libs/parvo/service/MimeSources.h"

namespace parvo {

namespace {

// Goes out with both the initialisation and the finalisation request, as a header and as the type
// of the finalisation body, so the uses have to agree.
constexpr const char* kBlockTransferType = "application/vnd.orvelcloud.bulk-transfer+json";

} // namespace

// A null cache is accepted: like a tryResumableTransfer of 0, it keeps the chunk numbers in memory
// only. The target path is the key under which the cache stores them.
ContentServiceSourceFactory::ContentServiceSourceFactory(std::shared_ptr<SqliteResumeCache> cache,
                                                         std::string targetPath, int32_t tryResumableTransfer)
    : m_targetPath(std::move(targetPath)), m_cache(std::move(cache)), m_tryResumableTransfer(tryResumableTransfer) {}

std::unique_ptr<DataSource> ContentServiceSourceFactory::createChunkSource(const std::string& localFilePath,
                                                                           std::unique_ptr<DataSource> body) {
    return std::make_unique<ContentServiceSource>(std::move(body), localFilePath);
}

std::unique_ptr<DataSource> ContentServiceSourceFactory::createInitialisationSource(
    std::unique_ptr<DataSource> body, const std::shared_ptr<ClientCallbackHandler>& handler) {
    // The request body comes from the handler, not from the file, so the file's source is parked
    // here and stays owned by the factory until the next call or its destruction.
    m_parkedBody = std::move(body);
    return makeMemorySource(handler);
}

std::unique_ptr<DataSource> ContentServiceSourceFactory::createFinalisationSource(const std::string&,
                                                                                  const std::string&, uint64_t) {
    // Sends back the stored response text unchanged. It is empty until _processResponse has
    // accepted a document.
    return makeStringSource(m_transferDocument, kBlockTransferType);
}

std::unique_ptr<DataSink> ContentServiceSourceFactory::createInitialisationSink(
    const std::shared_ptr<ClientCallbackHandler>&) {
    return makeStringStreamSink();
}

// Resolves a link that may end in a template. Everything from the first brace is cut off, and the
// character after the brace becomes the separator before the query: "/done{?x}" with query "a=1"
// gives "/done?a=1", and with an empty query "/done". A link without a brace is returned as it is,
// and the query is then dropped.
std::string ContentServiceSourceFactory::getFinalisationUrl(const std::string&, const std::string& query) {
    const size_t open = _finalizeHref.find('{');
    if (open == std::string::npos) return _finalizeHref;
    const bool hasOperator = open + 1 < _finalizeHref.size();
    PARVO_ASSERT_TEXT(hasOperator, "foundIdx + 1 <= _finalizeHref.length() - 1");
    const std::string cut = _finalizeHref.substr(0, open);
    if (!hasOperator || query.empty()) return cut;
    return cut + _finalizeHref[open + 1] + query;
}

// The index is 0-based, the logged number 1-based: with three links, index 2 gives the last one,
// while index 3 logs chunk number 4 and returns an empty string, which callers have to treat as
// failure.
std::string ContentServiceSourceFactory::getUrl(const std::string&, int32_t chunkIndex, bool) {
    if (chunkIndex < 0 || static_cast<size_t>(chunkIndex) >= m_transferHrefs.size()) {
        PARVO_LOG(PARVO_LOG_ERROR, "Invalid chunk number. Trying to upload chunk number %d and total transfer link %lu",
                  chunkIndex + 1, static_cast<unsigned long>(m_transferHrefs.size()));
        return {};
    }
    return m_transferHrefs[static_cast<size_t>(chunkIndex)];
}

void ContentServiceSourceFactory::processResponseHeader(int32_t chunkIndex,
                                                        const std::pair<std::string, std::string>& header,
                                                        ErrorPtr& error) {
    // An index of -1 stands for a response that belongs to no chunk, so there is nothing to
    // record.
    if (chunkIndex == -1) return;
    // Either header counts as confirmation of the chunk. HTTP header names are case-insensitive,
    // hence the comparison.
    if (!PARVOUtils::equalsIgnoreCase(header.first, "x-ms-request-id") &&
        !PARVOUtils::equalsIgnoreCase(header.first, "ETag")) {
        return;
    }
    const int32_t number = chunkIndex + 1;
    std::lock_guard lock(m_chunksLock);
    // One response can carry both headers, and a chunk can be sent again; the number is stored
    // once, because processChunks reports a repeated number as an error.
    if (std::find(m_uploadedChunks.begin(), m_uploadedChunks.end(), number) != m_uploadedChunks.end()) return;
    m_uploadedChunks.push_back(number);
    if (m_tryResumableTransfer != 0 && m_cache) {
        m_cache->insertUploadedChunkRAPI(m_targetPath, static_cast<uint32_t>(number), &error);
    }
}

void ContentServiceSourceFactory::addRequestHeaders(parvo_chunk_type chunkType, const std::string&, const std::string&,
                                                    int32_t, HeaderList& headers) {
    switch (chunkType) {
        case PARVO_CHUNK_TYPE_INIT:
        case PARVO_CHUNK_TYPE_FINALISE: headers.emplace_back("Content-Type", kBlockTransferType); break;
        case PARVO_CHUNK_TYPE_CHUNK: break;
        default: PARVO_ASSERT_TEXT(false, "false"); break;
    }
}

bool ContentServiceSourceFactory::_processResponse(const std::shared_ptr<IUploadCacheData>& cacheData) {
    if (!cacheData) {
        PARVO_LOG(PARVO_LOG_ERROR, "ContentServiceSourceFactory Failed to parse JSON response as cacheData is nullptr");
        return false;
    }
    // Parsed into a local, so that m_blockSize keeps its old value if the document is refused. The
    // default stands when the document gives no size.
    uint64_t blockSize = kDefaultBlockSize;
    JSONSchema schema;
    schema.push(std::make_unique<JSONUint64>("repo:blocksize", &blockSize));
    schema.push(std::make_unique<JSONString>("repo:expires", &_expireTime));
    auto finalize = std::make_unique<JSONObject>(kFinalizeRelation);
    finalize->push(std::make_unique<JSONString>("href", &_finalizeHref));
    auto links = std::make_unique<JSONObject>("_links");
    links->push(std::move(finalize));
    links->push(std::make_unique<JSONArray>(
        kTransferRelation,
        [this] {
            // The parser writes each link through a pointer to the vector's newest element, so the
            // vector must not reallocate while parsing goes on.
            m_transferHrefs.emplace_back();
            auto link = std::make_shared<JSONObject>("");
            link->push(std::make_unique<JSONString>("href", &m_transferHrefs.back()));
            return link;
        },
        [this](size_t count) {
            // Reserves room for the announced links on top of those present (3 held and 5
            // announced need 8), which keeps the pointers handed out above valid.
            if (m_transferHrefs.capacity() < m_transferHrefs.size() + count) {
                m_transferHrefs.reserve(m_transferHrefs.size() + count);
            }
        }));
    schema.push(std::move(links));
    if (!schema.parseJSON(cacheData->getResponse())) return false;
    if (blockSize == 0) {
        // No chunk can be 0 bytes long: the document cannot describe an upload.
        PARVO_LOG(PARVO_LOG_ERROR, "ContentServiceSourceFactory refuses a transfer document with a block size of 0");
        return false;
    }
    // Reached only by an accepted document. Expiry and links, in contrast, are written straight
    // into members during parsing and can have changed even when this method returns false.
    m_transferDocument = cacheData->getResponse();
    m_blockSize = blockSize;
    return true;
}

bool ContentServiceSourceFactory::processInitialisationResponse(parvo_http_status status,
                                                                const std::shared_ptr<IUploadCacheData>& cacheData,
                                                                bool& transferComplete) {
    // Any status but 200, even another 2xx, ends the transfer here without reading the response.
    if (status != 200) {
        transferComplete = true;
        return false;
    }
    const bool processed = _processResponse(cacheData);
    transferComplete = !processed;
    return processed;
}

bool ContentServiceSourceFactory::setContentMD5(const std::string& value) {
    m_contentMD5 = value;
    return true;
}

bool ContentServiceSourceFactory::getCloudProvider(const std::shared_ptr<IUploadCacheData>&, std::string&) {
    PARVO_ASSERT_TEXT(false, "false && \"getCloudProvider() called on ContentServiceSourceFactory\"");
    return false;
}

bool ContentServiceSourceFactory::getExpireTime(const std::shared_ptr<IUploadCacheData>& cacheData,
                                                std::string& expiry) {
    bool result = true;
    // The expiry from an earlier parse wins. Otherwise it is read from the cached response and
    // kept in the member, so later calls need no parsing.
    if (_expireTime.empty()) {
        if (!cacheData) {
            PARVO_LOG(PARVO_LOG_ERROR,
                      "ContentServiceSourceFactory Failed to get the expire time as cacheData is "
                      "nullptr and _expireTime is empty");
            return false;
        }
        JSONSchema schema;
        schema.push(std::make_unique<JSONString>("repo:expires", &_expireTime));
        result = schema.parseJSON(cacheData->getResponse());
    }
    expiry = _expireTime;
    return result;
}

// Needs m_chunksLock held by the caller; the mutex is not recursive, so locking it here as well
// would be an error.
void ContentServiceSourceFactory::_getChunksFromDB() {
    if (m_tryResumableTransfer != 0 && m_cache) {
        std::set<int32_t> stored;
        m_cache->getChunksUploadedRAPI(m_targetPath, stored);
        if (!stored.empty()) {
            // A non-empty stored set replaces the numbers in memory instead of being merged with
            // them; an empty one leaves them alone.
            m_uploadedChunks.clear();
            PARVO_LOG(PARVO_LOG_DEBUG, "Got these chunks from database for target file path: %s", m_targetPath.c_str());
            for (const int32_t number : stored) {
                PARVO_LOG(PARVO_LOG_DEBUG, "%s", std::to_string(number).c_str());
                m_uploadedChunks.push_back(number);
            }
        } else {
            PARVO_LOG(PARVO_LOG_DEBUG, "Size of Chunks is zero from database:");
        }
    }
    // Numbers in memory are in order of arrival, while the gap search in processChunks works only
    // on ascending ones.
    std::sort(m_uploadedChunks.begin(), m_uploadedChunks.end());
}

// Walks the sorted numbers and expects 1, 2, 3 and so on. For 1, 2, 5 the jump at 5 lists 3 and 4
// as missing, and found ends at 3. errorMessage is written only when the result is false.
bool ContentServiceSourceFactory::processChunks(std::string& errorMessage, uint64_t chunkCount) {
    std::lock_guard lock(m_chunksLock);
    _getChunksFromDB();
    std::vector<int32_t> duplicates;
    std::vector<int32_t> missing;
    int64_t next = 1;
    int64_t last = 0;
    uint64_t found = 0;
    for (const int32_t number : m_uploadedChunks) {
        if (number == next) {
            last = number;
            ++next;
            // Numbers below 1 are reported along with the duplicates, since no chunk can have
            // them.
            ++found;
        } else if (number == last || number < 1) {
            PARVO_ASSERT_TEXT(false, "false && \"Duplicate chunks found in DB. DB schema doesn't allow this.\"");
            duplicates.push_back(number);
        } else {
            for (int64_t gap = next; gap < number; ++gap)
                missing.push_back(static_cast<int32_t>(gap));
            last = number;
            next = number + 1;
            ++found;
        }
    }
    // The count catches what the walk cannot see: 1, 2 with three chunks expected shows no gap,
    // yet found is 2. Surplus chunks fail in the same way.
    if (duplicates.empty() && missing.empty() && found == chunkCount) return true;
    errorMessage = CloudProvider::generateErrorMsg(duplicates, missing, found, chunkCount);
    return false;
}

} // namespace parvo
