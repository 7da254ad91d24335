#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "libs/ml/core/Status.h"

namespace OrvelQuorra {

/// Decrypts secured model components: a 16-byte initialisation vector, then AES-128-CBC ciphertext of the plain
/// bytes and their PKCS #7 padding. Every key comes from the caller; none is kept after a call returns, and no copy of
/// the plain bytes is made beside the caller's output. Objects have no state, so decryptions may run on any number of
/// threads at once.
class QuorraEncryption {
public:
    /// The factory's argument; every value makes the same decrypter.
    enum class EncryptionType : int32_t { Default = 0, Hardware = 1, Software = 2 };

    QuorraEncryption() = default;

    /// Decrypts the `size` bytes of `input` with the 16-byte `key` into `output`, a buffer of `size` bytes that the
    /// caller owns: the plain bytes followed by their padding, `size` - 16 in all. A size that is not a multiple of
    /// 16 gives status 2, one below 32 status 20; either leaves `output` untouched.
    virtual QuorraStatus AES_decrypt(const unsigned char* input, uint32_t size, unsigned char*& output,
                                     const unsigned char* key) = 0;
    virtual ~QuorraEncryption() = default;

    /// The number of plain bytes at the start of `decrypted`, the output of `AES_decrypt` for an input of `size`
    /// bytes. Throws `Exception` with status 20 for a zero size, a null pointer, a size below 32 or a padding whose
    /// bytes are not all its length, 1 to 16 ("Invalid PKCS7 Pad").
    uint32_t getDecryptedSize(const unsigned char* decrypted, uint32_t size);

    /// A new decrypter. Throws `Exception` "Incorrect Platform Argument provided" with status 22 for a type outside
    /// the enumeration.
    static std::shared_ptr<QuorraEncryption> GetCryptoInstance(EncryptionType type);
};

/// The refusal that `AES_decrypt` gives secured data of `size` bytes for its length alone, or OK: so that data can be
/// refused by its length before it is read.
QuorraStatus securedSizeStatus(uint64_t size);

/// Decrypts the last block of secured data alone, with the block before it as its vector as the chaining allows, and
/// checks the padding that it ends in: status 20 when the key is not the data's or the data is damaged, else OK. So a
/// wrong key is found before the whole data is read. `tail` is the data's last two blocks.
QuorraStatus finalPaddingStatus(std::span<const uint8_t, 32> tail, const unsigned char* key);

/// The decrypter over OpenSSL's libcrypto.
class WinCrypto : public QuorraEncryption {
public:
    QuorraStatus AES_decrypt(const unsigned char* input, uint32_t size, unsigned char*& output,
                             const unsigned char* key) override;
};

} // namespace OrvelQuorra
