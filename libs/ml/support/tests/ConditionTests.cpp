#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/MLSafeCast.h"

using namespace nerisupport;

namespace {

/// The exception that `check` throws, or none.
template <typename Violation, typename Check>
std::optional<Violation> violation(Check check) {
    try {
        check();
    } catch (const Violation& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

TEST(CompileErrorMsg, MessageWinsOtherwiseTheFullText) {
    EXPECT_EQ(
        compile_error_msg("Precondition", "ML_CONDITION(x)", "a/b.cpp", 3, "Operation results in an invalid rect"),
        "Operation results in an invalid rect");
    EXPECT_EQ(compile_error_msg(nullptr, nullptr, nullptr, 0, "kept"), "kept");
    EXPECT_EQ(
        compile_error_msg("Precondition", "ML_CONDITION(image_width > 0)", "C:\\src\\tiles\\TilingUtils", 190, ""),
        "Precondition \"ML_CONDITION(image_width > 0)\" failure, file: \"TilingUtils\" line: 190");
    EXPECT_EQ(compile_error_msg("Postcondition", "c", "/src/ml/TilingUtils.cpp", -4, nullptr),
              "Postcondition \"c\" failure, file: \"TilingUtils.cpp\" line: -4");
    EXPECT_EQ(compile_error_msg("Precondition", "c", "TilingUtils", 1, nullptr),
              "Precondition \"c\" failure, file: \"TilingUtils\" line: 1");
    EXPECT_EQ(compile_error_msg("Precondition", "c", "src\\ml\\", 7, ""),
              "Precondition \"c\" failure, unknown file, line: 7");
    EXPECT_EQ(compile_error_msg("Precondition", "c", "src/ml/", 7, ""),
              "Precondition \"c\" failure, unknown file, line: 7");
    for (const auto& [kind, condition, file] : {std::tuple<const char*, const char*, const char*>{nullptr, "c", "f"},
                                                {"k", nullptr, "f"},
                                                {"k", "c", nullptr}}) {
        EXPECT_EQ(compile_error_msg(kind, condition, file, 1, nullptr), "compile_error_msg: internal error");
        EXPECT_EQ(compile_error_msg(kind, condition, file, 1, ""), "compile_error_msg: internal error");
    }
}

TEST(MLCondition, FailedCheckThrowsItsKindWithTheWrittenCondition) {
    const int total_width = 0;
    const int line = __LINE__ + 2;
    const auto pre = violation<PreconditionViolated>(
        [&] { ML_CONDITION(total_width > 0, "Total Size for a tile split cannot be == 0"); });
    ASSERT_TRUE(pre);
    EXPECT_STREQ(pre->what(), "Total Size for a tile split cannot be == 0");
    EXPECT_EQ(pre->condition(), "ML_CONDITION(total_width > 0, \"Total Size for a tile split cannot be == 0\")");
    EXPECT_EQ(pre->message(), "Total Size for a tile split cannot be == 0");
    EXPECT_EQ(pre->file(), __FILE__);
    EXPECT_EQ(pre->line(), line);

    const auto bare = violation<AssertionError>([&] { ML_CONDITION(total_width > 0); });
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->condition(), "ML_CONDITION(total_width > 0)");
    EXPECT_EQ(bare->message(), "");
    EXPECT_EQ(std::string(bare->what()),
              "Precondition \"ML_CONDITION(total_width > 0)\" failure, file: \"ConditionTests.cpp\" line: " +
                  std::to_string(bare->line()));

    const auto post = violation<PostconditionViolated>([&] { ML_POSTCONDITION(total_width == 1); });
    ASSERT_TRUE(post);
    EXPECT_EQ(std::string(post->what()).rfind("Postcondition \"ML_CONDITION(total_width == 1)\" failure", 0), 0u);
    try {
        ML_CONDITION(total_width == 1);
    } catch (const PostconditionViolated&) {
        ADD_FAILURE() << "a precondition caught as a postcondition";
    } catch (const PreconditionViolated&) {
    }
}

TEST(MLCondition, HoldingCheckOnlyEvaluatesItsMessage) {
    int built = 0;
    const auto message = [&] {
        ++built;
        return std::to_string(built);
    };
    ML_CONDITION(built >= 0, message());
    ML_CONDITION(true, message());
    EXPECT_EQ(built, 2);
}

TEST(SafeCast, RefusesValuesOutsideTheTargetRange) {
    EXPECT_EQ(safe_cast<int32_t>(uint32_t{2147483647}), 2147483647);
    EXPECT_EQ(safe_cast<uint32_t>(int32_t{0}), 0u);
    EXPECT_EQ(safe_cast<uint32_t>(uint64_t{4294967295}), 4294967295u);
    EXPECT_EQ(safe_cast<int64_t>(uint64_t{9223372036854775807}), INT64_MAX);
    EXPECT_EQ(safe_cast<uint64_t>(int64_t{5}), 5u);
    EXPECT_EQ(safe_cast<int64_t>(int32_t{-5}), -5);
    EXPECT_EQ(safe_cast<float>(size_t{16'777'216}), 16'777'216.0f);
    // A double holds every 32-bit count exactly.
    EXPECT_EQ(safe_cast<double>(uint32_t{4294967295}), 4294967295.0);
    // A floating value keeps its type, or widens to double, unchanged, whatever it holds.
    EXPECT_EQ(safe_cast<float>(-3.5f), -3.5f);
    EXPECT_EQ(safe_cast<double>(1.0e300), 1.0e300);
    EXPECT_EQ(safe_cast<double>(std::numeric_limits<float>::max()), double{std::numeric_limits<float>::max()});
    EXPECT_TRUE(std::isinf(safe_cast<float>(std::numeric_limits<float>::infinity())));
    EXPECT_TRUE(std::isnan(safe_cast<double>(std::numeric_limits<double>::quiet_NaN())));
    const std::function<void()> refused[] = {
        [] { safe_cast<int32_t>(uint32_t{2147483648}); },
        [] { safe_cast<uint32_t>(int32_t{-1}); },
        [] { safe_cast<uint32_t>(uint64_t{4294967296}); },
        [] { safe_cast<int32_t>(uint64_t{2147483648}); },
        [] { safe_cast<int64_t>(uint64_t{9223372036854775808u}); },
        [] { safe_cast<uint64_t>(int64_t{-1}); },
        [] { safe_cast<float>(size_t{16'777'217}); },
    };
    for (const auto& cast : refused) {
        const auto failure = violation<PreconditionViolated>(cast);
        ASSERT_TRUE(failure);
        EXPECT_STREQ(failure->what(), "safe_cast failure");
        EXPECT_EQ(failure->condition(),
                  "ML_CONDITION(nerisupport_internal_safecast_namespace::IsSafeToConvertTo<dst_t>(value), "
                  "GetSafeCastFailMsg())");
    }
    EXPECT_EQ(GetSafeCastFailMsg(), GetSafeCastFailMsg());
}

TEST(TerminateWithError, PrintsAndEndsOnlyWhenAsked) {
    ::testing::internal::CaptureStderr();
    terminate_with_error("model library broken", false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "model library broken\n");
    EXPECT_DEATH(terminate_with_error("fatal model error", true), "fatal model error");
}
