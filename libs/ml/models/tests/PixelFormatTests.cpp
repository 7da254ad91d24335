/*
 * Pins the channel counts returned for five pixel types and the exact refusal, with the number in
 * it, for three values outside them.
 */
#include <gtest/gtest.h>

#include "libs/ml/models/adapters/PixelFormats.h"
#include "libs/ml/support/MLCondition.h"

using ml_engine::count_channels_in_quorra_pixeltype;
using OrvelQuorra::QuorraPixelType;

TEST(PixelFormats, ChannelCountsAndUnknownTypes) {
    EXPECT_EQ(count_channels_in_quorra_pixeltype(QuorraPixelType::One), 1u);
    EXPECT_EQ(count_channels_in_quorra_pixeltype(QuorraPixelType::BGR), 3u);
    EXPECT_EQ(count_channels_in_quorra_pixeltype(QuorraPixelType::RGB), 3u);
    EXPECT_EQ(count_channels_in_quorra_pixeltype(QuorraPixelType::RGBA), 4u);
    EXPECT_EQ(count_channels_in_quorra_pixeltype(QuorraPixelType::BGRA), 4u);
    for (int32_t value : {5, -1, 99}) {
        try {
            count_channels_in_quorra_pixeltype(static_cast<QuorraPixelType>(value));
            // Reached only when no exception came; without this line a value that was accepted
            // would pass unnoticed.
            ADD_FAILURE() << value;
        } catch (const nerisupport::PreconditionViolated& e) {
            EXPECT_EQ(std::string(e.what()), "Unsupported Quorra Pixel Format enum (" + std::to_string(value) + ")");
        }
    }
}
