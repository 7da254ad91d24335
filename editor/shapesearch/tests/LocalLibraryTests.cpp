/*
 * Writes small level-set files into a library folder in the temporary directory, then checks what
 * reading one back, scanning them all and naming new ones gives. The sample encodings grow from a
 * seed, go to disk through localAssetExportOptions, and come back either through readAssetEncoding
 * or as rows of a DatabaseImpl. The tests share that one folder, so each empties it before writing
 * to it. Log captures and expected assertions have to be in place before the scan that sets them
 * off.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetSphere.h>

#include "editor/shapesearch/AssetCache.h"
#include "editor/shapesearch/AssetEncoding.h"
#include "editor/shapesearch/Database.h"
#include "exchange/volumes/VdbMetadata.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

namespace zq::shape_search {
namespace {

using morvane::Path;

Path library() {
    const Path root(morvane::PathRoot::TempDirectory, "library");
    return root;
}

// Feature i is sin(seed + 0.01 i), so seed 2 gives sin(2.05) at index 5 and assets with different
// seeds can be told apart in a table. The vector is not of unit length, which would show up a
// reader that rescales it.
QueryEncoding sampleEncoding(float seed) {
    QueryEncoding encoding;
    for (int i = 0; i < kEncodingLength; ++i)
        encoding.features.push_back(std::sin(seed + 0.01f * float(i)));
    encoding.normalisation = {morvane::quatFromEuler(0.3f, 0.2f, 0.1f), morvane::Vec3(-0.5f, 0.25f, 2), 0.125f};
    return encoding;
}

/// A small level set with the metadata that the program's volume export writes for these options.
void writeAsset(const Path& path, const meshio::CustomLayerData& metadata) {
    // OpenVDB must have its grid and metadata types registered before file access; calling this
    // again for each asset is harmless.
    openvdb::initialize();
    path.parent().createDirectory();
    auto grid = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(5, openvdb::Vec3f(0), 1);
    meshio::ExportOptions options;
    options.customLayerData = metadata;
    openvdb::io::File file(path.toString());
    // The encoding travels as metadata of the whole file rather than of the grid, which is where
    // the Python script below looks for it.
    file.write({grid}, *volumeio::makeVdbMetadata(options));
    file.close();
}

void writeAsset(const Path& path, const QueryEncoding& encoding) {
    writeAsset(path, *localAssetExportOptions(path, encoding).customLayerData);
}

TEST(LocalLibrary, ASavedEncodingReadsBackAndAnIndependentReaderSeesTheSameFloats) {
    const Path asset = library() / "Chairs/mine.vdb";
    library().deleteDirectory();
    const QueryEncoding encoding = sampleEncoding(1);
    writeAsset(asset, encoding);
    const auto read = readAssetEncoding(asset);
    ASSERT_TRUE(read.ok()) << read.error().text();
    // The features must survive bit for bit, while the pose is stored as a matrix and taken apart
    // again, so it gets a tolerance.
    EXPECT_EQ(read->features, encoding.features);
    EXPECT_NEAR(read->normalisation.scale, encoding.normalisation.scale, 1e-6);
    EXPECT_NEAR(read->normalisation.position.z, 2, 1e-5);
    // A quaternion and its negative are the same rotation, so a dot product of -1 is as good as 1.
    EXPECT_NEAR(std::abs(dot(read->normalisation.rotation, encoding.normalisation.rotation)), 1, 1e-5);

    // python3-openvdb reads the file's "contoura_features" as 1024 floats after Base64.
    const std::string script =
        "import base64, struct, sys, pyopenvdb as vdb\n"
        "meta = vdb.readMetadata(sys.argv[1])\n"
        "text = meta['contoura_features']\n"
        "assert text.startswith('floatArray:')\n"
        "values = struct.unpack('<%df' % 1024, base64.b64decode(text[11:]))\n"
        "print(' '.join(repr(v) for v in values[:3]), len(values))\n";
    // The script cuts 11 characters because that is the length of the prefix "floatArray:"; the
    // rest is Base64 of little-endian floats.
    const Path scriptFile(morvane::PathRoot::TempDirectory, "read_features.py");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python opens it.
    std::ofstream(scriptFile.toString()) << script;
    const std::string command = "/usr/bin/python3 " + scriptFile.toString() + " '" + asset.toString() + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512] = {};
    // The outcome is kept and asserted only after pclose, because a failed ASSERT returns at once
    // and would leave the pipe open and the exit status unreported.
    const bool gotLine = std::fgets(line, sizeof line, pipe) != nullptr;
    // A missing key, a failed assert or a payload of other than 4096 bytes raises in Python and
    // ends the script with a non-zero status.
    EXPECT_EQ(pclose(pipe), 0);
    ASSERT_TRUE(gotLine);
    float first = 0, second = 0, third = 0;
    int count = 0;
    ASSERT_EQ(std::sscanf(line, "%f %f %f %d", &first, &second, &third, &count), 4) << line;
    EXPECT_EQ(count, 1024);
    EXPECT_FLOAT_EQ(first, encoding.features[0]);
    EXPECT_FLOAT_EQ(third, encoding.features[2]);
}

TEST(LocalLibrary, BadAssetsAreSkippedWithAWarningAndTheRestTakeTheFollowingRows) {
    library().deleteDirectory();
    const QueryEncoding good = sampleEncoding(2);
    std::vector<float> matrix12(12, 0.5f), features1023(1023, 0.1f), features1025(1025, 0.1f);
    std::vector<float> withNan = good.features;
    // The length stays right, so only a check of the values themselves can refuse this vector.
    withNan[10] = std::nanf("");
    // Starts from the entries of a good asset and replaces the features alone, so the valid matrix
    // cannot be the cause of a refusal.
    const auto withFeatures = [&](const std::vector<float>& features) {
        meshio::CustomLayerData data = *localAssetExportOptions(Path(), good).customLayerData;
        data[kFeaturesKey] = features;
        return data;
    };
    writeAsset(library() / "Chairs/a_good.vdb", good);
    {
        meshio::CustomLayerData noFeatures = *localAssetExportOptions(Path(), good).customLayerData;
        noFeatures.erase(std::string(kFeaturesKey));
        writeAsset(library() / "Chairs/b_no_features.vdb", noFeatures);
        meshio::CustomLayerData shortMatrix = *localAssetExportOptions(Path(), good).customLayerData;
        shortMatrix[kNormalisationKey] = matrix12;
        writeAsset(library() / "Chairs/c_short_matrix.vdb", shortMatrix);
        meshio::CustomLayerData textFeatures = *localAssetExportOptions(Path(), good).customLayerData;
        textFeatures[kFeaturesKey] = std::string("1024 floats");
        writeAsset(library() / "Chairs/c_text_features.vdb", textFeatures);
    }
    writeAsset(library() / "Chairs/d_1023.vdb", withFeatures(features1023));
    writeAsset(library() / "Chairs/e_1025.vdb", withFeatures(features1025));
    writeAsset(library() / "Chairs/f_nan.vdb", withFeatures(withNan));
    // Opening the stream and dropping it leaves a file of zero bytes, which has the right
    // extension but no VDB header.
    std::ofstream((library() / "Chairs/g_empty.vdb").toString());
    writeAsset(library() / "Chairs/h_good.vdb", sampleEncoding(3));
    // Links lead out of the library: a file and a whole category.
    const Path outside(morvane::PathRoot::TempDirectory, "outside");
    // This asset is valid in itself, so it can be refused only for being reached through a link.
    writeAsset(outside / "Stolen/elsewhere.vdb", sampleEncoding(4));
    // Throws if the link exists already, so the library has to be emptied at the start of the
    // test.
    std::filesystem::create_symlink((outside / "Stolen/elsewhere.vdb").toString(),
                                    (library() / "Chairs/i_link.vdb").toString());
    std::filesystem::create_directory_symlink((outside / "Stolen").toString(), (library() / "Linked").toString());

    const morvane::test::LogCapture log(morvane::LogLevel::Warning);
    // These three texts belong to b_no_features, c_short_matrix and c_text_features in turn.
    const morvane::test::ExpectAssertion missing("!Failed to load contoura_features from vdb", 1);
    const morvane::test::ExpectAssertion badSize("!Bad size matrix from vdb", 1);
    const morvane::test::ExpectAssertion wrongType("!Wrong type for contoura_features: string from vdb", 1);
    DatabaseImpl database;
    database.initializeLocal(library());
    // Asserted rather than expected, since the lines below index rows 0 and 1.
    ASSERT_EQ(database.local().rows(), 2);
    EXPECT_EQ(database.local().meshes, (std::vector<std::string>{"Chairs/a_good.vdb", "Chairs/h_good.vdb"}));
    // The image path is the mesh path with its extension replaced; no such picture was written,
    // and the row is kept all the same. Being row 1 also shows that the refused files between the
    // two good ones leave no gaps.
    EXPECT_EQ(database.local().images[1], "Chairs/h_good.png");
    EXPECT_EQ(database.local().tags[0], (TagSet{"chairs", "local"}));
    EXPECT_FLOAT_EQ(database.local().features(0, 5), good.features[5]);
    // Seven spoilt files from b_no_features to g_empty, plus i_link.vdb. The linked folder is not
    // among the eight, having a warning of its own.
    EXPECT_EQ(log.count("[ShapeSearch] Failed to load encoding for asset"), 8);
    EXPECT_TRUE(log.contains("[ShapeSearch] Skipping linked folder"));

    // A rescan after another save gives exactly the rows of a fresh start.
    writeAsset(library() / "misc/new.vdb", sampleEncoding(5));
    {
        // The braces end these expectations together with the scan they cover, and the fresh
        // database below gets its own set.
        const morvane::test::ExpectAssertion again("!Failed to load", 1);
        const morvane::test::ExpectAssertion againSize("!Bad size matrix", 1);
        const morvane::test::ExpectAssertion againType("!Wrong type for", 1);
        // Rows left over from the first scan would make the count at the end 5, the old 2 plus the
        // new 3, instead of 3.
        database.invalidateLocal();
        database.initializeLocal(library());
    }
    DatabaseImpl fresh;
    {
        const morvane::test::ExpectAssertion again("!Failed to load", 1);
        const morvane::test::ExpectAssertion againSize("!Bad size matrix", 1);
        const morvane::test::ExpectAssertion againType("!Wrong type for", 1);
        fresh.initializeLocal(library());
    }
    EXPECT_EQ(database.local().meshes, fresh.local().meshes);
    EXPECT_EQ(database.local().features, fresh.local().features);
    EXPECT_EQ(database.local().rows(), 3);
}

TEST(LocalLibrary, EveryCategoryFolderIsReadUnderItsWholeName) {
    library().deleteDirectory();
    // Saved as the page saves them: a typed category may hold a dot, and an empty one is misc.
    writeAsset(localAssetPath(library(), "desk", "Office 2.0"), sampleEncoding(6));
    writeAsset(localAssetPath(library(), "lamp", ""), sampleEncoding(7));
    // A folder whose name begins with a dot is a category like the others and is not passed over
    // as hidden.
    writeAsset(library() / ".drafts/sketch.vdb", sampleEncoding(8));

    DatabaseImpl database;
    database.initializeLocal(library());
    std::vector<std::string> meshes = database.local().meshes;
    // Sorting makes the comparison independent of the order in which folders are visited. By byte
    // value '.' comes before 'O', and 'O' before 'm'.
    std::sort(meshes.begin(), meshes.end());
    EXPECT_EQ(meshes, (std::vector<std::string>{".drafts/sketch.vdb", "Office 2.0/desk.vdb", "misc/lamp.vdb"}));
    ASSERT_EQ(database.local().rows(), 3);
    // The sorted copy no longer matches the row numbers, so the row is looked up by its mesh path.
    for (size_t row = 0; row < 3; ++row) {
        if (database.local().meshes[row] != "Office 2.0/desk.vdb") continue;
        // Only the extension of the file name changes; the ".0" of the folder is no extension.
        EXPECT_EQ(database.local().images[row], "Office 2.0/desk.png");
        // The category becomes a tag in lower case, with its space and dot kept.
        EXPECT_EQ(database.local().tags[row], (TagSet{"office 2.0", "local"}));
    }
}

TEST(LocalLibrary, TypedNamesCannotLeaveTheLibraryOrReplaceAnAsset) {
    // Separators, "..", control characters and the empty name are refused. The last name is UTF-8:
    // its byte 0xc3 is -61 where char is signed, so a plain "below 32" test for control characters
    // would refuse it wrongly.
    const struct {
        const char* name;
        bool valid;
    } cases[] = {{"chair", true},   {"a/b", false}, {"a\\b", false},  {"..", false},        {"bell\x07", false},
                 {"tab\tx", false}, {"", false},    {"name 2", true}, {"caf\xc3\xa9", true}};
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(!invalidAssetNameReason(name, false).has_value(), valid) << name;
    // Each letter is valid, so the name is refused for its length alone.
    EXPECT_TRUE(invalidAssetNameReason(std::string(300, 'a'), false));
    EXPECT_FALSE(invalidAssetNameReason("", true)) << "an empty category is the misc folder";
    EXPECT_EQ(localAssetPath(library(), "x", ""), library() / "misc/x.vdb");

    library().deleteDirectory();
    writeAsset(library() / "misc/chair.vdb", sampleEncoding(6));
    // The suffixes start at 2, and the next one is tried while the file exists; a free name comes
    // back unchanged.
    EXPECT_EQ(firstFreeAssetName(library(), "chair", ""), "chair 2");
    writeAsset(library() / "misc/chair 2.vdb", sampleEncoding(7));
    EXPECT_EQ(firstFreeAssetName(library(), "chair", ""), "chair 3");
    EXPECT_EQ(firstFreeAssetName(library(), "table", ""), "table");
}

} // namespace
} // namespace zq::shape_search
