#include "libs/ml/crypto/QuorraEncryption.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "libs/ml/core/Exception.h"

namespace OrvelQuorra {
namespace {

constexpr uint32_t kBlockBytes = 16;
/// The initialisation vector and at least one block of ciphertext, which carries the padding.
constexpr uint32_t kShortestInput = 2 * kBlockBytes;
/// The most bytes handed to the cipher at once: whole blocks, within the range of its int lengths.
constexpr uint32_t kLargestPiece = 1u << 30;

struct CipherContextDeleter {
    /// Freeing the context also wipes the key schedule that it holds.
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

/// The padding length that the plain bytes and their padding before `end` close with, 1 to 16; none when its bytes
/// do not all hold it.
std::optional<unsigned char> paddingLength(const unsigned char* end) {
    const unsigned char pad = end[-1];
    if (pad < 1 || pad > kBlockBytes) return std::nullopt;
    for (unsigned char i = 1; i <= pad; ++i) {
        if (end[-i] != pad) return std::nullopt;
    }
    return pad;
}

} // namespace

QuorraStatus securedSizeStatus(uint64_t size) {
    if (size % kBlockBytes != 0) {
        return {UNKNOWN_ERROR, "The encrypted model data is " + std::to_string(size) +
                                   " bytes long, not a whole number of 16-byte blocks: it is damaged, or it was never "
                                   "encrypted"};
    }
    if (size < kShortestInput) return {DECRYPTION_ERROR, "Encrypted data is too short"};
    return {OK, ""};
}

QuorraStatus finalPaddingStatus(std::span<const uint8_t, 32> tail, const unsigned char* key) {
    if (!key) return {UNKNOWN_ERROR, "The key of the encrypted model data is missing"};
    // The last block decrypts with the ciphertext block before it as its vector.
    std::array<unsigned char, kBlockBytes> last;
    const std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    int written = 0;
    int finished = 0;
    const bool decrypted =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key, tail.data()) == 1 &&
        EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1 &&
        EVP_DecryptUpdate(context.get(), last.data(), &written, tail.data() + kBlockBytes, kBlockBytes) == 1 &&
        EVP_DecryptFinal_ex(context.get(), last.data() + written, &finished) == 1 &&
        written + finished == int{kBlockBytes};
    const bool padded = decrypted && paddingLength(last.data() + last.size());
    OPENSSL_cleanse(last.data(), last.size());
    if (!decrypted) return {UNKNOWN_ERROR, "The encrypted model data could not be decrypted"};
    if (!padded) {
        return {DECRYPTION_ERROR,
                "The encrypted model data does not decrypt with the key given: the key is not the "
                "model's, or the data is damaged"};
    }
    return {OK, ""};
}

QuorraStatus WinCrypto::AES_decrypt(const unsigned char* input, uint32_t size, unsigned char*& output,
                                    const unsigned char* key) {
    if (QuorraStatus refused = securedSizeStatus(size); !refused.ok()) return refused;
    if (!input || !output || !key) {
        return {UNKNOWN_ERROR, "The encrypted model data, its key or the room for the decrypted bytes is missing"};
    }

    // The first block is the vector; the plain bytes and their padding go straight to the start of the output. The
    // cipher is set up before the output is touched, and a block cipher without padding has no later failure: so a
    // failure leaves the output as it was, and no copy of the plain bytes is left behind.
    const std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key, input) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        return {UNKNOWN_ERROR, "The decryption of the model could not be set up"};
    }
    // The cipher takes its lengths as an int: data of 2 GiB and more is decrypted in pieces, the chaining carrying
    // over from one to the next.
    const uint32_t cipherBytes = size - kBlockBytes;
    uint32_t done = 0;
    while (done < cipherBytes) {
        const uint32_t piece = std::min(cipherBytes - done, kLargestPiece);
        int written = 0;
        if (EVP_DecryptUpdate(context.get(), output + done, &written, input + kBlockBytes + done,
                              static_cast<int>(piece)) != 1 ||
            written != static_cast<int>(piece)) {
            return {UNKNOWN_ERROR, "The encrypted model data could not be decrypted"};
        }
        done += piece;
    }
    int finished = 0;
    if (EVP_DecryptFinal_ex(context.get(), output + done, &finished) != 1 || finished != 0) {
        return {UNKNOWN_ERROR, "The encrypted model data could not be decrypted"};
    }
    return {OK, ""};
}

uint32_t QuorraEncryption::getDecryptedSize(const unsigned char* decrypted, uint32_t size) {
    if (size == 0) throw Exception("Data size is zero, unable to calculate decrypted size", DECRYPTION_ERROR);
    if (!decrypted) throw Exception("Null pointer passed, unable to calculate decrypted size", DECRYPTION_ERROR);
    if (size < kShortestInput) throw Exception("Encrypted data is too short", DECRYPTION_ERROR);

    // The decrypted bytes are size - 16 long and end in `pad` bytes that each hold `pad`.
    const uint32_t plainAndPad = size - kBlockBytes;
    const std::optional<unsigned char> pad = paddingLength(decrypted + plainAndPad);
    if (!pad) throw Exception("Invalid PKCS7 Pad", DECRYPTION_ERROR);
    return plainAndPad - *pad;
}

std::shared_ptr<QuorraEncryption> QuorraEncryption::GetCryptoInstance(EncryptionType type) {
    switch (type) {
        case EncryptionType::Default:
        case EncryptionType::Hardware:
        case EncryptionType::Software: return std::make_shared<WinCrypto>();
    }
    throw Exception("Incorrect Platform Argument provided", ENCRYPTION_FAILURE);
}

} // namespace OrvelQuorra
