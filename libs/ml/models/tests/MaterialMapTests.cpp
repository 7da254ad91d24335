/*
 * Checks moving material maps, which are interleaved images, into the planes of one tensor and
 * back. `Maps` owns the pixel buffers and hands out accessors over them, and a channel mapping
 * pairs image channels with tensor planes under each map's name. Gathering into the tensor needs
 * its planes covered exactly once; scattering into the maps needs their channels covered exactly
 * once. Without tiles the whole area is moved and the sizes have to agree, while with tiles just
 * the given rectangles are moved. Fill values outside the range of the data reveal pixels that
 * were not written.
 */
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/ml/models/adapters/MaterialMaps.h"
#include "libs/ml/models/adapters/TensorUtils.h"
#include "libs/ml/models/tests/ChannelMaps.h"
#include "libs/ml/models/tests/ConditionFailure.h"
#include "libs/ml/support/MLCondition.h"

using namespace ml_engine;
using OrvelQuorra::DataType;
using OrvelQuorra::TensorShape;

namespace {

using ml_engine::testing::channels;
using ml_engine::testing::failure;

// The nine planes of the super-resolution model.
const chunky_to_planar_mapping_t super_resolution = {
    {"basecolor", channels({{0, 0}, {1, 1}, {2, 2}})},
    {"roughness", channels({{0, 3}})},
    {"metallic", channels({{0, 4}})},
    {"normal", channels({{0, 5}, {1, 6}, {2, 7}})},
    {"height", channels({{0, 8}})},
};
// Has to fit the mapping above: the same names, and as many channels as the name has pairs, 3 + 1
// + 1 + 3 + 1 = 9 planes together.
const std::map<std::string, std::size_t> channels_of = {
    {"basecolor", 3}, {"roughness", 1}, {"metallic", 1}, {"normal", 3}, {"height", 1}};

// 48 pixels, so plane n of a full-size tensor starts at float n * 48. Width and height differ,
// which makes a swap of the two show up.
constexpr std::size_t width = 8, height = 6, pixels = width * height;

/// Pixel buffers of every map, filled with seeded random floats, and a material over them.
struct Maps {
    // The accessors view these vectors without owning them, so a `Maps` has to outlive whatever
    // `readable` and `writable` return.
    std::map<std::string, std::vector<float>> buffers;
    // With `fill` false the buffers keep -9.0, which the range of -4 to 4 cannot produce, so
    // pixels that were never written can be told apart.
    explicit Maps(unsigned seed, bool fill = true) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> values(-4.0f, 4.0f);
        for (const auto& [name, channels] : channels_of) {
            auto& buffer = buffers[name];
            buffer.resize(pixels * channels, -9.0f);
            if (fill)
                for (float& v : buffer)
                    v = values(random);
        }
    }
    // The depth of 32 goes with the float span; the 8-bit and half-float spans stay empty.
    MaterialAccessor readable() const {
        MaterialAccessor material;
        for (const auto& [name, buffer] : buffers)
            material._maps[name] = {width, height, channels_of.at(name), 32, buffer, {}, {}};
        return material;
    }
    // Not const, because writes through the returned accessors change `buffers`.
    MaterialAccessorWritable writable() {
        MaterialAccessorWritable material;
        for (auto& [name, buffer] : buffers)
            material._maps[name] = {width, height, channels_of.at(name), 32, buffer, {}, {}};
        return material;
    }
};

// The shape lists height before width, the reverse of the parameters. The tensor starts out
// zeroed, which lets `is_zero` prove later that a refused call wrote nothing.
MLTensorWritable nine_planes(DataType type, int64_t w = width, int64_t h = height) {
    return create_fixed_shape_2d_tensor({"t", TensorShape(1, 9, h, w), false, type});
}

// Compares bytes and not values, so it serves float and half-float tensors alike.
bool is_zero(const MLTensorWritable& tensor) {
    const auto* bytes = tensor.tensor().buffer();
    return std::all_of(bytes, bytes + tensor.tensor().bytes(), [](uint8_t b) { return b == 0; });
}

} // namespace

TEST(MaterialMaps, TheNineSuperResolutionPlanesRoundTrip) {
    Maps source(3);
    const MLTensorWritable floats = nine_planes(DataType::Float);
    update_tensor_from_material_maps(floats, source.readable(), super_resolution, std::nullopt);
    const std::span<const float> planes = tensor_data_span<float>(std::as_const(floats.tensor()));
    // Channel c of pixel p moves from p * channels + c in its map to plane * 48 + p in the tensor.
    // For channel 1 of the normal map, which goes to plane 6, pixel 10 moves from 31 to 298.
    for (const auto& [name, pairs] : super_resolution)
        for (const auto& [chunky, planar] : pairs)
            for (std::size_t p = 0, channel = channel_number(chunky), plane = channel_number(planar); p < pixels; ++p)
                ASSERT_EQ(std::memcmp(&planes[plane * pixels + p],
                                      &source.buffers[name][p * channels_of.at(name) + channel], sizeof(float)),
                          0)
                    << name << " channel " << channel << " pixel " << p;
    // Starts out as -9.0 throughout, so a value that the scatter missed cannot pass for a copied
    // one.
    Maps back(0, false);
    update_material_maps_from_tensor(back.writable(), MLTensorReadable(floats), super_resolution, std::nullopt);
    // Compared bit for bit, since a trip from float to float must not alter a value.
    for (const auto& [name, buffer] : source.buffers)
        EXPECT_EQ(std::memcmp(buffer.data(), back.buffers[name].data(), buffer.size() * sizeof(float)), 0) << name;

    // Through half planes every value comes back as its nearest half.
    const MLTensorWritable halves = nine_planes(DataType::Float16);
    update_tensor_from_material_maps(halves, source.readable(), super_resolution, std::nullopt);
    Maps rounded(0, false);
    // The target maps are still 32-bit, so the way back is a widening without loss; the rounding
    // happened when the tensor was filled.
    update_material_maps_from_tensor(rounded.writable(), MLTensorReadable(halves), super_resolution, std::nullopt);
    for (const auto& [name, buffer] : source.buffers)
        for (std::size_t i = 0; i < buffer.size(); ++i)
            ASSERT_EQ(rounded.buffers[name][i], half_to_float(float_to_half(buffer[i]))) << name << " " << i;
}

TEST(MaterialMaps, GatheringRefusesBadMapsBeforeWritingTheTensor) {
    const Maps source(5);
    const MaterialAccessor material = source.readable();
    const MLTensorWritable floats = nine_planes(DataType::Float);
    // Works on a fresh copy of the good mapping, so a change made for one case does not carry over
    // to the next.
    const auto with = [](const std::function<void(chunky_to_planar_mapping_t&)>& change) {
        chunky_to_planar_mapping_t map = super_resolution;
        change(map);
        return map;
    };
    const std::string not_unique =
        "Target mapping to tensor channels is not unique(i.e. some source channels map to same target tensor channel)";
    const std::string not_complete =
        "Target mapping to tensor channels is not complete (i.e. some result tensor channels are not mapped)";
    const std::string other_keys = "Image set and channel mapping have different set of map_keys!";
    // An extra, a missing and a renamed name give the same text, and names are case-sensitive.
    // Erasing height also leaves plane 8 unfed, so the names are compared before the planes.
    // Metallic sent to plane 3 collides with roughness and leaves plane 4 empty; the text shows
    // uniqueness tested before completeness. Height sent to plane 9, or nowhere, leaves plane 8
    // unfed.
    const std::pair<chunky_to_planar_mapping_t, std::string> cases[] = {
        {with([](auto& m) { m["ao"] = channels({{0, 9}}); }), other_keys},
        {with([](auto& m) { m.erase("height"); }), other_keys},
        {with([](auto& m) { m["Height"] = m["height"], m.erase("height"); }), other_keys},
        {with([](auto& m) { m["metallic"] = channels({{0, 3}}); }), not_unique},
        {with([](auto& m) { m["height"] = channels({{0, 9}}); }), not_complete},
        {with([](auto& m) { m["height"] = {}; }), not_complete},
    };
    for (const auto& [map, text] : cases)
        EXPECT_EQ(failure([&] { update_tensor_from_material_maps(floats, material, map, std::nullopt); }).text, text);
    // The factories create int32 tensors, but gathering accepts fewer types and refuses to fill
    // one.
    EXPECT_EQ(failure([&] {
                  update_tensor_from_material_maps(nine_planes(DataType::Int32), material, super_resolution,
                                                   std::nullopt);
              }).text,
              "update_tensor_from_material_maps: Only float & half-float tensors are currently supported");
    // An empty material and an empty mapping agree in their names, so the refusal comes from the
    // nine planes that are left unmapped.
    EXPECT_EQ(failure([&] { update_tensor_from_material_maps(floats, {}, {}, std::nullopt); }).text, not_complete);

    // Sizes: the tensor's width, then its height, against the maps', and maps of different widths or heights.
    const std::pair<MLTensorWritable, std::string> tensor_sizes[] = {
        {nine_planes(DataType::Float, 4), "Validation Failure: image width 8 must be same as tensor width 4."},
        {nine_planes(DataType::Float, 4, 3), "Validation Failure: image width 8 must be same as tensor width 4."},
        {nine_planes(DataType::Float, width, 3), "Validation Failure: image height 6 must be same as tensor height 3."},
    };
    // The 4 by 3 tensor is wrong in both sizes and reports its width, so the width is compared
    // first.
    for (const auto& [tensor, text] : tensor_sizes)
        EXPECT_EQ(
            failure([&] { update_tensor_from_material_maps(tensor, material, super_resolution, std::nullopt); }).text,
            text);
    // These change the size an accessor claims, not its pixels, so the sizes have to be compared
    // before pixels are read by them.
    const std::pair<std::function<void(ImageAccessor&)>, std::string> map_sizes[] = {
        {[](ImageAccessor& map) { map.width = 4; }, "Material contains maps of different sizes (width mismatch)"},
        {[](ImageAccessor& map) { map.height = 3; }, "Material contains maps of different sizes (height mismatch)"},
    };
    for (const auto& [change, text] : map_sizes) {
        MaterialAccessor uneven = material;
        // The first map keeps its size while the others change. Changing them all alike would
        // leave the maps consistent with one another and miss this check.
        for (auto& [name, map] : uneven._maps)
            if (name != uneven._maps.begin()->first) change(map);
        const auto refused =
            failure([&] { update_tensor_from_material_maps(floats, uneven, super_resolution, std::nullopt); });
        // Maps that disagree with one another give kind 'Q', whereas clearing a half-float tensor
        // further down gives kind 'P'.
        EXPECT_EQ(refused.kind, 'Q');
        EXPECT_EQ(refused.text, text);
    }
    // Covers the refusals above that were handed `floats`: a single plane written before its check
    // would leave nonzero bytes.
    EXPECT_TRUE(is_zero(floats));

    // One image channel may feed two planes.
    const auto twice = with([](auto& m) { m["height"] = channels({{0, 8}}), m["metallic"] = channels({{0, 4}}); });
    EXPECT_EQ(failure([&] { update_tensor_from_material_maps(floats, material, twice, std::nullopt); }).text,
              "no failure");
}

TEST(MaterialMaps, ScatteringRefusesBadMapsAndStopsAtAnUnsupportedDepth) {
    const Maps source(9);
    const MLTensorWritable floats = nine_planes(DataType::Float);
    // Puts known values into the tensor, so that maps written later can be compared with `source`.
    update_tensor_from_material_maps(floats, source.readable(), super_resolution, std::nullopt);
    const MLTensorReadable tensor(floats);
    Maps target(0, false);
    // A view of `target`. The altered copies made of it below still point at the same buffers.
    const MaterialAccessorWritable material = target.writable();
    const std::string not_unique =
        "Target mapping to image channels is not unique(i.e. some tensor channels map to same target image channel)";
    const std::string not_complete =
        "Target mapping to image channels is not complete(i.e. some result image channels are not mapped)";
    const auto with_normal = [](std::initializer_list<std::pair<std::size_t, std::size_t>> pairs) {
        chunky_to_planar_mapping_t map = super_resolution;
        map["normal"] = channels(pairs);
        return map;
    };
    // The normal map has channels 0 to 2. Mapping channel 1 twice also leaves channel 2 out, yet
    // the text is about uniqueness, so that is tested first. Using channel 3 in place of 2 counts
    // as incomplete, because channel 2 is still not written.
    const std::pair<chunky_to_planar_mapping_t, std::string> cases[] = {
        {with_normal({{0, 5}, {1, 6}, {1, 7}}), not_unique},
        {with_normal({{0, 5}, {1, 6}}), not_complete},
        {with_normal({{0, 5}, {1, 6}, {3, 7}}), not_complete},
        {[] {
             auto map = super_resolution;
             map["Normal"] = map["normal"];
             map.erase("normal");
             return map;
         }(),
         "Material Spec and channel mapping have different set of map_keys!"},
    };
    for (const auto& [map, text] : cases)
        EXPECT_EQ(failure([&] { update_material_maps_from_tensor(material, tensor, map, std::nullopt); }).text, text);
    MaterialAccessorWritable no_channels = material;
    // Changes the count in the copied accessor and leaves the buffer alone. Zero channels leave no
    // range of indices to cover, which has a text of its own, apart from the one for incomplete
    // mappings.
    no_channels._maps["height"].channel_count = 0;
    EXPECT_EQ(
        failure([&] { update_material_maps_from_tensor(no_channels, tensor, super_resolution, std::nullopt); }).text,
        "Invalid boundaries for indices set");
    // Without tiles the area to move is taken from the maps, and here there are none to take it
    // from.
    EXPECT_EQ(failure([&] { update_material_maps_from_tensor({}, tensor, {}, std::nullopt); }).text,
              "Cannot extract map size from an empty material");
    const SourceTargetTileMapping whole{nerisupport::MLPixelTile(width, height),
                                        nerisupport::MLPixelTile(width, height)};
    // With tiles the area is already given, so an empty material with an empty mapping goes
    // through and simply has nothing to write.
    EXPECT_EQ(failure([&] { update_material_maps_from_tensor({}, tensor, {}, whole); }).text, "no failure");
    // Placed after the whole series of refusals, so one look shows that none of them wrote a
    // pixel.
    for (const auto& [name, buffer] : target.buffers)
        EXPECT_EQ(buffer, std::vector<float>(buffer.size(), -9.0f)) << name;

    // An 8-bit map stops the scatter there; the maps before it in iteration order are written.
    MaterialAccessorWritable eight_bit = material;
    // Depth is tested map by map while writing, not up front with the mapping. A failure here
    // leaves the material partly updated, so a caller must not take the exception to mean that
    // nothing changed.
    eight_bit._maps["metallic"].channel_depth = 8;
    EXPECT_EQ(
        failure([&] { update_material_maps_from_tensor(eight_bit, tensor, super_resolution, std::nullopt); }).text,
        "Unsupported target material map's (metallic) bit depth: 8");
    bool before = true;
    // Walks the altered material itself, so the test need not know where metallic falls in the
    // order. Maps ahead of it have to equal the source, and maps after it have to differ, as they
    // still hold -9.0.
    for (const auto& [name, map] : eight_bit._maps) {
        if (name == "metallic") {
            before = false;
            EXPECT_EQ(target.buffers[name], std::vector<float>(pixels, -9.0f));
            continue;
        }
        EXPECT_EQ(target.buffers[name] == source.buffers.at(name), before) << name;
    }

    // Two maps may read one plane.
    auto shared = super_resolution;
    // Plane 3 is now read twice and plane 8 not at all. Gathering would refuse this mapping as not
    // unique, but scattering asks that the image channels be covered, not the planes.
    shared["height"] = channels({{0, 3}});
    update_material_maps_from_tensor(material, tensor, shared, std::nullopt);
    EXPECT_EQ(target.buffers["height"], source.buffers.at("roughness"));
}

TEST(MaterialMaps, ClearingZeroesFourByteTensorsOnly) {
    const MLTensorWritable floats = nine_planes(DataType::Float);
    // The temporary `Maps` lives until the end of the full expression, which is long enough for
    // the gather to read its buffers.
    update_tensor_from_material_maps(floats, Maps(1).readable(), super_resolution, std::nullopt);
    // Without this, a tensor that had stayed zero would pass the next check even if clearing did
    // nothing.
    ASSERT_FALSE(is_zero(floats));
    clear_tensor(floats);
    EXPECT_TRUE(is_zero(floats));
    const MLTensorWritable halves = nine_planes(DataType::Float16);
    update_tensor_from_material_maps(halves, Maps(1).readable(), super_resolution, std::nullopt);
    EXPECT_EQ(failure([&] { clear_tensor(halves); }).kind, 'P');
    // The refusal comes before any clearing, so the half-float values are still in place.
    EXPECT_FALSE(is_zero(halves));
}

TEST(MaterialMaps, AGivenTileMappingSkipsTheSizeChecksAndWritesOnlyItsTargetTile) {
    using nerisupport::MLPixelTile;
    using Rect = nerisupport::detail::MiniRect2d<int>;
    // The height map is read from half-precision pixels.
    Maps source(11);
    std::vector<half_float> height_halves(pixels);
    // Values 0 to 11.75 in quarter steps are exact in half precision, so the comparisons below can
    // use plain equality.
    for (std::size_t i = 0; i < height_halves.size(); ++i)
        height_halves[i] = float_to_half(0.25f * static_cast<float>(i));
    MaterialAccessor material = source.readable();
    // Depth belongs to the single map: this one is 16-bit and uses the last span, while the others
    // in the same material stay 32-bit floats.
    material._maps["height"] = {width, height, 1, 16, {}, {}, height_halves};

    constexpr int tile_w = 3, tile_h = 2, tensor_w = 4, tensor_h = 3;
    // A rectangle is given by its first corner and an exclusive end. The source covers columns 2
    // to 4 and rows 1 to 2 of the 8 by 6 maps; the target covers columns 1 to 3 and rows 0 to 1 of
    // the 4 by 3 tensor. The offsets differ, so mixing up the two tiles would show.
    const SourceTargetTileMapping tiles{
        MLPixelTile(Rect({2, 1}, {2 + tile_w, 1 + tile_h}), {width, height}, 0, false),
        MLPixelTile(Rect({1, 0}, {1 + tile_w, tile_h}), {tensor_w, tensor_h}, 0, false)};
    const MLTensorWritable tensor = nine_planes(DataType::Float, tensor_w, tensor_h);
    const std::span<float> planes = tensor_data_span<float>(tensor.tensor());
    // -7.0 occurs in none of the maps, so it marks the floats outside the target tile.
    std::fill(planes.begin(), planes.end(), -7.0f);
    update_tensor_from_material_maps(tensor, material, super_resolution, tiles);

    // Takes map coordinates, not tensor ones. Height comes from the half-float pixels, because
    // `source.buffers` still holds unrelated random values under that name.
    const auto source_value = [&](const std::string& name, std::size_t channel, std::size_t x, std::size_t y) {
        if (name == "height") return half_to_float(height_halves[y * width + x]);
        return source.buffers.at(name)[(y * width + x) * channels_of.at(name) + channel];
    };
    for (const auto& [name, pairs] : super_resolution)
        for (const auto& [chunky, planar] : pairs)
            for (std::size_t y = 0; y < tensor_h; ++y)
                for (std::size_t x = 0; x < tensor_w; ++x) {
                    const bool inside = x >= 1 && x < 1 + tile_w && y < tile_h;
                    // Takes off the target offset (1, 0) and adds the source offset (2, 1), so
                    // tensor pixel (3, 1) comes from map pixel (4, 2). The unsigned x - 1 is
                    // evaluated inside the tile, where x is at least 1.
                    const float expected =
                        inside ? source_value(name, channel_number(chunky), x - 1 + 2, y + 1) : -7.0f;
                    // Planes are 4 * 3 = 12 floats here, so plane 5 at column 1, row 0 is float 5
                    // * 12 + 0 * 4 + 1 = 61.
                    ASSERT_EQ(planes[channel_number(planar) * tensor_w * tensor_h + y * tensor_w + x], expected)
                        << name << " plane " << channel_number(planar) << " at " << x << "," << y;
                }

    // Back again: the tensor's tile lands in each map's target tile, and no other pixel of a map is written.
    const SourceTargetTileMapping back_tiles{tiles.target_tile, tiles.source_tile};
    Maps target(0, false);
    update_material_maps_from_tensor(target.writable(), MLTensorReadable(tensor), super_resolution, back_tiles);
    for (const auto& [name, buffer] : target.buffers)
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x)
                for (std::size_t c = 0; c < channels_of.at(name); ++c) {
                    // The expected value needs no offset this time, since the trip out and back
                    // returns a pixel to its own place. Height left as half-float and comes back
                    // as float, because `writable` describes 32-bit maps.
                    const bool inside = x >= 2 && x < 2 + tile_w && y >= 1 && y < 1 + tile_h;
                    ASSERT_EQ(buffer[(y * width + x) * channels_of.at(name) + c],
                              inside ? source_value(name, c, x, y) : -9.0f)
                        << name << " channel " << c << " at " << x << "," << y;
                }

    // With tiles given the maps' sizes are not compared with each other or with the tensor's.
    MaterialAccessor uneven = material;
    // The accessor now claims 7 rows over the same 48 pixels, which would be a height mismatch
    // without tiles. The tile ends at row 2, so it stays within the pixels that exist.
    uneven._maps["height"].height = height + 1;
    EXPECT_EQ(failure([&] { update_tensor_from_material_maps(tensor, uneven, super_resolution, tiles); }).text,
              "no failure");
}
