/*
 * Pins which poses pass through the sanitizing functions unchanged and which are reported and come
 * back with finite parts.
 */
#include <gtest/gtest.h>

#include "engine/core/PoseValidation.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

namespace zq {
namespace {

TEST(PoseValidation, AGoodPosePassesInSilence) {
    const morvane::test::LogCapture log;
    // A w of 1.0004 is slightly off unit length, so small drift must be tolerated and not
    // corrected.
    const Pose pose{{1.0004f, 0, 0, 0}, {1, 2, 3}, 0};
    EXPECT_EQ(sanitizePose(pose), pose);
    EXPECT_TRUE(log.lines().empty());
}

TEST(PoseValidation, ABadPoseIsReportedAndComesBackFinite) {
    const morvane::test::LogCapture log;
    const morvane::test::ExpectAssertion expected{"NaN Pose Detected", 2};
    // Parts are repaired separately: NaN and -infinity become 0 while the finite 2 beside them
    // stays.
    EXPECT_EQ(sanitizePose({{2, 0, 0, 0}, {NAN, 2, -kInfinity}, kInfinity}), Pose::fromPosition({0, 2, 0}));
    EXPECT_EQ(log.count("Bad pose:"), 1);
    EXPECT_EQ(log.count("Bad quat (2, 0 0 0), len 2"), 1);
    EXPECT_EQ(sanitizePose(Pose::fromRotation({NAN, 0, 0, 0})), Pose());
    // A zero quaternion is finite, so it comes back as it is.
    EXPECT_EQ(sanitizeQuat({0, 0, 0, 0}), Quat(0, 0, 0, 0));
}

} // namespace
} // namespace zq
