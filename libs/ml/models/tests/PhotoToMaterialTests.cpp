/*
 * Runs photo-to-material models whose output follows a simple formula and compares the maps that
 * TufferiaModel::run fills with it. A Maps object owns the pixels, hands them to the model through
 * view() or target(), and is read back through at(). Results start at -1, a value the formula
 * never gives, so an element still at -1 was not written; the cancel and refusal checks rest on
 * this. Several checks match exact log lines and failure texts, so rewording those in the wrapper
 * breaks them.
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
#include "libs/ml/models/wrappers/TufferiaModel.h"

using namespace ml_engine;
using namespace ml_engine::test;
using OrvelQuorra::DataType;
using OrvelQuorra::TensorShape;

namespace {

// The fixed-function photo-to-material models of ml_packages: a photo of 256 x 256 pixels in, eight channels out.
constexpr std::size_t kSize = 256;

/// Maps owning their pixels, by name and channel count.
struct Maps {
    std::size_t width, height;
    // The index into this list is the map number that at() and expected() take, and pixels[m]
    // belongs to layout[m], so the two vectors have to keep the same length and order.
    std::vector<std::pair<std::string, std::size_t>> layout;
    std::vector<std::vector<float>> pixels;

    Maps(std::size_t w, std::size_t h, std::vector<std::pair<std::string, std::size_t>> maps, float fill = -1)
        : width(w), height(h), layout(std::move(maps)) {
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
    // The model's writes through these accessors land in this object's own vectors, where at()
    // finds them, so the object has to outlive the run.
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
    // Channels are interleaved: in a map 400 wide with three channels, x = 10, y = 20, channel 1
    // is element (20 * 400 + 10) * 3 + 1 = 24031.
    float at(std::size_t map, std::size_t x, std::size_t y, std::size_t channel) const {
        return pixels[map][(y * width + x) * layout[map].second + channel];
    }
};

// The order fixes the map numbers, 0 to 3, that the switch in expected() goes by. The channels add
// up to 3 + 1 + 1 + 3 = 8, the depth of the output tensor.
const std::vector<std::pair<std::string, std::size_t>> kMaterial{
    {"basecolor", 3}, {"roughness", 1}, {"metallic", 1}, {"normal", 3}};
const std::vector<std::string> kKeys{"basecolor", "roughness", "metallic", "normal"};
const std::vector<uint64_t> kCounts{3, 1, 1, 3};

Maps photo(std::size_t width = kSize, std::size_t height = kSize) {
    Maps maps(width, height, {{"rgbphoto", 3}});
    // Values run from 0 to 1 in steps of 1/250. As 251 shares no factor with 3, neighbouring
    // pixels differ, and in a photo 400 wide the next row starts 1200 % 251 = 196 steps further
    // on, so a copy that is off by a pixel or a row gives wrong numbers.
    for (std::size_t i = 0; i < maps.pixels[0].size(); ++i)
        maps.pixels[0][i] = float(i % 251) / 250;
    return maps;
}

/// The model's formula at one result pixel: base colour, mean, 0, (0.5, 0.5, 1), plus the extras.
float expected(const Maps& source, std::size_t map, std::size_t x, std::size_t y, std::size_t channel,
               float roughness_extra = 0) {
    // Only the source pixel at the same place counts, so the result must not depend on how the
    // photo is cut into tiles.
    const float r = source.at(0, x, y, 0), g = source.at(0, x, y, 1), b = source.at(0, x, y, 2);
    switch (map) {
        case 0: return source.at(0, x, y, channel);
        // For a pixel (0.3, 0.6, 0.9) the mean is 0.6, and an extra of 0.07 makes it 0.67. The
        // extra goes into roughness alone.
        case 1: return r / 3 + g / 3 + b / 3 + roughness_extra;
        case 2: return 0;
        default: return channel == 2 ? 1.0f : 0.5f;
    }
}

// The photo comes first among the inputs and the extra ones follow in the order given. The file
// name serves twice, as the package to load and as the metadata's name.
TufferiaModel tufferia(const std::string& file, std::vector<OrvelQuorra::ModelFeatureDescriptor> extra_inputs = {}) {
    std::vector<OrvelQuorra::ModelFeatureDescriptor> inputs{
        tensor_feature("photo", TensorShape{1, 3, kSize, kSize}, DataType::Float)};
    inputs.insert(inputs.end(), extra_inputs.begin(), extra_inputs.end());
    auto metadata = memory_metadata(package_file(file + ".onnx"), inputs,
                                    {tensor_feature("output", TensorShape{1, 8, kSize, kSize}, DataType::Float)});
    // The variants are told by the model's name.
    metadata->setName(file);
    return TufferiaModel(program_request(metadata));
}

std::string failure_text(const std::function<void()>& run) {
    return ml_engine::testing::failure(run).text;
}

class PhotoToMaterial : public EngineTest {};

} // namespace

TEST_F(PhotoToMaterial, TheMapsTakeTheOutputsChannelsInKeyOrderTileByTile) {
    const TufferiaModel model = tufferia("tufferia");
    const std::atomic<bool> cancel = false;
    // Larger than one input: tiles of 256 with 16 pixels of context.
    const Maps source = photo(400, 300);
    Maps result(400, 300, kMaterial);
    // With 16 pixels of context on the inner sides, the first tile along an axis yields 256 - 16 =
    // 240 pixels and the second the rest, 160 of the width and 60 of the height, hence 2 x 2
    // tiles.
    const MLTiming timing =
        model.run(result.target(), source.view(), {}, {kSize, kSize}, 16, kKeys, kCounts, cancel, 0);
    // The fourth tile starts its read at 240 - 16 = 224, which leaves 176 columns and 76 rows.
    // They are placed at 256 - 176 = 80 and 256 - 76 = 180 in the tensor, and the write skips 16
    // more, from 96 and 196.
    EXPECT_TRUE(logged("V:[TufferiaModel] Running model on 4 tile(s)"));
    // The last tile, at the bottom-right corner, is read with its margin flush with the tensor's corner and written
    // back without it.
    EXPECT_TRUE(
        logged("V:[TufferiaModel] Tile 4 reads [224, 224, 400, 300] size (176, 76) -> [80, 180, 256, 256] "
               "size (176, 76) and writes [96, 196, 256, 256] size (160, 60) -> [240, 240, 400, 300] size "
               "(160, 60)"));
    EXPECT_GT(timing.inference_ms, 0);
    EXPECT_FALSE(timing.cancelled);
    float largest = 0;
    for (std::size_t m = 0; m < kMaterial.size(); ++m)
        for (std::size_t y = 0; y < 300; ++y)
            for (std::size_t x = 0; x < 400; ++x)
                for (std::size_t c = 0; c < kMaterial[m].second; ++c)
                    largest = std::max(largest, std::abs(result.at(m, x, y, c) - expected(source, m, x, y, c)));
    EXPECT_LE(largest, 1e-6f);

    // Keys in another order take the channels in that order: the normal first, at channels 0-2, holds the photo.
    Maps swapped(400, 300, kMaterial);
    // Basecolor now comes last and takes output channels 5-7, the constant (0.5, 0.5, 1). kCounts
    // still fits, since the first and last keys both take three. Map numbers follow kMaterial and
    // not the key order, so 3 is still the normal.
    model.run(swapped.target(), source.view(), {}, {kSize, kSize}, 16, {"normal", "roughness", "metallic", "basecolor"},
              kCounts, cancel, 0);
    EXPECT_EQ(swapped.at(3, 10, 20, 1), source.at(0, 10, 20, 1));
    EXPECT_NEAR(swapped.at(0, 10, 20, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(swapped.at(0, 10, 20, 2), 1.0f, 1e-6f);

    // A cancel during the first tile lets it finish and stops there.
    const std::atomic<bool> cancelled = true;
    Maps first(400, 300, kMaterial);
    // The flag is already true when the run begins, yet (5, 5) in the first tile is written, while
    // (399, 299) in the last tile keeps its fill.
    model.run(first.target(), source.view(), {}, {kSize, kSize}, 16, kKeys, kCounts, cancelled, 0);
    EXPECT_NEAR(first.at(0, 5, 5, 0), source.at(0, 5, 5, 0), 1e-6f);
    EXPECT_EQ(first.at(0, 399, 299, 0), -1);

    // A result larger than the photo is split without padding: the photo's one tile fills the result's first tile
    // to its edge, and nothing beyond it.
    const Maps one_tile = photo();
    Maps larger(2 * kSize, 2 * kSize, kMaterial);
    model.run(larger.target(), one_tile.view(), {}, {kSize, kSize}, 16, kKeys, kCounts, cancel, 0);
    EXPECT_NEAR(larger.at(0, kSize - 1, kSize - 1, 2), one_tile.at(0, kSize - 1, kSize - 1, 2), 1e-6f);
    EXPECT_EQ(larger.at(0, kSize, kSize, 0), -1);
}

TEST_F(PhotoToMaterial, BadMaterialsAndCountsAreRefusedBeforeAnythingIsWritten) {
    const TufferiaModel model = tufferia("tufferia");
    const std::atomic<bool> cancel = false;
    const Maps source = photo();
    const auto run = [&](Maps& result, const Maps& input, std::vector<std::string> keys, std::vector<uint64_t> counts) {
        return failure_text(
            [&] { model.run(result.target(), input.view(), {}, {kSize, kSize}, 16, keys, counts, cancel, 0); });
    };
    Maps result(kSize, kSize, kMaterial);
    // The counts add up to 7, one short of the output's 8 channels.
    EXPECT_EQ(run(result, source, kKeys, {3, 1, 1, 2}).find("ML_CONDITION(result_channel_count == current_channel)") !=
                  std::string::npos,
              true);
    EXPECT_EQ(run(result, source, kKeys, {3, 1, 1}), "Incompatible number of channel counts and result maps: 3 vs 4");
    // Keys and counts agree at three each here, so the check of the counts passes and the
    // comparison with the material's four maps is reached.
    EXPECT_EQ(run(result, source, {"basecolor", "roughness", "metallic"}, {3, 1, 1}),
              "Incompatible number of outputs between output material and list of maps: 4 vs 3");
    Maps two_channels(kSize, kSize, {{"basecolor", 3}, {"roughness", 2}, {"metallic", 1}, {"normal", 3}});
    EXPECT_EQ(run(two_channels, source, kKeys, kCounts), "Unsupported target channel count : 2 (expected 1 or 3)");
    const Maps grey(kSize, kSize, {{"rgbphoto", 1}});
    EXPECT_EQ(run(result, grey, kKeys, kCounts), "Image channel count for this model is expected to be 3");
    const Maps unnamed(kSize, kSize, {{"photo", 3}});
    EXPECT_EQ(run(result, unnamed, kKeys, kCounts), "Cannot find `rgbphoto` key in the input image set");
    // For a second input map only the failure itself is checked, not its wording.
    Maps second(kSize, kSize, {{"rgbphoto", 3}, {"depth", 1}});
    EXPECT_FALSE(run(result, second, kKeys, kCounts).starts_with("no failure"));
    for (const std::vector<float>& pixels : result.pixels)
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), -1.0f), std::ptrdiff_t(pixels.size()));
    // Still usable.
    EXPECT_EQ(run(result, source, kKeys, kCounts), "no failure");
}

TEST_F(PhotoToMaterial, TheLabelAndTheLowResolutionPredictionEnterTheVariantsThatNameThem) {
    const std::atomic<bool> cancel = false;
    const Maps source = photo();
    const auto label = tensor_feature("label", TensorShape{1, 1}, DataType::Float);
    const TufferiaModel labelled = tufferia("tufferia_label", {label});
    Maps result(kSize, kSize, kMaterial);
    // The label enters as a hundredth of its value: 7 adds 0.07 to the roughness.
    labelled.run(result.target(), source.view(), {}, {kSize, kSize}, 16, kKeys, kCounts, cancel, 7);
    EXPECT_TRUE(logged("V:[TufferiaModel] Adding label integer as input: 7"));
    EXPECT_NEAR(result.at(1, 30, 40, 0), expected(source, 1, 30, 40, 0, 0.07f), 1e-6f);

    const auto lowres = tensor_feature("lowres", TensorShape{1, 8, kSize / 2, kSize / 2}, DataType::Float);
    const auto flag = tensor_feature("flag", TensorShape{1, 1}, DataType::Float);
    const TufferiaModel both = tufferia("tufferia_label_lowres", {lowres, label, flag});
    // Without a prediction the flag is 0 and nothing is added but the label's share.
    Maps plain(kSize, kSize, kMaterial);
    both.run(plain.target(), source.view(), {}, {kSize, kSize}, 16, kKeys, kCounts, cancel, 7);
    EXPECT_NEAR(plain.at(1, 30, 40, 0), expected(source, 1, 30, 40, 0, 0.07f), 1e-6f);
    EXPECT_NEAR(plain.at(0, 30, 40, 0), expected(source, 0, 30, 40, 0), 1e-6f);
    // With one, half of it, enlarged, joins every channel.
    Maps prediction(kSize / 2, kSize / 2, kMaterial, 0.25f);
    // Values from 0 to 0.6 that change from element to element, so that a wrong pixel or channel
    // shows; the other maps stay at 0.25.
    for (std::size_t i = 0; i < prediction.pixels[0].size(); ++i)
        prediction.pixels[0][i] = float(i % 7) / 10;
    Maps guided(kSize, kSize, kMaterial);
    both.run(guided.target(), source.view(), prediction.view(), {kSize, kSize}, 16, kKeys, kCounts, cancel, 7);
    EXPECT_TRUE(logged("V:[TufferiaModel] Adding low resolution prediction as input"));
    // Each prediction pixel is spread over a 2 x 2 block of the result, so the integer division by
    // 2 finds it: (30, 41) takes (15, 20) and (255, 0) takes (127, 0).
    for (const auto& [x, y] : {std::pair<std::size_t, std::size_t>{30, 41}, {255, 0}, {17, 200}})
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(guided.at(0, x, y, c), expected(source, 0, x, y, c) + 0.5f * prediction.at(0, x / 2, y / 2, c),
                        1e-6f);
    // Roughness gets both shares: 0.07 from the label and half of 0.25 from the prediction.
    EXPECT_NEAR(guided.at(1, 30, 40, 0), expected(source, 1, 30, 40, 0, 0.07f) + 0.125f, 1e-6f);

    // "_lowres" without "_label" is refused before any tile.
    auto metadata = memory_metadata(package_file("tufferia.onnx"),
                                    {tensor_feature("photo", TensorShape{1, 3, kSize, kSize}, DataType::Float)},
                                    {tensor_feature("output", TensorShape{1, 8, kSize, kSize}, DataType::Float)});
    // The package is the plain one and the name alone asks for the low-resolution input. Building
    // the model still succeeds; the refusal comes from run().
    metadata->setName("tufferia_lowres");
    const TufferiaModel unlabelled{program_request(metadata)};
    Maps untouched(kSize, kSize, kMaterial);
    EXPECT_NE(failure_text([&] {
                  unlabelled.run(untouched.target(), source.view(), {}, {kSize, kSize}, 16, kKeys, kCounts, cancel, 0);
              }).find("ML_CONDITION(use_label_cat)"),
              std::string::npos);
    EXPECT_EQ(untouched.at(0, 0, 0, 0), -1);

    // The label and the flag are written as Int32 or Float only; a half-precision one is refused before any tile.
    const auto half_label = tensor_feature("label", TensorShape{1, 1}, DataType::Float16);
    const auto half_flag = tensor_feature("flag", TensorShape{1, 1}, DataType::Float16);
    // The second case has a Float label, so it gets past the check of the label and reaches the
    // one of the flag. No prediction is passed to either, yet the flag's type is checked.
    const struct {
        TufferiaModel model;
        const char* text;
    } refused[] = {
        {tufferia("tufferia_label_half", {half_label}),
         "Unknown data type for input_label tensor, only Int32 and Float are supported"},
        {tufferia("tufferia_label_lowres_half_flag", {lowres, label, half_flag}),
         "Unknown data type for lowres_label tensor, only Int32 and Float are supported"},
    };
    for (const auto& [model, text] : refused) {
        EXPECT_EQ(failure_text([&] {
                      model.run(untouched.target(), source.view(), {}, {kSize, kSize}, 16, kKeys, kCounts, cancel, 7);
                  }),
                  text);
        EXPECT_EQ(untouched.at(0, 0, 0, 0), -1);
    }
}
