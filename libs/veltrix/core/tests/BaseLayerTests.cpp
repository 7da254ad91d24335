/*
 * Checks the base layer of the library, from assertion texts and the shared logger to checked
 * casts, small containers, progress reports and index mappings. Many refusals are tested by
 * handing a lambda to failure_text and matching the text it returns, so the wording and the quoted
 * conditions are part of what is pinned here. Where the log matters, a LogLines object has to
 * exist before the call under test, because its text is compared afterwards, level included. The
 * tests that start threads join them before reading what those threads wrote.
 */
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/AttributeTypes.h"
#include "libs/veltrix/core/BitField.h"
#include "libs/veltrix/core/DisjointSets.h"
#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/ProgressReporter.h"
#include "libs/veltrix/core/SafeCast.h"
#include "libs/veltrix/core/StackVector.h"
#include "libs/veltrix/core/TypeNames.h"
#include "libs/veltrix/core/internal/InvertMapping.h"
#include "libs/veltrix/core/testing/TestMeshes.h"
#include "libs/veltrix/core/tests/LogLines.h"

using namespace veltrix;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using veltrix::fixtures::failure_text;

namespace {

// The condition, message and signature reappear word for word in the texts expected by the first
// test, so renaming this function, moving it out of the unnamed namespace or changing its
// parameter changes those texts too.
void check_dimension(int dim) {
    VELTRIX_ASSERT_MSG(dim == 2 || dim == 3, "Mesh dimension must be 2 or 3");
}

void check_nonzero(int value) {
    VELTRIX_ASSERT(value != 0);
}

} // namespace

TEST(LibraryAssertion, NamesConditionReasonPlaceAndFunctionOnThreeLines) {
    veltrix::fixtures::LogLines log;
    const std::string text = failure_text([] { check_dimension(4); });
    const std::string firstLine = "Assertion failed: \"dim == 2 || dim == 3\", reason: Mesh dimension must be 2 or 3\n";
    EXPECT_THAT(text, StartsWith(firstLine));
    EXPECT_THAT(text, HasSubstr("\n\tIn file: "));
    EXPECT_THAT(text, HasSubstr("BaseLayerTests.cpp, line "));
    EXPECT_THAT(text, HasSubstr(";\n\tIn function: void (anonymous namespace)::check_dimension(int);"));
    EXPECT_EQ(text.back(), ';');
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_EQ(log.text(), "") << "a failed check writes nothing to the logger";

    // Without a message the reason part is dropped and the place follows the condition directly.
    EXPECT_THAT(failure_text([] { check_nonzero(0); }), StartsWith("Assertion failed: \"value != 0\"\n\tIn file: "));
    EXPECT_NO_THROW(check_dimension(3));
}

TEST(LibraryLogger, IsOneLoggerNamedVeltrixOnEveryThread) {
    // Sized before the threads start: each thread writes its own slot, so no lock is needed, but
    // the vector must not grow while they run.
    std::vector<spdlog::logger*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &logger(); });
    for (auto& thread : threads)
        thread.join();
    for (spdlog::logger* each : seen)
        EXPECT_EQ(each, &logger());
    EXPECT_EQ(logger().name(), "veltrix");
    EXPECT_EQ(spdlog::get("veltrix").get(), &logger());
}

TEST(SafeCast, KeepsValuesThatFitAndRefusesOthersWithTheirLogLine) {
    EXPECT_EQ(safe_cast<uint32_t>(int64_t{4294967295}), 4294967295u);
    EXPECT_EQ(safe_cast<uint32_t>(uint64_t{4294967295}), 4294967295u);
    EXPECT_EQ(safe_cast<uint32_t>(int64_t{0}), 0u);

    // Two value fields are needed because no 64-bit type holds both -1 and 18446744073709551615;
    // isSigned picks the one to cast. The log line names the wrapped result and the difference:
    // 4294967297 modulo 2^32 is 1, and 4294967297 - 1 = 4294967296.
    const struct {
        bool isSigned;
        int64_t signedValue;
        uint64_t unsignedValue;
        const char* line;
    } refused[] = {
        {true, -1, 0, "error Casting failed: from -1 to 4294967295 causes a sign change...\n"},
        {true, 4294967296, 0,
         "error Casting failed: from 4294967296 to 0 will incur error (4294967296) larger than 0\n"},
        {false, 0, 4294967297,
         "error Casting failed: from 4294967297 to 1 will incur error (4294967296) larger than 0\n"},
        {false, 0, std::numeric_limits<uint64_t>::max(),
         "error Casting failed: from 18446744073709551615 to 4294967295 will incur error (18446744069414584320) larger "
         "than 0\n"},
    };
    for (const auto& [isSigned, signedValue, unsignedValue, line] : refused) {
        veltrix::fixtures::LogLines log;
        try {
            if (isSigned)
                safe_cast<uint32_t>(signedValue);
            else
                safe_cast<uint32_t>(unsignedValue);
            ADD_FAILURE() << line;
        } catch (const BadCastError& error) {
            EXPECT_STREQ(error.what(), "bad cast");
            // Both conversions have to compile, so BadCastError must keep a single, unambiguous
            // std::exception base; handlers for either type then see the same object.
            const Error& asLibraryError = error;
            const std::exception& asException = error;
            EXPECT_EQ(&asLibraryError, &asException);
        }
        EXPECT_EQ(log.text(), line);
    }
    // As int32_t, 3000000000 wraps to -1294967296; as uint8_t, 256 wraps to 0.
    EXPECT_THROW(safe_cast<int32_t>(uint64_t{3'000'000'000}), BadCastError);
    EXPECT_THROW(safe_cast<uint8_t>(int64_t{256}), BadCastError);
}

TEST(SafeCast, NarrowsDoublesToFloatsWithinAFloatsPrecision) {
    EXPECT_EQ(safe_cast<float>(0.5), 0.5f);
    EXPECT_EQ(safe_cast<float>(0.1), 0.1f);
    EXPECT_EQ(safe_cast<float>(1e-5), 1e-5f);
    // Below 1 the error may reach 2^-23 itself, so a value too small for a float becomes 0.
    EXPECT_EQ(safe_cast<float>(1e-50), 0.0f);

    // -1e-50 is as small as the accepted 1e-50, yet it becomes -0, which counts as a change of
    // sign. 1e300 overflows to infinity, and the logged error is value minus result, hence -inf.
    const struct {
        double value;
        const char* line;
    } refused[] = {
        {-1e-50, "error Casting failed: from -1e-50 to -0 causes a sign change...\n"},
        {1e300, "error Casting failed: from 1e+300 to inf will incur error (-inf) larger than inf\n"},
    };
    for (const auto& [value, line] : refused) {
        veltrix::fixtures::LogLines log;
        EXPECT_THROW(safe_cast<float>(value), BadCastError) << line;
        EXPECT_EQ(log.text(), line);
    }
}

TEST(StackVector, RefusesEveryAccessOutsideItsSizeAndKeepsItsElements) {
    StackVector<uint32_t, 2> vector;
    EXPECT_THAT(failure_text([&] { vector.front(); }), HasSubstr("\"m_size > 0\""));
    EXPECT_THAT(failure_text([&] { vector.back(); }), HasSubstr("\"m_size > 0\""));
    vector.push_back(7);
    vector.push_back(8);
    EXPECT_THAT(failure_text([&] { vector.push_back(9); }), HasSubstr("\"m_size < m_array.size()\""));
    EXPECT_EQ(vector.size(), 2u);
    EXPECT_EQ(vector.front(), 7u);
    EXPECT_EQ(vector.back(), 8u);

    // Shrinking leaves the capacity at 2, so index 1 is refused because of the size while
    // resize(2) is accepted again; resize(3) exceeds the array itself.
    vector.resize(1);
    EXPECT_THAT(failure_text([&] { vector[1]; }), HasSubstr("\"i < m_size\"")) << "the slot exists, the element not";
    EXPECT_THAT(failure_text([&] { vector.at(1); }), HasSubstr("\"i < m_size\""));
    EXPECT_NO_THROW(vector.resize(2));
    EXPECT_THAT(failure_text([&] { vector.resize(3); }), HasSubstr("\"i <= m_array.size()\""));

    StackVector<StackVector<uint32_t, 2>, 2> nested;
    nested.emplace_back();
    nested.emplace_back();
    EXPECT_TRUE(nested.back().empty());
    EXPECT_THAT(failure_text([&] { nested.emplace_back(); }), HasSubstr("\"m_size < m_array.size()\""));
}

TEST(TypeNames, NameTypesElementsUsagesAndMasks) {
    EXPECT_EQ(value_type_name<int8_t>(), "int8_t");
    EXPECT_EQ(value_type_name<uint64_t>(), "uint64_t");
    EXPECT_EQ(value_type_name<double>(), "double");
    EXPECT_EQ(to_string(AttributeElement::Indexed), "Indexed");
    EXPECT_EQ(to_string(static_cast<AttributeElement>(0)), "");
    EXPECT_EQ(to_string(static_cast<AttributeElement>(3)), "");
    EXPECT_EQ(to_string(AttributeUsage::EdgeIndex), "EdgeIndex");
    EXPECT_EQ(to_string(AttributeUsage::Bytes), "");
    EXPECT_EQ(to_string(static_cast<AttributeUsage>(3)), "");
    EXPECT_EQ(to_string(BitField(AttributeElement::Vertex) | AttributeElement::Facet), "Vertex;Facet;");
    EXPECT_EQ(to_string(BitField<AttributeElement>()), "");
}

TEST(DisjointSets, JoinsUnderTheFirstRootAndRefusesOutsideIndices) {
    DisjointSets<uint32_t> sets;
    sets.init(4);
    sets.merge(0, 1);
    sets.merge(2, 3);
    // Joins the sets of 1 and 3 through their roots 0 and 2. The root of the first argument wins,
    // so all four elements end under 0.
    sets.merge(1, 3);
    for (uint32_t i : {0u, 1u, 2u, 3u})
        EXPECT_EQ(sets.find(i), 0u);
    EXPECT_THAT(failure_text([&] { sets.find(4); }), HasSubstr("reason: Index out of bound!"));
    sets.init(4);
    for (uint32_t i : {0u, 1u, 2u, 3u})
        EXPECT_EQ(sets.find(i), i);
}

TEST(ProgressReporter, ReportsRisingFractionsNeverAboveOne) {
    std::vector<float> heard;
    // A named section reports 0 at once. With a total of 4, the first update gives 3 / 4 = 0.75,
    // the second reaches 6 / 4 and is capped at 1, and the later 0.5 goes unreported because it
    // would fall back.
    ProgressReporter reporter([&](const std::string&, float p) { heard.push_back(p); }, "Decimating", 4);
    reporter.update(3);
    reporter.update(3);
    reporter.set_progress(0.5f);
    EXPECT_EQ(heard, (std::vector<float>{0.0f, 0.75f, 1.0f}));

    heard.clear();
    ProgressReporter single([&](const std::string&, float p) { heard.push_back(p); }, "", 0);
    EXPECT_TRUE(heard.empty()) << "an unnamed section is not announced";
    single.update(1);
    EXPECT_EQ(heard, (std::vector<float>{1.0f}));
}

TEST(ProgressReporter, NeverEntersTheCallbackTwiceAtOnce) {
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // This variable and the next are not atomic: they rely on the reporter running its callback
    // one thread at a time, each run seeing the writes of the one before. Starting at -1 lets a
    // first report of 0 count as rising.
    float last = -1;
    bool rising = true;
    ProgressReporter reporter(
        [&](const std::string&, float p) {
            if (inside.fetch_add(1) != 0) overlapped = true;
            rising = rising && p > last;
            last = p;
            inside.fetch_sub(1);
        },
        "Work", 8000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                reporter.update();
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(rising);
}

TEST(InvertMapping, GroupsSourcesByTargetInAscendingOrder) {
    using internal::invert_mapping;
    const uint32_t none = invalid<uint32_t>();

    const std::vector<uint32_t> mapping{3, 1, 1, none, 0, 1, none, none, none, 1};
    // offsets has one entry more than there are targets; the sources of target t lie in data from
    // offsets[t] up to, but not including, offsets[t + 1]. Target 1 owns entries 1 to 4, which
    // hold 1, 2, 5 and 9. Targets 2 and 4 own nothing, so their offset repeats.
    const auto given = invert_mapping<uint32_t>(std::span<const uint32_t>(mapping), 5);
    EXPECT_EQ(given.offsets, (std::vector<uint32_t>{0, 1, 5, 5, 6, 6}));
    EXPECT_EQ(given.data, (std::vector<uint32_t>{4, 1, 2, 5, 9, 0}));

    const auto inferred = invert_mapping<uint32_t>(std::span<const uint32_t>(mapping));
    EXPECT_EQ(inferred.offsets, (std::vector<uint32_t>{0, 1, 5, 5, 6})) << "targets up to the largest mapped index";

    EXPECT_EQ(invert_mapping<uint32_t>(std::span<const uint32_t>(), 3).offsets, (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(invert_mapping<uint32_t>(std::span<const uint32_t>()).offsets, (std::vector<uint32_t>{0}));
    const std::vector<uint32_t> nothing{none, none};
    EXPECT_EQ(invert_mapping<uint32_t>(std::span<const uint32_t>(nothing)).offsets, (std::vector<uint32_t>{0}));

    EXPECT_THAT(failure_text([&] { invert_mapping<uint32_t>(std::span<const uint32_t>(mapping), 3); }),
                HasSubstr("cannot exceeds target number"));
    // Without a target count, index 5 is refused because this mapping has two sources; the 3 above
    // passed among ten.
    const std::vector<uint32_t> beyond{0, 5};
    EXPECT_THAT(failure_text([&] { invert_mapping<uint32_t>(std::span<const uint32_t>(beyond)); }),
                HasSubstr("cannot exceeds source number"));
}
