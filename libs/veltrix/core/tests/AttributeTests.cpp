/*
 * Pins down how an attribute holds its values, either in storage of its own or in a buffer lent by
 * the caller, and what growing, shrinking, writing, copying and exporting do to a lent buffer. The
 * tests wrap a small buffer, set policies, act, and then look at the error text, at whether the
 * attribute still points outside, and at the values. The last test covers the pairing of a value
 * table with corner indices, where copies and moves must treat both parts as one.
 */
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/Attribute.h"
#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/IndexedAttribute.h"
#include "libs/veltrix/core/testing/TestMeshes.h"
#include "libs/veltrix/core/tests/LogLines.h"

using namespace veltrix;
using ::testing::HasSubstr;
using veltrix::fixtures::failure_text;

namespace {

// Gives the text of the library's error, or an empty text if the constructor accepts the
// arguments. The element type is fixed, since the cases vary only the usage, the channel count and
// the value type. Exceptions of other types pass through and fail the test.
template <typename T>
std::string construction_failure(AttributeUsage usage, size_t channels) {
    try {
        Attribute<T> attribute(AttributeElement::Vertex, usage, channels);
    } catch (const Error& error) {
        return error.what();
    }
    return "";
}

// Two elements take 6 of the 12 values in the test buffers, which leaves room for exactly two
// more.
constexpr size_t kChannels = 3;

/// Two elements of three channels in a buffer of twelve values.
struct WrappedBuffer {
    // Declared before the attribute and so destroyed after it, because the attribute points into
    // this storage. Resizing the vector could move its values and leave the attribute pointing at
    // freed memory.
    std::vector<float> buffer = std::vector<float>(12);
    Attribute<float> attribute{AttributeElement::Vertex, AttributeUsage::Vector, kChannels};
    WrappedBuffer() {
        // Each value equals its position: element 0 is 0, 1, 2 and element 1 is 3, 4, 5. The
        // values 6 to 11 lie beyond the live elements and count only as capacity.
        std::iota(buffer.begin(), buffer.end(), 0.0f);
        attribute.wrap(buffer, 2);
    }
};

} // namespace

TEST(Attribute, RefusesChannelCountsAndValueTypesThatDoNotSuitTheUsage) {
    // Pairs the text that a construction gave with a part that it must contain; an empty expected
    // text means that the construction is accepted. Colour is tried on both sides of its range,
    // with 4 channels accepted and 5 and 0 refused.
    const struct {
        std::string failure;
        const char* expected;
    } cases[] = {
        {construction_failure<float>(AttributeUsage::Color, 4), ""},
        {construction_failure<float>(AttributeUsage::Color, 5), "\"num_channels >= 1 && num_channels <= 4\""},
        {construction_failure<float>(AttributeUsage::Color, 0), "\"num_channels >= 1 && num_channels <= 4\""},
        {construction_failure<float>(AttributeUsage::UV, 3), "\"num_channels == 2\""},
        {construction_failure<int16_t>(AttributeUsage::UV, 2), ""},
        {construction_failure<int32_t>(AttributeUsage::Normal, 3), "\"std::is_floating_point_v<ValueType>\""},
        {construction_failure<float>(AttributeUsage::VertexIndex, 1), "\"std::is_integral_v<ValueType>\""},
        {construction_failure<uint8_t>(AttributeUsage::Bytes, 1), ""},
        {construction_failure<int8_t>(AttributeUsage::Bytes, 1), "\"(std::is_same_v<ValueType, uint8_t>)\""},
        {construction_failure<float>(AttributeUsage::Vector, 0), "\"num_channels >= 1\""},
        {construction_failure<float>(static_cast<AttributeUsage>(0), 1), "Unsupported usage"},
        {construction_failure<float>(static_cast<AttributeUsage>(3), 1), "Unsupported usage"},
    };
    for (const auto& [failure, expected] : cases) {
        // Acceptance needs its own comparison, since an empty substring is found in any text and
        // an unexpected refusal would pass.
        if (*expected == '\0')
            EXPECT_EQ(failure, "");
        else
            EXPECT_THAT(failure, HasSubstr(expected));
    }
    // These numbers are fixed here for int64_t and, below, uint8_t, so renumbering the value types
    // makes the test fail.
    EXPECT_EQ(Attribute<int64_t>(AttributeElement::Vertex, AttributeUsage::Scalar, 1).get_value_type(), 3);
    EXPECT_EQ(Attribute<uint8_t>(AttributeElement::Vertex, AttributeUsage::Scalar, 1).get_value_type(), 4);
    // Unlike the usage, the element type is not checked by the constructor: 0 is accepted here and
    // refused as a usage above.
    EXPECT_NO_THROW(Attribute<float>(static_cast<AttributeElement>(0), AttributeUsage::Scalar, 1));
}

TEST(Attribute, PoliciesDecideWhatHappensToWrappedBuffers) {
    // What a case does to an attribute that starts with 2 elements in a buffer of 12 values.
    // Growing by two fills the buffer exactly. Shrinking the elements only lowers the count, while
    // shrinking the storage goes on to give up the unused capacity.
    enum class Step {
        GrowByOne,
        GrowByTwo,
        AppendNone,
        AppendDefault,
        ShrinkElements,
        KeepCount,
        Write,
        ShrinkStorage
    };
    // One row per combination of policies and step. A policy written as {} has the value 0, so all
    // three policies are set in each case, also where the step does not depend on them.
    const struct {
        AttributeGrowthPolicy growth;
        AttributeShrinkPolicy shrink;
        // Chooses between a const wrap of a shared buffer and a writable wrap of a plain one.
        bool readOnly;
        AttributeWritePolicy write;
        Step step;
        // The whole error text, or null if the step must succeed.
        const char* error;
        // Whether the attribute still points at the lent buffer afterwards. A refused step must
        // leave it there, and a copying policy must have moved it to its own storage.
        bool external;
    } cases[] = {
        {AttributeGrowthPolicy::ErrorIfExternal,
         {},
         false,
         {},
         Step::GrowByOne,
         "Attribute policy prevents growing external buffer",
         true},
        {AttributeGrowthPolicy::ErrorIfExternal,
         {},
         false,
         {},
         Step::ShrinkElements,
         "Attribute policy prevents growing external buffer",
         true},
        {AttributeGrowthPolicy::ErrorIfExternal, {}, false, {}, Step::KeepCount, nullptr, true},
        {AttributeGrowthPolicy::AllowWithinCapacity, {}, false, {}, Step::GrowByTwo, nullptr, true},
        {AttributeGrowthPolicy::WarnAndCopy, {}, false, {}, Step::GrowByOne, nullptr, false},
        {AttributeGrowthPolicy::SilentCopy, {}, false, {}, Step::GrowByOne, nullptr, false},
        {static_cast<AttributeGrowthPolicy>(9), {}, false, {}, Step::GrowByOne, "Unsupported case", true},
        {{},
         {},
         true,
         AttributeWritePolicy::ErrorIfReadOnly,
         Step::Write,
         "Attribute policy prevents writing to a read-only buffer",
         true},
        {{}, {}, true, AttributeWritePolicy::WarnAndCopy, Step::Write, nullptr, false},
        {{}, {}, true, static_cast<AttributeWritePolicy>(7), Step::Write, "Unsupported case", true},
        {{}, {}, false, AttributeWritePolicy::ErrorIfReadOnly, Step::Write, nullptr, true},
        {AttributeGrowthPolicy::AllowWithinCapacity,
         AttributeShrinkPolicy::ErrorIfExternal,
         false,
         {},
         Step::ShrinkStorage,
         "Attribute policy prevents shrinking external buffer",
         true},
        {AttributeGrowthPolicy::AllowWithinCapacity,
         AttributeShrinkPolicy::IgnoreIfExternal,
         false,
         {},
         Step::ShrinkStorage,
         nullptr,
         true},
        {AttributeGrowthPolicy::AllowWithinCapacity,
         AttributeShrinkPolicy::SilentCopy,
         false,
         {},
         Step::ShrinkStorage,
         nullptr,
         false},
        {AttributeGrowthPolicy::AllowWithinCapacity,
         {},
         true,
         AttributeWritePolicy::SilentCopy,
         Step::GrowByOne,
         nullptr,
         false},
        // Appending default elements asks for write access as appending values does, even for none.
        {{},
         {},
         true,
         AttributeWritePolicy::ErrorIfReadOnly,
         Step::AppendNone,
         "Attribute policy prevents writing to a read-only buffer",
         true},
        {{}, {}, true, AttributeWritePolicy::WarnAndCopy, Step::AppendNone, nullptr, false},
        {AttributeGrowthPolicy::AllowWithinCapacity,
         {},
         true,
         AttributeWritePolicy::SilentCopy,
         Step::AppendDefault,
         nullptr,
         false},
        {AttributeGrowthPolicy::AllowWithinCapacity, {}, false, {}, Step::AppendDefault, nullptr, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // Made anew for each case, so that writes into the buffer cannot leak into the next one.
        std::vector<float> buffer(12);
        std::iota(buffer.begin(), buffer.end(), 0.0f);
        // A second buffer with the same values, copied after they are filled in. Its shared
        // ownership is what the read-only wrap needs for its span.
        const auto owner = std::make_shared<std::vector<float>>(buffer);
        Attribute<float> attribute(AttributeElement::Vertex, AttributeUsage::Vector, kChannels);
        if (c.readOnly)
            attribute.wrap_const(make_shared_span<const float>(owner, owner->data(), owner->size()), 2);
        else
            attribute.wrap(buffer, 2);
        attribute.set_growth_policy(c.growth);
        attribute.set_shrink_policy(c.shrink);
        attribute.set_write_policy(c.write);
        const std::vector<float> row{100, 101, 102};
        const auto act = [&] {
            switch (c.step) {
                case Step::GrowByOne: attribute.insert_elements(row); break;
                case Step::GrowByTwo:
                    attribute.insert_elements(std::vector<float>{100, 101, 102, 103, 104, 105});
                    break;
                // The count form is called, not the one that takes values. Nothing is added, yet
                // write access is still asked for.
                case Step::AppendNone: attribute.insert_elements(size_t{0}); break;
                case Step::AppendDefault: attribute.insert_elements(size_t{1}); break;
                // The growth policy also governs a lower count: with ErrorIfExternal this is
                // refused, and only a resize to the present count goes through.
                case Step::ShrinkElements: attribute.resize_elements(1); break;
                case Step::KeepCount: attribute.resize_elements(2); break;
                // Write access is requested by ref_all itself, so a refusal comes before the
                // assignment.
                case Step::Write: attribute.ref_all()[0] = -1; break;
                case Step::ShrinkStorage:
                    // The resize comes under the growth policy, so the cases for this step allow
                    // growth within capacity. Otherwise they would stop here and not reach the
                    // shrink policy.
                    attribute.resize_elements(1);
                    attribute.shrink_to_fit();
                    break;
            }
        };
        veltrix::fixtures::LogLines log;
        const std::string failure = failure_text(act);
        if (c.error) {
            EXPECT_EQ(failure, c.error) << "case " << i;
            // A refused step leaves the 2 elements, 6 values, as they were. Shrinking the storage
            // is the exception: its resize to one element has already succeeded when shrink_to_fit
            // is refused, which leaves 3 values.
            EXPECT_EQ(attribute.get_all().size(), c.step == Step::ShrinkStorage ? 3u : 6u) << "case " << i;
        } else {
            EXPECT_EQ(failure, "(no error)") << "case " << i;
        }
        // Checked after refusals as well as after successes.
        EXPECT_EQ(attribute.is_external(), c.external) << "case " << i;
        // No step touches this value: a write replaces only channel 0 of element 0, and the
        // shrinking steps keep element 0. It must therefore read 1 in the lent buffer and in a
        // copy alike.
        EXPECT_EQ(attribute.get(0, 1), 1.0f) << "case " << i << ": the live values survive";
        if (c.step == Step::AppendDefault) {
            EXPECT_EQ(attribute.get_num_elements(), 3u) << "case " << i;
            // The place of the new element in the lent buffer held 6 before, so reading 0 shows
            // that the default value was really written there.
            EXPECT_EQ(attribute.get(2, 0), 0.0f) << "case " << i << ": the new element holds the default value";
        }
        if (c.growth == AttributeGrowthPolicy::WarnAndCopy || c.write == AttributeWritePolicy::WarnAndCopy)
            EXPECT_THAT(log.text(), HasSubstr("An internal copy will be created.")) << "case " << i;
    }
}

TEST(Attribute, GrowsWithinAnExternalBufferUpToItsCapacity) {
    WrappedBuffer wrapped;
    auto& attribute = wrapped.attribute;
    attribute.set_growth_policy(AttributeGrowthPolicy::AllowWithinCapacity);
    EXPECT_EQ(attribute.get_all().size(), 6u);
    // Two more elements bring the count to 4, and 4 × 3 = 12 values use up the buffer.
    attribute.insert_elements(std::vector<float>{6, 7, 8, 9, 10, 11});
    EXPECT_EQ(wrapped.buffer[9], 9.0f);
    EXPECT_TRUE(attribute.is_external());
    // A fifth element needs 15 values where 12 fit. The message counts values, not elements, and
    // the refusal leaves the count at 4.
    EXPECT_EQ(failure_text([&] { attribute.insert_elements(1); }),
              "Attribute policy prevents growing external buffer beyond capacity (15 / 12)");
    EXPECT_EQ(attribute.get_num_elements(), 4u);
    // Row 3 starts at value 3 × 3 = 9, so its channel 0 is buffer[9].
    attribute.ref_row(3)[0] = 42;
    EXPECT_EQ(wrapped.buffer[9], 42.0f) << "writes go straight into the buffer";
}

TEST(Attribute, CopiesFollowTheCopyPolicyAndSharedSpansKeepTheirOwnerAlive) {
    WrappedBuffer wrapped;
    // Nothing has set a copy policy yet, and the copy gets storage of its own while its source
    // stays on the lent buffer.
    const Attribute<float> copied(wrapped.attribute);
    EXPECT_FALSE(copied.is_external());
    EXPECT_EQ(copied.get_capacity(), 12u) << "the copy reserves the whole buffer";
    EXPECT_TRUE(wrapped.attribute.is_external());

    wrapped.attribute.set_copy_policy(AttributeCopyPolicy::ErrorIfExternal);
    EXPECT_EQ(failure_text([&] { Attribute<float> refused(wrapped.attribute); }),
              "Attribute copy policy prevents copying external buffer");

    // Watches the buffer's owner without keeping it alive, so its expiry tells when the last
    // attribute has let go.
    std::weak_ptr<std::vector<float>> watch;
    {
        Attribute<float> shared(AttributeElement::Vertex, AttributeUsage::Vector, kChannels);
        {
            // This local owner ends with the inner block. From then on the buffer lives only
            // through the span that the attribute holds.
            auto owner = std::make_shared<std::vector<float>>(std::vector<float>{1, 2, 3, 4, 5, 6});
            watch = owner;
            shared.wrap_const(make_shared_span<const float>(owner, owner->data(), owner->size()), 2);
            shared.set_copy_policy(AttributeCopyPolicy::KeepExternal);
            shared.set_shrink_policy(AttributeShrinkPolicy::IgnoreIfExternal);
        }
        // With KeepExternal the copy points at the very same memory and takes a share in its
        // ownership. The shrink policy is not carried over: the source has IgnoreIfExternal, the
        // copy ErrorIfExternal.
        Attribute<float> keeper(shared);
        EXPECT_EQ(keeper.get_shrink_policy(), AttributeShrinkPolicy::ErrorIfExternal);
        EXPECT_EQ(keeper.get_all().data(), shared.get_all().data());
        // Assigning a fresh attribute gives up the first share, so the copy alone now keeps the
        // buffer alive.
        shared = Attribute<float>(AttributeElement::Vertex, AttributeUsage::Vector, kChannels);
        EXPECT_FALSE(watch.expired()) << "the copy still holds the owner";
        // Channel 2 of element 1 is value 1 × 3 + 2 = 5 of the buffer, which is 6.
        EXPECT_EQ(keeper.get(1, 2), 6.0f);
    }
    // The copy was destroyed at the end of the block and its share with it.
    EXPECT_TRUE(watch.expired());
}

TEST(Attribute, ExportKeepsManagedBuffersAndCopiesUnmanagedOnes) {
    WrappedBuffer wrapped;
    // A plainly wrapped buffer has no owner that the attribute could hold on to, so exporting
    // replaces it with an internal copy.
    wrapped.attribute.apply_export_policy(AttributeExportPolicy::CopyIfUnmanaged);
    EXPECT_FALSE(wrapped.attribute.is_external());

    auto owner = std::make_shared<std::vector<float>>(std::vector<float>(6));
    Attribute<float> managed(AttributeElement::Vertex, AttributeUsage::Vector, kChannels);
    // Wrapped through a shared span, the buffer stays alive as long as the attribute does, so the
    // same policy leaves it external.
    managed.wrap_const(make_shared_span<const float>(owner, owner->data(), owner->size()), 2);
    managed.apply_export_policy(AttributeExportPolicy::CopyIfUnmanaged);
    EXPECT_TRUE(managed.is_external());
    // This policy looks only at whether the buffer is external; shared ownership does not exempt
    // it.
    EXPECT_EQ(failure_text([&] { managed.apply_export_policy(AttributeExportPolicy::ErrorIfExternal); }),
              "Cannot export an Attribute pointing to an external buffer");
    EXPECT_EQ(failure_text([&] { managed.apply_export_policy(static_cast<AttributeExportPolicy>(8)); }),
              "Unsupported policy");
}

TEST(Attribute, RefusesMisshapedRequestsWithoutChangingAnything) {
    Attribute<float> attribute(AttributeElement::Vertex, AttributeUsage::Vector, kChannels);
    // One element of three channels, against which the requests below are out of shape or out of
    // range.
    attribute.insert_elements(std::vector<float>{1, 2, 3});
    // Four values are one element and a third, so the whole request is refused and not even the
    // complete element is added.
    EXPECT_THAT(failure_text([&] { attribute.insert_elements(std::vector<float>{1, 2, 3, 4}); }),
                HasSubstr("\"values.size() % get_num_channels() == 0\""));
    EXPECT_EQ(attribute.get_num_elements(), 1u);
    // The form with a single index is for one-channel attributes, so it fails here on the channel
    // count.
    EXPECT_THAT(failure_text([&] { attribute.get(5); }), HasSubstr("\"get_num_channels() == 1\""));
    EXPECT_THAT(failure_text([&] { attribute.create_internal_copy(); }), HasSubstr("\"is_external()\""));
    // With one element the only row is 0. In the same way, asking for a reference to the last two
    // elements fails.
    EXPECT_THAT(failure_text([&] { attribute.get_row(1); }), HasSubstr("Assertion failed"));
    EXPECT_THAT(failure_text([&] { attribute.ref_last(2); }), HasSubstr("Assertion failed"));
    std::vector<float> small(5);
    // Two elements need 2 × 3 = 6 values and the buffer has 5. The attribute keeps its own values,
    // as the move below shows.
    EXPECT_THAT(failure_text([&] { attribute.wrap(small, 2); }),
                HasSubstr("\"num_elements * get_num_channels() <= buffer.size()\""));

    Attribute<float> moved(std::move(attribute));
    // A moved-from attribute can still be queried and reports itself as empty.
    EXPECT_EQ(attribute.get_num_elements(), 0u);
    EXPECT_TRUE(attribute.get_all().empty());
    EXPECT_EQ(moved.get(0, 2), 3.0f);
}

TEST(IndexedAttribute, HoldsAValueTableAndAnIndexPerCorner) {
    // The usage given here goes to the value table alone. The indices are a scalar corner
    // attribute whatever the values stand for.
    IndexedAttribute<double, uint32_t> uv(AttributeUsage::UV, 2);
    EXPECT_EQ(uv.get_element_type(), AttributeElement::Indexed);
    EXPECT_EQ(uv.values().get_element_type(), AttributeElement::Value);
    EXPECT_EQ(uv.values().get_usage(), AttributeUsage::UV);
    EXPECT_EQ(uv.indices().get_element_type(), AttributeElement::Corner);
    EXPECT_EQ(uv.indices().get_usage(), AttributeUsage::Scalar);
    // The type reported is that of the values, double, and not that of the uint32_t indices.
    EXPECT_EQ(uv.get_value_type(),
              Attribute<double>(AttributeElement::Value, AttributeUsage::Scalar, 1).get_value_type());

    uv.values().insert_elements(std::vector<double>{0.25, 0.5});
    IndexedAttribute<double, uint32_t> copy(uv);
    // The copy has a table of its own, so writing to it leaves the 0.25 of the source in place.
    copy.values().ref_row(0)[0] = 9;
    EXPECT_EQ(uv.values().get(0, 0), 0.25);

    IndexedAttribute<double, uint32_t> moved(std::move(uv));
    // Moving takes the rows away but leaves the usage, so the source remains an empty UV
    // attribute.
    EXPECT_EQ(uv.values().get_num_elements(), 0u);
    EXPECT_EQ(uv.get_usage(), AttributeUsage::UV);
    EXPECT_EQ(moved.values().get(0, 1), 0.5);

    // An empty prefix matches even an empty text. A prefix longer than the text does not match,
    // nor does one that occurs only later in it.
    EXPECT_TRUE(starts_with("$corner_to_vertex", "$"));
    EXPECT_TRUE(starts_with("", ""));
    EXPECT_FALSE(starts_with("$", "$$"));
    EXPECT_FALSE(starts_with("a$", "$"));
}
