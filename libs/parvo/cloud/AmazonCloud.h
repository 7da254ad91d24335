#pragma once

#include "libs/parvo/cloud/CloudProvider.h"

namespace parvo {

/// An S3-style store: parts by partNumber and uploadId, each request signed, each part's ETag kept for the manifest.
class AmazonCloud final : public CloudProvider {
public:
    std::string getChunkUrl(const std::string& transferUrl, int32_t chunkIndex, bool lastChunk) override;
    void addChunkHeaders(parvo_chunk_type chunkType, const std::string& url, int32_t chunkIndex,
                         const std::string& contentType, HeaderList& headers) override;
    bool processResponse(const std::shared_ptr<IUploadCacheData>& cacheData) override;
    std::string getFinaliseBody(const std::string& contentType, uint64_t contentLength) override;
    void processChunkResponseHeader(int32_t chunkIndex, const std::pair<std::string, std::string>& header,
                                    ErrorPtr& error) override;

    /// A quoted entity tag: a double quote, visible characters other than the double quote, a double quote.
    static bool isQuotedEntityTag(const std::string& value);
    /// Lower-case hexadecimal SHA-256 of `payload`, as request signing hashes its texts; empty when the digest fails.
    static std::string payloadHash(const std::string& payload);

private:
    std::string m_uploadId;
    std::string m_accessKey;
    std::string m_secretKey;
    std::string m_region;
    std::string m_securityToken;
    std::string m_assetArn;
};

} // namespace parvo
