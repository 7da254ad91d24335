/*
 * Runs two super-resolution packages, one for whole materials and one for single images, and
 * checks sizes, tiling, cancelling and refusals. A material run has two steps: prepare() checks
 * the sizes and builds a list of tile pairs, source and target, and run() works through it;
 * run_arbitrary_size() goes from source to result in one call. Targets start filled with -1 and
 * pattern() stays well above it, so untouched pixels can be told from written ones. Progress is
 * followed through exact log lines, which also serve to cancel at a chosen tile.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/ml/models/tests/ConditionFailure.h"
#include "libs/ml/models/tests/ModelTestSupport.h"
#include "libs/ml/models/wrappers/MaterialSuperResolutionModel.h"
#include "libs/ml/models/wrappers/SuperResolutionModel.h"
#include "libs/ml/support/fs.h"

using namespace ml_engine;
using namespace ml_engine::test;

namespace {

/// The committed package of that name.
QuorraModelSpec committed(const std::string& name) {
    return QuorraModelSpec::from_package(nerisupport::get_executable_directory() / "assets" / "raw" / "ml" / name,
                                         {OrvelQuorra::DeviceType::GPU, OrvelQuorra::DeviceType::CPU});
}

/// The five maps of a material, `size` pixels a side, owning their pixels.
struct Material {
    std::size_t width = 0, height = 0;
    // The position in this list is the map number, and pixels[m] belongs to layout[m]; a test that
    // removes or adds a map has to change both vectors.
    std::vector<std::pair<std::string, std::size_t>> layout{
        {"basecolor", 3}, {"roughness", 1}, {"metallic", 1}, {"normal", 3}, {"height", 1}};
    std::vector<std::vector<float>> pixels;

    Material(std::size_t w, std::size_t h, float fill = -1) : width(w), height(h) {
        for (const auto& [name, channels] : layout)
            pixels.emplace_back(w * h * channels, fill);
    }

    MaterialAccessor view() const {
        MaterialAccessor material;
        for (std::size_t m = 0; m < layout.size(); ++m)
            material._maps[layout[m].first] = ImageAccessor{.width = width,
                                                            .height = height,
                                                            .channel_count = layout[m].second,
                                                            .channel_depth = 32,
                                                            .float_data = pixels[m]};
        return material;
    }
    // Writes through the accessors arrive in this object's vectors, so the object has to outlive a
    // prepared state that targets it.
    MaterialAccessorWritable target() {
        MaterialAccessorWritable material;
        for (std::size_t m = 0; m < layout.size(); ++m)
            material._maps[layout[m].first] = ImageAccessorWritable{.width = width,
                                                                    .height = height,
                                                                    .channel_count = layout[m].second,
                                                                    .channel_depth = 32,
                                                                    .float_data = pixels[m]};
        return material;
    }
    float at(std::size_t map, std::size_t x, std::size_t y, std::size_t channel) const {
        return pixels[map][(y * width + x) * layout[map].second + channel];
    }
};

/// Smooth waves and a few edges in every channel, different in each.
Material pattern(std::size_t size) {
    Material material(size, size);
    for (std::size_t m = 0; m < material.layout.size(); ++m) {
        const std::size_t channels = material.layout[m].second;
        for (std::size_t y = 0; y < size; ++y)
            for (std::size_t x = 0; x < size; ++x)
                for (std::size_t c = 0; c < channels; ++c) {
                    // k is different for each channel of the material, from 1 for the first of
                    // basecolor to 13 for height, so a mixed-up channel cannot pass for another.
                    const float k = float(m * 3 + c + 1);
                    float value = 0.5f + 0.3f * std::sin(float(x) * 0.05f * k) * std::cos(float(y) * 0.031f + k);
                    // Integer division cuts the image into blocks of 37 x 53 pixels, and those
                    // picked are raised by 0.15 to make hard edges. Values stay between 0.2 and
                    // 0.95.
                    if ((x / 37 + y / 53 + m) % 5 == 0) value += 0.15f;
                    material.pixels[m][(y * size + x) * channels + c] = value;
                }
    }
    return material;
}

/// What a call's failed condition said.
std::string failure_text(const std::function<void()>& run) {
    return ml_engine::testing::failure(run).text;
}

class SuperResolution : public EngineTest {};

} // namespace

TEST_F(SuperResolution, PrepareTakesTheFactorFromTheSizesAndRefusesUnevenOnes) {
    const MaterialSuperResolutionModel model(committed("material_superres"));
    const std::atomic<bool> cancel = false;
    const Material source = pattern(512);
    Material four(2048, 2048);
    const PreparedModelRunState state = model.prepare(four.target(), source.view(), std::nullopt, 16, cancel);
    ASSERT_EQ(state._tile_worklist.size(), 1u);
    // The one tile of the source is the whole input, unpadded, and its target four times as large.
    EXPECT_EQ(state._tile_worklist[0].first.target_tile.tile_rect().sizes().x(), 512);
    EXPECT_EQ(state._tile_worklist[0].second.target_tile.tile_rect().sizes().x(), 2048);

    // Against the 512 x 512 source, 2048 x 1024 asks for factors 4 and 2, 1000 % 512 leaves 488,
    // and 1024 x 1536 asks for 2 and 3. A target of 256 fails both conditions on the width, and
    // the expected text shows that the comparison of sizes comes before the remainder.
    const struct {
        std::size_t width, height;
        std::string text;
    } refused[] = {
        {2048, 1024, "Width/height superresolution coefficients do not match!"},
        {1000, 1000, "ML_CONDITION(target_image_width % image_width == 0)"},
        {256, 256, "ML_CONDITION(target_image_width >= image_width)"},
        {1024, 1536, "Width/height superresolution coefficients do not match!"},
    };
    for (const auto& [width, height, text] : refused) {
        Material target(width, height);
        EXPECT_NE(
            failure_text([&] { model.prepare(target.target(), source.view(), std::nullopt, 16, cancel); }).find(text),
            std::string::npos)
            << width << " x " << height;
    }
    // The same size is a factor of 1; no pixels at all are refused before anything divides by them.
    Material same(512, 512);
    EXPECT_NO_THROW(model.prepare(same.target(), source.view(), std::nullopt, 16, cancel));
    const Material empty(0, 0);
    Material target(1024, 1024);
    EXPECT_FALSE(failure_text([&] {
                     model.prepare(target.target(), empty.view(), std::nullopt, 16, cancel);
                 }).starts_with("no failure"));
    // A state that no prepare filled is refused.
    const PreparedModelRunState unprepared(cancel);
    EXPECT_EQ(failure_text([&] { model.run(unprepared); }), "Tile worklist is empty, has prepare() been called?");
}

TEST_F(SuperResolution, TilesGiveWhatOneEvaluationGivesAwayFromTheMaterialsEdge) {
    const MaterialSuperResolutionModel model(committed("material_superres"));
    const std::atomic<bool> cancel = false;
    const Material source = pattern(1024);
    Material tiled(2048, 2048);
    // With 512-pixel tiles and a margin of 16, the source is cut at 496 and 976 on each axis,
    // which gives 3 x 3 = 9 tiles. Tile 2 owns source rows 496 to 976, doubled to 992 to 1952 in
    // the target.
    const MLTiming timing = model.run_arbitrary_size(tiled.target(), source.view(), std::nullopt, 16, cancel);
    EXPECT_FALSE(timing.cancelled);
    EXPECT_GT(timing.inference_ms, 0);
    EXPECT_TRUE(logged("V:superres: running tile 1/9 : 512x512"));
    // The second tile of the first column: its margin of 16 source pixels is read into the tensor, and only its own
    // rows, 32 output pixels below the top of the output tensor, are written back.
    EXPECT_TRUE(
        logged("V:superres: tile 2 reads [0, 480, 512, 992] size (512, 512) -> [0, 0, 512, 512] size (512, 512) "
               "and writes [0, 32, 992, 992] size (992, 960) -> [0, 992, 992, 1952] size (992, 960)"));

    // One evaluation of the 512 x 512 source pixels from (256, 384) on.
    constexpr std::size_t kLeft = 256, kTop = 384, kCrop = 512, kReach = 6;
    Material crop(kCrop, kCrop);
    for (std::size_t m = 0; m < crop.layout.size(); ++m) {
        const std::size_t channels = crop.layout[m].second;
        for (std::size_t y = 0; y < kCrop; ++y)
            for (std::size_t x = 0; x < kCrop; ++x)
                for (std::size_t c = 0; c < channels; ++c)
                    crop.pixels[m][(y * kCrop + x) * channels + c] = source.at(m, kLeft + x, kTop + y, c);
    }
    Material whole(2 * kCrop, 2 * kCrop);
    model.run_single_512x512_batch(whole.target(), crop.view());
    // Pixel (x, y) of the crop's result is held against (512 + x, 768 + y) of the tiled one, as
    // the crop's offsets double with the size.
    float largest = 0;
    for (std::size_t m = 0; m < whole.layout.size(); ++m)
        for (std::size_t y = 2 * kReach; y < 2 * (kCrop - kReach); ++y)
            for (std::size_t x = 2 * kReach; x < 2 * (kCrop - kReach); ++x)
                for (std::size_t c = 0; c < whole.layout[m].second; ++c)
                    largest =
                        std::max(largest, std::abs(whole.at(m, x, y, c) - tiled.at(m, 2 * kLeft + x, 2 * kTop + y, c)));
    EXPECT_LE(largest, 1e-5f);
}

TEST_F(SuperResolution, ACancelStopsAtTheNextTileAndBadMaterialsWriteNothing) {
    const MaterialSuperResolutionModel model(committed("material_superres"));
    std::atomic<bool> cancel = false;
    const Material source = pattern(1024);
    Material target(2048, 2048);
    // Prepared once and run twice: the state follows the caller's flag, so setting cancel after
    // this line still reaches run().
    const PreparedModelRunState state = model.prepare(target.target(), source.view(), std::nullopt, 16, cancel);

    cancel = true;
    const MLTiming before = model.run(state);
    EXPECT_TRUE(before.cancelled);
    // No tile began, so none of the three times has grown.
    EXPECT_EQ(before.preprocessing_ms + before.inference_ms + before.postprocessing_ms, 0);
    EXPECT_EQ(target.pixels[0], Material(2048, 2048).pixels[0]);

    // Cancelled while the second tile starts: it is finished, and no third one begins.
    cancel = false;
    // The cancel is set from inside the log sink, so that it falls at a known tile; this needs the
    // sink to run before the flag is next read. Lines arrive here without the "V:" that logged()
    // is given.
    context->set_log_sink_verbose([&](const std::string& line) {
        if (line.starts_with("superres: running tile 2/")) cancel = true;
        if (line.starts_with("superres: running tile 3/")) ADD_FAILURE() << "a third tile ran";
    });
    const MLTiming during = model.run(state);
    EXPECT_TRUE(during.cancelled);
    // The worklist counts from 0 and the log from 1, so entry 1 is the tile logged as 2. Its first
    // target pixel has to be written, and that of entry 2 must not be.
    const auto& second = state._tile_worklist[1].second.target_tile.tile_rect();
    EXPECT_NE(target.at(0, std::size_t(second.min().x()), std::size_t(second.min().y()), 0), -1);
    const auto& third = state._tile_worklist[2].second.target_tile.tile_rect();
    EXPECT_EQ(target.at(0, std::size_t(third.min().x()), std::size_t(third.min().y()), 0), -1);

    // A material without its metallic map, or with a sixth map, fails in the first copy.
    cancel = false;
    // The sink above is still installed but does nothing here: a 512-pixel source makes a single
    // tile, so no line names tile 2.
    Material lacking = pattern(512), sixth = pattern(512);
    // Entry 2 is the metallic map; layout and pixels lose it together to stay aligned.
    lacking.layout.erase(lacking.layout.begin() + 2);
    lacking.pixels.erase(lacking.pixels.begin() + 2);
    sixth.layout.push_back({"opacity", 1});
    sixth.pixels.emplace_back(512 * 512, 0.5f);
    for (const Material* bad : {&lacking, &sixth}) {
        Material untouched(1024, 1024);
        EXPECT_ANY_THROW(model.run_arbitrary_size(untouched.target(), bad->view(), std::nullopt, 16, cancel));
        EXPECT_EQ(untouched.pixels[0], Material(1024, 1024).pixels[0]);
    }
}

TEST_F(SuperResolution, TheImageModelDoublesAnImageOnceAndKeepsARampStraight) {
    const SuperResolutionModel model(committed("superres"));
    constexpr std::size_t kSize = 256;
    // Channel 0 rises along x only, channels 1 and 2 also along y, the last twice as steeply. The
    // sum x + c * y is at most 255 + 2 * 255 = 765, so the values stay between 0.2 and 0.8.
    std::vector<float> source(kSize * kSize * 3);
    for (std::size_t y = 0; y < kSize; ++y)
        for (std::size_t x = 0; x < kSize; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                source[(y * kSize + x) * 3 + c] = 0.2f + 0.6f * float(x + c * y) / float(kSize * 3);
    std::vector<float> target(4 * kSize * kSize * 3, -1);
    model.run({.width = 2 * kSize, .height = 2 * kSize, .channel_count = 3, .channel_depth = 32, .float_data = target},
              {.width = kSize, .height = kSize, .channel_count = 3, .channel_depth = 32, .float_data = source});
    // Away from the edges a ramp stays a ramp: each new pixel lies near the source's value at its position.
    double error = 0;
    std::size_t count = 0;
    for (std::size_t y = 16; y < 2 * kSize - 16; ++y)
        for (std::size_t x = 16; x < 2 * kSize - 16; ++x)
            for (std::size_t c = 0; c < 3; ++c) {
                // Pixel centres are lined up: output pixel 16 has its centre at 16.5, which is
                // 8.25 in the source, or index 7.75. The ramp is then evaluated at that fraction.
                const float sx = (float(x) + 0.5f) / 2 - 0.5f, sy = (float(y) + 0.5f) / 2 - 0.5f;
                const float expected = 0.2f + 0.6f * (sx + float(c) * sy) / float(kSize * 3);
                error += std::abs(target[(y * 2 * kSize + x) * 3 + c] - expected);
                ++count;
            }
    // The bound is on the mean over 480 x 480 x 3 values, so single pixels may stray further.
    EXPECT_LT(error / double(count), 0.01);
    // Unlike the ramp check, this one covers the 16-pixel rim too.
    EXPECT_EQ(std::count(target.begin(), target.end(), -1.0f), 0);
}
