/*
 * Checks the falloff plot for two curves by counting its white pixels and probing points whose
 * place is known.
 */
#include <gmock/gmock.h>

#include "editor/host/FalloffCurvesWindow.h"

namespace morvane::test {
namespace {

using zq::FalloffCurvesWindow;

TEST(FalloffCurvesWindow, ThePlotHasOneWhiteDotInEachColumnOnTheCurve) {
    constexpr int kLinear = 4, kSharp = 3, kSize = FalloffCurvesWindow::kPlotSize;
    constexpr uint32_t kWhite = 0xFFFFFFFF;
    for (const int curve : {kLinear, kSharp}) {
        const std::vector<uint32_t> pixels = FalloffCurvesWindow::plot(curve);
        EXPECT_EQ(std::ranges::count(pixels, kWhite), kSize) << curve;
    }
    const std::vector<uint32_t> sharp = FalloffCurvesWindow::plot(kSharp);
    // 0.5 squared is 0.25, a quarter of the way up from the bottom row.
    EXPECT_EQ(sharp[size_t(383) * kSize + 256], kWhite);
    const std::vector<uint32_t> linear = FalloffCurvesWindow::plot(kLinear);
    // Rows count downwards from the top, so the value 0 lies in row 511; 0.5 at column 256 lies
    // 256 rows higher, in row 255.
    EXPECT_EQ(linear[size_t(511) * kSize + 0], kWhite);
    EXPECT_EQ(linear[size_t(255) * kSize + 256], kWhite);
}

} // namespace
} // namespace morvane::test
