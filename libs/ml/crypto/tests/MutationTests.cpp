/*
 * Damages valid secured data in 10,000 seeded cases and checks that decryption either succeeds or
 * refuses with an expected code. Each case encrypts random bytes with OpenSSL, mutates the result,
 * sometimes alters the key, then calls AES_decrypt and, if that succeeds, getDecryptedSize.
 */
#include <array>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "libs/ml/core/Exception.h"
#include "libs/ml/core/testing/HeapPeak.h"
#include "libs/ml/core/testing/Mutator.h"
#include "libs/ml/crypto/QuorraEncryption.h"

using namespace OrvelQuorra;

namespace {

/// The vector, then AES-128-CBC of `plain` with PKCS #7 padding.
std::string encrypt(const std::string& plain, const unsigned char* key, const unsigned char* iv) {
    std::string out(reinterpret_cast<const char*>(iv), 16);
    // Padding adds 1 to 16 bytes, so this is the most that can be needed, and the string must not
    // be resized while cipher points into it. For 20 plain bytes it reserves 52, and the final
    // resize trims to 16 + 32 = 48.
    out.resize(16 + plain.size() + 16);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0, last = 0;
    auto* cipher = reinterpret_cast<unsigned char*>(out.data() + 16);
    EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key, iv);
    EVP_EncryptUpdate(context, cipher, &written, reinterpret_cast<const unsigned char*>(plain.data()),
                      int(plain.size()));
    EVP_EncryptFinal_ex(context, cipher + written, &last);
    EVP_CIPHER_CTX_free(context);
    out.resize(16 + size_t(written + last));
    return out;
}

} // namespace

TEST(Mutations, DamagedCiphertextsDecryptOrAreRefused) {
    test::Mutator mutator(46106);
    WinCrypto crypto;
    test::CaseBounds bounds;
    for (int i = 0; i < 10'000; ++i) {
        std::array<unsigned char, 16> key, iv;
        for (auto& b : key)
            b = static_cast<unsigned char>(mutator.next());
        for (auto& b : iv)
            b = static_cast<unsigned char>(mutator.next());
        std::string plain(mutator.next() % 200, '\0');
        for (char& c : plain)
            c = static_cast<char>(mutator.next());
        std::string secured = mutator.mutate(encrypt(plain, key.data(), iv.data()));
        // In about a quarter of the cases one key bit is flipped, so the key no longer fits the
        // data.
        if (mutator.next() % 4 == 0) key[mutator.next() % 16] ^= 1;

        // Input and output of exactly their sizes, so that a step past either is caught.
        const std::vector<unsigned char> input(secured.begin(), secured.end());
        std::vector<unsigned char> output(secured.size());
        unsigned char* out = output.data();
        QuorraStatus status;
        bounds.measure([&] { status = crypto.AES_decrypt(input.data(), uint32_t(input.size()), out, key.data()); });
        ASSERT_TRUE(status.ok() || status.getCode() == UNKNOWN_ERROR || status.getCode() == DECRYPTION_ERROR);
        // UNKNOWN_ERROR must come exactly when the input is not whole blocks; an empty input
        // counts as whole.
        ASSERT_EQ(status.getCode() == UNKNOWN_ERROR, input.size() % 16 != 0) << input.size();
        if (status.ok()) {
            try {
                // The vector takes 16 bytes and the padding at least one, so 32 input bytes hold
                // at most 15 plain ones. A refusal of the padding is equally acceptable.
                EXPECT_LE(crypto.getDecryptedSize(output.data(), uint32_t(input.size())), input.size() - 17);
            } catch (const Exception& e) {
                EXPECT_EQ(e.getStatusCode(), DECRYPTION_ERROR);
            }
        }
    }
}
