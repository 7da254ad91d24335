#include <cmath>

#include <gtest/gtest.h>

#include "engine/math/TurboColormap.h"

namespace morvane {
namespace {

TEST(TurboColormap, SamplesBetweenEntriesGiveThePublishedColours) {
    const struct {
        float t;
        std::array<float, 3> color;
    } samples[] = {{0, {0.18995f, 0.07176f, 0.23217f}},     {0.1f, {0.27035f, 0.35402f, 0.80393f}},
                   {0.25f, {0.16015f, 0.73318f, 0.92519f}}, {0.5f, {0.63842f, 0.99097f, 0.23646f}},
                   {0.65f, {0.96393f, 0.76559f, 0.22768f}}, {0.75f, {0.98532f, 0.50182f, 0.13238f}},
                   {1, {0.47960f, 0.01583f, 0.01055f}}};
    // The samples are given to five decimals; several fall exactly halfway between two, which a float holds only to
    // within its own rounding.
    constexpr float kFiveDecimals = 0.5e-5f + 1e-7f;
    for (const auto& [t, color] : samples)
        for (size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(turboColor(t)[c], color[c], kFiveDecimals) << t << " channel " << c;
    // Outside the range, and for a NaN, the nearer end or the hot one.
    EXPECT_EQ(turboColor(-2), turboColormap().front());
    EXPECT_EQ(turboColor(7), turboColormap().back());
    EXPECT_EQ(turboColor(std::nanf("")), turboColormap().back());
}

} // namespace
} // namespace morvane
