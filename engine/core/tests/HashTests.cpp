/*
 * Pins the results of the hash functions to fixed values: Murmur over whole data and in pieces,
 * the case-folding path hash, the identity hash and the 32-bit combination. The expected numbers
 * hold the details in place, such as sign extension of bytes, wrapping and length limits. Changing
 * a function so that a number here differs changes each hash computed with it. Unsupported lengths
 * must be reported and still give a defined result.
 */
#include "engine/core/Hash.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/ExpectAssertion.h"

namespace morvane {

TEST(Hash, MurmurGivesThePublishedValues) {
    // The lengths cover the block loop and each tail: 0 to 4 bytes, 13 as three blocks and one
    // byte, 43 as ten blocks and three.
    const struct {
        std::string_view text;
        uint32_t seed, hash;
    } cases[] = {{"", 0, 0},
                 {"", 1, 0x514E28B7},
                 {"\xFF\xFF\xFF\xFF", 0, 0x76293B50},
                 {"\x21\x43\x65", 0, 0x7E4A8634},
                 {"\x21\x43", 0, 0xA0F7B07A},
                 {"\x21", 0, 0x72661CF4},
                 {"Hello, world!", 0x9747B28C, 0x24884CBA},
                 {"The quick brown fox jumps over the lazy dog", 0x9747B28C, 0x2FA826CD}};
    for (const auto& [text, seed, hash] : cases)
        EXPECT_EQ(murmurHash3_x86_32(text.data(), text.size(), seed), hash) << text;

    const test::ExpectAssertion expected("false Unsupported len", 1);
    // The length is refused before any data is read; the empty text given here has nowhere near
    // that many bytes.
    EXPECT_EQ(murmurHash3_x86_32("", uint64_t{1} << 31), 0u);
}

TEST(Hash, MurmurOverBlocksInPiecesGivesTheHashOfTheWhole) {
    // 44 bytes: one piece, pieces of one and two blocks, and a copy that goes on from a shorter prefix.
    constexpr std::string_view kText = "The quick brown fox jumps over the lazy dog.";
    const uint32_t whole = murmurHash3_x86_32(kText.data(), kText.size(), 0x9747B28C);
    EXPECT_EQ(MurmurHash3Blocks(0x9747B28C).add(kText.data(), kText.size()).finish(), whole);
    MurmurHash3Blocks prefix(0x9747B28C);
    for (size_t at = 0; at < 24; at += 4)
        prefix.add(kText.data() + at, 4);
    // finish() leaves the state as it was: the prefix is copied and finished again afterwards, and
    // both results must hold.
    EXPECT_EQ(prefix.finish(), murmurHash3_x86_32(kText.data(), 24, 0x9747B28C));
    MurmurHash3Blocks rest = prefix;
    EXPECT_EQ(rest.add(kText.data() + 24, 8).add(kText.data() + 32, 12).finish(), whole);
    EXPECT_EQ(prefix.finish(), murmurHash3_x86_32(kText.data(), 24, 0x9747B28C)) << "the copy went on alone";
    EXPECT_EQ(MurmurHash3Blocks().finish(), murmurHash3_x86_32("", 0));

    const test::ExpectAssertion expected("Not whole blocks", 1);
    // Of the six bytes, the one whole block of four is hashed and the two left over are dropped.
    EXPECT_EQ(MurmurHash3Blocks().add(kText.data(), 6).finish(), murmurHash3_x86_32(kText.data(), 4));
}

TEST(Hash, PathHashFoldsCaseAndSignExtends) {
    EXPECT_EQ(hashCaseInsensitive("ABC"), 0xe71fa2190541574bu);
    EXPECT_EQ(hashCaseInsensitive("abc"), 0xe71fa2190541574bu);
    // Both bytes are above 0x7F and are widened as negative values. Widening them as unsigned
    // would give another hash.
    EXPECT_EQ(hashCaseInsensitive("\xC3\xA9"), 0x080d7307b4cc3001u);
    EXPECT_EQ(hashCaseInsensitive(""), 0xcbf29ce484222325u);
    // A path held with a NUL inside hashes as its C string does.
    using namespace std::string_view_literals;
    EXPECT_EQ(hashCaseInsensitive("abc\0def"sv), 0xe71fa2190541574bu);
}

TEST(Hash, IdentitiesHashTheirFirst1024Characters) {
    EXPECT_EQ(hashId("ToolMove"), 0x6C8890BAu);
    EXPECT_EQ(hashId(7, "ToolMove"), 0x7'6C8890BAu);
    // The number fills the upper 32 bits. A null name leaves the lower half at zero, and not at
    // the start value 5381.
    EXPECT_EQ(hashId(7, nullptr), 0x7'00000000u);
    // The character counts as signed, so 0xFF adds -1 to 5381 * 33, not 255.
    EXPECT_EQ(hashId("\xFF"), 5381u * 33 - 1);
    EXPECT_EQ(hashId(std::string(1024, 'a')), hashId(std::string(1025, 'a')));
    EXPECT_NE(hashId(std::string(1023, 'a')), hashId(std::string(1024, 'a')));
}

TEST(Hash, Combine32MixesWithTheGoldenRatioAndWraps) {
    // For seed 1 and value 2 the sum 2 + 0x9E3779B9 + (1 << 6) + (1 >> 2) is 0x9E3779FB, and xor
    // with the seed gives 0x9E3779FA. The row of all ones makes the sum wrap past 32 bits.
    const struct {
        uint32_t seed, value, hash;
    } cases[] = {{0, 0, 0x9E3779B9},
                 {1, 2, 0x9E3779FA},
                 {0xFFFFFFFF, 0xFFFFFFFF, 0x21C88688},
                 {0x12345678, 0x9ABCDEF0, 0xD8A35A3F}};
    for (const auto& [seed, value, hash] : cases)
        EXPECT_EQ(hashCombine32(seed, value), hash) << seed << ' ' << value;
    // Holds at compile time, so the function has to stay usable in constant expressions.
    static_assert(hashCombine32(0, 0) == kGoldenRatio32);
}

} // namespace morvane
