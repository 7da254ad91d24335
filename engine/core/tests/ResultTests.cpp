/*
 * Pins how a failure travels from a function to its caller and what its LocId then holds. The TRY
 * macros leave at the first error, and an internal error carries its untranslated message beside
 * the text for display. rawFormat() may give that message back for such errors alone, so
 * look-alike ids and texts are tried as well.
 */
#include "engine/core/Result.h"

#include <gmock/gmock.h>

#include "tests/support/ExpectAssertion.h"

namespace morvane {

namespace {

// The sign of the argument picks which step of addUp fails.
ResultOf<std::unique_ptr<int>> boxed(int value) {
    if (value < 0) return Result::aborted();
    return std::make_unique<int>(value);
}

Result addUp(int checked, int first, int second, int& sum) {
    TRY(boxed(checked));
    TRY_ASSIGN(const auto a, boxed(first));
    TRY_ASSIGN(const auto b, boxed(second));
    // Reached when the three steps have succeeded, so a failed call leaves the caller's sum
    // untouched.
    sum = *a + *b;
    return {};
}

} // namespace

TEST(Result, TryHandsOnTheFirstError) {
    int sum = 0;
    EXPECT_TRUE(addUp(-1, 1, 2, sum).isAborted());
    EXPECT_TRUE(addUp(0, 1, -2, sum).isAborted());
    EXPECT_EQ(sum, 0);
    EXPECT_TRUE(addUp(0, 1, 2, sum).ok());
    EXPECT_EQ(sum, 3);
}

TEST(ResultDeathTest, AMissingValueIsFatal) {
    EXPECT_DEATH(boxed(-1).value(), "No value");
}

TEST(Result, TheErrorOfASuccessIsReportedAndEmpty) {
    const test::ExpectAssertion expected("false No error", 2);
    EXPECT_TRUE(boxed(1).error().empty());
    EXPECT_TRUE(Result::success().error().empty());
}

TEST(Result, InternalErrorsCarryTheirUntranslatedMessage) {
    LocId error = Result::internalErrorFmt("disk {} {{full}}", 2);
    EXPECT_STREQ(error.text(), "An internal error occurred: disk 2 {full}");
    EXPECT_EQ(error.rawFormat(), "disk 2 {full}");

    // Added text extends what is displayed, never the raw message.
    error.concat("@details", "\n\n");
    EXPECT_STREQ(error.text(), "An internal error occurred: disk 2 {full}\n\ndetails");
    EXPECT_EQ(error.rawFormat(), "disk 2 {full}");
    EXPECT_EQ(Result::internalError("").rawFormat(), "empty");

    // Joining an internal error to another result keeps that result's kind and does not take over
    // the raw message.
    const Result extended = Result::aborted().concat(error, " ");
    EXPECT_TRUE(extended.isAborted());
    EXPECT_EQ(extended.error().rawFormat(), "");

    // A leading '!' makes the error report itself, and the mark stays in the message.
    const test::ExpectAssertion expected("Noisy internal error: !loud", 1);
    EXPECT_EQ(Result::internalError("!loud").rawFormat(), "!loud");
}

TEST(Result, OnlyErrorsWithARawMessageAnswerOne) {
    LocId plain("Error.Aborted");
    plain.concat("@more", ": ");
    EXPECT_STREQ(plain.id(), "Error.Aborted");
    EXPECT_EQ(plain.rawFormat(), "");
    EXPECT_EQ(LocId::format("Error.Internal_s", "x").rawFormat(), "");
    // A text that merely looks like a marked raw message must not be taken for one.
    EXPECT_EQ(LocId::literal("fmt:x").rawFormat(), "");

    // The display text ends before the raw message, also when it is compared or printed.
    const LocId error = Result::internalError("disk");
    // The literal has no raw message, so equality shows that the comparison stops at the display
    // text.
    EXPECT_EQ(error, LocId::literal(error.text()));
    EXPECT_EQ(fmt::format("{}", error), error.text());

    // The id that marks a raw message, used for any other text, carries none.
    const test::ExpectAssertion unexpected("Unexpected: ", 2);
    EXPECT_EQ(LocId::format(error.id(), "fmt:disk").rawFormat(), "");
    EXPECT_EQ(LocId(error.id()).rawFormat(), "");
}

} // namespace morvane
