/*
 * Checks the helpers that prepare a batch: channel maps built from a count or from pairs of
 * numbers, tiles that cover a whole image, and features made from descriptors. The tests call the
 * helpers directly and share only `failure`, which turns a refused precondition into text that can
 * be compared. No state passes from one test to the next, so their order does not matter.
 */
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "libs/ml/core/Tensor.h"
#include "libs/ml/models/adapters/BatchHelpers.h"
#include "libs/ml/models/adapters/TensorUtils.h"
#include "libs/ml/support/MLPixelTile.h"

using namespace ml_engine;
using OrvelQuorra::DataType;
using OrvelQuorra::TensorShape;

namespace {

// Joins the condition and the message with " | " so that one comparison covers both. Only a
// precondition failure is turned into text; an exception of another type leaves the function and
// fails the test.
std::string failure(const std::function<void()>& run) {
    try {
        run();
    } catch (const nerisupport::PreconditionViolated& e) {
        return e.condition() + " | " + e.what();
    }
    return "no failure";
}

} // namespace

TEST(BatchHelpers, IndexSequences) {
    EXPECT_EQ(make_index_sequence(3, 0), (ChannelIndexMap{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_EQ(make_index_sequence(1, 0), (ChannelIndexMap{{0, 0}}));
    EXPECT_EQ(make_index_sequence(2, 5), (ChannelIndexMap{{0, 5}, {1, 6}}));
    const std::string refused = failure([] { make_index_sequence(0, 0); });
    // The first 33 characters are exactly the condition's text; what follows holds a line number,
    // so the whole string is not compared.
    EXPECT_EQ(refused.substr(0, 33), "ML_CONDITION(i_channel_count > 0)");
    // The report names the source of the mapping, as every check of the library does.
    EXPECT_NE(refused.find("failure, file: \"ChannelMappingUtils.cpp\" line: "), std::string::npos) << refused;
}

TEST(BatchHelpers, ChannelMappingsFromNumbers) {
    EXPECT_EQ(channel_mapping_from_pairs({{0, 5}, {2, 7}}),
              (ChunkyToPlanarMap{{chunky_index_t(0), planar_index_t(5)}, {chunky_index_t(2), planar_index_t(7)}}));
    const struct {
        std::pair<int32_t, int32_t> pair;
        const char* message;
    } refused[] = {{{-1, 0}, "No negative source indices allowed"}, {{0, -1}, "No negative target indices allowed"}};
    for (const auto& [pair, message] : refused) {
        try {
            channel_mapping_from_pairs({{0, 0}, pair});
            ADD_FAILURE() << message;
        } catch (const nerisupport::PreconditionViolated& e) {
            EXPECT_STREQ(e.what(), message);
            // The report names the mapping's own source, as every check of the library does.
            EXPECT_TRUE(e.file().ends_with("ChannelMappingUtils.cpp")) << e.file();
        }
    }
}

TEST(BatchHelpers, WholeImageTiles) {
    const nerisupport::MLPixelTile row(std::size_t{2048}, 1);
    EXPECT_EQ(row.total_size().prod(), 2048);
    EXPECT_EQ(row, nerisupport::MLPixelTile({{0, 0}, {2048, 1}}, {2048, 1}, 0, false));
    const std::string width = "ML_CONDITION(new_width > 0, \"Incorrect tile width\") | Incorrect tile width";
    EXPECT_EQ(failure([] { nerisupport::MLPixelTile(std::size_t{0}, 0); }), width);
    EXPECT_EQ(failure([] { nerisupport::MLPixelTile(std::size_t{5}, std::size_t{0}); }),
              "ML_CONDITION(new_height > 0, \"Incorrect tile height\") | Incorrect tile height");
    // 2147483648 is one more than a signed 32-bit integer holds. The height of 0 is wrong too, yet
    // the cast is what gets reported.
    EXPECT_NE(failure([] { nerisupport::MLPixelTile(std::size_t{2147483648}, 0); }).find("| safe_cast failure"),
              std::string::npos);
    // Here the width of 0 would fail its own check, so a cast failure shows that both sizes are
    // converted before either is compared with 0.
    EXPECT_NE(failure([] { nerisupport::MLPixelTile(std::size_t{0}, std::size_t{2147483648}); }).find("| safe_cast"),
              std::string::npos);
}

TEST(BatchHelpers, EachFeatureOwnsItsTensor) {
    const auto descriptor = make_default_planar_tensor_feature_descriptor(FloatBits::Float16, {2048, 24, 3});
    const auto a = make_feature_for_descriptor(descriptor);
    const auto b = make_feature_for_descriptor(descriptor);
    ASSERT_NE(a, b);
    ASSERT_NE(a->asTensor()->buffer(), nullptr);
    EXPECT_NE(a->asTensor()->buffer(), b->asTensor()->buffer());
    // The descriptor takes width, height, channels, while the tensor's shape runs the other way,
    // planes first.
    EXPECT_EQ(a->asTensor()->shape(), TensorShape(3, 24, 2048));
    EXPECT_EQ(a->asTensor()->dataType(), DataType::Float16);
    EXPECT_EQ(a->asTensor()->bytes(), 3 * 24 * 2048 * 2);
    const auto* bytes = a->asTensor()->buffer();
    // Comparing the buffer with itself shifted by one byte shows that all bytes are equal, and the
    // first one is 0.
    EXPECT_TRUE(bytes[0] == 0 && std::memcmp(bytes, bytes + 1, a->asTensor()->bytes() - 1) == 0);
    EXPECT_EQ(a->shared_from_this(), a);
    EXPECT_NE(dynamic_cast<const OrvelQuorra::Tensor*>(a->asTensor().get()), nullptr);

    const auto variable = make_feature_for_descriptor(
        make_default_planar_variable_image_size_tensor_feature_descriptor(FloatBits::Float32, 3));
    EXPECT_NE(dynamic_cast<const OrvelQuorra::VariableTensor*>(variable->asTensor().get()), nullptr);
}
