/*
 * Checks that layers survive being written and read, that earlier formats still load, and that
 * damaged files are refused. Files come either from `save`, which writes a published state into
 * memory, or from `FileBytes` and `ChunkedFile`, which lay out bytes by hand. `loadAll` reads them
 * on the sculpt thread, one after another in one load context, because a block may refer by number
 * to one in an earlier file. The fixture's `saving` context likewise spans all saves of a test, so
 * their order matters.
 */
#include <bit>
#include <cmath>
#include <random>

#include <gtest/gtest.h>
#include <lz4.h>

#include "sculpt/volume/LevelSetDiagnostics.h"
#include "sculpt/volume/file/LayerFileReader.h"
#include "sculpt/volume/file/LayerFileWriter.h"
#include "sculpt/volume/testing/MemoryFile.h"
#include "sculpt/volume/testing/SculptRuntime.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

using Bytes = std::vector<std::byte>;

constexpr int kCurrentSchema = 1020;
// The tests give legacy files of this schema a four-character cookie, and those of the next one a
// block count and a format byte instead.
constexpr int kCookieSchema = 1001;
constexpr uint32_t kMagic = 0x7F3C91E4;
/// Of the block at the origin.
constexpr uint32_t kPackedOrigin = 128 | 128 << 10 | 128 << 20;
constexpr BlockKey kOriginKey = blockKeyOf({});

/// Assembles a file by hand.
struct FileBytes {
    Bytes bytes;
    // Bits still unused in the last byte. `put` leaves it alone, so `bits` may follow `put` only
    // while this is zero.
    int freeBits = 0;

    // The type of each argument sets its width: `4` takes four bytes, `uint8_t{1}` just one.
    FileBytes& put(const auto&... values) {
        (append(std::as_bytes(std::span(&values, 1))), ...);
        return *this;
    }

    // Writes the highest bit first, from the top of each byte down. On an empty file, `bits(0b10,
    // 2)` gives the byte 0x80 and leaves six bits free. `bits(0, freeBits)` uses up the rest, so
    // that the next value starts a new byte.
    FileBytes& bits(uint32_t value, int count) {
        while (count-- > 0) {
            if (freeBits == 0) bytes.push_back({}), freeBits = 8;
            bytes.back() |= std::byte((value >> count & 1) << --freeBits);
        }
        return *this;
    }

    // Writes one section, or a part of it: the raw size, the packed size, then the LZ4 data. A
    // negative raw size says that another piece of the same section follows, and an empty section
    // is two zeros.
    template <class Element>
    FileBytes& piece(const std::vector<Element>& elements, bool more = false) {
        const int size = elements.size() * sizeof(Element);
        if (size == 0) return put(0, 0);
        std::vector<char> packed(LZ4_compressBound(size));
        packed.resize(
            LZ4_compress_default(reinterpret_cast<const char*>(elements.data()), packed.data(), size, packed.size()));
        put(more ? -size : size, int(packed.size())).append(std::as_bytes(std::span(packed)));
        return *this;
    }

    void append(std::span<const std::byte> more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
};

/// The fields of a chunked file; as it stands, a valid one with a single flat block.
struct ChunkedFile {
    uint32_t version = 4;
    uint32_t tag = 0x68656472;
    uint32_t headerVersion = 4;
    uint32_t layerIndex = 0;
    float resolution = 64;
    // One code for each block. 4 is a block of a single distance, taken from `floats`; 254 refers
    // to an earlier block by its number in `references`, counted across all files of the document.
    std::vector<uint8_t> types{4};
    std::vector<uint32_t> references;
    std::vector<uint64_t> keys{kOriginKey};
    // Takes the place of `keys` in version 1.
    std::vector<uint32_t> packedKeys;
    std::vector<float> floats{-1};
    std::vector<int16_t> distances16;
    std::vector<int8_t> distances8;
    std::vector<uint8_t> colors;
    std::vector<std::array<char, 136>> solids;

    // Before version 3 the sections follow the version at once. The stated size of 40 leaves out
    // itself and the tag: it counts three fields of 4 bytes and the 28 bytes of zeros.
    FileBytes head() const {
        FileBytes file;
        file.put(kMagic, version);
        // Longer than the writer's, which a reader must skip.
        if (version >= 3) file.put(uint64_t{40}, tag, headerVersion, layerIndex, resolution, std::array<char, 28>{});
        return file;
    }

    Bytes bytes() const {
        FileBytes file = head();
        // With more than one block, the types are split into two pieces, so such files also test
        // the joining of pieces.
        if (types.size() > 1) file.piece(std::vector(types.begin(), types.end() - 1), true);
        file.piece(std::vector{types.back()}).piece(references);
        version == 1 ? file.piece(packedKeys) : file.piece(keys);
        // A reader finds sections by their order alone, so empty ones are written too.
        return file.piece(floats).piece(distances16).piece(distances8).piece(colors).piece(solids).bytes;
    }
};

/// The first section of a file that the writer made.
std::vector<uint8_t> blockTypesOf(const Bytes& file) {
    // The magic number and version, the header's size and tag, then the 32 bytes of the writer's
    // header.
    constexpr size_t kFirstSection = 8 + 12 + 32;
    int32_t sizes[2];
    std::memcpy(sizes, &file[kFirstSection], sizeof sizes);
    // Takes the types to be a single piece: the raw size comes first and must be positive, then
    // the packed size.
    std::vector<uint8_t> types(sizes[0]);
    LZ4_decompress_safe(reinterpret_cast<const char*>(&file[kFirstSection + sizeof sizes]),
                        reinterpret_cast<char*>(types.data()), sizes[1], sizes[0]);
    return types;
}

class LayerFile : public testing::Test {
protected:
    // Waits for the save to end, so `bytes` is complete on return. With the shared `saving`, a
    // second save in the same test may consist of references to the first.
    Bytes save(const SculptState& state, BlockSharing sharing = BlockSharing::ByContent) {
        Bytes bytes;
        EXPECT_TRUE(
            saveSculptLevelSet(asyncExecutor(), std::make_unique<MemoryFile>(bytes), state, saving, sharing).get());
        return bytes;
    }

    /// Loads the files of one document. A layer that fails gives null, and must have stayed empty.
    std::vector<cow<SculptState>> loadAll(const std::vector<Bytes>& files, int schema = kCurrentSchema) {
        progress = std::make_shared<LayerLoadProgressTracker>(files.size());
        auto context = LoadContext::create(runtime.manager(), schema, progress);
        std::vector<std::shared_ptr<SculptLayer>> layers;
        for (const Bytes& file : files) {
            // Made with resolution 1, so any other resolution seen later came from the file.
            auto layer = runtime.manager().makeSculptLayer(1);
            const bool loaded = runtime.run(layer, [&](auto&) { return loadSculptLevelSet(*layer, file, *context); });
            EXPECT_TRUE(loaded || (layer->levelSet().blocks().empty() && layer->levelSet().isClean()));
            layers.push_back(loaded ? layer : nullptr);
        }
        // The context is let go and the queue emptied before the published states are taken.
        context.reset();
        runtime.manager().waitUntilIdle();
        std::vector<cow<SculptState>> states;
        for (const auto& layer : layers)
            states.push_back(layer ? layer->publishedState() : nullptr);
        return states;
    }

    cow<SculptState> load(const Bytes& file, int schema = kCurrentSchema) { return loadAll({file}, schema)[0]; }

    /// A speckled sphere, a plain box and flat blocks: every type of block.
    std::shared_ptr<SculptLayer> makeVariedLayer(float radius) {
        AnalyticShape speckled = analyticSphere(radius, {0.3f, 0.1f, 0.7f});
        // The colour changes with almost every voxel. It passes through `int` because converting a
        // negative float straight to an unsigned type is undefined.
        speckled.color = [](const Vec3& p) { return kOpaqueBlack | uint32_t(int(p.x * 977 + p.y * 131 + p.z)); };
        auto layer = runtime.makeLayer(speckled, 512);
        runtime.run(layer, [](SculptLevelSet& levelSet) {
            addShape(levelSet, analyticBox({7.5f, 4, 4}, {200, 0, 0}));
            // Three flat blocks side by side, at x from 296, 304 and 312: one outside the surface,
            // one inside in black, and one inside with a colour.
            for (const auto& [x, distance, color] : {std::tuple{300, 1.0f, 0u}, {308, -1, 0}, {316, -1, 0x102030}}) {
                SDFBlockData flat{.key = blockKeyOf({x, 0, 0}), .range = {distance, distance}};
                flat.colors.fill(color);
                levelSet.setBlockContents(flat);
            }
            levelSet.refreshSurface();
        });
        return layer;
    }

    // Leaves out alpha, which files do not keep.
    static uint32_t colorAt(const cow<SculptState>& state, const Vec3i& voxel) {
        return state->blocks.findAt(voxel).color(voxelIndex(voxel), 0) & ~kOpaqueBlack;
    }

    SculptRuntime runtime;
    SaveContext saving;
    std::shared_ptr<LayerLoadProgressTracker> progress;
};

TEST_F(LayerFile, KeepsDistancesBitForBitAndTheColoursOfTheMaterial) {
    const cow<SculptState> original = makeVariedLayer(60)->publishedState();
    const Bytes file = save(*original);
    const std::vector<uint8_t> types = blockTypesOf(file);
    // Every type must occur, or the test would not cover it. 254 shows that even a lone file
    // refers to blocks of its own.
    EXPECT_EQ(std::set(types.begin(), types.end()), (std::set<uint8_t>{0, 1, 2, 3, 4, 5, 6, 254}));

    const cow<SculptState> loaded = load(file);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->resolution, 512);
    EXPECT_EQ(loaded->bounds, original->bounds);
    EXPECT_TRUE(sameDistances(loaded->blocks, original->blocks));
    original->blocks.forEachBlock([&](BlockKey key, const SDFBlockReadPtr& block) {
        for (int index = 0; index < kVoxelsPerBlock; ++index) {
            const Vec3i voxel = blockOrigin(key) + voxelOffset(index);
            // Colours outside the surface are not kept, so only voxels at or below zero are
            // compared.
            if (block.distance(index) <= 0) ASSERT_EQ(colorAt(loaded, voxel), colorAt(original, voxel));
        }
    });
    EXPECT_EQ(progress->progress(), 1);
}

TEST_F(LayerFile, AReopenedLayerHasTheDigestOfWhatItsFileKeeps) {
    // Conversions from meshes and CSG trees colour voxels without alpha, which a file does not store.
    AnalyticShape speckled = analyticSphere(30);
    speckled.color = [](const Vec3& p) { return uint32_t(int(p.x * 977 + p.y * 131 + p.z)) & ~kOpaqueBlack; };
    const cow<SculptState> original = runtime.makeLayer(speckled, 512)->publishedState();
    const cow<SculptState> loaded = load(save(*original));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(keptFingerprint(loaded->blocks), keptFingerprint(original->blocks));

    AnalyticShape repainted = speckled;
    // Flips the lowest bit of each colour, the smallest change that the digest has to notice.
    repainted.color = [&](const Vec3& p) { return speckled.color(p) ^ 1; };
    EXPECT_NE(keptFingerprint(runtime.makeLayer(repainted, 512)->publishedState()->blocks),
              keptFingerprint(original->blocks));
}

TEST_F(LayerFile, LaterLayersReferToTheBlocksOfEarlierOnes) {
    const auto isAllReferences = [](const Bytes& file) {
        return std::ranges::all_of(blockTypesOf(file), [](uint8_t type) { return type == 254; });
    };
    const auto sphere = [&] { return runtime.makeLayer(analyticSphere(20))->publishedState(); };
    const cow<SculptState> first = sphere();
    // Values in braces are evaluated from left to right, so the files get the layer indices 0 to 4
    // in this order.
    const std::vector files{save(*first), save(*first, BlockSharing::ByRecord), save(*sphere()),
                            save(*sphere(), BlockSharing::ByRecord), save(*first->makeEmpty(8))};
    // The same state shares its records, and an equal sphere its content, so both are written as
    // references alone. The sphere of `files[3]` equals the first only in content, which does not
    // count when sharing by record.
    EXPECT_TRUE(isAllReferences(files[1]));
    EXPECT_TRUE(isAllReferences(files[2]));
    EXPECT_FALSE(isAllReferences(files[3]));

    const auto states = loadAll(files);
    for (int layer = 0; layer < 4; ++layer)
        EXPECT_TRUE(sameDistances(states[layer]->blocks, first->blocks));
    // The reference is also kept in memory: both layers use the same record.
    EXPECT_EQ(states[2]->blocks.findAt({19, 0, 0}).recordIndex(), states[0]->blocks.findAt({19, 0, 0}).recordIndex());
    EXPECT_EQ(states[4]->resolution, 8);

    // A new load context expects index 0, so the second file cannot be read alone. Nor can the
    // first be read twice, as the context has moved on to 1.
    const LogCapture log;
    EXPECT_FALSE(load(files[1]));
    EXPECT_TRUE(log.contains("Sculpt files must be read in order. Got 1, expected 0"));
    EXPECT_FALSE(loadAll({files[0], files[0]})[1]);
    EXPECT_TRUE(log.contains("Sculpt files must be read in order. Got 0, expected 1"));
}

// Blocks are numbered across files, so a file that fails must still count its blocks, or later
// references would shift onto others.
TEST_F(LayerFile, ADamagedLayerNeverMakesALaterOneReferToTheWrongBlock) {
    const Bytes first = ChunkedFile{}.bytes();
    const Bytes second = ChunkedFile{.layerIndex = 1, .floats = {-0.5f}}.bytes();
    const auto referenceTo = [](uint32_t number) {
        return ChunkedFile{.layerIndex = 2, .types = {254}, .references = {number}, .floats = {}}.bytes();
    };
    // Here the types can still be read: the failed layer keeps number 0 and the second file's
    // block is number 1.
    const Bytes cutInLastSection(first.begin(), first.end() - 1);
    // Here even the number of blocks is unknown.
    const Bytes cutInTypes = ChunkedFile{}.head().bytes;

    EXPECT_EQ(stateDistance(*loadAll({cutInLastSection, second, referenceTo(1)})[2], {}), -0.5f);
    // Number 0 belongs to the layer that failed, so a reference to it has nothing to give.
    EXPECT_FALSE(loadAll({cutInLastSection, second, referenceTo(0)})[2]);
    const auto states = loadAll({cutInTypes, second, referenceTo(0)});
    EXPECT_TRUE(states[1]);
    // The second layer loads, but its number is uncertain. The reference is refused rather than
    // resolved to its block.
    EXPECT_FALSE(states[2]);
}

TEST_F(LayerFile, ASaveFailsIfAnyWriteOrTheCloseFails) {
    struct FailingFile : MemoryFile {
        FailingFile(Bytes& bytes, int& callsLeft) : MemoryFile(bytes), callsLeft(callsLeft) {}
        // Counts the calls down and fails the one that finds zero. Later calls see negative
        // numbers and succeed, so a single failure must be enough to fail the save.
        int64_t write(const void* source, int64_t count) override { return callsLeft-- == 0 ? -1 : count; }
        bool close() override { return callsLeft-- != 0; }
        int& callsLeft;
    };
    const cow<SculptState> state = makeVariedLayer(20)->publishedState();
    // Fails the first call, then the second, and so on, until a save ends before its turn to fail
    // comes. If a save makes five calls, runs 0 to 4 must fail, and run 5 ends with `callsLeft` at
    // 0 and must succeed.
    for (int failingCall = 0, callsLeft = -1; callsLeft < 0; ++failingCall) {
        Bytes bytes;
        SaveContext context;
        callsLeft = failingCall;
        const bool saved =
            saveSculptLevelSet(asyncExecutor(), std::make_unique<FailingFile>(bytes, callsLeft), *state, context).get();
        EXPECT_EQ(saved, callsLeft >= 0) << failingCall;
    }
}

TEST_F(LayerFile, ReadsEarlierVersionsAndIntegerDistances) {
    // The full range of the integer stands for a distance of 2, so 127 reads as 2 and -127 as -2.
    std::vector<int8_t> distances8(512, 127);
    distances8[1] = -127;
    // The three blocks draw on different sections: the first takes 8-bit distances and the colour
    // 1, 2, 3, the second the float and the colour 4, 5, 6, and the third the solid. A packed key
    // has ten bits for each axis, offset by 128.
    const auto first = load(ChunkedFile{
        .version = 1,
        .types = {2, 6, 3},
        .packedKeys = {0, 0x3FFFFFFF, kPackedOrigin},
        .floats = {-0.25f},
        .distances8 = distances8,
        .colors = {1, 2, 3, 4, 5, 6},
        .solids = {{}}}.bytes());
    ASSERT_TRUE(first);
    // Version 1 states no resolution, so the reader supplies this one.
    EXPECT_EQ(first->resolution, 2048);
    // Key 0 is block -128 on each axis, whose first voxel is at -1024; x = -1023 is its voxel 1.
    EXPECT_EQ(stateDistance(*first, {-1023, -1024, -1024}), -2);
    EXPECT_EQ(colorAt(first, {-1023, -1024, -1024}), 0x030201u);
    // Ten set bits give 1023 - 128 = 895, and blocks are 8 voxels wide.
    EXPECT_EQ(stateDistance(*first, Vec3i(895 * 8)), -0.25f);
    EXPECT_EQ(colorAt(first, Vec3i(895 * 8 + 7)), 0x060504u);
    EXPECT_EQ(stateDistance(*first, {}), -2);

    std::vector<int16_t> distances16(512, 32767);
    // Voxel 8 is (0, 1, 0), as x runs fastest.
    distances16[8] = -8192;
    // All three must give the same block. In version 3 a reference has no key and takes that of
    // its target, while version 9, read like version 4, lists one.
    const auto states =
        loadAll({ChunkedFile{.version = 2, .types = {0}, .floats = {}, .distances16 = distances16}.bytes(),
                 ChunkedFile{.version = 3, .layerIndex = 1, .types = {254}, .references = {0}, .keys = {}, .floats = {}}
                     .bytes(),
                 ChunkedFile{.version = 9, .layerIndex = 2, .types = {254}, .references = {0}, .floats = {}}.bytes()});
    for (const cow<SculptState>& state : states) {
        ASSERT_TRUE(state);
        // Half of 32767 is 16383.5, so this is close to -0.5.
        EXPECT_EQ(stateDistance(*state, {0, 1, 0}), -8192 / 16383.5f);
    }
}

TEST_F(LayerFile, ASurfaceBlockOfOneDistanceTakesNoDistancesOfItsOwn) {
    // The floats of three blocks in a row: 512 equal ones, 512 that alternate, and a single one
    // for the flat block.
    std::vector<float> floats(512, -0.5f);
    for (int voxel = 0; voxel < 512; ++voxel)
        floats.push_back(voxel % 2 ? 0.25f : -0.75f);
    floats.push_back(-1);
    const auto state = load(ChunkedFile{.types = {1, 0, 6},
                                        .keys = {kOriginKey, blockKeyOf({8, 0, 0}), blockKeyOf({16, 0, 0})},
                                        .floats = floats,
                                        .colors = {1, 2, 3, 4, 5, 6}}
                                .bytes());
    ASSERT_TRUE(state);
    // Though the file spells out 512 distances, they are all equal, so the block holds only its
    // range.
    const SDFBlockReadPtr uniform = state->blocks.find(kOriginKey);
    EXPECT_FALSE(uniform.distanceData());
    EXPECT_EQ(uniform.range().min, -0.5f);
    EXPECT_EQ(uniform.range().max, -0.5f);
    EXPECT_EQ(colorAt(state, {7, 7, 7}), 0x030201u);
    const SDFBlockReadPtr varied = state->blocks.find(blockKeyOf({8, 0, 0}));
    ASSERT_TRUE(varied.distanceData());
    EXPECT_EQ(varied.range().min, -0.75f);
    // x = 9 is voxel 1 of the second block, an odd one.
    EXPECT_EQ(stateDistance(*state, {9, 0, 0}), 0.25f);
    EXPECT_EQ(colorAt(state, {16, 0, 0}), 0x060504u);
}

TEST_F(LayerFile, RefusesMalformedFiles) {
    const auto withNanAt = [](int voxel) {
        std::vector<float> floats(512, 1.0f);
        floats[voxel] = NAN;
        return floats;
    };
    // So many equal blocks pack into fewer bytes than there are blocks.
    constexpr size_t kMany = 100'000;
    // The unchanged file has to load, or the cases below could fail for another reason than the
    // one they name.
    ASSERT_TRUE(load(ChunkedFile{}.bytes()));
    // The first cases alter fields of that valid file; the last ones write sizes by hand that do
    // not fit the data behind them.
    const std::pair<const char*, Bytes> cases[] = {
        {"version 0", ChunkedFile{.version = 0}.bytes()},
        {"tag", ChunkedFile{.tag = 1}.bytes()},
        {"header version", ChunkedFile{.headerVersion = 5}.bytes()},
        {"resolution", ChunkedFile{.resolution = NAN}.bytes()},
        {"no resolution", ChunkedFile{.resolution = 0}.bytes()},
        {"unknown type", ChunkedFile{.types = {7}}.bytes()},
        {"forward reference", ChunkedFile{.types = {254, 4}, .references = {0}, .keys = {1, 2}}.bytes()},
        {"key", ChunkedFile{.keys = {~uint64_t{0}}}.bytes()},
        {"infinite distance", ChunkedFile{.floats = {-INFINITY}}.bytes()},
        {"infinite surface block", ChunkedFile{.types = {0}, .floats = std::vector(512, INFINITY)}.bytes()},
        {"one distance not a number", ChunkedFile{.types = {0}, .floats = withNanAt(300)}.bytes()},
        {"too few distances", ChunkedFile{.types = {0}}.bytes()},
        {"too few colours", ChunkedFile{.types = {5}, .colors = {1, 2, 3}}.bytes()},
        {"too few solids", ChunkedFile{.types = {3}}.bytes()},
        {"more blocks than bytes", ChunkedFile{.types = std::vector<uint8_t>(kMany, 4),
                                               .keys = std::vector(kMany, kOriginKey),
                                               .floats = std::vector(kMany, -1.0f)}
                                       .bytes()},
        {"huge header", FileBytes{}.put(kMagic, 4, ~uint64_t{0}, 0x68656472).bytes},
        {"huge piece", ChunkedFile{}.head().put(INT32_MAX, 4, 0).bytes},
        {"most negative piece", ChunkedFile{}.head().put(INT32_MIN, 4, 0).bytes},
        {"negative packed size", ChunkedFile{}.head().put(4, -4, 0).bytes},
        {"huge legacy count", FileBytes{}.put(~0u, uint8_t{1}).bytes},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE(load(bytes)) << name;
}

TEST_F(LayerFile, SurvivesTruncationAndCorruption) {
    const Bytes file = save(*makeVariedLayer(6)->publishedState());
    // The magic number and version take 8 bytes, the header's size and tag 12, its version and the
    // layer index 8. Damage starts behind them, so that it reaches more than the first checks.
    constexpr size_t kAfterLayerIndex = 28;
    // A fixed seed, so that a failure can be repeated.
    std::mt19937 random(3);
    for (int trial = 0; trial < 150; ++trial) {
        // Tries every length below 80, then random ones, all shorter than the file.
        EXPECT_FALSE(load({file.begin(), file.begin() + (trial < 80 ? trial : random() % file.size())}));

        Bytes corrupt = file;
        // Odd trials hit the 300 bytes behind the layer index, and even ones any byte from there
        // on.
        corrupt[kAfterLayerIndex + random() % (trial % 2 ? 300 : file.size() - kAfterLayerIndex)] = std::byte(random());
        // A changed byte may still make a readable file. It must then hold no NaN and no infinity.
        if (const auto state = load(corrupt)) {
            const DistanceStatistics counts = SculptLevelSet(state).distanceStatistics();
            EXPECT_EQ(counts.nan + counts.infinite, 0u);
        }
    }
}

TEST_F(LayerFile, ReadsTheUnpackedLegacyFormats) {
    IsoBlock distances;
    distances.fill(1);
    // Voxel 9 is (1, 1, 0) in its block, so (9, 1, 0) in the block next to the origin.
    distances[9] = -1;
    const auto withBlocks = [&](FileBytes file) {
        const uint32_t flatColor = 2, allFlat = 3, color = 0x000040ff;
        // Each block has its flags, key, least and greatest distance, then its distances and
        // colours, of which a flat one has just one. The second block lies wholly outside and is
        // not kept, hence the count of one below.
        return file.put(flatColor, kPackedOrigin + 1, -1.0f, 1.0f, distances, color)
            .put(allFlat, kPackedOrigin, 2.0f, 2.0f, 2.0f, color)
            .bytes;
    };
    const std::array cookie{'a', 'x', 'e', 'V'};
    const struct {
        Bytes file;
        int schema;
        uint32_t color;
    } cases[] = {{withBlocks(FileBytes{}.put(cookie, 1, 2)), kCookieSchema, 229 | 122 << 8},
                 {withBlocks(FileBytes{}.put(cookie, 2, 2)), kCookieSchema, 229 | 57 << 8},
                 {withBlocks(FileBytes{}.put(2, uint8_t{0})), kCookieSchema + 1, 229 | 57 << 8},
                 {withBlocks(FileBytes{}.put(2, uint8_t{2})), kCookieSchema + 1, 255 | 64 << 8}};
    for (const auto& [file, schema, color] : cases) {
        const auto state = load(file, schema);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->resolution, 2048);
        EXPECT_EQ(state->blocks.blockCount(), 1u);
        EXPECT_EQ(stateDistance(*state, {9, 1, 0}), -1);
        EXPECT_EQ(colorAt(state, {9, 1, 0}), color);
        EXPECT_FALSE(load({file.begin(), file.end() - 1}, schema));
    }

    const LogCapture log;
    // Without the cookie, a file of the older schema is refused, though the same bytes load under
    // the next one.
    EXPECT_FALSE(load(cases[2].file, kCookieSchema));
    EXPECT_FALSE(load(withBlocks(FileBytes{}.put(cookie, 3, 2)), kCookieSchema));
    EXPECT_TRUE(log.contains("Load failed: bad cookie"));
    EXPECT_TRUE(log.contains("Load failed: unsupported version 3"));
}

TEST_F(LayerFile, TheMostAFileCanTakeFollowsFromItsStartReadAPieceAtATime) {
    const auto largest = [](const Bytes& file, int schema = kCurrentSchema) {
        size_t offset = 0, largestRead = 0;
        // Hands out the file from where the last call ended, fewer bytes than asked for at its
        // end, and notes the largest request.
        const ReadNextBytes read = [&](std::span<std::byte> into) {
            largestRead = std::max(largestRead, into.size());
            const size_t count = std::min(into.size(), file.size() - offset);
            std::copy_n(file.begin() + offset, count, into.begin());
            offset += count;
            return count;
        };
        const auto size = largestLayerFileSize(read, schema);
        // However large the file, no single read may ask for more than 64 KiB.
        EXPECT_LE(largestRead, size_t{1} << 16);
        return size;
    };
    // Every file that reads takes as much as it states, and the sectioned ones exactly that.
    const Bytes saved = save(*makeVariedLayer(6)->publishedState());
    for (const Bytes& file : {saved, ChunkedFile{}.bytes(), ChunkedFile{.version = 2}.bytes(),
                              ChunkedFile{.version = 1, .packedKeys = {kPackedOrigin}}.bytes()})
        EXPECT_EQ(largest(file), file.size());
    IsoBlock distances;
    distances.fill(-1);
    const std::array cookie{'a', 'x', 'e', 'V'};
    // Flags of 0 mean that the block has its own distances and colours. The second `distances`
    // fills the place of the colours, which take as many bytes.
    const Bytes cookieFile = FileBytes{}.put(cookie, 2, 1, 0u, kPackedOrigin, -1.0f, -1.0f, distances, distances).bytes;
    ASSERT_TRUE(load(cookieFile, kCookieSchema));
    // For the legacy forms the result is only an upper bound.
    EXPECT_GE(largest(cookieFile, kCookieSchema), cookieFile.size());
    const Bytes unmarked = FileBytes{}.put(1, uint8_t{0}, 0u, kPackedOrigin, -1.0f, -1.0f, distances, distances).bytes;
    ASSERT_TRUE(load(unmarked));
    EXPECT_GE(largest(unmarked), unmarked.size());

    // A megabyte of zeros is an unmarked file of no blocks, which takes a few bytes.
    const Bytes zeros(1 << 20);
    EXPECT_LT(largest(zeros), 100u);
    EXPECT_LT(largest(zeros, kCookieSchema), 100u);

    // The sizes stated in the file must be borne out by its bytes: one byte too few and there is
    // no result.
    const Bytes cut(saved.begin(), saved.end() - 1);
    for (const Bytes& file : {cut, ChunkedFile{.version = 0}.bytes(), ChunkedFile{.tag = 1}.bytes(),
                              ChunkedFile{}.head().put(4, -4, 0).bytes, Bytes(3)})
        EXPECT_FALSE(largest(file)) << file.size();
}

TEST_F(LayerFile, ReadsBitPackedBlocksWithRuns) {
    constexpr uint32_t kInside = 0b10, kOutside = 0b11;
    FileBytes file;
    file.put(3, uint8_t{1});
    // A flat block outside the surface, padded by hand to 40 bits. It is not kept, so only two of
    // the three blocks are counted.
    file.bits(kPackedOrigin + 2, 32).bits(0b01, 2).bits(kOutside, 2).bits(0, 4);

    // The block's least and greatest distance come first, here -2 and 2, each as a two-bit code.
    file.bits(kPackedOrigin, 32).bits(0b00, 2).bits(kInside, 2).bits(kOutside, 2);
    // A 0 bit starts a long code, followed by the bits of a float: 0x3F000000 is 0.5.
    file.bits(0, 1).bits(0x3F000000, 32);
    // A two-bit code is followed by a run bit, here 0 for this voxel alone.
    file.bits(kOutside, 2).bits(0, 1);
    // Voxel 2 and the 127 after it, up to voxel 129, share one distance and one colour.
    file.bits(kInside, 2).bits(0x123456, 24).bits(1, 1).bits(127, 7);
    // Three runs of 128 voxels make 384, but only 382 are left from voxel 130 on, so the last run
    // has to end with the block.
    for (int run = 0; run < 3; ++run)
        file.bits(kOutside, 2).bits(1, 1).bits(127, 7);
    // Each block starts at a whole byte.
    file.bits(0, file.freeBits);

    // Both colour and distance are flat: one colour, then one long code, where 0xBF800000 is -1.
    file.bits(kPackedOrigin + 1, 32).bits(0b11, 2).bits(0xABCDEF, 24).bits(0, 1).bits(0xBF800000, 32);

    const auto state = load(file.bytes);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->blocks.blockCount(), 2u);
    for (const auto& [voxel, distance] : {std::pair{0, 0.5f}, {1, 2}, {2, -2}, {129, -2}, {130, 2}, {511, 2}}) {
        EXPECT_EQ(stateDistance(*state, voxelOffset(voxel)), distance) << voxel;
    }
    EXPECT_EQ(colorAt(state, voxelOffset(129)), 0x123456u);
    EXPECT_EQ(stateDistance(*state, {15, 7, 7}), -1);
    EXPECT_EQ(colorAt(state, {15, 7, 7}), 0xABCDEFu);
    EXPECT_FALSE(load({file.bytes.begin(), file.bytes.end() - 1}));
}

TEST_F(LayerFile, ReadsARunBitThatAlsoReadsAsTheStartOfALongCode) {
    // A lone two-bit code with no run, then long codes of 0.5 only: read without runs, the run bit starts a long code
    // and every later one is read a bit early, as a tiny number, to the same last byte.
    constexpr uint32_t kInside = 0b10, kHalf = 0x3F000000;
    FileBytes file;
    file.put(1, uint8_t{1});
    // One colour serves the whole block, so no colour follows a voxel's code.
    file.bits(kPackedOrigin, 32).bits(0b10, 2).bits(0x445566, 24).bits(kInside, 2).bits(0, 1).bits(kHalf, 32);
    file.bits(kInside, 2).bits(0, 1);
    for (int voxel = 1; voxel < kVoxelsPerBlock; ++voxel)
        file.bits(0, 1).bits(kHalf, 32);
    // The stream has 16959 bits. Read without the run bit it has 16958, and both fill 2120 bytes,
    // so the length cannot tell the two readings apart.
    file.bits(0, file.freeBits);

    const auto state = load(file.bytes);
    ASSERT_TRUE(state);
    EXPECT_EQ(stateDistance(*state, {}), -2);
    // Read a bit early, these would be 0x1F800000, about 5e-20, in place of 0.5.
    for (const int voxel : {1, 2, 300, 511})
        EXPECT_EQ(stateDistance(*state, voxelOffset(voxel)), 0.5f) << voxel;
    EXPECT_EQ(colorAt(state, {}), 0x445566u);
}

TEST_F(LayerFile, ReadsBitPackedBlocksWithoutRuns) {
    // The other form of the bit stream: a two-bit code is followed by the next voxel's code, never by a run.
    constexpr uint32_t kInside = 0b10, kOutside = 0b11;
    // Mixes both kinds of code: of every three voxels, one is -2, one is 2, and one lies between
    // -1 and 1 in steps that a float holds exactly.
    const auto distanceOf = [](int voxel) {
        return voxel % 3 == 0 ? -2.0f : voxel % 3 == 1 ? 2.0f : static_cast<float>(voxel - 256) / 256;
    };
    // The factor is odd, so no two voxels of the block have the same 24-bit colour, and a colour
    // read for the wrong voxel shows.
    const auto colorOf = [](int voxel) { return uint32_t(voxel) * 0x010305u & 0xFFFFFFu; };
    FileBytes file;
    file.put(2, uint8_t{1});
    file.bits(kPackedOrigin, 32).bits(0b00, 2).bits(kInside, 2).bits(kOutside, 2);
    for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
        const float distance = distanceOf(voxel);
        if (std::abs(distance) == 2) {
            file.bits(distance < 0 ? kInside : kOutside, 2);
        } else {
            file.bits(0, 1).bits(std::bit_cast<uint32_t>(distance), 32);
        }
        // Only voxels at or below zero have a colour in the stream, so a distance misread across
        // zero would shift all that follows.
        if (distance <= 0) file.bits(colorOf(voxel), 24);
    }
    file.bits(0, file.freeBits);
    file.bits(kPackedOrigin + 1, 32).bits(0b11, 2).bits(0xABCDEF, 24).bits(0, 1).bits(0xBF800000, 32);
    file.bits(0, file.freeBits);

    const auto state = load(file.bytes);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->blocks.blockCount(), 2u);
    for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
        ASSERT_EQ(stateDistance(*state, voxelOffset(voxel)), distanceOf(voxel)) << voxel;
        if (distanceOf(voxel) <= 0) ASSERT_EQ(colorAt(state, voxelOffset(voxel)), colorOf(voxel)) << voxel;
    }
    EXPECT_EQ(stateDistance(*state, {15, 7, 7}), -1);
    EXPECT_EQ(colorAt(state, {15, 7, 7}), 0xABCDEFu);
    EXPECT_FALSE(load({file.bytes.begin(), file.bytes.end() - 1}));
}

} // namespace
} // namespace morvane::test
