/*
 * Pins the edge cases of the text helpers: replacing, splitting, ASCII case folding, glob matching
 * and UTF-8 conversion. Malformed input has to give a defined result everywhere, either a
 * replacement character, a failed match or a fixed error text.
 */
#include "engine/core/Text.h"

#include <gmock/gmock.h>

#include "engine/core/Utf8.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane {

using namespace testing;

TEST(Text, ReplacesSplitsJoinsTrimsAndFolds) {
    // Matches are taken from the left without overlap: the first two letters become "b" and the
    // last one remains.
    EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba");
    // Inserted text is not searched again, otherwise this replacement would never end.
    EXPECT_EQ(replaceAll("aXa", "a", "aa"), "aaXaa");
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
    // Leading and inner empty parts are kept, but a separator at the end adds none: five parts
    // here, not six.
    EXPECT_THAT(splitString(",a,b,,c,", ','), ElementsAre("", "a", "b", "", "c"));
    EXPECT_THAT(splitString("", ','), IsEmpty());
    EXPECT_EQ(joinStrings(splitString(",a,,b", ','), "--"), "--a----b");
    EXPECT_EQ(trimWhitespace("\t a b\r\n"), "a b");
    EXPECT_EQ(trimWhitespace(" \f\v"), "");
    // '@' and '[' border A to Z in ASCII, so a range off by one would show; bytes of other letters
    // stay as they are.
    EXPECT_EQ(toLower("@AZ[\xC3\x89"), "@az[\xC3\x89");
    EXPECT_EQ(toUpper("`az{\xC3\xA9"), "`AZ{\xC3\xA9");
    EXPECT_EQ(compareIgnoreCase("a", "B"), -1);
    // Bytes compare as unsigned: 0xC3 would sort before 'z' as a negative char.
    EXPECT_EQ(compareIgnoreCase("\xC3\xA9", "z"), 1);
}

TEST(Text, GlobsMatchWholeNames) {
    const struct {
        const char *glob, *text;
        bool matches;
    } cases[] = {{"*.png", "a.png.png", true},
                 {"*.png", "a.pngx", false},
                 {"*spec*.dds", "aspec_spec1.dds", true},
                 {"*", "", true},
                 {"?", "", false},
                 {"a?c", "abc", true},
                 {"[a-c]x", "bx", true},
                 {"[^a-c]", "b", false},
                 {"[^a-c]", "d", true},
                 {"[]a]", "]", true},
                 {"[c-a]", "b", false},
                 {"[a-]", "-", true},
                 {"[ab", "a", false},
                 {"[^a]", "\xC3", false},
                 {"\\*", "*", true},
                 {"\\*", "a", false},
                 {"a\\", "a\\", false}};
    for (const auto& [glob, text, matches] : cases)
        EXPECT_EQ(globMatch(glob, text), matches) << glob << " on " << text;
}

TEST(Utf8, MalformedSequencesReadAsTheReplacementCharacter) {
    std::u32string decoded;
    // After "A" and the euro sign come three faults: a stray continuation byte, a lead byte that
    // swallows the 0x41 after it, and a lead byte cut off by the end.
    CodePointIterator it("\x41\xE2\x82\xAC\x80\xC3\x41\xF0");
    for (; !it.atEnd(); ++it)
        decoded += *it;
    EXPECT_EQ(decoded, U"A\u20AC\uFFFD\uFFFD\uFFFD");

    const test::ExpectAssertion expected("past end", 2);
    // Stepping and reading at the end are reported separately, which makes two.
    EXPECT_EQ(*++it, 0u);
}

TEST(Utf8, EncodesOnlyWhatFitsWithItsTerminator) {
    char bytes[4];
    EXPECT_EQ(utf8Encode(0x20AC, bytes, bytes + 4), bytes + 3);
    EXPECT_STREQ(bytes, "\xE2\x82\xAC");
    // The three bytes alone would fit, but not their terminator, so an empty string is written.
    EXPECT_EQ(utf8Encode(0x20AC, bytes, bytes + 3), bytes);
    EXPECT_STREQ(bytes, "");
    // Without room for even a terminator nothing can be written, and null says so.
    EXPECT_EQ(utf8Encode('a', bytes, bytes), nullptr);
}

TEST(Utf8, ConvertsWellFormedTextOnly) {
    // The first and last code points of the one- to four-byte forms, where a wrong limit would
    // show.
    const std::string narrow = "\x7F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF";
    const std::u32string wide = U"\x7F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF";
    EXPECT_EQ(utf8ToUtf32(narrow), wide);
    EXPECT_EQ(utf32ToUtf8(wide), narrow);
    EXPECT_TRUE(isWellFormedUtf8(narrow));
    // "Error" is also valid input, so the conversion's result alone cannot tell failure from
    // success.
    EXPECT_TRUE(isWellFormedUtf8("Error"));
    // In turn: an overlong form, an encoded surrogate, a sequence cut short and a lone Latin-1
    // byte.
    for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "a\xE2\x82", "caf\xE9"}) {
        EXPECT_EQ(utf8ToUtf32(bad), U"Error");
        EXPECT_FALSE(isWellFormedUtf8(bad)) << bad;
    }
    EXPECT_EQ(utf32ToUtf8(std::u32string(1, 0x110000)), "Error!");
}

} // namespace morvane
