#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "libs/parvo/core/Error.h"
#include "libs/parvo/core/Text.h"
#include "libs/parvo/parvo.h"

namespace parvo {

class IUploadCacheData;
class SqliteResumeCache;

/// The object store behind a sync or storage service upload: it builds each chunk's URL and headers, records what the
/// store answers for each chunk (in memory and in the resume cache), checks before finalising that every chunk is
/// there once, and writes the manifest with which the service assembles the object. Chunk indexes are 0-based, chunk
/// numbers index + 1. Chunk requests of one upload call it from several workers at once.
class CloudProvider {
public:
    using ChunkList = std::vector<std::pair<int32_t, std::string>>;

    /// "aws" or "azure"; any other name falls back to the S3-style store.
    static std::unique_ptr<CloudProvider> CreateCloud(const std::string& name);

    virtual ~CloudProvider() = default;

    virtual std::string getChunkUrl(const std::string& transferUrl, int32_t chunkIndex, bool lastChunk) = 0;
    /// Appends the store's headers to `headers`, the chunk request's own so far; a store that signs its requests
    /// signs all of them.
    virtual void addChunkHeaders(parvo_chunk_type chunkType, const std::string& url, int32_t chunkIndex,
                                 const std::string& contentType, HeaderList& headers) = 0;
    /// Reads the store's access data from the service's initialisation answer.
    virtual bool processResponse(const std::shared_ptr<IUploadCacheData>& cacheData) = 0;
    /// The manifest that finalises the upload; it holds the access data and is never logged.
    virtual std::string getFinaliseBody(const std::string& contentType, uint64_t contentLength) = 0;
    virtual void processChunkResponseHeader(int32_t chunkIndex, const std::pair<std::string, std::string>& header,
                                            ErrorPtr& error) = 0;

    /// True when the chunks 1 ... `expectedCount` are recorded exactly once each; otherwise `errorMessage` says what
    /// is missing or repeated.
    bool verifyChunks(std::string& errorMessage, uint64_t expectedCount);
    void getEtagsFromDB(const std::string& filePath);
    static std::string generateErrorMsg(const std::vector<int32_t>& duplicates, const std::vector<int32_t>& missing,
                                        uint64_t found, uint64_t expected);

    void configure(std::string uploadUrl, int32_t serverType, std::string filePath,
                   std::shared_ptr<SqliteResumeCache> cache, bool resumable, std::string contentMD5);
    ChunkList chunks();

protected:
    /// Appends (number, text) once; returns false when the number was recorded already. Called with the lock held.
    bool recordChunk(int32_t number, const std::string& text, ErrorPtr& error);

    bool m_resumable = false;
    std::shared_ptr<SqliteResumeCache> m_cache;
    std::string m_filePath;
    std::string m_contentMD5;
    std::string m_uploadUrl;
    int32_t m_serverType = 0;
    ChunkList m_chunks;
    std::mutex m_lock;
};

} // namespace parvo
