/*
 * Pins both strings of a dated build number, with the commit cut to eight and seven characters,
 * and a short numeric prefix that is kept.
 */
#include <gtest/gtest.h>

#include "engine/version/BuildInfo.h"

namespace morvane {

TEST(BuildInfo, TheVersionKeepsOnlyTheTagOfADatedBuildNumber) {
    const BuildInfo dated = BuildInfo::describe("1.2.0", "20260131.rc.1", "0123456789abcdef");
    EXPECT_EQ(dated.semanticVersion, "1.2.0+rc.1.01234567");
    EXPECT_EQ(dated.buildId, "1.2.0+20260131.rc.1.linux.x64.cc.0123456");
    EXPECT_EQ(BuildInfo::describe("1.2.0", "17.rc", "0123456789abcdef").semanticVersion, "1.2.0+17.rc.01234567");
}

} // namespace morvane
