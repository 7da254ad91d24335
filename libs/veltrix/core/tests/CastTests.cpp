/*
 * Pins how an attribute is cast to another value type: which default values are refused, how
 * invalid values are mapped, and what happens to external buffers and to casts within one type.
 * Default values go through a checked cast that throws and logs, whereas stored elements are
 * converted without that check. The policies that steer a cast are set on the source attribute
 * before cast_from or assign_cast_from is called.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "libs/veltrix/core/Attribute.h"
#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/tests/LogLines.h"

using namespace veltrix;
using ::testing::HasSubstr;

namespace {

/// The default value that a float cast gives a scalar attribute whose default is `value`, or the log line of its
/// refusal.
template <typename Source>
std::string cast_default(Source value) {
    Attribute<Source> source(AttributeElement::Vertex, AttributeUsage::Scalar, 1);
    source.set_default_value(value);
    // Declared outside the try block because the handler reads the refusal from it.
    veltrix::fixtures::LogLines log;
    try {
        return fmt::format("{}", Attribute<float>::cast_from(source).get_default_value());
    } catch (const BadCastError&) {
        return log.text();
    }
}

} // namespace

TEST(AttributeCast, DefaultValuesMustSurviveTheRoundTrip) {
    EXPECT_EQ(cast_default<int8_t>(127), "inf") << "the invalid value stays invalid";
    EXPECT_EQ(cast_default<int8_t>(-127), "-127");
    EXPECT_EQ(cast_default<int8_t>(-128), "error Casting failed: float cast overflow for integer -128\n");
    // 16777217 is 2^24 + 1, the first positive integer a float cannot hold; it rounds to 16777216,
    // which is 1 short.
    EXPECT_EQ(cast_default<int32_t>(16777217),
              "error Casting failed: from 16777217 to 16777216 will incur error (1) larger than 0\n");
    // As a float this rounds to 2147483648, one past the int32_t range, so there is no way back to
    // the source type.
    EXPECT_THAT(cast_default<int32_t>(2147483646), HasSubstr("float cast overflow for integer 2147483646"));
    EXPECT_THAT(cast_default<uint64_t>(std::numeric_limits<uint64_t>::max() - 1), HasSubstr("float cast overflow"));
    EXPECT_EQ(cast_default<double>(0.1), "0.1");
    EXPECT_THAT(cast_default<double>(-1e-50), HasSubstr("causes a sign change..."));
    EXPECT_THAT(cast_default<double>(std::nan("")), HasSubstr("will incur error (nan) larger than"));
    EXPECT_EQ(cast_default<double>(std::numeric_limits<double>::infinity()), "inf");
}

TEST(AttributeCast, ValuesConvertPlainlyAndInvalidOnesOnlyOnRequest) {
    Attribute<uint32_t> source(AttributeElement::Vertex, AttributeUsage::Scalar, 1);
    source.insert_elements(std::vector<uint32_t>{4294967295u, 7});
    // 4294967295 is the invalid uint32_t. Remapping turns it into infinity; without remapping it
    // converts as a number and rounds up to 2^32. That rounding by 1 is accepted for an element,
    // while the same loss in a default value is refused.
    source.set_cast_policy(AttributeCastPolicy::RemapInvalidAlways);
    EXPECT_EQ(Attribute<float>::cast_from(source).get(0), std::numeric_limits<float>::infinity());
    source.set_cast_policy(AttributeCastPolicy::DoNotRemapInvalid);
    EXPECT_EQ(Attribute<float>::cast_from(source).get(0), 4294967296.0f);
    EXPECT_EQ(Attribute<float>::cast_from(source).get(1), 7.0f);

    Attribute<uint32_t> index(AttributeElement::Vertex, AttributeUsage::VertexIndex, 1);
    EXPECT_THAT([&] { Attribute<float>::cast_from(index); }, ::testing::Throws<Error>());
}

TEST(AttributeCast, ExternalSourcesFollowTheirCopyPolicy) {
    std::vector<double> buffer(100, 2.5);
    Attribute<double> source(AttributeElement::Vertex, AttributeUsage::Scalar, 1);
    // Ten elements of a buffer with room for 100. The cast copies those ten into storage of its
    // own, yet still reserves for 100, as checked below.
    source.wrap(buffer, 10);
    const Attribute<float> cast = Attribute<float>::cast_from(source);
    EXPECT_EQ(cast.get_num_elements(), 10u);
    EXPECT_FALSE(cast.is_external());

    // A vector emptied by wrapping keeps its capacity, and the cast reserves the larger of the two.
    Attribute<double> rewrapped(AttributeElement::Vertex, AttributeUsage::Scalar, 1);
    rewrapped.resize_elements(300);
    rewrapped.wrap(buffer, 10);
    EXPECT_GE(Attribute<float>::cast_from(rewrapped).get_capacity(), 300u);
    EXPECT_GE(cast.get_capacity(), 100u);
    for (const auto policy : {AttributeCopyPolicy::KeepExternal, AttributeCopyPolicy::ErrorIfExternal}) {
        source.set_copy_policy(policy);
        try {
            Attribute<float>::cast_from(source);
            ADD_FAILURE();
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), "Attribute copy policy prevents casting external buffer");
        }
    }
}

TEST(AttributeCast, TheSameTypeGivesACopyAndSelfAssignmentNothing) {
    Attribute<float> source(AttributeElement::Vertex, AttributeUsage::Scalar, 1);
    source.insert_elements(std::vector<float>{1, 2});
    veltrix::fixtures::LogLines log;
    EXPECT_EQ(Attribute<float>::cast_from(source).get(1), 2.0f);
    EXPECT_EQ(log.text(), "warning Casting attribute to the same type. Returning a copy.\n");
    // The captured text accumulates, so finding it unchanged means that the self-assignment added
    // no second warning.
    source.assign_cast_from(source);
    EXPECT_EQ(log.text(), "warning Casting attribute to the same type. Returning a copy.\n");

    Attribute<float> target(AttributeElement::Vertex, AttributeUsage::Scalar, 1);
    target.set_shrink_policy(AttributeShrinkPolicy::IgnoreIfExternal);
    Attribute<int8_t> refused(AttributeElement::Vertex, AttributeUsage::Scalar, 1);
    refused.set_default_value(-128);
    // The default of -128 does not survive the cast. target remains usable after the exception,
    // and the later assignment replaces its one element with the three of small instead of
    // appending them, while the shrink policy set on target stays.
    EXPECT_THROW(target.assign_cast_from(refused), BadCastError);
    target.insert_elements(std::vector<float>{5});
    Attribute<int16_t> small(AttributeElement::Vertex, AttributeUsage::Scalar, 1);
    small.insert_elements(std::vector<int16_t>{-3, 4, 9});
    target.assign_cast_from(small);
    EXPECT_EQ(target.get_num_elements(), 3u);
    EXPECT_EQ(target.get(0), -3.0f);
    EXPECT_EQ(target.get_shrink_policy(), AttributeShrinkPolicy::IgnoreIfExternal);
}
