/*
 * Compares the library's conversions between UTF-8 and UTF-16 with those of iconv, which serves as
 * the reference for both the output and the refusals. The helpers bring the two sides to one
 * shape: a refusal becomes an empty optional, and UTF-16 text is turned into little-endian bytes
 * for iconv. The tests go from the full range of code points, through listed malformed input, to
 * random input. Where the library differs from iconv on purpose, at an embedded NUL, the expected
 * text is written out instead.
 */
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "libs/ml/support/TextConversion.h"

#include <iconv.h>

using namespace nerisupport;

namespace {

/// glibc's conversion of `bytes` between the two encodings, or none where it refuses them.
std::optional<std::string> iconvConvert(const char* to, const char* from, const std::string& bytes) {
    iconv_t converter = iconv_open(to, from);
    // Neither direction needs more than twice the input's bytes, so the buffer cannot run out and
    // a result of -1 is not a mere lack of room.
    std::string out(bytes.size() * 4 + 16, '\0');
    // The iconv interface takes a non-const pointer to the input, though it moves the pointer and
    // leaves the bytes alone.
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t result = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(converter);
    // Input left over counts as a refusal too, so a partly converted text is not taken for a
    // result.
    if (result == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

// Low byte first and without a byte order mark, as the encoding name UTF-16LE demands: 0x20AC
// becomes AC 20.
std::string utf16Bytes(const std::u16string& text) {
    std::string bytes;
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

std::u16string utf16Units(const std::string& bytes) {
    std::u16string units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // The casts to unsigned char stop sign extension. Where char is signed, the byte E9 would
        // otherwise widen to 0xFFE9 and overwrite the high half.
        units +=
            static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    }
    return units;
}

// The message is checked here, so each test that meets a refusal also checks its wording. The
// parameter type picks the direction.
std::optional<std::u16string> ours(const std::string& utf8) {
    try {
        return windows_convert_utf8_to_wstring_utf16(utf8);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to convert UTF-8 to UTF-16 WSTRING  : Invalid input UTF-8 string?");
        return std::nullopt;
    }
}

std::optional<std::string> ours(const std::u16string& utf16) {
    try {
        return windows_convert_wstring_utf16_to_utf8(utf16);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to convert WSTRING UTF-16 to UTF-8: Invalid input UTF-16 wstring?");
        return std::nullopt;
    }
}

} // namespace

TEST(TextConversion, EveryScalarValueConvertsAsIconvDoesBothWays) {
    std::u16string all;
    // The range starts at 1 because the library ends at the first NUL, which would cut the text to
    // nothing. Surrogates are left out as they are no characters by themselves.
    for (char32_t value = 1; value <= 0x10FFFF; ++value) {
        if (value >= 0xD800 && value <= 0xDFFF) continue;
        if (value < 0x10000) {
            all += static_cast<char16_t>(value);
        } else {
            // The 20 bits above 0x10000 are shared between two units. For 0x1F600 the rest is
            // 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            all += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
            all += static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        }
    }
    const std::optional<std::string> utf8 = iconvConvert("UTF-8", "UTF-16LE", utf16Bytes(all));
    ASSERT_TRUE(utf8);
    EXPECT_EQ(ours(all), utf8);
    EXPECT_EQ(ours(*utf8), all);
}

TEST(TextConversion, RefusesWhatIconvRefuses) {
    const std::string invalidUtf8[] = {
        "\x80",
        "a\xBF",
        "\xC0\x80",
        "\xC1\xBF",
        "\xE0\x80\x80",
        "\xE0\x9F\xBF",
        "\xF0\x80\x80\x80",
        "\xF0\x8F\xBF\xBF",
        "\xED\xA0\x80",
        "\xED\xBF\xBF",
        "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80",
        "\xF8\x88\x80\x80\x80",
        "\xFE",
        "\xFF",
        "\xC3",
        "\xE2\x82",
        "\xF0\x9F\x98",
        "\xC3\x28",
        "\xE2\x28\xA1",
    };
    for (const std::string& bytes : invalidUtf8) {
        // The reference has to refuse the entry as well, so an entry that is in fact valid shows
        // up as an error in the list.
        EXPECT_EQ(iconvConvert("UTF-16LE", "UTF-8", bytes), std::nullopt) << testing::PrintToString(bytes);
        EXPECT_EQ(ours(bytes), std::nullopt) << testing::PrintToString(bytes);
    }
    // These are surrogates without their partner and a pair in the wrong order. The braces build a
    // string of the listed units; parentheses would read two values as a count and a character.
    const std::u16string invalidUtf16[] = {u"\xD800", u"a\xDC00", std::u16string{0xD800, 'a'}, std::u16string{0xDBFF},
                                           std::u16string{0xDC00, 0xD800}};
    for (const std::u16string& units : invalidUtf16) {
        EXPECT_EQ(iconvConvert("UTF-8", "UTF-16LE", utf16Bytes(units)), std::nullopt);
        EXPECT_EQ(ours(units), std::nullopt);
    }
}

TEST(TextConversion, RandomBytesAgreeWithIconv) {
    // The fixed seed makes each run draw the same inputs, so a failure can be repeated.
    std::mt19937 random(46105);
    for (int i = 0; i < 20'000; ++i) {
        std::string bytes(1 + random() % 12, '\0');
        // Mostly text-like lead and continuation bytes, so that valid sequences come up too.
        for (char& c : bytes)
            c = static_cast<char>(random() % 3 == 0 ? 0x80 | (random() % 64) : 1 + random() % 255);
        const std::optional<std::string> expected = iconvConvert("UTF-16LE", "UTF-8", bytes);
        const std::optional<std::u16string> converted = ours(bytes);
        ASSERT_EQ(converted.has_value(), expected.has_value()) << testing::PrintToString(bytes);
        if (converted) EXPECT_EQ(utf16Bytes(*converted), *expected);

        std::u16string units(1 + random() % 6, u'\0');
        for (char16_t& unit : units)
            unit = static_cast<char16_t>(random() % 2 ? 0xD7F0 + random() % 0x820 : 1 + random() % 0xFFFF);
        const std::optional<std::string> expected8 = iconvConvert("UTF-8", "UTF-16LE", utf16Bytes(units));
        const std::optional<std::string> converted8 = ours(units);
        ASSERT_EQ(converted8.has_value(), expected8.has_value()) << i;
        if (converted8) EXPECT_EQ(*converted8, *expected8);
    }
}

TEST(TextConversion, EndsAtTheFirstNulAndKeepsEmptyText) {
    // The explicit length keeps the NUL and the invalid unit behind it in the input. That the call
    // succeeds shows that nothing after the NUL is looked at.
    EXPECT_EQ(ours(std::string("ab\0\xFF", 4)), u"ab");
    EXPECT_EQ(ours(std::u16string(u"ab\0\xD800", 4)), "ab");
    EXPECT_EQ(ours(std::string()), u"");
    EXPECT_EQ(ours(std::u16string()), "");
    // Checks the two byte helpers against each other, with units whose low byte is above 0x7F.
    EXPECT_EQ(utf16Units(utf16Bytes(u"\xE9t\xE9")), u"\xE9t\xE9");
}
