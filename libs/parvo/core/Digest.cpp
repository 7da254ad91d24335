#include "libs/parvo/core/Digest.h"

#include <memory>

#include <openssl/evp.h>

#include "libs/parvo/core/Log.h"
#include "libs/parvo/core/Text.h"
#include "libs/parvo/files/PlatformFileStream.h"

namespace parvo {

namespace {

constexpr size_t kMd5BlockBytes = 1 << 20;

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct MacDeleter {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacContextDeleter {
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};

std::string formatDigest(const uint8_t* digest, size_t length, bool asBase64) {
    return asBase64 ? PARVOUtils::base64Encode(digest, length) : PARVOUtils::toHex(digest, length);
}

} // namespace

std::vector<uint8_t> sha256Digest(ByteView key, ByteView data, bool useHmac) {
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    if (!useHmac) {
        unsigned int length = 0;
        if (EVP_Digest(data.data, data.size, digest.data(), &length, EVP_sha256(), nullptr) != 1) return {};
        digest.resize(length);
        return digest;
    }
    std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac) return {};
    std::unique_ptr<EVP_MAC_CTX, MacContextDeleter> context(EVP_MAC_CTX_new(mac.get()));
    char sha256[] = "SHA256";
    const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string("digest", sha256, 0), OSSL_PARAM_construct_end()};
    static const uint8_t kNoKey = 0;
    size_t length = 0;
    if (!context || EVP_MAC_init(context.get(), key.size ? key.data : &kNoKey, key.size, parameters) != 1 ||
        EVP_MAC_update(context.get(), data.data, data.size) != 1 ||
        EVP_MAC_final(context.get(), digest.data(), &length, digest.size()) != 1)
        return {};
    digest.resize(length);
    return digest;
}

std::vector<uint8_t> PARVOUtils::keyedDigest(ByteView key, ByteView data, bool useHmac) {
    return sha256Digest(key, data, useHmac);
}

std::string getMD5ChecksumOfBuffer(const void* data, size_t length, bool asBase64) {
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(data, length, digest, &digestLength, EVP_md5(), nullptr) != 1) {
        PARVO_LOG(PARVO_LOG_ERROR, "Failed to add hash data for MD5 calculation");
        return {};
    }
    return formatDigest(digest, digestLength, asBase64);
}

namespace WindowsPARVOUtils {

std::string getMD5Checksum(const std::string& path, bool asBase64) {
    if (path.empty()) {
        PARVO_LOG(PARVO_LOG_WARN, "getMD5Checksum - local file path cannot be empty");
        return {};
    }
    PlatformFileIStream stream(path, FileShareMode::readDelete);
    if (!stream.isOpen()) {
        PARVO_LOG(PARVO_LOG_WARN, "getMD5Checksum- failed opening file");
        return {};
    }
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        PARVO_LOG(PARVO_LOG_ERROR, "Failed to create hash for MD5 calculation");
        return {};
    }
    const uint64_t length = stream.Length();
    std::vector<uint8_t> block(kMd5BlockBytes);
    uint64_t hashed = 0;
    while (hashed < length) {
        uint64_t read = 0;
        if (!stream.ReadBlock(block.data(), block.size(), read)) {
            PARVO_LOG(PARVO_LOG_WARN, "Failed to read data for md5 from: %s", path.c_str());
            break;
        }
        if (read == 0) break;
        if (EVP_DigestUpdate(context.get(), block.data(), read) != 1) {
            PARVO_LOG(PARVO_LOG_ERROR, "Failed to add hash data for MD5 calculation");
            break;
        }
        hashed += read;
    }
    if (hashed != length) return {};
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1) return {};
    return formatDigest(digest, digestLength, asBase64);
}

} // namespace WindowsPARVOUtils

} // namespace parvo
