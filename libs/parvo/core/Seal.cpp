/*
 * Encrypts and authenticates short texts with one self-contained layout: a 12-byte nonce, the
 * cipher text at the length of the plain text, then a 16-byte tag. Sealing and opening share
 * `keyedCipher`, which sets key, nonce and context before any text passes through. Both report
 * failure by an empty result and hand out no partial text.
 */
#include "libs/parvo/core/Seal.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace parvo {

namespace {

// 12 bytes is OpenSSL's default nonce length for GCM, so `keyedCipher` need not set one.
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

// Frees the context on every return path, the failing ones included.
struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

const unsigned char* bytesOf(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* bytesOf(std::string& text) {
    return reinterpret_cast<unsigned char*>(text.data());
}

/// A cipher context keyed for `nonce`, with `context` as the authenticated data that is not encrypted.
CipherContext keyedCipher(bool sealing, const std::string& key, const unsigned char* nonce,
                          const std::string& context) {
    CipherContext cipher(EVP_CIPHER_CTX_new());
    int length = 0;
    // The key size is tested before OpenSSL sees the key, because it reads 32 bytes whatever the
    // string holds. The null output pointer in the update marks the context as authenticated data,
    // which must go in before the text.
    if (!cipher || key.size() != kSealKeyBytes ||
        EVP_CipherInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key), nonce, sealing ? 1 : 0) != 1 ||
        EVP_CipherUpdate(cipher.get(), nullptr, &length, bytesOf(context), static_cast<int>(context.size())) != 1)
        return nullptr;
    return cipher;
}

} // namespace

std::string makeSealKey() {
    std::string key(kSealKeyBytes, '\0');
    // The empty key returned on failure is later refused by the size test in `keyedCipher`.
    if (RAND_bytes(bytesOf(key), static_cast<int>(key.size())) != 1) return {};
    return key;
}

std::string sealText(const std::string& key, const std::string& context, const std::string& plain) {
    // Sized once and filled in place, so `nonce` stays valid throughout: a 5-byte text takes 12 +
    // 5 + 16 = 33 bytes.
    std::string sealed(kNonceBytes + plain.size() + kTagBytes, '\0');
    unsigned char* nonce = bytesOf(sealed);
    // Every call draws a new nonce, since repeating one under the same key breaks GCM's
    // protection.
    if (RAND_bytes(nonce, kNonceBytes) != 1) return {};
    const CipherContext cipher = keyedCipher(true, key, nonce, context);
    int length = 0;
    int last = 0;
    // The tag exists only after the final step, so it is fetched last. GCM adds no padding, which
    // is why the tag's place follows from the plain size.
    if (!cipher ||
        EVP_CipherUpdate(cipher.get(), nonce + kNonceBytes, &length, bytesOf(plain), static_cast<int>(plain.size())) !=
            1 ||
        EVP_CipherFinal_ex(cipher.get(), nonce + kNonceBytes + length, &last) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, nonce + kNonceBytes + plain.size()) != 1)
        return {};
    return sealed;
}

std::optional<std::string> openSealedText(const std::string& key, const std::string& context,
                                          const std::string& sealed) {
    // Anything under 28 bytes cannot hold nonce and tag, and the subtraction below would wrap.
    if (sealed.size() < kNonceBytes + kTagBytes) return std::nullopt;
    const size_t textBytes = sealed.size() - kNonceBytes - kTagBytes;
    const unsigned char* nonce = bytesOf(sealed);
    const CipherContext cipher = keyedCipher(false, key, nonce, context);
    std::string tag = sealed.substr(kNonceBytes + textBytes);
    std::string plain(textBytes, '\0');
    int length = 0;
    int last = 0;
    // The update already writes plain text, but only the final step checks it against the tag. The
    // tag must therefore be set before that step, and `plain` must not leave the function unless
    // it succeeds.
    if (!cipher ||
        EVP_CipherUpdate(cipher.get(), bytesOf(plain), &length, nonce + kNonceBytes, static_cast<int>(textBytes)) !=
            1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, bytesOf(tag)) != 1 ||
        EVP_CipherFinal_ex(cipher.get(), bytesOf(plain) + length, &last) != 1)
        return std::nullopt;
    return plain;
}

} // namespace parvo
