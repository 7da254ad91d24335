/*
 * Tests writing and reading stamp files with one sphere stamp that is made once and shared. The
 * fixture writes the sphere to a file, keeps the bytes and reads the grid back; the tests then
 * compare that grid with the exact sphere, or build altered files from copies of the bytes and
 * check how the readers answer. Others replace a file while it is open, while writes are refused
 * or while several threads write it. Since the bytes and the sphere are shared, tests must leave
 * them unchanged.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <latch>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <stb/stb_image.h>
#include <zlib.h>

#include "engine/core/File.h"
#include "engine/core/Path.h"
#include "engine/platform/FileOperationHook.h"
#include "engine/platform/SystemInfo.h"
#include "sculpt/stamps/StampFile.h"

namespace morvane {
namespace {

constexpr int kSize = DenseGrid::kStampSize;
// The centre lies between cells, and 127.5 - 63.5 = 64 while 127.5 + 63.5 = 191, so the sphere
// just fills the middle 128 cells that the preview covers.
constexpr float kRadius = 63.5f;
const Vec3 kCentre(127.5f);

float sphereDistance(const Vec3i& cell) {
    return length(Vec3(cell) - kCentre) - kRadius;
}
// The colour is the cell's own position, so a cell that is swapped or shifted on the way through
// the file shows up. Coordinates stay below 256 and fit a byte each. The alpha of 0x7f is there to
// differ from the 0xff that reading gives.
uint32_t colorOf(const Vec3i& cell) {
    return 0x7f000000u | uint32_t(cell.x) | uint32_t(cell.y) << 8 | uint32_t(cell.z) << 16;
}

/// A full stamp of a sphere, its file, and the grid read back from it: made once, as each takes a second or more.
struct SphereStamp {
    StampDenseGrid grid{DenseGrid(kSize), std::vector<uint32_t>(size_t(kSize) * kSize * kSize)};
    StampThumbnail thumbnail;
    // These two stay empty until the fixture's SetUpTestSuite fills them; the constructor makes
    // only the grid and the preview.
    std::string bytes;
    std::unique_ptr<StampDenseGrid> readBack;

    SphereStamp() {
        for (int z = 0; z < kSize; ++z)
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    grid.grid.values[DenseGrid::indexOf({x, y, z})] = sphereDistance({x, y, z});
                    grid.colors[DenseGrid::indexOf({x, y, z})] = colorOf({x, y, z});
                }
        thumbnail = makeThumbnail(grid);
    }
};

// A folder that lives as long as the object. The process id keeps test processes that run at once
// apart, but two objects with the same name in one process would share a folder, and the first to
// go would delete it for both.
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::string_view name = "stamps")
        : m_folder(std::filesystem::temp_directory_path() / fmt::format("{}-{}", name, getpid())) {
        std::filesystem::create_directories(m_folder);
    }
    ~TemporaryFolder() { std::filesystem::remove_all(m_folder); }
    Path file(const std::string& name) const { return Path::external((m_folder / name).string()); }
    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
};

// Built on first use and returned by reference, so that the fixture can store the file's bytes and
// the grid read back in it.
SphereStamp& sphere() {
    static SphereStamp stamp;
    return stamp;
}

// Closes the file explicitly, so that a failing close is reported and the bytes are complete
// before a test opens the path again.
Path writeBytes(const TemporaryFolder& folder, const std::string& name, const std::string& bytes) {
    const Path path = folder.file(name);
    const std::unique_ptr<File> file = path.open(OpenMode::Write);
    EXPECT_EQ(file->write(bytes.data(), int64_t(bytes.size())), int64_t(bytes.size()));
    EXPECT_TRUE(file->close());
    return path;
}

/// The sphere's preview with every colour replaced: another stamp that takes no time to make.
StampThumbnail previewColoured(uint32_t color) {
    StampThumbnail preview = sphere().thumbnail;
    std::ranges::fill(preview.colors, color);
    return preview;
}
constexpr uint32_t kRecolour = 0x20406080;

/// The names in a folder, sorted.
std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// Goes from the highest byte down: 00 01 00 00 gives 256. The cast to uint8_t keeps a char of 0x80
// or more from being sign-extended into the upper bits.
uint32_t u32At(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | uint8_t(bytes[offset + size_t(i)]);
    return value;
}

// Overwrites four bytes in place and does not grow the string, so offset + 4 must not exceed its
// size.
void setU32(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + size_t(i)] = char(uint8_t(value >> (8 * i)));
}

class StampFile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SphereStamp& stamp = sphere();
        // The sphere outlives the suite, so when the tests are repeated in one process the file is
        // not made again.
        if (!stamp.bytes.empty()) return;
        const Path path = folder().file("sphere.zeltstamp");
        ASSERT_TRUE(writeStampFile(stamp.grid, stamp.thumbnail, path).ok());
        stamp.bytes = *path.readAll();
        const std::unique_ptr<File> file = path.open();
        auto grid = decompressStamp(*file);
        ASSERT_TRUE(grid.ok()) << fmt::format("{}", grid.error());
        stamp.readBack = std::move(grid).value();
    }
    // One folder for the whole suite, removed when the program ends. Tests that use it write their
    // files anew, under their own names.
    static TemporaryFolder& folder() {
        static TemporaryFolder temporary;
        return temporary;
    }
};

TEST(StampDistanceCode, DistancesSaturateTwoCellsOut) {
    struct Case {
        float distance;
        uint8_t code;
    };
    // The codes follow (distance + 2) / 4 * 255, rounded: -1 gives 63.75 and so 64, 0 gives 127.5
    // and so 128, and 1 gives 191.25 and so 191.
    for (const Case& c :
         {Case{-5, 0}, Case{-2, 0}, Case{-1, 64}, Case{0, 128}, Case{1, 191}, Case{2, 255}, Case{9, 255}})
        EXPECT_EQ(encodeStampDistance(c.distance), c.code) << c.distance;
    EXPECT_EQ(decodeStampDistance(0, 2), -std::numeric_limits<float>::max());
    EXPECT_EQ(decodeStampDistance(255, 2), std::numeric_limits<float>::max());
    // No code stands for exactly zero. Code 128 reads as 128 / 255 * 4 - 2 = 0.0078 and 127 as its
    // negative, so a distance keeps its side of the surface.
    EXPECT_NEAR(decodeStampDistance(128, 2), 0.0078f, 1e-4f);
    EXPECT_NEAR(decodeStampDistance(127, 2), -0.0078f, 1e-4f);
}

TEST_F(StampFile, ASphereComesBackWithItsBandItsSignsAndItsColours) {
    const SphereStamp& stamp = sphere();
    const StampDenseGrid& back = *stamp.readBack;
    ASSERT_EQ(back.grid.size, kSize);
    float worstBand = 0;
    for (int z = 0; z < kSize; ++z)
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const uint32_t cell = DenseGrid::indexOf({x, y, z});
                const float exact = sphereDistance({x, y, z}), read = back.grid.values[cell];
                // Signs must agree in all cells, also in those whose distance was solved again and
                // is not exact.
                ASSERT_EQ(read < 0, exact < 0) << x << " " << y << " " << z;
                const uint8_t code = encodeStampDistance(exact);
                // Saturated codes carry no distance, so the value read there comes from the solver
                // and is checked further down with wide limits.
                if (code == 0 || code == 255) continue;
                // A band cell reads back as its code, which re-encodes to itself.
                ASSERT_EQ(encodeStampDistance(read), code) << x << " " << y << " " << z;
                worstBand = std::max(worstBand, std::abs(read - exact));
                // The file has three colour bytes a pixel, so the alpha written as 0x7f comes back
                // as 0xff.
                ASSERT_EQ(back.colors[cell], colorOf({x, y, z}) | 0xff000000u);
            }
    // Codes are 4 / 255 apart, so rounding is off by at most half of that, 2 / 255 or about
    // 0.0078; the rest allows for float error.
    EXPECT_LE(worstBand, 2.0f / 255 + 1e-5f);
    // The cells nearest the centre are about 62.6 cells inside, so a solved depth beyond 60 shows
    // that the interior was filled in and not left at the band.
    EXPECT_LT(back.grid.minValue, -60.0f);
    EXPECT_GT(back.grid.maxValue, 60.0f);
    // The corner is 127.5 * sqrt(3) - 63.5, about 157.3 cells from the surface, the longest way
    // the solver has to carry a distance here. A tenth of that is allowed as error.
    EXPECT_NEAR(back.grid.values[DenseGrid::indexOf({0, 0, 0})], sphereDistance({0, 0, 0}),
                0.1f * sphereDistance({0, 0, 0}));

    // The preview comes back bit for bit.
    const Path path = writeBytes(folder(), "again.zeltstamp", stamp.bytes);
    const std::unique_ptr<File> file = path.open();
    auto thumbnail = readStampThumbnail(*file);
    ASSERT_TRUE(thumbnail.ok()) << fmt::format("{}", thumbnail.error());
    EXPECT_EQ(thumbnail->sdf, stamp.thumbnail.sdf);
    EXPECT_EQ(thumbnail->colors, stamp.thumbnail.colors);
}

// Takes the file apart with its own offsets and stb_image instead of the program's reader, so a
// mistake made alike in writing and reading would still show. Header fields used: version at 4,
// cells at 16, band at 20, first mosaic's offset at 24, slice table's offset at 28, and the two
// mosaic sizes at 32 and 36.
TEST_F(StampFile, AnotherDecoderReadsTheLayout) {
    const std::string& bytes = sphere().bytes;
    EXPECT_EQ(bytes.substr(0, 4), "PMTS");
    EXPECT_EQ(u32At(bytes, 4), 1u);
    EXPECT_EQ(u32At(bytes, 16), 256u);
    float band = 0;
    std::memcpy(&band, bytes.data() + 20, 4);
    EXPECT_EQ(band, 2.0f);
    EXPECT_EQ(u32At(bytes, 24), 40u);
    const uint32_t sdfSize = u32At(bytes, 32), colorSize = u32At(bytes, 36), table = u32At(bytes, 28);
    // The two mosaics follow the header back to back and the slice table comes right after them.
    EXPECT_EQ(table, 40 + sdfSize + colorSize);

    // Preview cell (0, 0, 0) is grid cell (64, 64, 64), whose distance is a little over 110 cells inside.
    int width = 0, height = 0, channels = 0;
    stbi_us* sdf = stbi_load_16_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data() + 40), int(sdfSize), &width,
                                            &height, &channels, 1);
    ASSERT_NE(sdf, nullptr);
    EXPECT_EQ(width, 512);
    // The cell is 63.5 * sqrt(3), about 109.99, from the centre, which is 46.49 outside the
    // surface. Halved for preview cells and times 255 this is 5926.9, truncated to 5926. The
    // 16-bit samples are unsigned in the PNG and are cast back to signed.
    EXPECT_EQ(int16_t(sdf[0]), int16_t(int32_t(sphereDistance({64, 64, 64}) / 2 * 255)));
    // Tile 9 holds preview slice 9 at column 1, row 1.
    EXPECT_EQ(int16_t(sdf[64 * 512 + 64 + 5]), int16_t(int32_t(sphereDistance({74, 64, 82}) / 2 * 255)));
    stbi_image_free(sdf);

    // Slice 128, one cell from the surface on the x axis: x = 127.5 + 63.5 + 1 gives code 191.
    const size_t slices = table + 256 * 8;
    size_t offset = slices;
    // The table has an 8-byte length for each of the 256 slices and no offsets: a slice begins
    // where the lengths before it add up to. The low four bytes are enough for a file of this
    // size.
    for (int z = 0; z < 128; ++z)
        offset += u32At(bytes, table + 8 * size_t(z));
    const size_t length = u32At(bytes, table + 8 * 128);
    unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data() + offset), int(length),
                                                  &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 256);
    const auto pixel = [&](int x, int y) { return pixels + 4 * (size_t(y) * 256 + size_t(x)); };
    const int row = 127;
    EXPECT_EQ(pixel(127, row)[0], encodeStampDistance(sphereDistance({127, row, 128})));
    EXPECT_EQ(pixel(0, row)[0], 255);
    EXPECT_EQ(pixel(128, row)[0], 0);
    // Blue, green and red in the last three channels.
    EXPECT_EQ(pixel(9, row)[1], 128);
    EXPECT_EQ(pixel(9, row)[2], row);
    EXPECT_EQ(pixel(9, row)[3], 9);
    stbi_image_free(pixels);
}

// Each case alters one thing in a copy of the good file. The message must occur in the reader's
// error, and previewStillReads tells whether readStampThumbnail, which leaves the slices alone,
// still succeeds on the same file.
TEST_F(StampFile, DamagedFilesAreRefused) {
    const std::string& good = sphere().bytes;
    const uint32_t table = u32At(good, 28);
    struct Case {
        const char* name;
        std::function<std::string()> make;
        bool previewStillReads;
        std::string message;
    };
    // Works on a copy, so the shared bytes stay good for the next case.
    const auto changed = [&good](size_t offset, uint32_t value) {
        std::string bytes = good;
        setU32(bytes, offset, value);
        return bytes;
    };
    // The huge slice sets the upper half of slice 3's 64-bit length, which makes it at least 2^63,
    // so that adding up the lengths could overflow. The slice longer than the rest changes the low
    // half of the last slice's length instead.
    const Case cases[] = {
        {"forty bytes", [&] { return good.substr(0, 40); }, false, "Cannot read stamp header"},
        {"wrong magic", [&] { return changed(0, 0x53544d51); }, false, "Expected 53544d50, actual 53544d51"},
        {"version two", [&] { return changed(4, 2); }, false, "Wrong file version 2 for this parser 1"},
        {"128 cells", [&] { return changed(16, 128); }, true, "actual 256 x 256 x 128"},
        {"no band", [&] { return changed(20, 0); }, true, "Invalid distance band"},
        {"band not a number", [&] { return changed(20, 0x7fc00000); }, true, "Invalid distance band"},
        // The size expected is where the last slice ends, wherever the cut lies.
        {"cut in the last slice", [&] { return good.substr(0, good.size() - 1000); }, true,
         fmt::format("truncated. Expected {} bytes, actual {} bytes", good.size(), good.size() - 1000)},
        {"cut in a middle slice", [&] { return good.substr(0, good.size() / 2); }, true,
         fmt::format("truncated. Expected {} bytes, actual {} bytes", good.size(), good.size() / 2)},
        {"cut in the table", [&] { return good.substr(0, table + 100); }, true, "truncated"},
        {"huge table offset", [&] { return changed(28, 0xfffffff0); }, false, "truncated"},
        {"huge slice", [&] { return changed(table + 8 * 3 + 4, 0x80000000); }, true, "truncated"},
        {"slice longer than the rest", [&] { return changed(table + 8 * 255, 0xfffffff0); }, true, "truncated"},
        {"corrupt slice",
         [&] {
             std::string bytes = good;
             // Byte 60 of the first slice is past the 33 bytes of PNG signature and IHDR chunk.
             // Lengths and table still agree, so the damage can show only when the slice is
             // decoded.
             bytes[table + 256 * 8 + 60] ^= 0x5a;
             return bytes;
         },
         true, "Failed to decode at least one slice"},
        {"huge preview", [&] { return changed(32, 0xfffffff0); }, false, ""},
        {"preview not a PNG",
         [&] {
             std::string bytes = good;
             // The second byte of the colour mosaic, the P of its PNG signature.
             bytes[40 + u32At(good, 32) + 1] = 'X';
             return bytes;
         },
         false, "actual 0 by 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Path path = writeBytes(folder(), "damaged.zeltstamp", c.make());
        const std::unique_ptr<File> file = path.open();
        auto grid = decompressStamp(*file);
        // decompressStamp has moved the position, and readStampThumbnail reads from wherever the
        // file stands.
        file->seek(SeekOrigin::Begin, 0);
        auto thumbnail = readStampThumbnail(*file);
        // In these two cases the damage lies in the preview alone: the grid must still be read,
        // and the message belongs to the preview's error.
        if (std::string_view(c.name) == "huge preview" || std::string_view(c.name) == "preview not a PNG") {
            EXPECT_TRUE(grid.ok());
            ASSERT_FALSE(thumbnail.ok());
            EXPECT_NE(fmt::format("{}", thumbnail.error()).find(c.message), std::string::npos)
                << fmt::format("{}", thumbnail.error());
            continue;
        }
        ASSERT_FALSE(grid.ok());
        EXPECT_NE(fmt::format("{}", grid.error()).find(c.message), std::string::npos)
            << fmt::format("{}", grid.error());
        EXPECT_EQ(thumbnail.ok(), c.previewStillReads);
    }
}

// Every thumbnail of the stamp folder is read at each start. A header that gives the thumbnail more bytes than its two
// mosaics can take, in a file that is that large, is refused before the bytes are read into memory; the thumbnail of
// a stamp the program wrote is far below the bound.
TEST_F(StampFile, AThumbnailLargerThanAnyThumbnailIsRefusedUnread) {
    const std::string& good = sphere().bytes;
    const uint32_t mosaics = u32At(good, 32) + u32At(good, 36);
    EXPECT_LT(mosaics, 2u << 20);
    // 128 MiB of a file that the system stores sparse: the header's sizes lie within it.
    constexpr uint32_t kClaimed = 128u << 20;
    std::string header = good.substr(0, 40);
    // The three fields agree with one another, 40 + 64 MiB + 64 MiB being the table's offset, so
    // the sizes are refused for being too large and not for being inconsistent.
    setU32(header, 28, 40 + kClaimed);
    setU32(header, 32, kClaimed / 2);
    setU32(header, 36, kClaimed / 2);
    const Path path = writeBytes(folder(), "huge-preview.zeltstamp", header);
    // Room for the header, the claimed mosaics and a full table of 256 lengths, so that the file
    // does not count as truncated.
    std::filesystem::resize_file(path.toString(), 40 + uint64_t(kClaimed) + 8 * 256);
    const std::unique_ptr<File> file = path.open();
    const auto thumbnail = readStampThumbnail(*file);
    ASSERT_FALSE(thumbnail.ok());
    EXPECT_NE(fmt::format("{}", thumbnail.error()).find("is larger than a thumbnail can be"), std::string::npos)
        << fmt::format("{}", thumbnail.error());
    // The position shows how far the reader went: past the 40-byte header and no further.
    EXPECT_EQ(file->tell(), 40) << "only the header was read";
}

// A stamp is picked by reading its file whole. One far larger than any stamp can be is refused unread.
TEST_F(StampFile, AFileLargerThanAnyStampIsRefusedUnread) {
    const std::string& good = sphere().bytes;
    EXPECT_LT(good.size(), 64u << 20);
    const Path path = writeBytes(folder(), "huge.zeltstamp", good);
    // The front remains a valid stamp and the added bytes are zeros, so the size is what the
    // reader must object to.
    std::filesystem::resize_file(path.toString(), uint64_t(256) << 20);
    const std::unique_ptr<File> file = path.open();
    const auto grid = decompressStamp(*file);
    ASSERT_FALSE(grid.ok());
    EXPECT_NE(fmt::format("{}", grid.error()).find("is larger than a stamp can be"), std::string::npos)
        << fmt::format("{}", grid.error());
    EXPECT_EQ(file->tell(), 0) << "nothing was read";
}

/// A PNG chunk: its length, its type, its data and their check.
std::string pngChunk(std::string_view type, const std::string& data) {
    // PNG stores its numbers with the high byte first, unlike the stamp header: 13 data bytes give
    // 0 0 0 13.
    std::string chunk(4, '\0');
    for (int i = 0; i < 4; ++i)
        chunk[size_t(i)] = char(uint8_t(data.size() >> (8 * (3 - i))));
    chunk += type;
    chunk += data;
    // The check covers the type and the data but not the length, hence the four bytes skipped.
    const uLong check = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), uInt(chunk.size() - 4));
    for (int i = 3; i >= 0; --i)
        chunk += char(uint8_t(check >> (8 * i)));
    return chunk;
}

/// A PNG file whose header gives `side` pixels square of a colour type and depth, and whose image data are `deflated`,
/// whatever its rows take.
std::string pngWithData(uint32_t side, uint8_t depth, uint8_t colourType, const std::string& deflated) {
    std::string header(13, '\0');
    for (int i = 0; i < 4; ++i)
        header[size_t(i)] = header[size_t(4 + i)] = char(uint8_t(side >> (8 * (3 - i))));
    header[8] = char(depth);
    header[9] = char(colourType);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", deflated) +
           pngChunk("IEND", "");
}

// Feeds zlib from one block of 1 MiB again and again, so the zeros are not held in memory at their
// full size, which would disturb the memory measured later.
std::string deflatedZeros(size_t inflated) {
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
    const std::vector<Bytef> zeros(1 << 20, 0);
    std::string out;
    std::vector<Bytef> piece(1 << 16);
    // Goes on until zlib has also consumed the last block; new input is set only once the old is
    // used up.
    for (size_t left = inflated; left > 0 || stream.avail_in > 0;) {
        if (stream.avail_in == 0) {
            const size_t count = std::min(left, zeros.size());
            stream.next_in = const_cast<Bytef*>(zeros.data());
            stream.avail_in = uInt(count);
            left -= count;
        }
        stream.next_out = piece.data();
        stream.avail_out = uInt(piece.size());
        deflate(&stream, Z_NO_FLUSH);
        out.append(reinterpret_cast<const char*>(piece.data()), piece.size() - stream.avail_out);
    }
    int status = Z_OK;
    // Finishing can take several calls, as each hands out at most one 64 KiB piece; the end of the
    // stream is the sign that all is out.
    while (status != Z_STREAM_END) {
        stream.next_out = piece.data();
        stream.avail_out = uInt(piece.size());
        status = deflate(&stream, Z_FINISH);
        out.append(reinterpret_cast<const char*>(piece.data()), piece.size() - stream.avail_out);
    }
    deflateEnd(&stream);
    return out;
}

// A mosaic or a slice whose image data inflate far beyond the rows of its size is refused, and costs no more memory
// than an honest one: every thumbnail of the stamp folder is read at each start, and slices are read on every worker
// at once.
TEST_F(StampFile, APngThatInflatesBeyondItsRowsIsRefusedWithoutTakingWhatItInflatesTo) {
    const std::string& good = sphere().bytes;
    constexpr size_t kInflated = size_t(768) << 20;
    const std::string deflated = deflatedZeros(kInflated);
    // Deflate shrinks zeros by about a thousand to one, so 768 MiB become roughly 0.75 MiB and the
    // file stays small.
    ASSERT_LT(deflated.size(), size_t(1) << 20);
    const uint32_t sdfBytes = u32At(good, 32), table = u32At(good, 28);

    // 16-bit grey, 512 pixels square: its rows take 512 * (1 + 1024) = 524,800 bytes, counting a
    // filter byte per row, against the 768 MiB that the data inflate to.
    std::string mosaic = pngWithData(512, 16, 0, deflated);
    std::string damagedMosaic = good.substr(0, 40) + mosaic + good.substr(40 + sdfBytes);
    setU32(damagedMosaic, 32, uint32_t(mosaic.size()));
    // The table has moved by the difference of the two mosaic sizes, and its offset must follow,
    // or the file would be refused for its layout instead.
    setU32(damagedMosaic, 28, uint32_t(table + mosaic.size() - sdfBytes));

    // 8-bit RGBA, 256 pixels square: 256 * (1 + 1024) = 262,400 bytes of rows.
    const std::string slice = pngWithData(256, 8, 6, deflated);
    const size_t firstSlice = table + 256 * 8;
    uint64_t firstLength = 0;
    for (int i = 7; i >= 0; --i)
        firstLength = firstLength << 8 | uint8_t(good[table + size_t(i)]);
    std::string damagedSlice = good.substr(0, firstSlice) + slice + good.substr(firstSlice + firstLength);
    // The slice's length in the table must match its replacement, since the places of the later
    // slices are the sum of the lengths before them.
    for (int i = 0; i < 8; ++i)
        damagedSlice[table + size_t(i)] = char(uint8_t(uint64_t(slice.size()) >> (8 * i)));

    struct Case {
        const char* name;
        const std::string& bytes;
        bool whole;
    };
    for (const Case& c : {Case{"mosaic", damagedMosaic, false}, Case{"slice", damagedSlice, true}}) {
        SCOPED_TRACE(c.name);
        const Path path = writeBytes(folder(), "inflating.zeltstamp", c.bytes);
        const std::unique_ptr<File> file = path.open();
        // The peak is reset just before reading, so it does not include the memory used to build
        // the files above.
        ASSERT_TRUE(platform::resetPeakResident());
        const uint64_t before = platform::processMemory()->resident;
        // The damaged mosaic needs the preview's reader, because decompressStamp succeeds without
        // decoding the preview.
        const bool refused = c.whole ? !decompressStamp(*file).ok() : !readStampThumbnail(*file).ok();
        const uint64_t peak = platform::processMemory()->peakResident;
        EXPECT_TRUE(refused);
        // A whole stamp holds its distances and colours, 128 MiB, while it is read.
        EXPECT_LT(peak - std::min(peak, before), kInflated / 3) << "peak " << peak << " from " << before;
    }
}

TEST_F(StampFile, AFailedWriteLeavesTheStampThatWasThere) {
    StampThumbnail shortPreview = sphere().thumbnail;
    // One distance fewer than the 64³ = 262,144 that a preview has.
    shortPreview.sdf.pop_back();
    // Returning false makes the operation fail, so writes are refused while opening and other
    // operations go through.
    const auto refuseWrites = [](platform::FileOperation operation, std::string_view) {
        return operation != platform::FileOperation::Write;
    };
    struct Case {
        const char* name;
        const StampThumbnail& preview;
        bool fullDisk;
        const char* error;
    };
    for (const Case& c :
         {Case{"short preview", shortPreview, false, "Expected 262144 elements, actual 262143 sdf, 262144 colors"},
          Case{"full disk", sphere().thumbnail, true, "Failed to write the stamp file"}}) {
        SCOPED_TRACE(c.name);
        const TemporaryFolder kept("kept");
        const Path path = writeBytes(kept, "kept.zeltstamp", sphere().bytes);
        Result written;
        {
            // The hook acts within this block only. It must come after writeBytes, whose write it
            // would refuse, and be gone before the next case writes its file.
            const std::optional<platform::FileOperationHook> hook =
                c.fullDisk ? std::make_optional<platform::FileOperationHook>(refuseWrites) : std::nullopt;
            written = writeStampFile(sphere().grid, c.preview, path);
        }
        ASSERT_FALSE(written.ok());
        EXPECT_NE(std::string(written.error().rawFormat()).find(c.error), std::string::npos)
            << written.error().rawFormat();
        const std::string held = *path.readAll();
        // Compared inside EXPECT_TRUE so that a failure prints the size and not the whole file.
        EXPECT_TRUE(held == sphere().bytes) << "the stamp holds " << held.size() << " bytes";
        EXPECT_EQ(entriesOf(kept.folder()), std::vector<std::string>{"kept.zeltstamp"});
    }
    // A file where the stamp's folder should be.
    const TemporaryFolder blocked("blocked");
    const Path file = writeBytes(blocked, "kept.zeltstamp", sphere().bytes);
    // The path uses the stamp file as a folder, so no file can be created beside the target, and
    // the stamp in the way must survive.
    EXPECT_FALSE(writeStampFile(sphere().grid, sphere().thumbnail, blocked.file("kept.zeltstamp/a.zeltstamp")).ok());
    EXPECT_TRUE(*file.readAll() == sphere().bytes);
}

TEST_F(StampFile, AStampOpenForReadingIsReplacedAndItsReaderKeepsTheOldOne) {
    const Path path = writeBytes(folder(), "held.zeltstamp", sphere().bytes);
    // Opened before the replacement but read after it, so the old content must still be reachable
    // through this handle.
    const std::unique_ptr<File> held = path.open(OpenMode::Read);
    ASSERT_TRUE(held);

    const Result written = writeStampFile(sphere().grid, previewColoured(kRecolour), path);
    ASSERT_TRUE(written.ok()) << written.error().rawFormat();
    const ResultOf<StampThumbnail> old = readStampThumbnail(*held);
    ASSERT_TRUE(old.ok()) << old.error().rawFormat();
    EXPECT_EQ(old.value().colors, sphere().thumbnail.colors);
    // The temporary file object lives until the end of the full statement, which covers the read.
    const ResultOf<StampThumbnail> replaced = readStampThumbnail(*path.open(OpenMode::Read));
    ASSERT_TRUE(replaced.ok()) << replaced.error().rawFormat();
    EXPECT_EQ(replaced.value().colors, previewColoured(kRecolour).colors);
    EXPECT_EQ(replaced.value().sdf, sphere().thumbnail.sdf);
    path.deleteFile();
}

TEST_F(StampFile, WritersOfOneStampAtOnceAllSucceedAndLeaveOneWholeStamp) {
    constexpr uint32_t kWriters = 4, kRounds = 3;
    std::vector<StampThumbnail> previews;
    for (uint32_t writer = 0; writer < kWriters; ++writer)
        previews.push_back(previewColoured(kRecolour + writer));
    const TemporaryFolder shared("shared");
    const Path path = shared.file("shared.zeltstamp");
    for (uint32_t round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // A latch can be used once, so each round has its own. It lets the writers start together,
        // which makes their writes overlap.
        std::latch start(kWriters);
        std::vector<Result> results(kWriters);
        {
            // The jthreads join at the end of the block, so the results are complete when they are
            // read. Each thread writes its own element, and the previews are only read.
            std::vector<std::jthread> writers;
            for (uint32_t writer = 0; writer < kWriters; ++writer)
                writers.emplace_back([&, writer] {
                    start.arrive_and_wait();
                    results[writer] = writeStampFile(sphere().grid, previews[writer], path);
                });
        }
        for (const Result& result : results)
            EXPECT_TRUE(result.ok()) << result.error().rawFormat();
        const ResultOf<StampThumbnail> preview = readStampThumbnail(*path.open(OpenMode::Read));
        ASSERT_TRUE(preview.ok()) << preview.error().rawFormat();
        // Which writer comes last is open; what counts is that the colours are those of one writer
        // throughout and not a mixture.
        EXPECT_TRUE(std::ranges::any_of(
            previews, [&](const StampThumbnail& written) { return written.colors == preview.value().colors; }));
        EXPECT_EQ(entriesOf(shared.folder()), std::vector<std::string>{"shared.zeltstamp"});
    }
    const std::unique_ptr<File> file = path.open(OpenMode::Read);
    const auto grid = decompressStamp(*file);
    ASSERT_TRUE(grid.ok()) << grid.error().rawFormat();
    // The writers differ only in their previews, so the grid must equal the fixture's exactly,
    // solved cells included.
    EXPECT_EQ(grid.value()->grid.values, sphere().readBack->grid.values);
}

} // namespace
} // namespace morvane
