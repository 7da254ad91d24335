/*
 * Tests the lookup of translated texts, the formatting of numbers and the matching of language
 * codes. The fixture writes small language files to a temporary folder, loads one over the English
 * fallback and makes it current. Plain ids are looked up when their text is asked for, while
 * formatted ones keep the text they were made with. Faulty files and uses must be logged and still
 * give something to show.
 */
#include "engine/core/Translations.h"

#include <cfenv>
#include <thread>

#include <gmock/gmock.h>

#include "engine/core/LocalizedNumbers.h"
#include "engine/core/PendingFile.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

namespace morvane {

using namespace testing;

class Translations : public Test {
protected:
    void SetUp() override {
        write("en_US.json", R"({
            "Display.DigitGrouping": {"__value__": ","}, "Display.DecimalSeparator": {"__value__": "."},
            "Hello": {"__value__": "Hello", "note": 1}, "OnlyEnglish": {"__value__": "English"},
            "Move_si": {"__value__": "{2} of {1} {{in braces}}"}, "TooMany_s": {"__value__": "{1} and {2}"}})");
    }
    // The language in use is global, so it is reset before `loaded` is destroyed with the fixture.
    void TearDown() override { wqt::setLanguage(wq::Language::enUS); }

    void write(std::string_view file, std::string_view json) { ASSERT_TRUE(replaceFile(folder / file, json)); }
    void use(wq::Language language) {
        // English is read anew from the folder each time, so a test has to write its files before
        // calling this.
        wqt::setLanguage(loaded.emplace(language, wqt::loadFallbackLanguage(folder), folder));
    }

    const Path folder = *Path::createTempDirectory("translations");
    std::optional<wqt::LoadedLanguage> loaded;
    const test::LogCapture log;
};

TEST_F(Translations, PlainIdsFollowTheLanguageAndFormattedTextsStay) {
    // Of the six English lines two are translated, which gives the 4 missing ones below.
    // OnlyGerman has no English counterpart and is the 1 ignored line.
    write("de_DE.json", R"({"Hello": {"__value__": "Hallo"}, "Move_si": {"__value__": "{1}: {2}"},
                            "OnlyGerman": {"__value__": "Deutsch"}})");
    use(wq::Language::enUS);
    const LocId plain = "Hello";
    // Braces inside an argument are plain text and must not be read as a placeholder.
    const LocId formatted = LocId::format("Move_si", "{clay}", 3);
    EXPECT_STREQ(plain.text(), "Hello");

    use(wq::Language::deDE);
    EXPECT_STREQ(plain.text(), "Hallo");
    EXPECT_STREQ(formatted.text(), "3 of {clay} {in braces}");
    // Placeholders are numbered from 1, so a translation may put them in another order than
    // English does.
    EXPECT_STREQ(LocId::format("Move_si", "Ton", 3).text(), "Ton: 3");
    // The '@' marks text to be shown as it stands, so no translation is looked up.
    EXPECT_STREQ(LocId("@Hello").text(), "Hello");
    EXPECT_STREQ(LocId("OnlyEnglish").text(), "English");
    EXPECT_FALSE(loaded->contains("OnlyGerman"));
    EXPECT_TRUE(log.contains("de_DE.json contains 1 ignored lines"));
    EXPECT_TRUE(log.contains("de_DE.json contains 4 missing lines"));

    EXPECT_TRUE(formatted == LocId::literal("3 of {clay} {in braces}"));
    EXPECT_FALSE(formatted == LocId::format("Move_si", "Ton", 3));
}

TEST_F(Translations, ThePseudoLanguageBracketsAllButThePunctuation) {
    use(wq::Language::enXX);
    EXPECT_EQ(wqt::lookup("Hello"), "<Hello>");
    // Bracketed separators would end up inside every number, so they are left out of the marking.
    EXPECT_EQ(formatFloatLocalized(1234.5, 1), "1,234.5");
}

TEST_F(Translations, ABrokenFileFallsBackToEnglish) {
    int errors = 0;
    for (const char* json :
         {"", "{", "[1]", R"({"Hello": {}})", R"({"Hello": {"__value__": 1}})", R"({"Hello": "x"})"}) {
        write("fr_FR.json", json);
        use(wq::Language::frFR);
        EXPECT_EQ(wqt::lookup("Hello"), "Hello") << json;
        // The log grows over the whole loop, so the running count shows that every file adds
        // exactly one error, also valid JSON of the wrong shape.
        EXPECT_EQ(log.count("fr_FR.json: read error"), ++errors) << json;
    }
}

TEST_F(Translations, FaultyUsesAreLoggedAndStillShowAText) {
    use(wq::Language::enUS);
    // One argument for a text that asks for two: the pattern is shown unfilled instead of half
    // filled.
    EXPECT_STREQ(LocId::format("TooMany_s", "a").text(), "{1} and {2}");
    EXPECT_TRUE(log.contains("[W]: Line TooMany_s: {2} out of range"));
    EXPECT_TRUE(log.contains("[S]: tf: TooMany_s error"));
    EXPECT_STREQ(LocId::format("Hello", "a").text(), "Hello");
    EXPECT_TRUE(log.contains("[S]: wqt: locid Hello does not take args"));
    {
        const test::ExpectAssertion nullId("wqt: null id", 1);
        EXPECT_STREQ(LocId::format(nullptr, "a").text(), "(null locid)");
    }

    // Four threads ask for the same unknown id and it is reported once. Declared before the
    // threads, which are therefore joined before the count is checked.
    const test::ExpectAssertion expected("WQT Typo: unknown id", 1);
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] { EXPECT_STREQ(LocId("Typo").text(), "Typo"); });
}

TEST_F(Translations, NumbersTakeTheLanguagesPunctuation) {
    write("fr_FR.json",
          R"({"Display.DigitGrouping": {"__value__": "\u00a0"}, "Display.DecimalSeparator": {"__value__": ","}})");
    use(wq::Language::frFR);
    EXPECT_EQ(formatFloatLocalized(-1234567.5, 1), "-1\u00a0234\u00a0567,5");
    // Without grouping the decimal separator still follows the language.
    EXPECT_EQ(formatFloatLocalized(1234.5, 2, false), "1234,50");

    // Two characters for the grouping and one beyond U+FFFF for the decimal separator: both are
    // refused with a report, and the English punctuation is used.
    write("it_IT.json", R"({"Display.DigitGrouping": {"__value__": "ab"},
                            "Display.DecimalSeparator": {"__value__": "\ud83d\ude00"}})");
    const test::ExpectAssertion expected("numpunct for it-IT", 2);
    use(wq::Language::itIT);
    EXPECT_EQ(formatFloatLocalized(1234.5, 1), "1,234.5");
}

TEST(LocalizedNumbers, GroupRoundAndAbbreviate) {
    EXPECT_EQ(formatIntLocalized(1234567), "1,234,567");
    EXPECT_EQ(formatIntLocalized(-123), "-123");
    // A number too large to format gives this word and not a shortened number.
    EXPECT_EQ(formatFloatLocalized(1e40, 0), "overflow");
    EXPECT_EQ(formatFloatLocalized(1e25, 0), "overflow");

    // Halves go to the even neighbour whatever the rounding mode says: 2.5 gives 2 even when
    // rounding upward. The mode applies to the whole thread, so it is put back for later tests.
    std::fesetround(FE_UPWARD);
    EXPECT_EQ(formatFloatLocalized(2.5, 0), "2");
    EXPECT_EQ(formatFloatLocalized(3.5, 0), "4");
    std::fesetround(FE_TONEAREST);

    // The unit is chosen before rounding: 999,999 stays in thousands and reads "~1,000.0k", not
    // "~1.0M". The '~' appears once digits are left out.
    const std::pair<int64_t, const char*> counts[] = {
        {999, "999"}, {-1500, "~-1.5k"}, {999'999, "~1,000.0k"}, {2'500'000, "~2.5M"}, {3'000'000'000, "~3.0B"}};
    for (const auto& [count, text] : counts)
        EXPECT_STREQ(formatApproximateCount(count).text(), text);
}

TEST(Languages, CodesMatchByPrefix) {
    using enum wq::Language;
    // An exact code wins over a shared prefix: en-XX finds enXX, while en-GB falls back to enUS.
    const std::pair<const char*, std::optional<wq::Language>> cases[] = {
        {"de", deDE},    {"de-DE-x", deDE}, {"de-AT", deDE},         {"pt-PT", ptBR},
        {"en-GB", enUS}, {"en-XX", enXX},   {"zh-TW", std::nullopt}, {"sv-SE", std::nullopt}};
    for (const auto& [code, language] : cases)
        EXPECT_EQ(wqt::languageIndex(code), language) << code;
}

TEST(Languages, EveryShippedFileLoadsWithSoundPlaceholders) {
    const Path folder(PathRoot::RawAssetsDirectory, "translations");
    const test::LogCapture log;
    const wqt::TranslationTable english = wqt::loadFallbackLanguage(folder);
    for (int index = 0; index < kLanguageCount; ++index)
        EXPECT_TRUE(wqt::LoadedLanguage(static_cast<wq::Language>(index), english, folder).contains("Error.Aborted"));
    // An incomplete translation is accepted, but a line about anything else, such as a bad
    // placeholder or a read error, fails the test.
    EXPECT_THAT(log.lines(), Each(HasSubstr("missing lines")));
}

} // namespace morvane
