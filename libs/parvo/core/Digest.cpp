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
struct MacContextDeleter {
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

std::string formatDigest(const uint8_t* digest, size_t length, bool asBase64) {
    return asBase64 ? PARVOUtils::base64Encode(digest, length) : PARVOUtils::toHex(digest, length);
}

// The algorithms are looked up once a process, the first use of each serialised, and shared by every thread after.
const EVP_MD* sha256Algorithm() {
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return algorithm;
}

EVP_MAC* hmacAlgorithm() {
    static EVP_MAC* const algorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return algorithm;
}

/// An MD5 context ready for data; empty when none could be made.
DigestContext md5Init() {
    DigestContext context(EVP_MD_CTX_new());
    if (!context) {
        PARVO_LOG_AS("md5Init", PARVO_LOG_ERROR, "Failed to get context for MD5 calculation");
        return {};
    }
    if (EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        PARVO_LOG_AS("md5Init", PARVO_LOG_ERROR, "Failed to create hash for MD5 calculation");
        return {};
    }
    return context;
}

bool md5Add(EVP_MD_CTX* context, const void* data, size_t length) {
    if (EVP_DigestUpdate(context, data, length) == 1) return true;
    PARVO_LOG_AS("md5Add", PARVO_LOG_ERROR, "Failed to add hash data for MD5 calculation");
    return false;
}

std::string md5Finish(EVP_MD_CTX* context, bool asBase64) {
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest, &length) != 1) return {};
    return formatDigest(digest, length, asBase64);
}

} // namespace

std::vector<uint8_t> sha256Digest(ByteView key, ByteView data, bool useHmac) {
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    if (!useHmac) {
        const EVP_MD* algorithm = sha256Algorithm();
        unsigned int length = 0;
        if (!algorithm || EVP_Digest(data.data, data.size, digest.data(), &length, algorithm, nullptr) != 1) return {};
        digest.resize(length);
        return digest;
    }
    EVP_MAC* mac = hmacAlgorithm();
    if (!mac) return {};
    std::unique_ptr<EVP_MAC_CTX, MacContextDeleter> context(EVP_MAC_CTX_new(mac));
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
    const DigestContext context = md5Init();
    if (!context || !md5Add(context.get(), data, length)) return {};
    return md5Finish(context.get(), asBase64);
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
    const DigestContext context = md5Init();
    if (!context) return {};
    const uint64_t length = stream.Length();
    std::vector<uint8_t> block(kMd5BlockBytes);
    uint64_t hashed = 0;
    while (hashed < length) {
        uint64_t read = 0;
        if (!stream.ReadBlock(block.data(), block.size(), read)) {
            PARVO_LOG(PARVO_LOG_WARN, "Failed to read data for md5 from: %s", path.c_str());
            break;
        }
        if (read == 0 || !md5Add(context.get(), block.data(), read)) break;
        hashed += read;
    }
    if (hashed != length) return {};
    return md5Finish(context.get(), asBase64);
}

} // namespace WindowsPARVOUtils

} // namespace parvo
