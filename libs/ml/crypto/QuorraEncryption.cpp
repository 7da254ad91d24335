#include "libs/ml/crypto/QuorraEncryption.h"

#include <memory>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "libs/ml/core/Exception.h"

namespace OrvelQuorra {
namespace {

constexpr uint32_t kBlockBytes = 16;
constexpr uint32_t kKeyBytes = 16;
/// The initialisation vector and at least one block of ciphertext, which carries the padding.
constexpr uint32_t kShortestInput = 2 * kBlockBytes;

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

/// Bytes that hold key material: wiped before they are freed.
class SecretBytes {
public:
    explicit SecretBytes(size_t size) : m_bytes(size) {}
    ~SecretBytes() { OPENSSL_cleanse(m_bytes.data(), m_bytes.size()); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    unsigned char* data() { return m_bytes.data(); }

private:
    std::vector<unsigned char> m_bytes;
};

/// Decrypts the ciphertext after the vector at the start of `input` into `plain`, `size` - 16 bytes, padding kept.
bool decryptBlocks(const unsigned char* input, uint32_t size, const unsigned char* key, unsigned char* plain) {
    const std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key, input) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        return false;
    }
    int written = 0;
    int finished = 0;
    const int cipherBytes = static_cast<int>(size - kBlockBytes);
    return EVP_DecryptUpdate(context.get(), plain, &written, input + kBlockBytes, cipherBytes) == 1 &&
           EVP_DecryptFinal_ex(context.get(), plain + written, &finished) == 1 && written + finished == cipherBytes;
}

} // namespace

QuorraStatus OpenSslCrypto::AES_decrypt(const unsigned char* input, uint32_t size, unsigned char*& output,
                                        const unsigned char* key) {
    if (size % kBlockBytes != 0) return {UNKNOWN_ERROR, ""};
    if (size < kShortestInput) return {DECRYPTION_ERROR, "Encrypted data is too short"};
    if (!input || !output || !key) return {UNKNOWN_ERROR, ""};

    SecretBytes keyCopy(kKeyBytes);
    std::copy(key, key + kKeyBytes, keyCopy.data());
    SecretBytes scratch(size - kBlockBytes);
    if (!decryptBlocks(input, size, keyCopy.data(), scratch.data())) return {UNKNOWN_ERROR, ""};
    std::copy(scratch.data(), scratch.data() + (size - kBlockBytes), output);
    return {OK, ""};
}

uint32_t QuorraEncryption::getDecryptedSize(const unsigned char* decrypted, uint32_t size) {
    if (size == 0) throw Exception("Data size is zero, unable to calculate decrypted size", DECRYPTION_ERROR);
    if (!decrypted) throw Exception("Null pointer passed, unable to calculate decrypted size", DECRYPTION_ERROR);
    if (size < kShortestInput) throw Exception("Encrypted data is too short", DECRYPTION_ERROR);

    // The decrypted bytes are size - 16 long and end in `pad` bytes that each hold `pad`.
    const uint32_t plainAndPad = size - kBlockBytes;
    const unsigned char pad = decrypted[plainAndPad - 1];
    bool valid = pad >= 1 && pad <= kBlockBytes;
    for (uint32_t i = 1; valid && i <= pad; ++i)
        valid = decrypted[plainAndPad - i] == pad;
    if (!valid) throw Exception("Invalid PKCS7 Pad", DECRYPTION_ERROR);
    return plainAndPad - pad;
}

std::shared_ptr<QuorraEncryption> QuorraEncryption::GetCryptoInstance(EncryptionType type) {
    switch (type) {
        case EncryptionType::Default:
        case EncryptionType::Hardware:
        case EncryptionType::Software: return std::make_shared<OpenSslCrypto>();
    }
    throw Exception("Incorrect Platform Argument provided", ENCRYPTION_FAILURE);
}

} // namespace OrvelQuorra
