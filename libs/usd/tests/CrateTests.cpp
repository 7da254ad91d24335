/*
 * Layers built in code or read from the text fixtures go to bytes through writeUsdc, come back
 * through readUsdc or the format registry, and must show no differences under layerDifferences.
 * Two tests go below that level to the integer codec, and also feed it streams that are cut short
 * or hold fewer values than asked for, which must end in a CrateFault. Others look at the bytes
 * themselves: the version in the header, the size after compression, and whether an array that was
 * read points into the file's own bytes.
 */
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "libs/usd/FileFormat.h"
#include "libs/usd/Layer.h"
#include "libs/usd/Usda.h"
#include "libs/usd/Usdc.h"
#include "libs/usd/crate/Compression.h"
#include "libs/usd/crate/CrateFault.h"
#include "libs/usd/tests/Fixtures.h"
#include "libs/usd/tests/LayerFixtures.h"

namespace usd {
namespace {

using crate::CrateFault;

TEST(CrateCompression, IntegersSurviveEveryWidthOfDifference) {
    constexpr auto int32Min = std::numeric_limits<std::int32_t>::min();
    constexpr auto int32Max = std::numeric_limits<std::int32_t>::max();
    // The lists go from nothing, a single value and steps of zero or one up to steps too wide for
    // 8, 16 and 32 bits. From int32Min to int32Max the step is 4294967295, which a signed 32-bit
    // integer cannot hold, so a codec that works on differences has to wrap around and undo that
    // when decoding.
    const std::vector<std::vector<std::int32_t>> cases = {
        {},
        {42},
        {5, 5, 5, 5, 5},
        {0, 1, 2, 3, 4, 5, 6, 7, 8},
        {0, 100, -100, 30000, -30000, 70000, -70000, int32Max, int32Min, 0},
        {int32Min, int32Max, int32Min, int32Max},
    };
    for (const auto& values : cases) {
        const std::vector<std::byte> compressed = crate::compressIntegers<std::int32_t>(values);
        // The decoder fills a buffer that the caller has already sized, so the number of values
        // has to be known before decoding.
        std::vector<std::int32_t> decoded(values.size());
        crate::decompressIntegers<std::int32_t>(compressed, decoded);
        EXPECT_EQ(decoded, values);
    }
    // 3'000'000'000 does not fit a signed 32-bit integer, and the last step, from -9e18 to the
    // largest int64, is about 1.8e19 and overflows even a signed 64-bit difference.
    const std::vector<std::int64_t> wide = {
        0, 1, -40000, 3'000'000'000, -9'000'000'000'000'000'000, std::numeric_limits<std::int64_t>::max()};
    const std::vector<std::byte> compressed = crate::compressIntegers<std::int64_t>(wide);
    std::vector<std::int64_t> decoded(wide.size());
    crate::decompressIntegers<std::int64_t>(compressed, decoded);
    EXPECT_EQ(decoded, wide);
}

TEST(CrateCompression, RefusesStreamsThatDoNotHoldWhatTheySay) {
    const std::vector<std::int32_t> values(100, 7);
    const std::vector<std::byte> compressed = crate::compressIntegers<std::int32_t>(values);
    // The stream holds 100 values; asking it for 1000 must throw instead of leaving the other 900
    // at zero.
    std::vector<std::int32_t> more(1000);
    EXPECT_THROW(crate::decompressIntegers<std::int32_t>(compressed, more), CrateFault);
    // LZ4 expands its input at most about 255 times, so four bytes can yield roughly 1020 bytes,
    // while 5000 integers take 1250 bytes even at two bits each. The request is therefore
    // impossible whatever the four bytes are.
    std::vector<std::int32_t> moreThanLz4Expands(5000);
    EXPECT_THROW(crate::decompressIntegers<std::int32_t>(std::span(compressed).first(4), moreThanLz4Expands),
                 CrateFault);

    // Here the buffer has the right size, so the missing half of the stream is the one thing
    // wrong.
    std::vector<std::byte> damaged = compressed;
    damaged.resize(damaged.size() / 2);
    std::vector<std::int32_t> decoded(values.size());
    EXPECT_THROW(crate::decompressIntegers<std::int32_t>(damaged, decoded), CrateFault);
    // Empty input is a fault too, not a valid way to write an empty result.
    EXPECT_THROW(crate::decompressBlocks({}, {}), CrateFault);
}

TEST(CrateFile, WritesAndReadsBackEveryValueAndArc) {
    for (const auto& layer : {test::valueLayer(), test::arcLayer()}) {
        const Result<std::vector<std::byte>> bytes = writeUsdc(*layer);
        ASSERT_TRUE(bytes) << bytes.error();
        EXPECT_TRUE(isUsdc(*bytes));
        const Result<std::shared_ptr<Layer>> read = readUsdc(Bytes(*bytes), layer->identifier());
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(testing::layerDifferences(*layer, **read), "");
    }
}

// A mesh of triangles has a million face sizes that are all 3: their codes alone fill the packed stream, which LZ4
// shrinks to almost nothing, far below what full-width integers would need.
TEST(CrateFile, ReadsArraysThatCompressFarBelowTheirSize) {
    auto layer = Layer::create("triangles.usdc");
    PrimSpec mesh = layer->definePrim(ScenePath("/Mesh"), Specifier::Def, Token("Mesh"));
    const std::vector<std::int32_t> counts(1'000'000, 3);
    mesh.defineAttribute("faceVertexCounts", *ValueTypeName::parse("int[]")).setDefault(Value::array(counts));
    const Result<std::vector<std::byte>> bytes = writeUsdc(*layer);
    ASSERT_TRUE(bytes);
    // The raw array takes 4,000,000 bytes. LZ4 alone, at about 255 to 1, could not bring that
    // below some 15,700, so staying under 4096 shows that the integers were packed before LZ4 saw
    // them.
    EXPECT_LT(bytes->size(), 4096u);
    const Result<std::shared_ptr<Layer>> read = readUsdc(Bytes(*bytes), "triangles.usdc");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(testing::layerDifferences(*layer, **read), "");
}

TEST(CrateFile, ReadsBackEveryFixtureAsTheTextReaderReadsIt) {
    for (std::string_view fixture : testing::usdaFixtures) {
        const Result<std::shared_ptr<Layer>> text = readUsdaFile(testing::fixturePath(fixture));
        ASSERT_TRUE(text) << text.error();
        const Result<std::vector<std::byte>> bytes = writeUsdc(**text);
        ASSERT_TRUE(bytes) << fixture << ": " << bytes.error();
        const Result<std::shared_ptr<Layer>> read = readUsdc(Bytes(*bytes), (*text)->identifier());
        ASSERT_TRUE(read) << fixture << ": " << read.error();
        EXPECT_EQ(testing::layerDifferences(**text, **read), "") << fixture;
    }
}

TEST(CrateFile, IsVersion080UnlessItHoldsTimeCodes) {
    const auto versionOf = [](const Layer& layer) {
        const Result<std::vector<std::byte>> bytes = writeUsdc(layer);
        // An ASSERT would not compile here, because it returns without a value and this lambda
        // returns a vector.
        EXPECT_TRUE(bytes);
        // The version follows the eight-byte file signature, one byte each for major, minor and
        // patch, so 0.8.0 is read as {0, 8, 0}.
        return std::vector<std::byte>(bytes->begin() + 8, bytes->begin() + 11);
    };
    const auto version = [](int minor) { return std::vector<std::byte>{std::byte{0}, std::byte(minor), std::byte{0}}; };
    EXPECT_EQ(versionOf(*test::arcLayer()), version(8));
    // valueLayer holds timecode attributes (`tc` and `timecodes`), which raise the minor version
    // from 8 to 9; arcLayer has none.
    EXPECT_EQ(versionOf(*test::valueLayer()), version(9));
}

TEST(CrateFile, IsWhatTheRegistryWritesForUsdAndUsdc) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "crate-registry";
    std::filesystem::create_directories(folder);
    const std::shared_ptr<Layer> layer = test::arcLayer();
    for (const char* name : {"scene.usd", "scene.usdc", "scene.USDC"}) {
        const std::string path = (folder / name).string();
        ASSERT_TRUE(writeLayerFile(*layer, path)) << name;
        std::ifstream file(path, std::ios::binary);
        // Eight bytes are enough for isUsdc to recognise a crate file, so the rest is not loaded
        // for this check.
        std::array<char, 8> head{};
        file.read(head.data(), head.size());
        EXPECT_TRUE(isUsdc(std::as_bytes(std::span(head)))) << name;
        const Result<std::shared_ptr<Layer>> read = readLayerFile(path);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(testing::layerDifferences(*layer, **read), "") << name;
    }
}

TEST(CrateFile, ViewsArraysInPlace) {
    auto layer = Layer::create("points.usdc");
    PrimSpec mesh = layer->definePrim(ScenePath("/Mesh"), Specifier::Def, Token("Mesh"));
    std::vector<Vec3f> points(1000);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = Vec3f{{static_cast<float>(i), 1, 2}};
    mesh.defineAttribute("points", *ValueTypeName::parse("point3f[]")).setDefault(Value::array(points));

    const Result<std::vector<std::byte>> written = writeUsdc(*layer);
    ASSERT_TRUE(written);
    // Kept as a named object because the checks below compare the array's address and owner with
    // those of this very buffer.
    const Bytes bytes(*written);
    const Result<std::shared_ptr<Layer>> read = readUsdc(bytes, "points.usdc");
    ASSERT_TRUE(read);
    const Value* value = (*read)->field(ScenePath("/Mesh.points"), fieldNames().defaultValue);
    ASSERT_TRUE(value && value->isArrayOf<Vec3f>());
    const auto* data = static_cast<const std::byte*>(value->data());
    // An address inside the buffer proves that the points were not copied out of it. The shared
    // owner checked next is what keeps the memory alive for as long as the value refers to it.
    EXPECT_GE(data, bytes.data());
    EXPECT_LT(data, bytes.data() + bytes.size());
    EXPECT_EQ(value->owner(), bytes.owner());
    EXPECT_TRUE(value->getArray<Vec3f>()->toVector() == points);
}

} // namespace
} // namespace usd
