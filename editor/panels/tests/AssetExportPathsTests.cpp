#include <gtest/gtest.h>

#include "editor/panels/export/AssetExportPaths.h"
#include "engine/core/File.h"
#include "engine/core/Translations.h"
#include "exchange/options/ExportPaths.h"

namespace zq {
namespace {

const Path kFolder(PathRoot::RawExternal, "/exports/$(ASSETNAME)");

TEST(AssetExportPaths, AnAssetsFileLiesInItsFolderUnderItsOwnName) {
    EXPECT_EQ(assetOutputPath(kFolder, Path(PathRoot::RawExternal, "$(ASSETNAME).fbx"), "Chair", "Room").toString(),
              "/exports/Chair/Chair.fbx");
    EXPECT_EQ(assetOutputPath(kFolder, Path(PathRoot::RawExternal, "$(SCENENAME)-$(ASSETNAME).glb"), "Chair", "Room")
                  .toString(),
              "/exports/Chair/Room-Chair.glb");
    // The default folder is the user's export folder, named for each asset.
    EXPECT_EQ(assetOutputPath(meshio::defaultAssetExportPath(), Path(PathRoot::RawExternal, "$(ASSETNAME).glb"),
                              "Chair", "Room"),
              Path(PathRoot::UserAssetsDirectory, "Exports/Chair/Chair.glb").toRawExternal());
}

TEST(AssetExportPaths, NamesAndStoredPathsFromADocumentCannotLeaveTheFolder) {
    // Each of these would write outside the folder that the user chose. Stored paths that climb never get this far:
    // a path drops a ".." that would leave its root when it is read.
    const struct {
        const char* name;
        const char* own;
    } hostile[] = {
        {"../../etc", "$(ASSETNAME).glb"}, {"a/b", "$(ASSETNAME).glb"}, {"..", "$(ASSETNAME).glb"},
        {"a\\b", "$(ASSETNAME).glb"},      {"Chair", "/tmp/x.glb"},     {"Chair", "C:/Windows/x.glb"},
        {"Chair", "\\server\\x.glb"},
    };
    for (const auto& [name, own] : hostile) {
        const Path path = assetOutputPath(kFolder, Path(PathRoot::RawExternal, own), name, "Room");
        EXPECT_FALSE(isValidExportPath(path)) << name << " " << own << " gave " << path.toString();
    }
    // The system reads a path only up to a NUL: a name or a stored path holding one would write another file than the
    // one shown.
    const std::string withNul("Cha\0ir", 6);
    EXPECT_FALSE(
        isValidExportPath(assetOutputPath(kFolder, Path(PathRoot::RawExternal, "$(ASSETNAME).glb"), withNul, "Room")));
    EXPECT_FALSE(isValidExportPath(
        assetOutputPath(kFolder, Path(PathRoot::RawExternal, std::string("x\0.glb", 6)), "Chair", "Room")));
    // A template that expands to an absolute path stays below the folder all the same.
    const Path expanded =
        assetOutputPath(kFolder, Path(PathRoot::RawExternal, "$(DEFEXPORTPATH).glb"), "Chair", "Room");
    EXPECT_TRUE(expanded.isWithin(Path(PathRoot::RawExternal, "/exports/Chair"))) << expanded.toString();
    // A name may hold dots that do not climb, and a file may sit in a folder of its own below.
    EXPECT_TRUE(isValidExportPath(
        assetOutputPath(kFolder, Path(PathRoot::RawExternal, "v1.2/$(ASSETNAME).glb"), "Chair.v2", "Room")));
}

TEST(AssetExportPaths, AnUntitledDocumentsFilesAreNamedUntitledWhateverTheLanguage) {
    // The name goes into file names, which stay the same whichever language the interface speaks; the language that
    // marks every text with angle brackets would otherwise put characters into them that some systems refuse.
    const wq::Language before = wqt::currentLanguage().language();
    for (const wq::Language language : {wq::Language::enUS, wq::Language::deDE, wq::Language::enXX}) {
        wqt::setLanguage(language);
        EXPECT_EQ(exportSceneName(nullptr), "Untitled") << wqt::languageCode(language);
    }
    wqt::setLanguage(before);
}

TEST(AssetExportPaths, VersionUpCountsOnFromTheFilesInEachFolderAndFromEachOther) {
    const Path folder = Path(PathRoot::TempDirectory, "version-up").toRawExternal();
    static_cast<void>(folder.deleteDirectory());
    ASSERT_TRUE(folder.createDirectory());
    for (const char* existing : {"Chair.fbx", "Robot_3.fbx", "Table.GLB"})
        ASSERT_TRUE((folder / existing).open(OpenMode::Write)->writeAll("x"));
    std::vector<Path> paths = {folder / "Chair.fbx", folder / "Chair.fbx", folder / "Robot_3.fbx",
                               folder / "Table.glb", folder / "Lamp.fbx",  folder / "Chair.glb"};
    versionUpExportPaths(paths);
    std::vector<std::string> names;
    for (const Path& path : paths)
        names.push_back(path.filename());
    // Extensions compare without case; a stem taken by another extension is free.
    EXPECT_EQ(names, (std::vector<std::string>{"Chair_0.fbx", "Chair_1.fbx", "Robot_4.fbx", "Table_0.glb", "Lamp.fbx",
                                               "Chair.glb"}));
    static_cast<void>(folder.deleteDirectory());
}

} // namespace
} // namespace zq

#include "editor/panels/export/ExportSettingsView.h"

namespace zq {
namespace {

TEST(ExportTargetRow, TheSliderSpansWhatTheTopologyCanReach) {
    using meshio::ExportTopology;
    const struct {
        uint64_t triangles;
        ExportTopology topology;
        bool uvs;
        uint32_t stored;
        PolygonCounts expected;
    } cases[] = {
        {15, ExportTopology::Triangles, false, 60000, {10, 15, 15, 15}},
        {3, ExportTopology::Triangles, false, 60000, {3, 3, 3, 3}},
        {5'000'000, ExportTopology::Quads, false, 60000, {10, 60000, 1'000'000, 2'500'000}},
        // An odd triangle count: the share is of half a quad more than the top offers.
        {1'000'001, ExportTopology::Quads, false, 60000, {10, 60000, 500'000, 500'000.5}},
        // Quads on a handful of triangles: the bottom of ten stands above the top, and the target at the bottom.
        {10, ExportTopology::Quads, false, 60000, {10, 10, 5, 5}},
        {10, ExportTopology::Quads, false, 3, {10, 10, 5, 5}},
        {8'000'000, ExportTopology::Triangles, true, 6'000'000, {10, 5'000'000, 5'000'000, 8'000'000}},
        {8'000'000, ExportTopology::Triangles, false, 6'000'000, {10, 6'000'000, 8'000'000, 8'000'000}},
        {100'000, ExportTopology::Triangles, false, 4, {10, 10, 100'000, 100'000}},
    };
    for (const auto& [triangles, topology, uvs, stored, expected] : cases) {
        meshio::ExportOptions options;
        options.topology = topology;
        options.enableUv = uvs;
        options.targetTris = options.targetQuadCount = stored;
        const PolygonCounts counts = polygonCountsFor(triangles, options);
        EXPECT_EQ(counts.min, expected.min) << triangles << " " << int(topology);
        EXPECT_EQ(counts.value, expected.value) << triangles << " " << int(topology);
        EXPECT_EQ(counts.max, expected.max) << triangles << " " << int(topology);
        EXPECT_EQ(counts.reference, expected.reference) << triangles << " " << int(topology);
    }
}

} // namespace
} // namespace zq
