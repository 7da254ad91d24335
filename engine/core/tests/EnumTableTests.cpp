/*
 * Checks the tables that translate enum values to names and back, and the text forms built on
 * them: formatted values, sets of flags in braces and flag names parsed from between bars. Some
 * tests fill a table by hand, others go through the two small enums whose names are registered
 * below. Reports of misuse are captured as assertions and compared, after which the table must
 * still give its earlier names.
 */
#include "engine/core/EnumTable.h"

#include <gmock/gmock.h>

#include "engine/core/FlagNames.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane {

using namespace testing;

namespace {

enum class Letter { A, B, C };
MORVANE_ENUM_NAMES(Letter, "A", "B", "C");
enum class Gap { First, Unnamed, Last };
MORVANE_ENUM_NAMES(Gap, "First", "", "Last");

} // namespace

TEST(EnumTable, AliasesAreReadAndTheLatestNameIsWritten) {
    EnumSerialization table(typeid(Letter), 3);
    table.add("X", 1);
    table.add("Y", 1);
    EXPECT_EQ(table.toString(1), "Y");
    EXPECT_EQ(table.fromString("X", -1), 1);
    // Names are matched by exact case, so "x" misses "X" and the given default comes back.
    EXPECT_EQ(table.fromString("x", -1), -1);
    EXPECT_EQ(table.toString(2), "");
}

TEST(EnumTable, ANameListedTwiceReadsAsItsLaterValueWithoutAReport) {
    const test::ExpectAssertion none("", 0);
    EnumSerialization table(typeid(int), {"A", "B", "A"});
    EXPECT_EQ(table.find("A"), 2);
    EXPECT_EQ(table.toString(0), "A");
    EXPECT_EQ(table.toString(2), "A");
}

TEST(EnumTable, MisuseIsReportedAndChangesNoName) {
    EnumSerialization table(typeid(int), {"A", "B", ""});
    const test::ExpectAssertion expected("");
    table.add("D", 3);
    // "A" already stands for 0. With the third argument true the second value is refused, where
    // the plain add in the first test takes a second name for a value.
    table.add("A", 2, true);
    table.add("E", 1, true);
    EXPECT_EQ(table.toString(-1), "<INVALID>");
    EXPECT_THAT(expected.messages(), ElementsAre("int::D : OOB 3", "int::A : duplicate values 0 2",
                                                 "int[1] : duplicate names B E", "Invalid int value -1"));
    EXPECT_EQ(table.find("D"), std::nullopt);
    EXPECT_EQ(table.find("A"), 0);
    EXPECT_EQ(table.toString(1), "B");
}

TEST(EnumTable, ValuesAndFlagSetsPrintByName) {
    EXPECT_EQ(fmt::format("{} {}", Letter::B, static_cast<Letter>(9)), "B INVALID(9)");
    // A value within the table that has no name writes nothing; only one beyond the table is invalid.
    EXPECT_EQ(fmt::format("<{}> {}", Gap::Unnamed, static_cast<Gap>(3)), "<> INVALID(3)");
    EXPECT_EQ(formatEnumFlags(0, enumTable<Letter>()), "{}");
    EXPECT_EQ(formatEnumFlags(0b101, enumTable<Letter>()), "{A,C}");
    // Bit n stands for value n: bit 0 is A, while bits 4 and 5 lie beyond the three names and stay
    // together as 0x30.
    EXPECT_EQ(formatEnumFlags(0b110001, enumTable<Letter>()), "{A,0x30}");
}

TEST(EnumTable, FlagsAreParsedFromNamesBetweenBars) {
    constexpr FlagName kNames[] = {{"Left", 1}, {"Right", 4}};
    EXPECT_EQ(flagsFromString(kNames, ""), 0u);
    EXPECT_EQ(flagsFromString(kNames, "Right|Left"), 5u);
    // One bad part spoils the whole text: an empty part, a stray space or an unknown name gives
    // the invalid mark, not the flags read so far.
    for (const char* bad : {"Left|", "|Left", "Left||Right", "Left |Right", "Up"})
        EXPECT_EQ(flagsFromString(kNames, bad), kInvalidFlags) << bad;
}

} // namespace morvane
