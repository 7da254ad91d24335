/*
 * Compares the tile copies and the material map conversion with numpy, byte for byte. Random
 * cases, one larger image and five maps are written to a scratch folder, a Python script run once
 * turns them all into expected files, and the C++ results are then held against those. Inputs
 * therefore have to be on disk before the script starts, and the field names, layout names and
 * type names written here have to be the ones the script reads. A second path splits an image into
 * tiles, doubles them and puts them back together, to be compared with numpy's doubling of the
 * whole image.
 */
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "libs/ml/core/testing/ScratchFolder.h"
#include "libs/ml/models/adapters/MaterialMaps.h"
#include "libs/ml/models/adapters/PlanarAndChunky.h"
#include "libs/ml/models/adapters/TensorUtils.h"
#include "libs/ml/models/tests/ChannelMaps.h"

// The tile copies against numpy, which pads, transposes and rounds on its own: every member of the tile copy on
// random images, a tiled run with a doubling in place of a model, and the super-resolution model's maps in halves.

namespace {

using namespace ml_engine;
using nerisupport::MLPixelTile;
using OrvelQuorra::test::readFile;
using OrvelQuorra::test::run;
using OrvelQuorra::test::ScratchFolder;
using OrvelQuorra::test::writeFile;
using Rect = nerisupport::detail::MiniRect2d<int>;

// Each case names its files by number; the script writes "N.expected" beside "N.source".
const char* const kReference = R"PY(
import json, sys
import numpy as np

folder = sys.argv[1]
# Values beyond the largest half become infinities, as they must.
np.seterr(over="ignore")
types = {"f2": np.float16, "f4": np.float32, "f8": np.float64}

def convert(values, target):
    # A double becomes a half through float32: two roundings.
    if values.dtype == np.float64 and target == np.float16:
        return values.astype(np.float32).astype(np.float16)
    return values.astype(target)

for case in json.load(open(folder + "/cases.json")):
    n = case["n"]
    source = np.fromfile(f"{folder}/{n}.source", dtype=types[case["source"]])
    ws, hs, cs = case["ws"], case["hs"], case["cs"]
    image = source.reshape(hs, ws, cs) if case["sl"] == "chunky" else source.reshape(cs, hs, ws).transpose(1, 2, 0)
    sx, sy, tw, th = case["sx"], case["sy"], case["tw"], case["th"]
    left, right = max(0, -sx), max(0, sx + tw - ws)
    top, bottom = max(0, -sy), max(0, sy + th - hs)
    mode = "edge" if case["padding"] == "clamp" else "symmetric"
    padded = np.pad(image, ((top, bottom), (left, right), (0, 0)), mode=mode)
    window = padded[sy + top:sy + top + th, sx + left:sx + left + tw, :]
    wt, ht, ct, tx, ty = case["wt"], case["ht"], case["ct"], case["tx"], case["ty"]
    target = np.zeros((ht, wt, ct), dtype=types[case["target"]])
    for c, t in case["map"]:
        target[ty:ty + th, tx:tx + tw, t] = convert(window[:, :, c], types[case["target"]])
    if case["tl"] == "planar":
        target = target.transpose(2, 0, 1)
    np.ascontiguousarray(target).tofile(f"{folder}/{n}.expected")

image = np.fromfile(folder + "/tiled.source", dtype=np.float32).reshape(600, 1000, 3)
np.repeat(np.repeat(image, 2, axis=0), 2, axis=1).tofile(folder + "/tiled.expected")

for name in ["basecolor", "roughness", "metallic", "normal", "height"]:
    np.fromfile(f"{folder}/{name}.map", dtype=np.float32).astype(np.float16).tofile(f"{folder}/{name}.expected")
)PY";

// The script compares with "chunky" for the source and with "planar" for the target, so these
// spellings are part of the format of cases.json.
constexpr const char* layoutName(PixelLayout layout) {
    return layout == PixelLayout::Chunky ? "chunky" : "planar";
}

// Gives the key of the script's `types` table. A type that is neither half_float nor float is
// taken for a double.
template <typename T>
constexpr const char* typeName() {
    if constexpr (std::is_same_v<T, half_float>) return "f2";
    if constexpr (std::is_same_v<T, float>) return "f4";
    return "f8";
}

// The raw memory of the values. Comparing these strings is stricter than comparing floats: 0 and
// -0 differ, and a NaN equals itself when its bits agree. The length is passed along, so zero
// bytes do not end the string.
template <typename T>
std::string bytesOf(const std::vector<T>& values) {
    return {reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T)};
}

/// One random copy of one member, its source and its channel map; valid, so that numpy can say what it writes.
struct CopyCase {
    // Two parts in one string: the JSON description on a single line, a newline, then the raw
    // bytes of the source image. The description must stay free of newlines, as the test cuts at
    // the first one.
    std::string json;
    // Runs the copy with at most `workers` threads into a new zeroed target and gives the target's
    // bytes, so repeated calls do not affect each other.
    std::function<std::string(int workers)> copy;
};

// Draws sizes, tiles, pixels and a channel map, describes them for the script and captures the
// same values for the C++ copy. `n` becomes the name of the case's files.
template <PixelLayout SL, PixelLayout TL, TilePadding P, typename S, typename T>
CopyCase randomCase(std::mt19937& random, int n) {
    const int ws = 1 + random() % 40, hs = 1 + random() % 40, cs = 1 + random() % 4;
    const int wt = 1 + random() % 40, ht = 1 + random() % 40, ct = 1 + random() % 4;
    // The target tile always lies inside the target: with wt 10 and tw 4, tx is drawn from 0 to 6,
    // so the tile ends at 10 at the latest. The source tile has no such limit, since padding is
    // what it tests.
    const int tw = 1 + random() % wt, th = 1 + random() % ht;
    const int tx = random() % (wt - tw + 1), ty = random() % (ht - th + 1);
    // Partly or wholly outside the source, by up to twice its size.
    const int sx = int(random() % (4 * ws + tw)) - 2 * ws - tw / 2,
              sy = int(random() % (4 * hs + th)) - 2 * hs - th / 2;
    // The largest finite half is 65504, so a range up to 70000 also yields values that become
    // infinities.
    std::uniform_real_distribution<double> values(-70000.0, 70000.0);
    std::vector<S> source(std::size_t(ws) * hs * cs);
    for (S& value : source) {
        // About a quarter of the values shrink to at most 7e-5, around and below the smallest
        // normal half of about 6.1e-5, where rounding works on subnormal numbers.
        const double drawn = values(random) * (random() % 4 == 0 ? 1e-9 : 1.0);
        if constexpr (std::is_same_v<S, half_float>)
            value = float_to_half_in_software(float(drawn));
        else
            value = S(drawn);
    }
    // Distinct targets in a random order; sources may repeat.
    std::vector<uint64_t> targets(ct);
    for (int t = 0; t < ct; ++t)
        targets[t] = t;
    std::shuffle(targets.begin(), targets.end(), random);
    // Keeps between one and ct targets. With ct 4 and targets 2 and 0 kept, channels 1 and 3 are
    // never written and must stay zero, as in the script's np.zeros.
    targets.resize(1 + random() % ct);
    using Map = tile_channel_map_t<SL, TL>;
    // The two layouts choose the map type, and with it the index types of source and target, hence
    // the conversions through first_type and second_type below.
    Map map;
    std::string pairs;
    for (const uint64_t t : targets) {
        const uint64_t c = random() % cs;
        map.emplace_back(typename Map::value_type::first_type(c), typename Map::value_type::second_type(t));
        // The same pair in the script's order, source channel first: "[1, 2]" copies source
        // channel 1 to target channel 2.
        pairs += (pairs.empty() ? "" : ", ") + std::string("[") + std::to_string(c) + ", " + std::to_string(t) + "]";
    }
    std::ostringstream json;
    json << R"({"n": )" << n << R"(, "sl": ")" << layoutName(SL) << R"(", "tl": ")" << layoutName(TL)
         << R"(", "padding": ")" << (P == TilePadding::Clamp ? "clamp" : "mirror") << R"(", "source": ")"
         << typeName<S>() << R"(", "target": ")" << typeName<T>() << R"(", "ws": )" << ws << R"(, "hs": )" << hs
         << R"(, "cs": )" << cs << R"(, "wt": )" << wt << R"(, "ht": )" << ht << R"(, "ct": )" << ct << R"(, "sx": )"
         << sx << R"(, "sy": )" << sy << R"(, "tw": )" << tw << R"(, "th": )" << th << R"(, "tx": )" << tx
         << R"(, "ty": )" << ty << R"(, "map": [)" << pairs << "]}";
    // The lambda captures by value, since it runs long after this function has returned and its
    // source, map and sizes are gone.
    return {.json = json.str() + "\n" + bytesOf(source), .copy = [=](int workers) {
                std::vector<T> target(std::size_t(wt) * ht * ct, T{});
                // Rectangles are given as start and end, not start and size: sx -3 with tw 10
                // covers columns -3 to 6, three of them left of the image.
                const MLPixelTile sourceTile(Rect({sx, sy}, {sx + tw, sy + th}), {ws, hs}, 0, false);
                const MLPixelTile targetTile(Rect({tx, ty}, {tx + tw, ty + th}), {wt, ht}, 0, false);
                // The arena bounds the threads that parallel work inside the copy may use,
                // whatever the machine offers.
                tbb::task_arena(workers).execute([&] {
                    copy_tile_between_spans<SL, TL, P, S, T>(target, ct, targetTile, source, cs, sourceTile, map);
                });
                return bytesOf(target);
            }};
}

// A case's number is the length of the list before it is added, thus its index. The test relies on
// this when it names the source files by index and reads the expected ones.
template <PixelLayout SL, PixelLayout TL, TilePadding P, typename S, typename T>
void addCases(std::vector<CopyCase>& cases, std::mt19937& random) {
    for (int i = 0; i < 4; ++i)
        cases.push_back(randomCase<SL, TL, P, S, T>(random, int(cases.size())));
}

// Four cases for each of the 21 combinations listed, 84 in all. They share one generator with a
// fixed seed, so adding or moving a line changes the cases drawn after it.
std::vector<CopyCase> everyMember() {
    using enum PixelLayout;
    using enum TilePadding;
    using H = half_float;
    std::mt19937 random(5381);
    std::vector<CopyCase> cases;
    addCases<Chunky, Planar, Clamp, float, float>(cases, random);
    addCases<Chunky, Planar, Clamp, H, float>(cases, random);
    addCases<Chunky, Planar, Clamp, float, double>(cases, random);
    addCases<Chunky, Planar, Clamp, H, double>(cases, random);
    addCases<Chunky, Planar, Clamp, float, H>(cases, random);
    addCases<Chunky, Planar, Clamp, H, H>(cases, random);
    addCases<Chunky, Planar, Mirror, float, float>(cases, random);
    addCases<Chunky, Planar, Mirror, H, float>(cases, random);
    addCases<Chunky, Planar, Mirror, float, double>(cases, random);
    addCases<Chunky, Planar, Mirror, H, double>(cases, random);
    addCases<Chunky, Planar, Mirror, float, H>(cases, random);
    addCases<Chunky, Planar, Mirror, H, H>(cases, random);
    addCases<Planar, Chunky, Clamp, float, float>(cases, random);
    addCases<Planar, Chunky, Clamp, double, float>(cases, random);
    addCases<Planar, Chunky, Clamp, H, float>(cases, random);
    addCases<Planar, Chunky, Clamp, float, H>(cases, random);
    addCases<Planar, Chunky, Clamp, double, H>(cases, random);
    addCases<Planar, Chunky, Clamp, H, H>(cases, random);
    addCases<Chunky, Chunky, Clamp, float, float>(cases, random);
    addCases<Chunky, Chunky, Clamp, H, float>(cases, random);
    addCases<Chunky, Chunky, Clamp, float, H>(cases, random);
    return cases;
}

/// Splits a three-channel image by the work list, doubles each gathered tensor by nearest neighbour in place of a
/// model and scatters the doubled tiles back.
std::vector<float> doubledByTiles(const std::vector<float>& image, int width, int height) {
    // The image is larger than one 512 x 512 tile in the test, 1000 x 600, so several tiles have
    // to meet without a seam in the 2000 x 1200 output.
    const TileWorklist list = create_tile_worklist({width, height}, {512, 512}, {512, 512}, 2, 32);
    // Starts at -1 instead of zero, so that a pixel no tile reaches keeps that value and shows up
    // against numpy's image.
    std::vector<float> output(std::size_t(width) * 2 * height * 2 * 3, -1.0f);
    const auto identity = make_index_sequence<ChunkyToPlanarMap>(3, 0);
    // The scatter runs from planar to chunky and needs the pairs the other way round, with source
    // and target index exchanged.
    const PlanarToChunkyMap back = ml_engine::testing::swapped(identity);
    // `input` places a piece of the image in the 512 tensor, and `result` places a piece of the
    // 1024 tensor in the output.
    for (const auto& [input, result] : list) {
        std::vector<float> tensor(512 * 512 * 3, 0.0f);
        copy_tile_between_spans<PixelLayout::Chunky, PixelLayout::Planar, TilePadding::Clamp, float, float>(
            tensor, 3, input.target_tile, image, 3, input.source_tile, identity);
        // Planar like the tensor it comes from, three planes of 1024 x 1024. The integer halving
        // picks the nearest neighbour: x 5, y 3 reads column 2, row 1.
        std::vector<float> produced(std::size_t(1024) * 1024 * 3);
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < 1024; ++y)
                for (int x = 0; x < 1024; ++x)
                    produced[std::size_t(c) * 1024 * 1024 + y * 1024 + x] =
                        tensor[std::size_t(c) * 512 * 512 + (y / 2) * 512 + x / 2];
        copy_tile_between_spans<PixelLayout::Planar, PixelLayout::Chunky, TilePadding::Clamp, float, float>(
            output, 3, result.target_tile, produced, 3, result.source_tile, back);
    }
    return output;
}

// The name ties everything together: the file names, the key in the material and the key in the
// channel map. Pixels are chunky.
struct SuperResolutionMap {
    const char* name;
    std::size_t channels;
    std::vector<float> pixels;
};

TEST(NumpyReference, TileCopiesPaddingsAndRoundingsAreNumpysBitForBit) {
    const ScratchFolder folder;
    const std::vector<CopyCase> cases = everyMember();
    std::string manifest = "[";
    // Each description is cut at its first newline. Newline bytes among the pixels do no harm, as
    // they come after that one.
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const std::string& described = cases[n].json;
        const std::size_t end = described.find('\n');
        manifest += (n ? ",\n" : "") + described.substr(0, end);
        writeFile(folder / (std::to_string(n) + ".source"), described.substr(end + 1));
    }
    writeFile(folder / "cases.json", manifest + "]");

    constexpr int width = 1000, height = 600;
    // A generator of its own, so that a change to the list of cases leaves the image and the maps
    // as they are.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> values(-1.0f, 1.0f);
    std::vector<float> image(std::size_t(width) * height * 3);
    for (float& value : image)
        value = values(random);
    writeFile(folder / "tiled.source", bytesOf(image));

    std::vector<SuperResolutionMap> maps = {
        {"basecolor", 3, {}}, {"roughness", 1, {}}, {"metallic", 1, {}}, {"normal", 3, {}}, {"height", 1, {}}};
    constexpr int side = 64;
    std::uniform_real_distribution<float> wide(-70000.0f, 70000.0f);
    for (SuperResolutionMap& map : maps) {
        map.pixels.resize(std::size_t(side) * side * map.channels);
        for (float& value : map.pixels)
            value = wide(random) * (random() % 4 == 0 ? 1e-9f : 1.0f);
        writeFile(folder / (std::string(map.name) + ".map"), bytesOf(map.pixels));
    }

    // Debian's interpreter, into which its numpy is installed; another may come first on the path.
    writeFile(folder / "reference.py", kReference);
    // Stops the test if the script fails, since every comparison below reads a file that it
    // writes.
    ASSERT_EQ(run("/usr/bin/python3 " + OrvelQuorra::test::quoted(folder / "reference.py") + " " +
                  OrvelQuorra::test::quoted(folder.path().string())),
              0);

    for (std::size_t n = 0; n < cases.size(); ++n) {
        const std::string expected = readFile(folder / (std::to_string(n) + ".expected"));
        // One worker and fifteen must give the same bytes, so the result may not depend on how the
        // work is split. The message prints the description without the raw pixels after it.
        for (const int workers : {1, 15})
            ASSERT_EQ(cases[n].copy(workers), expected)
                << cases[n].json.substr(0, cases[n].json.find('\n')) << " with " << workers << " workers";
    }

    EXPECT_EQ(bytesOf(doubledByTiles(image, width, height)), readFile(folder / "tiled.expected"));

    // The nine planes gathered into a Float16 tensor hold numpy's halves of the maps.
    MaterialAccessor material;
    chunky_to_planar_mapping_t channelMap;
    // Counts on across the maps in the order of the list: basecolor takes planes 0 to 2, roughness
    // 3, metallic 4, normal 5 to 7 and height 8.
    std::size_t plane = 0;
    for (const SuperResolutionMap& map : maps) {
        material._maps[map.name] = {side, side, map.channels, 32, map.pixels, {}, {}};
        for (std::size_t c = 0; c < map.channels; ++c)
            channelMap[map.name].emplace_back(chunky_index_t{c}, planar_index_t{plane++});
    }
    // Created after the loop, because the number of planes, nine here, is known only then.
    const MLTensorWritable tensor = create_fixed_shape_2d_tensor(
        {"t", OrvelQuorra::TensorShape(1, int64_t(plane), side, side), false, OrvelQuorra::DataType::Float16});
    update_tensor_from_material_maps(tensor, material, channelMap, std::nullopt);
    const std::span<const half_float> planes = tensor_data_span<half_float>(std::as_const(tensor.tensor()));
    constexpr std::size_t pixels = std::size_t(side) * side;
    for (const SuperResolutionMap& map : maps) {
        // The script converts the maps without reordering them, so the expected halves are chunky
        // and the planes have to be interleaved before the comparison. Green of pixel p in normal
        // comes from plane 6, at 6 * 4096 + p.
        const std::string expected = readFile(folder / (std::string(map.name) + ".expected"));
        std::vector<half_float> interleaved(pixels * map.channels);
        for (const auto& [chunky, planar] : channelMap.at(map.name))
            for (std::size_t p = 0; p < pixels; ++p)
                interleaved[p * map.channels + channel_number(chunky)] = planes[channel_number(planar) * pixels + p];
        EXPECT_EQ(bytesOf(interleaved), expected) << map.name;
    }
}

} // namespace
