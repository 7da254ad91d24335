#include <gtest/gtest.h>

#include "tests/support/ExpectAssertion.h"
#include "ui/theme/SvgIcon.h"

namespace zq {
namespace {

TEST(SvgIconTable, EveryIconIsShipped) {
    for (size_t i = 1; i < kSvgIconCount; ++i)
        EXPECT_TRUE(SvgIconTable::instance().find(SvgIcon(i))) << enumName(SvgIcon(i));
}

TEST(SvgIconTable, AnUnknownNameIsReportedAndKeepsItsSlot) {
    const test::ExpectAssertion expected{"missing an entry for icon Teapot"};
    const SvgIconTable table{R"([{"name": "Undo"}, {"name": "Teapot"}, {"name": "Redo"}])"};
    EXPECT_EQ(table.find(SvgIcon::Undo), 0);
    EXPECT_EQ(table.find(SvgIcon::Redo), 2);
    EXPECT_EQ(table.find(SvgIcon::Bug), std::nullopt);
}

} // namespace
} // namespace zq
