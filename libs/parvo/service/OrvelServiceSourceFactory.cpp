/*
 * Drives chunked uploads to a store named by the service's initialisation answer, with one factory
 * for each of the two services. An initialisation source is created first, which settles whether
 * the file goes whole or is kept back for chunks; the request headers follow from that choice. The
 * answer is then parsed for the multipart link, and createCloud builds the provider that supplies
 * chunk URLs, chunk headers, the check of the chunks and the closing manifest. Until that provider
 * exists, the methods that depend on it return empty results, do nothing or report an error. The
 * sync upload threshold is shared by the whole process, while all other state belongs to one
 * factory.
 */
#include "libs/parvo/service/OrvelServiceSourceFactory.h"

#include <atomic>
#include <stdexcept>

#include "libs/parvo/cache/UploadCacheData.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/data/DataSink.h"
#include "libs/parvo/json/JsonSchema.h"
#include "libs/parvo/service/MimeSources.h"

namespace parvo {

namespace {

// The two credential types serve in both directions: they are offered in the Accept header of a
// storage request, and the Content-Type of the answer is compared with them to learn which store
// was chosen.
constexpr const char* kAzureCredentials = "application/vnd.orvel.azurecredentials+json";
constexpr const char* kS3Credentials = "application/vnd.orvel.s3credentials+json";
constexpr const char* kSyncAccept = "application/vnd.syncservice.v3.hal+json";

// Keeps a query that the URL already has: "/f?a=1" with "mode=initiate" gives
// "/f?a=1&mode=initiate", while "/f" gives "/f?mode=initiate".
std::string withQuery(const std::string& url, const char* query) {
    return url + (url.find('?') != std::string::npos ? "&" : "?") + query;
}

/// The size above which a sync upload goes in chunks. Written by the request threads of any upload and read by those
/// of the next, without a lock.
std::atomic<uint64_t> s_syncUploadThreshold{SyncServiceSourceFactory::kDefaultThreshold};

/// A threshold as the standard unsigned conversion reads it: leading blanks skipped, digits read up to the first
/// other character. A text without digits or beyond 64 bits throws, and fails the request that carried it.
uint64_t thresholdOfHeader(const std::string& value) {
    // The exceptions are thrown again with fixed texts because the wording of the standard
    // library's own messages differs between implementations. The types stay the same, so a
    // handler for either still works.
    try {
        return std::stoull(value);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stoull argument");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoull argument out of range");
    }
}

// The manifest travels as the prefix of a source that has no bytes of its own, so the length of
// the body is that of the manifest. The text has to be set before the source is measured or read,
// since the prefix is cached at its first use.
std::unique_ptr<DataSource> manifestSource(const std::string& manifest) {
    auto source = std::make_unique<ServiceSource>(makeNullSource(), std::string());
    source->setBodyText(manifest);
    return source;
}

} // namespace

OrvelServiceSourceFactory::OrvelServiceSourceFactory(std::shared_ptr<SqliteResumeCache> cache, std::string targetPath,
                                                     int32_t tryResumableTransfer)
    : m_cache(std::move(cache)), m_targetPath(std::move(targetPath)), m_tryResumableTransfer(tryResumableTransfer) {}

std::unique_ptr<DataSink> OrvelServiceSourceFactory::createInitialisationSink(
    const std::shared_ptr<ClientCallbackHandler>&) {
    return makeStringStreamSink();
}

// The URL of a chunk is known only to the provider, so the result is empty until createCloud has
// run.
std::string OrvelServiceSourceFactory::getUrl(const std::string& url, int32_t chunkIndex, bool isLastChunk) {
    return m_cloud ? m_cloud->getChunkUrl(url, chunkIndex, isLastChunk) : std::string();
}

// Raises the chunk size only when the file would otherwise need more than 10,000 chunks. A file of
// 107,374,182,400 bytes in chunks of 5,242,880 would need 20,480, so the size becomes
// 107,374,182,400 / 9,999 = 10,738,492. That makes 9,999 full chunks and a last one of 892 bytes,
// 10,000 in all. Dividing by one less than the limit is what leaves room for this remainder.
uint64_t OrvelServiceSourceFactory::getChunkSize(uint64_t fileSize, uint64_t defaultChunkSize) {
    const uint64_t size = std::max(defaultChunkSize, kMinimumChunkBytes);
    if ((fileSize + size - 1) / size <= kMaximumChunks) return size;
    return fileSize / (kMaximumChunks - 1);
}

bool OrvelServiceSourceFactory::processInitialisationResponse(parvo_http_status status,
                                                              const std::shared_ptr<IUploadCacheData>& cacheData,
                                                              bool& transferComplete) {
    // With the whole file in the initialisation there is no store to set up and no chunk to send,
    // so the answer is not parsed and the status is not looked at here.
    if (m_wholeFileInInitialisation) {
        transferComplete = true;
        return true;
    }
    if (status == 202) {
        const bool processed = processResponse(cacheData);
        // An answer that cannot be processed ends the transfer: `transferComplete` becomes true
        // while the method returns false. Only a processed 202 leaves the transfer open for
        // chunks.
        transferComplete = !processed;
        return processed;
    }
    transferComplete = true;
    return false;
}

bool OrvelServiceSourceFactory::setContentMD5(const std::string& value) {
    m_contentMD5 = value;
    return true;
}

// Has to run before processInitialisationResponse, which tests the flag cleared here and takes the
// returned 202 as the sign to parse the answer. Clearing the flag also makes isFinalisationNeeded
// return true. Any status but 413 passes through unchanged.
parvo_http_status OrvelServiceSourceFactory::mapInitialisationStatus(parvo_http_status status) {
    if (status != 413) return status;
    // The service refused the whole file in one request: it goes in chunks after all.
    m_wholeFileInInitialisation = false;
    return 202;
}

bool OrvelServiceSourceFactory::processChunks(std::string& errorMessage, uint64_t chunkCount) {
    if (!m_cloud) {
        errorMessage = "The upload has no cloud storage to finalise";
        return false;
    }
    return m_cloud->verifyChunks(errorMessage, chunkCount);
}

// The digest of the kept body is stored once it is found, so later calls do not ask the body
// again, and the finalisation headers can read the field directly. A value from setContentMD5
// takes precedence as long as it is not empty. With neither a value nor a kept body the result is
// empty.
std::string OrvelServiceSourceFactory::contentMD5() {
    if (m_contentMD5.empty() && m_keptBody) m_contentMD5 = m_keptBody->getMD5();
    return m_contentMD5;
}

// The multipart link has to be parsed before this call, because configure receives its value here
// and a later change of the field would not be passed on by this class. A provider from an earlier
// answer is replaced.
bool OrvelServiceSourceFactory::createCloud(const std::string& name, int32_t serverType) {
    m_cloudProviderName = name;
    m_cloud = CloudProvider::CreateCloud(name);
    m_cloud->configure(m_multipartHref, serverType, m_targetPath, m_cache, m_tryResumableTransfer != 0, contentMD5());
    return true;
}

void OrvelServiceSourceFactory::chunkHeader(int32_t chunkIndex, const std::pair<std::string, std::string>& header,
                                            ErrorPtr& error) {
    // An index of -1 stands for a response that belongs to no chunk, so its headers do not reach
    // the provider. Headers that come before createCloud are dropped as well.
    if (chunkIndex != -1 && m_cloud) m_cloud->processChunkResponseHeader(chunkIndex, header, error);
}

SyncServiceSourceFactory::SyncServiceSourceFactory(std::shared_ptr<SqliteResumeCache> cache, std::string targetPath,
                                                   int32_t tryResumableTransfer, uint64_t uploadThreshold)
    : OrvelServiceSourceFactory(std::move(cache), std::move(targetPath), tryResumableTransfer) {
    // Zero keeps whatever threshold is in force, which may have come from an earlier factory or a
    // server's header.
    if (uploadThreshold != 0) s_syncUploadThreshold = uploadThreshold;
}

uint64_t SyncServiceSourceFactory::uploadThreshold() {
    return s_syncUploadThreshold.load();
}

std::unique_ptr<DataSource> SyncServiceSourceFactory::createChunkSource(const std::string& localFilePath,
                                                                        std::unique_ptr<DataSource> body) {
    return std::make_unique<SyncServiceSource>(std::move(body), localFilePath);
}

// Decides between the two forms of a sync upload, and has to come before addRequestHeaders, which
// depends on the outcome. The comparison is strict: at the default threshold a body of 5,242,880
// bytes goes whole, and one of 5,242,881 is kept while an empty source takes its place. The kept
// body then supplies the length and the digest for the headers. A null body counts as a whole file
// and becomes an empty source.
std::unique_ptr<DataSource> SyncServiceSourceFactory::createInitialisationSource(
    std::unique_ptr<DataSource> body, const std::shared_ptr<ClientCallbackHandler>&) {
    if (body && body->getLength() > s_syncUploadThreshold.load()) {
        m_keptBody = std::move(body);
        m_wholeFileInInitialisation = false;
        return makeNullSource();
    }
    m_keptBody.reset();
    m_wholeFileInInitialisation = true;
    return body ? std::move(body) : makeNullSource();
}

std::unique_ptr<DataSource> SyncServiceSourceFactory::createFinalisationSource(const std::string&,
                                                                               const std::string& contentType,
                                                                               uint64_t fileSize) {
    return manifestSource(m_cloud ? m_cloud->getFinaliseBody(contentType, fileSize) : std::string());
}

void SyncServiceSourceFactory::processResponseHeader(int32_t chunkIndex,
                                                     const std::pair<std::string, std::string>& header,
                                                     ErrorPtr& error) {
    // The threshold is taken from any response, chunk responses included, and is not handed to the
    // provider. It counts from the next createInitialisationSource on; an upload whose form is
    // already settled keeps it.
    if (PARVOUtils::equalsIgnoreCase(header.first, "X-Upload-Threshold")) {
        s_syncUploadThreshold = thresholdOfHeader(header.second);
        return;
    }
    chunkHeader(chunkIndex, header, error);
}

void SyncServiceSourceFactory::addRequestHeaders(parvo_chunk_type chunkType, const std::string& contentType,
                                                 const std::string& url, int32_t chunkIndex, HeaderList& headers) {
    switch (chunkType) {
        case PARVO_CHUNK_TYPE_INIT:
            // The initialisation body is empty in this case, so the length of the file has to be
            // announced in a header of its own.
            if (!m_wholeFileInInitialisation && m_keptBody) {
                headers.emplace_back("X-Content-Length", std::to_string(m_keptBody->getLength()));
                headers.emplace_back("Accept", kSyncAccept);
            }
            // When the file goes whole there is no kept body to take a digest from, so the header
            // appears only if setContentMD5 supplied a value.
            if (const std::string md5 = contentMD5(); !md5.empty()) headers.emplace_back("Content-MD5", md5);
            break;
        case PARVO_CHUNK_TYPE_CHUNK:
            if (m_cloud) m_cloud->addChunkHeaders(chunkType, url, chunkIndex, contentType, headers);
            break;
        case PARVO_CHUNK_TYPE_FINALISE:
            // Reads the stored digest without asking the kept body for one, so this request
            // carries the value settled earlier in the upload.
            if (!m_contentMD5.empty()) headers.emplace_back("Content-MD5", m_contentMD5);
            break;
        case PARVO_CHUNK_TYPE_OTHER: break;
        default: PARVO_ASSERT_TEXT(false, "false"); break;
    }
}

bool SyncServiceSourceFactory::getCloudProvider(const std::shared_ptr<IUploadCacheData>& cacheData, std::string& name) {
    if (!cacheData) {
        PARVO_LOG(PARVO_LOG_ERROR, "SyncServiceSourceFactory Failed to cloud provide as cacheData is nullptr");
        return false;
    }
    JSONSchema schema;
    // The schema holds a pointer to the caller's string, and parsing writes the provider's name
    // through it. The string therefore has to outlive the schema.
    schema.push(std::make_unique<JSONString>("cloudProvider", &name));
    return schema.parseJSON(cacheData->getResponse());
}

bool SyncServiceSourceFactory::getExpireTime(const std::shared_ptr<IUploadCacheData>&, std::string&) {
    PARVO_ASSERT_TEXT(false, "false && \"getExpireTime() called on SyncServiceSourceFactory\"");
    return false;
}

bool SyncServiceSourceFactory::processResponse(const std::shared_ptr<IUploadCacheData>& cacheData) {
    if (!cacheData) {
        PARVO_LOG(PARVO_LOG_ERROR,
                  "SyncServiceSourceFactory Failed to parse Sync Service JSON response as cacheData is "
                  "nullptr");
        return false;
    }
    JSONSchema schema;
    // The expected answer nests both links, as in
    // {"_links":{"multipart":{"href":"..."},"finalize":{"href":"..."}}}. Each inner object gets
    // its members before it is moved into its parent, since the local pointer is null afterwards.
    // The finalisation link is kept for getFinalisationUrl, and the multipart link goes to the
    // provider through createCloud, which is why parsing comes first.
    auto multipart = std::make_unique<JSONObject>("multipart");
    multipart->push(std::make_unique<JSONString>("href", &m_multipartHref));
    auto finalize = std::make_unique<JSONObject>("finalize");
    finalize->push(std::make_unique<JSONString>("href", &m_finalizeHref));
    auto links = std::make_unique<JSONObject>("_links");
    links->push(std::move(multipart)).push(std::move(finalize));
    schema.push(std::move(links));
    schema.parseJSON(cacheData->getResponse());
    std::string name;
    if (auto* legacy = dynamic_cast<UploadCacheDataLegacy*>(cacheData.get())) name = legacy->cloudProvider();
    createCloud(name, PARVO_SERVER_TYPE_SYNC_SERVICE);
    return m_cloud->processResponse(cacheData);
}

std::unique_ptr<DataSource> StorageServiceSourceFactory::createChunkSource(const std::string& localFilePath,
                                                                           std::unique_ptr<DataSource> body) {
    return std::make_unique<StorageServiceSource>(std::move(body), localFilePath);
}

// The body is kept back whatever its size, so the initialisation goes out empty. The upload
// threshold plays no part for this service.
std::unique_ptr<DataSource> StorageServiceSourceFactory::createInitialisationSource(
    std::unique_ptr<DataSource> body, const std::shared_ptr<ClientCallbackHandler>&) {
    m_keptBody = std::move(body);
    m_wholeFileInInitialisation = false;
    return makeNullSource();
}

std::unique_ptr<DataSource> StorageServiceSourceFactory::createFinalisationSource(const std::string&,
                                                                                  const std::string& contentType,
                                                                                  uint64_t fileSize) {
    return manifestSource(m_cloud ? m_cloud->getFinaliseBody(contentType, fileSize) : std::string());
}

std::string StorageServiceSourceFactory::getInitialisationUrl(const std::string& url) {
    return withQuery(url, "mode=initiate");
}

std::string StorageServiceSourceFactory::getFinalisationUrl(const std::string& url, const std::string&) {
    return withQuery(url, "mode=finalize");
}

void StorageServiceSourceFactory::processResponseHeader(int32_t chunkIndex,
                                                        const std::pair<std::string, std::string>& header,
                                                        ErrorPtr& error) {
    // The media type of the answer tells which store was chosen, and getCloudProvider later
    // returns the name noted here. The header still goes on to the provider when it belongs to a
    // chunk.
    if (PARVOUtils::equalsIgnoreCase(header.first, "Content-Type")) {
        if (std::string_view(kAzureCredentials).find(header.second) != std::string_view::npos) {
            m_cloudProviderName = "azure";
        } else if (std::string_view(kS3Credentials).find(header.second) != std::string_view::npos) {
            m_cloudProviderName = "aws";
        }
    }
    chunkHeader(chunkIndex, header, error);
}

void StorageServiceSourceFactory::addRequestHeaders(parvo_chunk_type chunkType, const std::string& contentType,
                                                    const std::string& url, int32_t chunkIndex, HeaderList& headers) {
    const std::string accept = std::string(kAzureCredentials) + "," + kS3Credentials;
    switch (chunkType) {
        case PARVO_CHUNK_TYPE_INIT:
            // Both credential types are accepted, so the choice of the store is left to the
            // service.
            if (!m_wholeFileInInitialisation && m_keptBody) {
                headers.emplace_back("X-Content-Length", std::to_string(m_keptBody->getLength()));
                headers.emplace_back("Accept", accept);
            }
            if (const std::string md5 = contentMD5(); !md5.empty()) headers.emplace_back("Content-MD5", md5);
            break;
        case PARVO_CHUNK_TYPE_CHUNK:
            if (m_cloud) m_cloud->addChunkHeaders(chunkType, url, chunkIndex, contentType, headers);
            break;
        case PARVO_CHUNK_TYPE_FINALISE:
            if (!m_contentMD5.empty()) {
                headers.emplace_back("Content-MD5", m_contentMD5);
                headers.emplace_back("Content-Type", "application/hal+json");
                headers.emplace_back("Accept", accept);
            }
            break;
        case PARVO_CHUNK_TYPE_OTHER: break;
        default: PARVO_ASSERT_TEXT(false, "false"); break;
    }
}

bool StorageServiceSourceFactory::getCloudProvider(const std::shared_ptr<IUploadCacheData>&, std::string& name) {
    // Until a response header or createCloud has set a name, the caller's string is left
    // untouched.
    if (m_cloudProviderName.empty()) return false;
    name = m_cloudProviderName;
    return true;
}

bool StorageServiceSourceFactory::getExpireTime(const std::shared_ptr<IUploadCacheData>&, std::string&) {
    PARVO_ASSERT_TEXT(false, "false && \"getExpireTime() called on StorageServiceSourceFactory\"");
    return false;
}

bool StorageServiceSourceFactory::processResponse(const std::shared_ptr<IUploadCacheData>& cacheData) {
    if (!cacheData) {
        PARVO_ASSERT_TEXT(false, "false && \"'cacheData' pointer is null\"");
        return false;
    }
    std::string name;
    // The name is read from the cache data, not from the field set by the response headers. Cache
    // data of another type leaves it empty and ends in the failure below.
    if (auto* legacy = dynamic_cast<UploadCacheDataLegacy*>(cacheData.get())) name = legacy->cloudProvider();
    if (name.empty()) {
        PARVO_LOG(PARVO_LOG_ERROR, "StorageServiceSourceFactory Failed to parse StorageService JSON response");
        return false;
    }
    // Here the link is a plain member at the top of the answer, unlike the nested links of the
    // sync service. Both failure checks come before createCloud, so a failed answer leaves the
    // present provider in place.
    JSONSchema schema;
    schema.push(std::make_unique<JSONString>("multipart-href", &m_multipartHref));
    if (!schema.parseJSON(cacheData->getResponse())) {
        PARVO_LOG(PARVO_LOG_ERROR, "StorageServiceSourceFactory failed to parse initialisation multipart href JSON");
        return false;
    }
    createCloud(name, PARVO_SERVER_TYPE_STORAGE_SERVICE);
    return m_cloud->processResponse(cacheData);
}

} // namespace parvo
