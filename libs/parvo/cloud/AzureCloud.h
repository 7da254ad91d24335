#pragma once

#include <map>

#include "libs/parvo/cloud/CloudProvider.h"

namespace parvo {

/// An Azure-style store: blocks by comp=block&blockid under a shared-access query, each block's id kept for the
/// manifest once the store has answered for it.
class AzureCloud final : public CloudProvider {
public:
    std::string getChunkUrl(const std::string& transferUrl, int32_t chunkIndex, bool lastChunk) override;
    void addChunkHeaders(parvo_chunk_type, const std::string&, int32_t, const std::string&, HeaderList&) override {}
    bool processResponse(const std::shared_ptr<IUploadCacheData>& cacheData) override;
    std::string getFinaliseBody(const std::string& contentType, uint64_t contentLength) override;
    void processChunkResponseHeader(int32_t chunkIndex, const std::pair<std::string, std::string>& header,
                                    ErrorPtr& error) override;

    /// Base64 of the chunk number written in 64 decimal digits: 88 characters, the same length for every block.
    static std::string blockId(int32_t chunkNumber);

private:
    std::string m_token;
    std::string m_bucketName;
    std::string m_objectId;
    /// Blocks whose URL was built and whose answer has not come yet.
    std::map<int32_t, std::string> m_blocks;
};

} // namespace parvo
