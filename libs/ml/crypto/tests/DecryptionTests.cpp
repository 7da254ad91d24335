/*
 * Checks WinCrypto's AES-128-CBC decryption against the OpenSSL command-line tool and library.
 * Secured data is a 16-byte vector followed by the ciphertext, and reading it takes two calls in
 * order: AES_decrypt fills a buffer, then getDecryptedSize reads the padding in that buffer to
 * find where the plain bytes end. The decrypt helper joins the two and keeps a bad status apart
 * from refused padding. finalPaddingStatus, which sees just the last 32 bytes, is held to the same
 * verdict. Random data comes from generators with fixed seeds, so each run sees the same cases.
 */
#include <array>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <unistd.h>

#include "libs/ml/core/Exception.h"
#include "libs/ml/core/testing/ScratchFolder.h"
#include "libs/ml/crypto/QuorraEncryption.h"

using namespace OrvelQuorra;
using OrvelQuorra::test::ScratchFolder;

namespace {

using Key = std::array<unsigned char, 16>;

// The high half of each byte comes first and leading zeros stay, so 0x0A becomes "0a" and a key
// always gives the 32 digits that -K and -iv need for 16 bytes.
std::string hex(const Key& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// Draws one number per byte from the caller's generator and keeps its low 8 bits. Adding or
// reordering draws therefore changes all data that follows in a test.
std::string randomBytes(size_t size, std::mt19937& random) {
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

Key randomKey(std::mt19937& random) {
    Key key;
    for (unsigned char& b : key)
        b = static_cast<unsigned char>(random());
    return key;
}

/// What the command-line tool makes of `plain`, with the vector in front.
std::string encryptedByOpenSsl(const ScratchFolder& folder, const std::string& plain, const Key& key, const Key& iv) {
    test::writeFile(folder / "plain", plain);
    const int status = test::run("openssl enc -aes-128-cbc -K " + hex(key) + " -iv " + hex(iv) + " -in " +
                                 test::quoted(folder / "plain") + " -out " + test::quoted(folder / "cipher"));
    // A fatal assertion needs a function returning void, so a failing tool is recorded here and
    // the function carries on.
    EXPECT_EQ(status, 0);
    // Given a raw key and vector, the tool writes the ciphertext alone, so the vector has to be
    // put in front here.
    return std::string(iv.begin(), iv.end()) + test::readFile(folder / "cipher");
}

/// The plain bytes, or the status or exception that refused them.
struct Outcome {
    QuorraStatus status;
    std::optional<std::string> plain;
    std::string refusal;
};

// On a bad status both plain and refusal stay empty; otherwise exactly one of the two is
// meaningful. An empty message still sets plain, to an empty string, which differs from no value.
Outcome decrypt(const std::string& secured, const Key& key) {
    WinCrypto crypto;
    std::vector<unsigned char> output(secured.size(), 0);
    unsigned char* out = output.data();
    const auto size = static_cast<uint32_t>(secured.size());
    Outcome outcome{
        .status = crypto.AES_decrypt(reinterpret_cast<const unsigned char*>(secured.data()), size, out, key.data())};
    if (!outcome.status.ok()) return outcome;
    try {
        // The size passed is that of the secured data, vector included, although the buffer now
        // starts with plain bytes.
        const uint32_t plain = crypto.getDecryptedSize(output.data(), size);
        outcome.plain = std::string(reinterpret_cast<const char*>(output.data()), plain);
    } catch (const Exception& e) {
        EXPECT_EQ(e.getStatusCode(), DECRYPTION_ERROR);
        outcome.refusal = e.what();
    }
    return outcome;
}

/// The last two cipher blocks of secured data.
std::span<const uint8_t, 32> tail(const std::string& secured) {
    // Needs at least 32 bytes. In CBC a block is decrypted with its own ciphertext and the block
    // before it, so these two reveal the padding. For an empty message they are the vector and the
    // single padding block.
    return std::span<const uint8_t, 32>(reinterpret_cast<const uint8_t*>(secured.data()) + secured.size() - 32, 32);
}

/// Whether OpenSSL itself, with its padding check on, accepts the ciphertext under `key`.
bool openSslAccepts(const std::string& secured, const Key& key) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    std::vector<unsigned char> plain(secured.size());
    int written = 0, last = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(secured.data());
    // The order matters: the first 16 bytes serve as the vector, the update starts after them, and
    // the final call checks the padding of the block that the update held back. A failed step
    // skips the rest, yet the context is still freed below.
    const bool accepted =
        EVP_DecryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key.data(), bytes) == 1 &&
        EVP_DecryptUpdate(context, plain.data(), &written, bytes + 16, int(secured.size() - 16)) == 1 &&
        EVP_DecryptFinal_ex(context, plain.data() + written, &last) == 1;
    EVP_CIPHER_CTX_free(context);
    return accepted;
}

} // namespace

TEST(Decryption, OpenSslOutputDecryptsForEveryLengthUpToAHundred) {
    ScratchFolder folder;
    std::mt19937 random(40);
    for (size_t length = 0; length <= 100; ++length) {
        const Key key = randomKey(random), iv = randomKey(random);
        const std::string plain = randomBytes(length, random);
        const std::string secured = encryptedByOpenSsl(folder, plain, key, iv);
        const Outcome outcome = decrypt(secured, key);
        ASSERT_TRUE(outcome.status.ok()) << length;
        ASSERT_EQ(outcome.plain, plain) << length << " " << outcome.refusal;
        EXPECT_TRUE(finalPaddingStatus(tail(secured), key.data()).ok()) << length;
        // Padding is never empty, so a length that is a multiple of 16 gains a whole block: 32
        // plain bytes give 16 + 32 + 16 = 64.
        if (length % 16 == 0) EXPECT_EQ(secured.size(), 16 + length + 16);
    }
}

TEST(Decryption, SixtyFourMebibytesDecryptWhole) {
    ScratchFolder folder;
    std::mt19937 random(64);
    const Key key = randomKey(random), iv = randomKey(random);
    const std::string plain = randomBytes(size_t{64} << 20, random);
    const std::string secured = encryptedByOpenSsl(folder, plain, key, iv);
    const Outcome outcome = decrypt(secured, key);
    ASSERT_TRUE(outcome.status.ok());
    // Compared inside EXPECT_TRUE so that a failure does not print two 64 MiB strings.
    EXPECT_TRUE(outcome.plain == plain);
}

TEST(Decryption, DataOfTwoGibibytesAndMoreDecryptsWhole) {
    // The largest secured model that loads: a plain model of 2^31 - 1 bytes, its padding, and the vector. Its
    // ciphertext is all zeros, so every plain block is the decryption of the zero block. The input is the system's
    // zero page; the output is one window of memory mapped again and again across the whole length, so that neither
    // holds 2 GiB of memory, wherever the machine keeps its temporary files.
    const uint32_t size = (uint32_t{1} << 31) + 16;
    constexpr size_t kWindow = size_t{64} << 20;
    // Rounds up to whole windows: 2^31 bytes are 32 windows, and the 16 bytes beyond them take a
    // 33rd.
    const size_t span = (size_t{size} + kWindow - 1) / kWindow * kWindow;
    const Key key{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    void* zeros = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    const int window = memfd_create("decrypted", 0);
    ASSERT_GE(window, 0);
    // A new memory file is empty, and touching a mapping past its end would kill the process, so
    // it is given its full size first.
    ASSERT_EQ(ftruncate(window, kWindow), 0);
    // Reserves one unbroken address range without access. The MAP_FIXED calls below then replace
    // pages of this range and nothing else in the process.
    void* mapped = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    for (size_t at = 0; at < span; at += kWindow) {
        // MAP_SHARED makes each window show the same 64 MiB of the file. Writes from different
        // windows land on each other, which works here because every plain block has the same 16
        // bytes.
        void* placed =
            mmap(static_cast<char*>(mapped) + at, kWindow, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, window, 0);
        ASSERT_NE(placed, MAP_FAILED) << "window at " << at;
    }

    // A zero vector and one zero block, decrypted in place. CBC combines the decrypted block with
    // zeros, which leaves it as it is, so the first 16 bytes become the block expected everywhere
    // in the large output.
    std::array<unsigned char, 32> oneBlock{};
    unsigned char* blockOut = oneBlock.data();
    ASSERT_TRUE(WinCrypto().AES_decrypt(oneBlock.data(), 32, blockOut, key.data()).ok());
    const std::array<unsigned char, 16> zeroBlock = {
        oneBlock[0], oneBlock[1], oneBlock[2],  oneBlock[3],  oneBlock[4],  oneBlock[5],  oneBlock[6],  oneBlock[7],
        oneBlock[8], oneBlock[9], oneBlock[10], oneBlock[11], oneBlock[12], oneBlock[13], oneBlock[14], oneBlock[15]};

    auto* output = static_cast<unsigned char*>(mapped);
    const QuorraStatus status =
        WinCrypto().AES_decrypt(static_cast<const unsigned char*>(zeros), size, output, key.data());
    // From here on failures do not end the test, so the mappings and the descriptor are released
    // below.
    EXPECT_EQ(status.getCode(), OK) << status.getDescription();
    // The plain bytes, padding included, are 16 fewer than the input, so their last block starts
    // at size - 32, which is 2^31 - 16.
    const uint32_t lastBlock = size - 32;
    // Looks at the first block, the two that meet at 1 GiB, and the last two.
    for (const uint32_t at : {uint32_t{0}, (uint32_t{1} << 30) - 16, uint32_t{1} << 30, lastBlock - 16, lastBlock}) {
        EXPECT_TRUE(std::equal(zeroBlock.begin(), zeroBlock.end(), output + at)) << "block at " << at;
    }
    munmap(mapped, span);
    close(window);
    munmap(zeros, size);
}

TEST(Decryption, WrongKeysNeverGiveThePlainBytes) {
    ScratchFolder folder;
    std::mt19937 random(1000);
    const Key key = randomKey(random), iv = randomKey(random);
    const std::string plain = randomBytes(100, random);
    const std::string secured = encryptedByOpenSsl(folder, plain, key, iv);
    int accepted = 0;
    for (int i = 0; i < 1000; ++i) {
        const Key wrong = randomKey(random);
        const Outcome outcome = decrypt(secured, wrong);
        // AES_decrypt succeeds under a wrong key too, as it does not judge the padding;
        // getDecryptedSize does that.
        ASSERT_TRUE(outcome.status.ok());
        // Holds for refused padding as well, since an empty optional differs from any string.
        EXPECT_NE(outcome.plain, plain);
        // Every padding byte is checked, as OpenSSL checks them, and the last two blocks alone tell.
        EXPECT_EQ(outcome.plain.has_value(), openSslAccepts(secured, wrong)) << i;
        const QuorraStatus early = finalPaddingStatus(tail(secured), wrong.data());
        EXPECT_EQ(early.ok(), outcome.plain.has_value()) << i;
        if (!early.ok()) EXPECT_EQ(early.getCode(), DECRYPTION_ERROR);
        if (!outcome.plain) EXPECT_EQ(outcome.refusal, "Invalid PKCS7 Pad");
        accepted += outcome.plain.has_value();
    }
    // Random bytes end in valid padding about once in 256 tries, mostly as a single 1, so about 4
    // of the 1000 keys are expected to pass.
    EXPECT_LT(accepted, 16);
}

TEST(Decryption, ShortAndRaggedInputsAreRefusedWithTheOutputUntouched) {
    const Key key{};
    // Sizes 0 and 16 are whole blocks but leave no ciphertext after the vector. Size 15 is both
    // short and ragged, and the ragged size is what gets reported.
    const struct {
        size_t size;
        STATUS_CODE code;
    } cases[] = {{0, DECRYPTION_ERROR}, {15, UNKNOWN_ERROR}, {16, DECRYPTION_ERROR},
                 {31, UNKNOWN_ERROR},   {33, UNKNOWN_ERROR}, {47, UNKNOWN_ERROR}};
    for (const auto& [size, code] : cases) {
        // The input sits at the end of its allocation, so a read past it is caught under the address sanitizer.
        std::vector<unsigned char> input(size, 0x5A);
        // The extra byte gives size 0 a real buffer to watch and shows a write just past the
        // input's length.
        std::vector<unsigned char> output(size + 1, 0xEE);
        unsigned char* out = output.data();
        const QuorraStatus status = WinCrypto().AES_decrypt(input.data(), uint32_t(size), out, key.data());
        EXPECT_EQ(status.getCode(), code) << size;
        if (code == UNKNOWN_ERROR) {
            EXPECT_EQ(
                status.getDescription(),
                "The encrypted model data is " + std::to_string(size) +
                    " bytes long, not a whole number of 16-byte blocks: it is damaged, or it was never encrypted");
        } else {
            EXPECT_EQ(status.getDescription(), "Encrypted data is too short");
        }
        EXPECT_EQ(output, std::vector<unsigned char>(size + 1, 0xEE)) << size;
    }
    // The input has a valid size of 32, so the null output is the sole reason for refusal.
    unsigned char* none = nullptr;
    const std::vector<unsigned char> block(32, 0x5A);
    const QuorraStatus missing = WinCrypto().AES_decrypt(block.data(), 32, none, key.data());
    EXPECT_EQ(missing.getCode(), UNKNOWN_ERROR);
    EXPECT_EQ(missing.getDescription(),
              "The encrypted model data, its key or the room for the decrypted bytes is missing");
}

TEST(Decryption, PaddingBytesMustAllHoldThePaddingLength) {
    WinCrypto crypto;
    const auto sizeOf = [&](std::vector<unsigned char> decrypted) -> std::variant<uint32_t, std::string> {
        try {
            // Adds the 16 bytes of the vector, which getDecryptedSize expects to be counted: one
            // decrypted block is passed as 32.
            return crypto.getDecryptedSize(decrypted.data(), uint32_t(decrypted.size() + 16));
        } catch (const Exception& e) {
            EXPECT_EQ(e.getStatusCode(), DECRYPTION_ERROR);
            return std::string(e.what());
        }
    };
    // The filler 'p' is 112, outside the padding range of 1 to 16, so it cannot pass for padding.
    std::vector<unsigned char> block(16, 'p');
    // Lays the given bytes over the end of the filler block: {3, 3, 3} leaves 13 fillers, hence
    // the size 13 below.
    const auto padded = [&](std::vector<unsigned char> tail) {
        std::vector<unsigned char> bytes = block;
        std::copy(tail.begin(), tail.end(), bytes.end() - static_cast<ptrdiff_t>(tail.size()));
        return bytes;
    };
    EXPECT_EQ(sizeOf(padded({1})), (std::variant<uint32_t, std::string>(15u)));
    EXPECT_EQ(sizeOf(padded({3, 3, 3})), (std::variant<uint32_t, std::string>(13u)));
    EXPECT_EQ(sizeOf(std::vector<unsigned char>(16, 16)), (std::variant<uint32_t, std::string>(0u)));
    // 0, 17 and 255 are no possible lengths for a 16-byte block. In {2, 3, 3} the first of three
    // padding bytes is wrong, and in {4, 3, 4, 4} one in the middle.
    for (const auto& bad : {padded({0}), padded({17}), padded({255}), padded({2, 3, 3}), padded({4, 3, 4, 4})}) {
        EXPECT_EQ(sizeOf(bad), (std::variant<uint32_t, std::string>("Invalid PKCS7 Pad")));
    }

    const auto thrown = [&](const unsigned char* data, uint32_t size) {
        try {
            crypto.getDecryptedSize(data, size);
        } catch (const Exception& e) {
            EXPECT_EQ(e.getStatusCode(), DECRYPTION_ERROR);
            return std::string(e.what());
        }
        // Differs from each expected message, so a call that does not throw fails the comparison.
        return std::string("no exception");
    };
    // Both arguments are bad here, and the size is the one reported.
    EXPECT_EQ(thrown(nullptr, 0), "Data size is zero, unable to calculate decrypted size");
    EXPECT_EQ(thrown(nullptr, 32), "Null pointer passed, unable to calculate decrypted size");
    EXPECT_EQ(thrown(block.data(), 16), "Encrypted data is too short");
}

TEST(Decryption, AllZeroKeyDecryptsItsOwnDataOnly) {
    ScratchFolder folder;
    const Key zero{};
    Key other{};
    other[15] = 1;
    const std::string secured = encryptedByOpenSsl(folder, "model bytes", zero, zero);
    EXPECT_EQ(decrypt(secured, zero).plain, "model bytes");
    // The keys differ in a single bit. The check holds whether the padding is refused or other
    // bytes come out.
    EXPECT_NE(decrypt(secured, other).plain, "model bytes");
}

TEST(Decryption, FactoryMakesTheOpenSslDecrypterForItsThreeTypes) {
    for (const int type : {0, 1, 2}) {
        const auto crypto = QuorraEncryption::GetCryptoInstance(static_cast<QuorraEncryption::EncryptionType>(type));
        EXPECT_NE(dynamic_cast<WinCrypto*>(crypto.get()), nullptr);
    }
    try {
        QuorraEncryption::GetCryptoInstance(static_cast<QuorraEncryption::EncryptionType>(3));
        // FAIL returns from the test instead of throwing, so the handler below does not swallow
        // it.
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Incorrect Platform Argument provided");
        EXPECT_EQ(e.getStatusCode(), ENCRYPTION_FAILURE);
    }
}
