/*
 * Checks how the remote catalogue gets from files into a searchable table: NumPy arrays, line
 * lists, tags, and the DatabaseImpl that joins them. Most inputs are built byte by byte in scratch
 * folders, so a test can spoil a single detail, and one test exchanges tables with NumPy itself.
 * Parsing functions report bad input by throwing std::runtime_error, whereas initializeRemote logs
 * it and leaves an empty table that still counts as initialised. The tests that query also clear
 * the local library, since DatabaseChoice::Both searches it as well.
 */
#include <cmath>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "editor/shapesearch/AssetCache.h"
#include "editor/shapesearch/AssetTable.h"
#include "editor/shapesearch/Database.h"
#include "editor/shapesearch/NpyFile.h"
#include "engine/core/Path.h"
#include "engine/platform/ChildProcess.h"
#include "tests/support/LogCapture.h"

namespace zq::shape_search {
namespace {

using morvane::Path;

// Deletes whatever an earlier run or an earlier use of the same name left, so a caller starts with
// an empty folder. Paths obtained before with that name then point at nothing.
Path scratchFolder(const char* name) {
    const Path folder = Path(morvane::PathRoot::TempDirectory, name);
    folder.deleteDirectory();
    folder.createDirectory();
    return folder;
}

// Binary mode and the explicit size keep line ends and nul bytes exactly as given. The stream is a
// temporary, so the file is closed and complete on return. The folder must exist already.
void writeFile(const Path& path, std::string_view bytes) {
    std::ofstream(path.toString(), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

/// A NumPy header for `dictionary`, padded as NumPy pads it, in format `major`.
std::string npyHeader(const std::string& dictionary, uint8_t major = 1) {
    std::string header = dictionary;
    // Format 1 stores the header length in 2 bytes, the later ones in 4.
    const size_t sizeBytes = major == 1 ? 2 : 4;
    // The 8 counts the magic and the two version bytes, the 1 the newline still to come, so that
    // the data begins at a multiple of 64. A dictionary of 59 characters in format 1 gets 58
    // spaces: 8 + 2 + 59 + 58 + 1 = 128.
    while ((8 + sizeBytes + header.size() + 1) % 64 != 0)
        header += ' ';
    header += '\n';
    // The escape ends at the N, which is no hexadecimal digit. The zero of the minor version is
    // appended as a character, because a nul inside a C string would end it.
    std::string bytes = "\x93NUMPY";
    bytes += char(major);
    bytes += '\0';
    // The length goes out with its low byte first and covers the padding and the newline, 118 in
    // the example above.
    for (size_t i = 0; i < sizeBytes; ++i)
        bytes += char((header.size() >> (8 * i)) & 0xff);
    return bytes + header;
}

// Copies the values as they lie in memory, which matches the '<' in the headers on a little-endian
// machine.
template <class T>
std::string rawBytes(const std::vector<T>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

TEST(NpyFile, ReadsFloat32AndFloat64InEveryVersionAsTheSameMatrix) {
    // These values are exact in both precisions, so the two matrices can be compared for equality
    // rather than closeness.
    const std::vector<float> singles = {1.5f, -2, 3.25f, 4, 5, 6};
    const std::vector<double> doubles(singles.begin(), singles.end());
    const std::string shape = "'shape': (2, 3), }";
    for (const uint8_t major : {1, 2, 3}) {
        RowMatrix fromSingles;
        RowMatrix fromDoubles;
        parseNpyMatrix(npyHeader("{'descr': '<f4', 'fortran_order': False, " + shape, major) + rawBytes(singles), "f4",
                       fromSingles);
        parseNpyMatrix(npyHeader("{'descr': '<f8', 'fortran_order': False, " + shape, major) + rawBytes(doubles), "f8",
                       fromDoubles);
        ASSERT_EQ(fromSingles.rows(), 2);
        ASSERT_EQ(fromSingles.cols(), 3);
        EXPECT_EQ(fromSingles, fromDoubles);
        // The fourth value opens the second row, so the data is taken row by row.
        EXPECT_EQ(fromSingles(1, 0), 4);
    }
    // N x 4 x 4 is read as N x 16, a vector as one column.
    RowMatrix transforms;
    parseNpyMatrix(npyHeader("{'descr': '<f4', 'fortran_order': False, 'shape': (1, 4, 4), }") +
                       rawBytes(std::vector<float>(16, 1)),
                   "n44", transforms);
    EXPECT_EQ(transforms.cols(), 16);
    RowMatrix column;
    parseNpyMatrix(npyHeader("{'descr': '<f4', 'fortran_order': False, 'shape': (6,), }") + rawBytes(singles), "v",
                   column);
    EXPECT_EQ(column.rows(), 6);
    EXPECT_EQ(column.cols(), 1);
    // Our writer's files read back.
    const uint64_t writtenShape[] = {3, 2};
    RowMatrix written;
    parseNpyMatrix(npyBytes(singles, writtenShape), "written", written);
    EXPECT_EQ(written.rows(), 3);
    // Element (2, 1) of a matrix two columns wide is at index 2 * 2 + 1 = 5, the last value.
    EXPECT_EQ(written(2, 1), 6);
}

TEST(NpyFile, RefusesBadFilesBeforeAllocatingForThem) {
    const std::string good = "{'descr': '<f4', 'fortran_order': False, 'shape': (2, 3), }";
    const std::string data = rawBytes(std::vector<float>(6, 1));
    std::string longHeader = npyHeader(good);
    // Bytes 8 and 9 hold the header length in format 1. Setting both to 0xff claims 65535 bytes,
    // far more than the string has.
    longHeader[8] = '\xff';
    longHeader[9] = '\xff';
    // Each message is a fragment that the error text must contain. In the first overflow case
    // every dimension fits in 64 bits, but 2^32 * 2^32 already wraps to 0, and a wrapped product
    // could pass for a tiny array. In the second a single dimension is too large to hold. The
    // short data has 20 of the 24 bytes that six floats take.
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"bad magic", "\x93NUMPX\x01\x00" + npyHeader(good).substr(8) + data, "bad magic"},
        {"unknown version", npyHeader(good, 4) + data, "version 4"},
        {"header longer than the file", longHeader + data, "header is longer than the file"},
        {"shape whose product overflows",
         npyHeader("{'descr': '<f4', 'fortran_order': False, 'shape': (4294967296, 4294967296, 16), }") + data,
         "overflows"},
        {"a dimension that overflows",
         npyHeader("{'descr': '<f4', 'fortran_order': False, 'shape': (99999999999999999999999, 1), }") + data,
         "overflows"},
        {"int32 elements", npyHeader("{'descr': '<i4', 'fortran_order': False, 'shape': (2, 3), }") + data, "'<i4'"},
        {"Fortran order", npyHeader("{'descr': '<f4', 'fortran_order': True, 'shape': (2, 3), }") + data, "C order"},
        {"data shorter than the shape", npyHeader(good) + data.substr(0, 20), "shorter than the shape"},
        {"empty file", "", "bad magic"},
    };
    for (const auto& [name, bytes, message] : cases) {
        RowMatrix matrix;
        // Only std::runtime_error is caught, so an exception of another type also fails the test.
        try {
            parseNpyMatrix(bytes, name, matrix);
            ADD_FAILURE() << name << " was read";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << name << ": " << error.what();
        }
        // The target is still empty after the refusal, so no half-read matrix reaches the caller.
        EXPECT_EQ(matrix.size(), 0) << name;
    }
    RowMatrix matrix;
    // A file that cannot be opened is reported by the same exception type as one with bad
    // contents.
    EXPECT_THROW(loadNpyMatrix(Path(morvane::PathRoot::TempDirectory, "missing.npy"), matrix), std::runtime_error);
}

TEST(AssetTables, ListsAndTagsReadWholeLinesAndCleanTags) {
    const Path folder = scratchFolder("lists");
    // Mixes both kinds of line end, a blank line and a last line without an end. The blank line
    // must be kept, because a line's position in the list is its row number in the table.
    writeFile(folder / "lines.csv", "chairs/chair_01.usdz\r\nmugs/a b.usdz\n\nlast");
    std::vector<std::string> lines;
    readLines(folder / "lines.csv", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"chairs/chair_01.usdz", "mugs/a b.usdz", "", "last"}));

    // Commas separate the tags; letters become lower case, and hyphens and spaces disappear, so
    // "Wood-Chair" turns into "woodchair". An empty tag between two commas is kept.
    EXPECT_EQ(parseTagLine("Wood-Chair, Big"), (TagSet{"woodchair", "big"}));
    EXPECT_EQ(parseTagLine("a,,B2"), (TagSet{"a", "", "b2"}));

    // The length is given because the string constructor would otherwise stop at the nul and write
    // only "a".
    writeFile(folder / "nul.csv", std::string("a\0b\n", 4));
    EXPECT_THROW(readLines(folder / "nul.csv", lines), std::runtime_error);
    const std::string longLine(1 << 20, 'x');
    writeFile(folder / "long.csv", longLine + "\nshort");
    // The vector still holds entries from the first read, so a size of 2 also shows that readLines
    // replaces the contents instead of adding to them.
    readLines(folder / "long.csv", lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), longLine.size());
}

/// The six files of a remote table of `rows` assets, with features that make row r nearest to the unit vector e_r.
void writeRemoteTable(const Path& folder, int rows, int listRows = -1) {
    // A negative count stands for lists as long as the matrices; other values let a test make the
    // two disagree.
    if (listRows < 0) listRows = rows;
    std::vector<float> features(size_t(rows) * 1024, 0);
    std::vector<float> transforms;
    for (int r = 0; r < rows; ++r) {
        // Row r has its single 1 in column r, so the table must not have more rows than the 1024
        // columns.
        features[size_t(r) * 1024 + size_t(r)] = 1;
        // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so each transform is the
        // identity.
        for (int i = 0; i < 16; ++i)
            transforms.push_back(i % 5 == 0 ? 1.0f : 0.0f);
    }
    const uint64_t featureShape[] = {uint64_t(rows), 1024};
    const uint64_t transformShape[] = {uint64_t(rows), 4, 4};
    writeFile(folder / "database_features.npy", npyBytes(features, featureShape));
    writeFile(folder / "norms.aggregated.npy", npyBytes(transforms, transformShape));
    writeFile(folder / "orientation.aggregated.npy", npyBytes(transforms, transformShape));
    std::string images, meshes, tags;
    for (int r = 0; r < listRows; ++r) {
        images += fmt::format("family/asset_{:02}.png\n", r);
        meshes += fmt::format("family/asset_{:02}.obj\n", r);
        // The capital and the space are there for the tag cleaning, which should make "family" and
        // "tall" of this line.
        tags += "family, Tall\n";
    }
    writeFile(folder / "images_relative.csv", images);
    writeFile(folder / "meshes_relative.csv", meshes);
    writeFile(folder / "tags.csv", tags);
}

/// What NumPy makes of the generated tables, and the copies that it writes of them: "f8" in double precision, "n44"
/// with the transforms as N x 4 x 4. NumPy prints the shapes and the lines of each list.
const char* const kNumpyCopies = R"(
import numpy as np, os, shutil, sys
source, copies = sys.argv[1], sys.argv[2]
features = np.load(os.path.join(source, "database_features.npy"))
norms = np.load(os.path.join(source, "norms.aggregated.npy"))
turns = np.load(os.path.join(source, "orientation.aggregated.npy"))
lists = ["images_relative.csv", "meshes_relative.csv", "tags.csv"]
lines = [len(open(os.path.join(source, name), encoding="utf-8").read().splitlines()) for name in lists]
print(features.shape, features.dtype, norms.shape, norms.dtype, turns.shape, turns.dtype, *lines)
for kind, arrays in (("f8", [a.astype(np.float64) for a in (features, norms, turns)]),
                     ("n44", [features, norms.reshape(-1, 4, 4), turns.reshape(-1, 4, 4)])):
    folder = os.path.join(copies, kind)
    os.makedirs(folder, exist_ok=True)
    for name, array in zip(["database_features.npy", "norms.aggregated.npy", "orientation.aggregated.npy"], arrays):
        np.save(os.path.join(folder, name), array)
    for name in lists:
        shutil.copy(os.path.join(source, name), folder)
)";

TEST(AssetTables, NumpyReadsTheGeneratedTablesAndOurReaderReadsWhatNumpyWritesAsTheSameTable) {
    const Path generated(morvane::PathRoot::ExecutableDirectory, "shape_search_database");
    ASSERT_TRUE(generated.isDirectory()) << "the catalogue generator runs with the build";
    const Path copies = scratchFolder("numpy-copies");
    // With -c, sys.argv[0] is "-c" itself, so the two folders arrive as sys.argv[1] and
    // sys.argv[2].
    const auto numpy = morvane::platform::ChildProcess::start(
        {.arguments = {"/usr/bin/python3", "-c", kNumpyCopies, generated.toString(), copies.toString()}});
    ASSERT_TRUE(numpy);
    // The script has to finish before its copies are read below; if it fails, its error output
    // becomes the test's message.
    ASSERT_EQ(numpy->wait(std::chrono::minutes(5)), 0) << numpy->errorOutput();

    DatabaseImpl original;
    original.initializeRemote(generated);
    const Eigen::Index rows = original.remote().rows();
    // Without this an empty catalogue would pass, as all the comparisons below would hold between
    // empty tables.
    ASSERT_GT(rows, 0);
    // The repeated {0} ties the three arrays and the three lists to one row count. For 40 rows the
    // line is "(40, 1024) float32 (40, 16) float32 (40, 16) float32 40 40 40".
    EXPECT_EQ(numpy->output(),
              fmt::format("({0}, 1024) float32 ({0}, 16) float32 ({0}, 16) float32 {0} {0} {0}\n", rows));
    for (const char* kind : {"f8", "n44"}) {
        DatabaseImpl copy;
        copy.initializeRemote(copies / kind);
        const AssetTable& read = copy.remote();
        ASSERT_EQ(read.rows(), rows) << kind;
        // The generated tables are float32, so the doubles hold the same values.
        EXPECT_EQ(read.features, original.remote().features) << kind;
        // For "n44" this compares matrices stored as N x 4 x 4 with the originals stored as N x
        // 16, so both layouts must flatten to the same columns.
        EXPECT_EQ(read.normalisations, original.remote().normalisations) << kind;
        EXPECT_EQ(read.orientations, original.remote().orientations) << kind;
        EXPECT_EQ(read.meshes, original.remote().meshes) << kind;
    }
}

TEST(AssetTables, TheRemoteTableLoadsItsSixFilesIntoOneIndexedTable) {
    const Path folder = scratchFolder("remote");
    writeRemoteTable(folder, 5);
    DatabaseImpl database;
    database.initializeRemote(folder);
    ASSERT_TRUE(database.isRemoteInitialised());
    EXPECT_EQ(database.remote().rows(), 5);
    // Row numbers and list lines both count from 0, so row 3 is the fourth line.
    EXPECT_EQ(database.remote().meshes[3], "family/asset_03.obj");
    EXPECT_EQ(database.remote().tags[0], (TagSet{"family", "tall"}));
    EXPECT_NE(database.remote().tree, nullptr);
}

TEST(AssetTables, AQueryGivesTheRequestedNumberOfNearestRecords) {
    const Path folder = scratchFolder("requested");
    writeRemoteTable(folder, 5);
    DatabaseImpl database;
    database.initializeRemote(folder);
    // An empty local library leaves the five remote rows as the only candidates, although the
    // query asks for both tables.
    database.initializeLocal(scratchFolder("no-local-assets"));
    // Nearer to row 0 than to row 1, and so on: the rows rank in their order.
    std::vector<float> query(1024, 0);
    for (size_t row = 0; row < 5; ++row)
        query[row] = 0.5f - 0.1f * float(row);
    // One weight means one orientation, and its value of 0 keeps the upright preference out of the
    // ranking.
    const float weights[] = {0};
    // The query begins 0.5, 0.4, 0.3, 0.2, 0.1 and has a squared length of 0.55, so its squared
    // distance to row r is 1.55 minus twice its value there: 0.55, 0.75, 0.95, 1.15, 1.35. A
    // request for 0 gives nothing, and one for 500 gives the five that exist.
    for (const size_t requested : {size_t{0}, size_t{1}, size_t{3}, size_t{5}, size_t{500}}) {
        std::vector<FoundAsset> results;
        database.evaluate(query, morvane::Pose::identity(), weights,
                          {.choice = DatabaseChoice::Both, .preferUpright = 0.08f, .requestedResults = requested},
                          results);
        ASSERT_EQ(results.size(), std::min(requested, size_t{5})) << requested;
        for (size_t rank = 0; rank < results.size(); ++rank)
            EXPECT_EQ(results[rank].meshPath, fmt::format("family/asset_{:02}.obj", rank)) << requested;
    }
}

TEST(AssetTables, ARemoteTableThatDoesNotHoldTogetherIsEmptyWithASevereLine) {
    // The search below reads the local library too, which other tests of this program fill.
    assetLibraryRoot().deleteDirectory();
    // Where a single file is spoilt, the whole valid table is written first and that file is
    // replaced afterwards; in the other order the valid file would overwrite the spoilt one.
    const struct {
        const char* name;
        std::function<void(const Path&)> spoil;
    } cases[] = {{"lists shorter than the matrices", [](const Path& folder) { writeRemoteTable(folder, 5, 3); }},
                 {"lists longer than the matrices", [](const Path& folder) { writeRemoteTable(folder, 5, 7); }},
                 {"a NaN feature",
                  [](const Path& folder) {
                      std::vector<float> features(3 * 1024, 0.5f);
                      // Index 1500 is row 1, column 476, so a check of the first row alone would
                      // miss it.
                      features[1500] = std::nanf("");
                      const uint64_t shape[] = {3, 1024};
                      writeRemoteTable(folder, 3);
                      writeFile(folder / "database_features.npy", npyBytes(features, shape));
                  }},
                 {"an infinite transform",
                  [](const Path& folder) {
                      std::vector<float> transforms(3 * 16, 1);
                      // Index 20 lies in the second matrix, at its element 4. The shape 3 x 16 is
                      // itself acceptable, so the infinity is the only thing wrong.
                      transforms[20] = INFINITY;
                      const uint64_t shape[] = {3, 16};
                      writeRemoteTable(folder, 3);
                      writeFile(folder / "norms.aggregated.npy", npyBytes(transforms, shape));
                  }},
                 {"features 1023 wide",
                  [](const Path& folder) {
                      const uint64_t shape[] = {3, 1023};
                      writeRemoteTable(folder, 3);
                      writeFile(folder / "database_features.npy", npyBytes(std::vector<float>(3 * 1023, 0.1f), shape));
                  }},
                 {"a bad array", [](const Path& folder) {
                      writeRemoteTable(folder, 3);
                      writeFile(folder / "orientation.aggregated.npy", "not numpy");
                  }}};
    for (const auto& [name, spoil] : cases) {
        // The folder is emptied for each case, so no file spoilt by the previous one remains.
        const Path folder = scratchFolder("spoilt");
        spoil(folder);
        // Created before the load so that it catches its lines, and at Info level so that it also
        // sees progress messages.
        const morvane::test::LogCapture log(morvane::LogLevel::Info);
        DatabaseImpl database;
        database.initializeRemote(folder);
        // A failed load still counts as initialised; callers have to look at the number of rows to
        // tell whether there is anything to search.
        EXPECT_TRUE(database.isRemoteInitialised()) << name;
        EXPECT_EQ(database.remote().rows(), 0) << name;
        EXPECT_TRUE(database.remote().meshes.empty()) << name;
        EXPECT_TRUE(log.contains("[ShapeSearch] The remote catalogue in")) << name;
        // The tree is built, and said to be, only over tables that were read whole; a tree that refuses the width of
        // the features is where the building fails.
        EXPECT_EQ(log.contains("[ShapeSearch] Build remote KD-Tree..."), std::string_view(name) == "features 1023 wide")
            << name;
        // An empty table is searched by nobody.
        std::vector<FoundAsset> results;
        database.evaluate({.choice = DatabaseChoice::Both, .preferUpright = 0.08f}, results);
        EXPECT_TRUE(results.empty()) << name;
    }
}

} // namespace
} // namespace zq::shape_search
