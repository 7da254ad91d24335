/*
 * Checks that values become the expected text, that typed text becomes the expected value, and
 * that float functors round as they should. Many tests loop over a table of cases; shown text is
 * compared exactly, and text that a stateless parser cannot read is expected to give NaN. The
 * punctuation test changes the current language and sets US English again before it ends, because
 * the texts in the other tests use that punctuation.
 */
#include <gtest/gtest.h>

#include "engine/core/Path.h"
#include "engine/core/PendingFile.h"
#include "engine/core/Translations.h"
#include "ui/units/FloatFunctor.h"
#include "ui/units/FormatFloat.h"

namespace zgui {
namespace {

// Several rows sit on a boundary. 4e-15 and 6e-15 lie on either side of half of 0.01 pm, where a
// length stops showing as zero. 0.3047746 m is 11.999 inches, which two decimals would round to
// 12.00 in, so it has to move up to 1.00 ft.
TEST(Units, ValuesShowInTheUnitThatSuitsThem) {
    const struct {
        const FormatFloat& formatter;
        float value;
        const char* text;
    } cases[] = {{formatMetricLength, 0.0125f, "1.25 cm"},
                 {formatMetricLength, 0.5f, "50.00 cm"},
                 {formatMetricLength, 150, "0.15 km"},
                 {formatMetricLength, -1.5f, "-1.50 m"},
                 {formatMetricLength, 4e-15f, "0.00 m"},
                 {formatMetricLength, 6e-15f, "0.01 pm"},
                 {formatMetricLength, NAN, "NaN m"},
                 {formatLargeMetricLength, 2000, "2 km"},
                 {formatLargeMetricLength, 2500, "2.5 km"},
                 {formatImperialLength, 0.3047746f, "1.00 ft"},
                 {formatImperialLength, 0.1524f, "6.00 in"},
                 {formatImperialLength, 1609.344f, "1.00 mi"},
                 {formatTime, 0.05f, "50.0 ms"},
                 {formatTime, 90, "1.5 min"},
                 {formatPercent, 0.5f, "50.0%"},
                 {formatPercentInteger, 0.5f, "50%"},
                 {formatDegrees, 90, "90.0°"},
                 {formatDecimal, -INFINITY, "-∞"},
                 {formatInteger, 1234567, "1,234,567"}};
    for (const auto& [formatter, value, text] : cases)
        EXPECT_STREQ(formatter.format(value).text(), text);
}

// The parser's dimension decides what a spelling means: "2 m" is two minutes to parseTime, hence
// 120 seconds, while "2 ms" is milliseconds. A bare "50" is a percentage to parsePercent, whereas
// parseRatio needs the sign to reach 0.5. The angle parser answers in degrees, so "1 pi" is 180.
TEST(Units, TypedTextIsConvertedToTheStoredUnit) {
    const struct {
        const ParseFloat& parser;
        const char* text;
        float value;
    } cases[] = {{parseLength, "1,234.5 mm", 1.2345f},
                 {parseLength, "2 ft ", 0.6096f},
                 {parseLength, "3 INS", 0.0762f},
                 {parseLength, "3”", 0.0762f},
                 {parseLength, "1 000", 1000},
                 {parseLength, "-5μm", -5e-6f},
                 {parseTime, "2 m", 120},
                 {parseTime, "2 ms", 0.002f},
                 {parsePercent, "50", 0.5f},
                 {parseRatio, "50%", 0.5f},
                 {parserForDimension(Dimension::Angle), "1 pi", 180},
                 {parseBytes, "2 kB", 2000},
                 {parseWithoutUnits, ".5", 0.5f}};
    for (const auto& [parser, text, value] : cases)
        EXPECT_FLOAT_EQ(parser.parse(text), value) << text;
}

TEST(Units, ACommaLanguageReadsAndShowsItsOwnPunctuation) {
    const Path folder = *Path::createTempDirectory("units");
    // The two languages swap the same two characters, so a parser that ignored the language would
    // misread the German texts below.
    for (const auto& [file, grouping, decimal] : {std::tuple{"en_US.json", ",", "."}, {"de_DE.json", ".", ","}}) {
        // Doubled braces are fmt's escape for single ones; the plain pairs take the two
        // characters. A failed write leaves the test here, before the language has changed.
        ASSERT_TRUE(replaceFile(folder / file, fmt::format(R"({{"Display.DigitGrouping": {{"__value__": "{}"}},
                                                             "Display.DecimalSeparator": {{"__value__": "{}"}}}})",
                                                           grouping, decimal)));
    }
    // Declared outside the call so that the loaded language lives until the end of the test, past
    // the switch back to US English.
    std::optional<wqt::LoadedLanguage> german;
    wqt::setLanguage(german.emplace(wq::Language::deDE, wqt::loadFallbackLanguage(folder), folder));
    EXPECT_FLOAT_EQ(parseLength.parse("1.234,5 mm"), 1.2345f);
    EXPECT_FLOAT_EQ(parseLength.parse("0,5"), 0.5f);
    EXPECT_STREQ(formatMetricLength.format(0.0125f).text(), "1,25 cm");
    wqt::setLanguage(wq::Language::enUS);
    EXPECT_FLOAT_EQ(parseLength.parse("1,234.5 mm"), 1.2345f);
}

// The inputs fail for different reasons: "5 s" has a unit of another dimension, "5 M" has a prefix
// without a unit, "1\xFF" is not valid UTF-8, and the row of nines exceeds the largest float,
// about 3.4e38.
TEST(Units, UnreadableTextGivesNoValue) {
    for (const char* text : {"", "+5", "5e3", "--5", "5-", "5 s", "5 M", "abc", "nan", "1\xFF",
                             "9999999999999999999999999999999999999999"})
        EXPECT_TRUE(std::isnan(parseLength.parse(text))) << text;
    EXPECT_TRUE(std::isnan(parseWithoutUnits.parse("5%")));
    EXPECT_FALSE(parseNumberWithUnit("5", Dimension::Length, Punctuation::Language, std::nullopt));
}

TEST(Units, LengthsSurviveBeingShownAndTypedBack) {
    // Growing by 1.37 instead of 10 lands on different leading digits in each decade, and so on
    // both sides of the points where the prefix changes.
    for (float metres = 1e-9f; metres < 1e4f; metres *= 1.37f) {
        // Two decimals are shown, so the last digit is worth 0.01 of the chosen unit: 0.0001 m for
        // a length in centimetres. Rounding may lose half of that, and the extra 0.01 in the
        // tolerance leaves room for float error.
        const float lastDigit = 0.01f * formatMetricLength.shown(metres).unit.factor();
        EXPECT_NEAR(parseLength.parse(formatMetricLength.format(metres).text()), metres, 0.51f * lastDigit);
    }
}

// The order of calls matters: format() stores the prefix and the value that later parses fall back
// on. Showing 12.50 cm makes "20" mean 20 cm, and "abc" gives back the shown 0.125 rather than the
// 1 parsed just before it.
TEST(Units, ABareNumberIsReadInThePrefixLastShown) {
    const FormatAndParseFloatWithRetainedVariableMetricUnit field{kEverydayLengthPrefixes};
    EXPECT_STREQ(field.format(0.125f).text(), "12.50 cm");
    EXPECT_FLOAT_EQ(field.parse("20"), 0.2f);
    EXPECT_FLOAT_EQ(field.parse("1 m"), 1);
    EXPECT_FLOAT_EQ(field.parse("abc"), 0.125f);

    // Before it has shown anything, unreadable text leaves the widget's value alone, and a bare number is in the
    // prefix that it was given.
    const FormatAndParseFloatWithRetainedVariableMetricUnit fresh{kEverydayLengthPrefixes};
    EXPECT_TRUE(std::isnan(fresh.parse("abc")));
    EXPECT_FLOAT_EQ(fresh.parse("20"), 20);
    // The last two arguments stand in for a first showing: centi turns a bare 20 into 0.2, and 0.5
    // is what unreadable text gives back.
    const FormatAndParseFloatWithRetainedVariableMetricUnit inCentimetres{kEverydayLengthPrefixes, Prefix::None,
                                                                          Prefix::Centi, 0.5f};
    EXPECT_FLOAT_EQ(inCentimetres.parse("20"), 0.2f);
    EXPECT_FLOAT_EQ(inCentimetres.parse("abc"), 0.5f);
}

// In contrast to the retained field above, showing 50.00 cm does not change how "30" is read: it
// stays 30 m. Unreadable text gives NaN, as there is no remembered value to return.
TEST(Units, AFieldInAUnitReadsABareNumberInThatUnitWhateverPrefixItShowed) {
    constexpr FormatAndParseUnit field{Unit::Metre, kEverydayLengthPrefixes};
    EXPECT_STREQ(field.format(0.5f).text(), "50.00 cm");
    EXPECT_FLOAT_EQ(field.parse("30"), 30);
    EXPECT_FLOAT_EQ(field.parse("5 cm"), 0.05f);
    EXPECT_FLOAT_EQ(field.parse("2 ft"), 0.6096f);
    EXPECT_TRUE(std::isnan(field.parse("5 s")));
    EXPECT_TRUE(std::isnan(field.parse("abc")));
}

// Anything below 1 gives 1, negatives included, and an exact power stays as it is. 16777218 is the
// next float after 2 to the 24th, so it checks that the smallest step above a power still doubles
// it.
TEST(FloatFunctors, PowersOfTwoRoundUp) {
    for (const auto& [x, power] :
         {std::pair{-5.f, 1.f}, {0.5f, 1}, {2, 2}, {2.000001f, 4}, {1000, 1024}, {16777218, 33554432}})
        EXPECT_EQ(roundUpToPowerOf2.apply(x), power);
}

} // namespace
} // namespace zgui

namespace zgui {
namespace {

TEST(FloatFunctors, RoundingDownKeepsTwoSignificantDigitsTowardsZero) {
    const RoundDownToNSignificantDigits twoDigits(2);
    const struct {
        float value, rounded;
    } cases[] = {{12345, 12000}, {987, 980},       {5.678f, 5.6f}, {0.0567f, 0},
                 {0, 0},         {-12345, -12000}, {99.9f, 99},    {10, 10}};
    for (const auto& [value, rounded] : cases)
        EXPECT_NEAR(twoDigits.apply(value), rounded, 1e-4f) << value;
    EXPECT_TRUE(std::isinf(twoDigits.apply(INFINITY)));
    // NaN equals nothing, itself included, so it cannot be a row in the table.
    EXPECT_TRUE(std::isnan(twoDigits.apply(NAN)));
}

TEST(Units, ACountShowsWhereItLiesInItsRangeAndReadsBothForms) {
    // The -1 is what unreadable text gives back, as "3 m" and "many" show; it lies outside the
    // range of 0 to 1000, so it cannot be mistaken for a count.
    FormatAndParseFloatWithUnitAndPercentage count(-1, {.maxDecimals = 0}, {.maxDecimals = 0}, 0, 1000);
    EXPECT_STREQ(count.format(250).text(), "250 (25%)");
    EXPECT_FLOAT_EQ(count.parse("50%"), 500);
    EXPECT_FLOAT_EQ(count.parse("400"), 400);
    EXPECT_FLOAT_EQ(count.parse("3 m"), -1);
    EXPECT_FLOAT_EQ(count.parse("many"), -1);
    // The owner moves the top of the range, as the scene's polygon count changes.
    count.setRangeHigh(500);
    EXPECT_STREQ(count.format(250).text(), "250 (50%)");
    // An empty range divides by zero, and says so.
    count.setRangeHigh(0);
    EXPECT_STREQ(count.format(250).text(), "250 (+\u221E%)");
}

} // namespace
} // namespace zgui
