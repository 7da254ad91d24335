/*
 * Checks that image accessors view pixel memory instead of copying it: a write through one
 * accessor, or into the caller's buffer, shows in the accessor's copy and in the input image
 * adapter. The adapter is also shown to refuse channels deeper than 8 bits.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/ml/models/adapters/ImageAccessor.h"
#include "libs/ml/support/MLCondition.h"

using namespace ml_engine;

TEST(ImageAccessor, CopiesShareThePixels) {
    std::vector<float> pixels(4 * 2 * 3, 0.0f);
    const ImageAccessorWritable a{4, 2, 3, 32, pixels, {}, {}};
    const ImageAccessorWritable b = a;
    // Interleaved index of row 1, column 2, channel 1: (1 * 4 + 2) * 3 + 1 = 19 of 24 floats. `a`
    // being const does not make its pixels const.
    a.float_data[(1 * 4 + 2) * 3 + 1] = 7.5f;
    EXPECT_EQ(b.float_data[(1 * 4 + 2) * 3 + 1], 7.5f);
    EXPECT_EQ(get_width(b) * get_height(b) * get_channel_count(b), b.float_data.size());
    EXPECT_EQ(get_channel_depth(b), 32u);
}

TEST(ImageAccessor, InputImageReadsTheCallersBytes) {
    std::vector<uint8_t> bytes(5 * 3 * 3, 10);
    const ImageAccessor image{5, 3, 3, 8, {}, bytes, {}};
    const std::shared_ptr<OrvelQuorra::IImage> adapter = make_input_image_adapter(image);
    EXPECT_EQ(adapter->GetWidth(), 5u);
    EXPECT_EQ(adapter->GetHeight(), 3u);
    EXPECT_EQ(adapter->GetRowBytes(), 15u);
    EXPECT_EQ(adapter->GetPixelType(), OrvelQuorra::QuorraPixelType::BGRA);
    EXPECT_EQ(adapter->GetData(), bytes.data());
    bytes[7] = 99;
    EXPECT_EQ(adapter->GetData()[7], 99);
    EXPECT_EQ(adapter->shared_from_this(), adapter);

    // The copies still view the same bytes, so the changed depth field alone causes the refusal.
    for (std::size_t depth : {16u, 32u}) {
        ImageAccessor deeper = image;
        deeper.channel_depth = depth;
        try {
            make_input_image_adapter(deeper);
            ADD_FAILURE() << depth;
        } catch (const nerisupport::PreconditionViolated& e) {
            EXPECT_EQ(std::string(e.what()), "Non 8-bit images are not supported in this conversion");
        }
    }
}
