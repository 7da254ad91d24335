/*
 * Checks that the icon table, the enum of icons and their names agree, both for the shipped table
 * and for small ones given as JSON text. A found icon is given as its position in the list.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/support/ExpectAssertion.h"
#include "ui/theme/SvgIcon.h"

namespace zq {
namespace {

TEST(SvgIconTable, EveryIconIsShipped) {
    // Starts at 1, so the icon numbered 0 is not required to have an entry.
    for (size_t i = 1; i < kSvgIconCount; ++i)
        EXPECT_TRUE(SvgIconTable::instance().find(SvgIcon(i))) << enumName(SvgIcon(i));
}

TEST(SvgIconTable, AnUnknownNameIsReportedAndKeepsItsSlot) {
    const test::ExpectAssertion expected{"missing an entry for icon Teapot"};
    const SvgIconTable table{R"([{"name": "Undo"}, {"name": "Teapot"}, {"name": "Redo"}])"};
    EXPECT_EQ(table.find(SvgIcon::Undo), 0);
    // `Redo` is 2 and not 1 because the unknown entry still takes up position 1.
    EXPECT_EQ(table.find(SvgIcon::Redo), 2);
    EXPECT_EQ(table.find(SvgIcon::Bug), std::nullopt);
}

TEST(SvgIconTable, HoldsTwoHundredAndTwentySevenIconsAndReportsAskingPastThem) {
    EXPECT_EQ(kSvgIconCount, 227u);
    // The numbers are shared with the tools' icon ids and with the album.
    const struct {
        int32_t value;
        std::string_view name;
    } named[] = {{101, "MessageInfo"},
                 {180, "ToolPinch"},
                 {182, "ToolSelect"},
                 {194, "WarpModeElastic"},
                 {226, "xxx_WarpContinous"}};
    for (const auto& [value, name] : named) {
        EXPECT_EQ(fmt::format("{}", SvgIcon(value)), name);
        EXPECT_EQ(enumFromName<SvgIcon>(name), SvgIcon(value)) << name;
    }
    EXPECT_EQ(fmt::format("{}", SvgIcon(300)), "INVALID(300)");

    const SvgIconTable table{R"([{"name": "Undo"}, {"name": "xxx_WarpContinous"}])"};
    EXPECT_EQ(table.find(SvgIcon::xxx_WarpContinous), 1);
    // The nearest numbers outside the range: 226 is the last icon.
    for (const int32_t outside : {227, -1}) {
        const test::ExpectAssertion reported{"bad icon", 1};
        EXPECT_EQ(table.find(SvgIcon(outside)), std::nullopt) << outside;
    }
}

} // namespace
} // namespace zq
