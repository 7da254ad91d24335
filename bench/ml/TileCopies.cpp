/*
 * Times the conversion between interleaved float images and planar tensors, in both directions,
 * and the gathering of a material's maps into one tensor. Each workload does its copy once untimed
 * and compares samples with the source, so that a wrong copy reports an error instead of a time.
 * The timed loop then repeats the same copy into the same memory. The source images are made on
 * first use and kept, and the peer benchmarks copy the same ones.
 */
#include "bench/ml/TileCopies.h"

#include <cstring>
#include <random>

#include "bench/ml/Workloads.h"
#include "libs/ml/models/adapters/MaterialMaps.h"
#include "libs/ml/models/adapters/TensorUtils.h"

// Images into planar tensors and back through the tile copies that the image models use, and the super-resolution
// model's nine planes gathered from their maps.

namespace OrvelQuorra::bench {

namespace {

using namespace ml_engine;

// A given seed yields the same pixels on each call. Values in [-2, 2) are well inside the range of
// a half, so conversion rounds them but cannot overflow.
std::vector<float> randomPixels(std::size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> values(-2.0f, 2.0f);
    std::vector<float> pixels(count);
    for (float& value : pixels)
        value = values(random);
    return pixels;
}

// The shape is one batch of square planes, so plane p starts at element p * side * side.
MLTensorWritable planarTensor(DataType type, int64_t planes, int64_t side) {
    return create_fixed_shape_2d_tensor({"t", TensorShape(1, planes, side, side), false, type});
}

// Callers pass side * side * channels floats; for the tile image that is 4096 * 4096 * 3 =
// 50,331,648.
ImageAccessor wholeImage(const std::vector<float>& pixels, int side, std::size_t channels) {
    return {std::size_t(side), std::size_t(side), channels, 32, pixels, {}, {}};
}

// Source and target are the same tile covering the full image, so one call copies everything. The
// size is that of the tile image, not of the material maps.
const SourceTargetTileMapping& wholeTiles() {
    static const nerisupport::MLPixelTile whole(kTileImageSide, kTileImageSide);
    static const SourceTargetTileMapping tiles{whole, whole};
    return tiles;
}

/// Whether plane c of the tensor holds channel c of the image, at a spread of pixels.
template <typename Element>
bool holdsTheImage(const MLTensorWritable& tensor) {
    const std::span<const Element> planes = tensor_data_span<Element>(std::as_const(tensor.tensor()));
    const std::size_t pixels = std::size_t(kTileImageSide) * kTileImageSide;
    // The odd step moves the sampled column as well as the row: 9973 = 2 * 4096 + 1781. That gives
    // 1683 samples per channel.
    for (std::size_t pixel = 0; pixel < pixels; pixel += 9973)
        for (std::size_t c = 0; c < kTileImageChannels; ++c) {
            const float expected = tileImage()[pixel * kTileImageChannels + c];
            // For pixel 9973 and channel 1, the image index is 9973 * 3 + 1 = 29920 and the plane
            // index is 16777216 + 9973 = 16787189.
            const Element held = planes[c * pixels + pixel];
            if constexpr (std::is_same_v<Element, half_float>) {
                // The expected value goes through the same rounding, so the bits must match
                // exactly and no tolerance is needed.
                if (held.bits != float_to_half(expected).bits) return false;
            } else if (held != expected) {
                return false;
            }
        }
    return true;
}

// Element and type must name the same format, because the tensor is allocated by type but viewed
// as Element. The two callers below pair them.
template <typename Element>
void tileIntoPlanes(benchmark::State& state, DataType type) {
    const MLTensorWritable tensor = planarTensor(type, kTileImageChannels, kTileImageSide);
    const std::span<Element> planes = tensor_data_span<Element>(tensor.tensor());
    const ImageAccessor image = wholeImage(tileImage(), kTileImageSide, kTileImageChannels);
    // Channel c goes to plane c, which is the layout that holdsTheImage expects.
    const auto identity = make_index_sequence<ChunkyToPlanarMap>(kTileImageChannels, 0);
    copy_chunky_span_to_planar_tensor(planes, kTileImageChannels, identity, image, wholeTiles(), false);
    if (!holdsTheImage<Element>(tensor)) return state.SkipWithError("the planes do not hold the image");
    for (auto _ : state)
        copy_chunky_span_to_planar_tensor(planes, kTileImageChannels, identity, image, wholeTiles(), false);
}

void tilePlanar(benchmark::State& state) {
    tileIntoPlanes<float>(state, DataType::Float);
}
BENCHMARK(tilePlanar)->Name("tile_planar/formwell")->Apply(inRealTime);

// Unlike tilePlanar, this copy also narrows each 32-bit float to 16 bits.
void tileHalf(benchmark::State& state) {
    tileIntoPlanes<half_float>(state, DataType::Float16);
}
BENCHMARK(tileHalf)->Name("tile_half/formwell")->Apply(inRealTime);

// The planes have to be filled first, so the forward copy runs once outside the timing and only
// the way back is measured.
void tileBack(benchmark::State& state) {
    const MLTensorWritable tensor = planarTensor(DataType::Float16, kTileImageChannels, kTileImageSide);
    const auto identity = make_index_sequence<ChunkyToPlanarMap>(kTileImageChannels, 0);
    copy_chunky_span_to_planar_tensor(tensor_data_span<half_float>(tensor.tensor()), kTileImageChannels, identity,
                                      wholeImage(tileImage(), kTileImageSide, kTileImageChannels), wholeTiles(), false);
    const MLTensorReadable planes(tensor);
    std::vector<float> pixels(tileImage().size());
    copy_planar_quorra_tensor_to_chunky_span(std::span(pixels), kTileImageChannels, planes, identity, wholeTiles());
    // The trip through halves loses precision: 1.5 returns unchanged but 0.1 does not, so the
    // expected value is rounded likewise. The index counts floats, and as 9973 leaves 1 when
    // divided by 3, successive samples visit all three channels.
    for (std::size_t i = 0; i < pixels.size(); i += 9973)
        if (pixels[i] != half_to_float(float_to_half(tileImage()[i])))
            return state.SkipWithError("the pixels are not the image's halves");
    for (auto _ : state)
        copy_planar_quorra_tensor_to_chunky_span(std::span(pixels), kTileImageChannels, planes, identity, wholeTiles());
}
BENCHMARK(tileBack)->Name("tile_back/formwell")->Apply(inRealTime);

void materialGather(benchmark::State& state) {
    MaterialAccessor material;
    chunky_to_planar_mapping_t channelMap;
    // Counts planes across all maps, so the order of materialMaps sets the layout: basecolor 0 to
    // 2, roughness 3, metallic 4, normal 5 to 7, height 8. It ends at 9, the tensor's plane count.
    std::size_t plane = 0;
    for (const MaterialMap& map : materialMaps()) {
        material._maps[map.name] = wholeImage(map.pixels, kMaterialSide, map.channels);
        for (std::size_t c = 0; c < map.channels; ++c)
            channelMap[map.name].emplace_back(chunky_index_t{c}, planar_index_t{plane++});
    }
    const MLTensorWritable tensor = planarTensor(DataType::Float16, int64_t(plane), kMaterialSide);
    update_tensor_from_material_maps(tensor, material, channelMap, std::nullopt);
    // The last plane holds the height map.
    const std::span<const half_float> planes = tensor_data_span<half_float>(std::as_const(tensor.tensor()));
    const std::size_t pixels = std::size_t(kMaterialSide) * kMaterialSide;
    // Height lands at 8 * pixels only if all the planes before it were counted. It has one
    // channel, so p indexes both the map and the plane.
    for (std::size_t p = 0; p < pixels; p += 9973)
        if (planes[(plane - 1) * pixels + p].bits != float_to_half(materialMaps().back().pixels[p]).bits)
            return state.SkipWithError("the planes do not hold the maps");
    for (auto _ : state)
        update_tensor_from_material_maps(tensor, material, channelMap, std::nullopt);
}
BENCHMARK(materialGather)->Name("material_gather/formwell")->Apply(inRealTime);

} // namespace

// The first call fills about 200 MB; workloads call it before their timed loops to keep that cost
// out.
const std::vector<float>& tileImage() {
    static const std::vector<float> image =
        randomPixels(std::size_t(kTileImageSide) * kTileImageSide * kTileImageChannels, 7919);
    return image;
}

const std::vector<MaterialMap>& materialMaps() {
    static const std::vector<MaterialMap> maps = [] {
        std::vector<MaterialMap> made;
        // Each map takes the next seed, 6271 to 6275. With a shared seed the three one-channel
        // maps would be identical, and the height check could not tell them apart.
        uint32_t seed = 6271;
        for (const auto& [name, channels] : {std::pair<const char*, std::size_t>{"basecolor", 3},
                                             {"roughness", 1},
                                             {"metallic", 1},
                                             {"normal", 3},
                                             {"height", 1}})
            made.push_back(
                {name, channels, randomPixels(std::size_t(kMaterialSide) * kMaterialSide * channels, seed++)});
        return made;
    }();
    return maps;
}

} // namespace OrvelQuorra::bench
