#include <gtest/gtest.h>

#include "editor/panels/export/AssetExportPaths.h"
#include "engine/core/File.h"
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
    // A template that expands to an absolute path stays below the folder all the same.
    const Path expanded =
        assetOutputPath(kFolder, Path(PathRoot::RawExternal, "$(DEFEXPORTPATH).glb"), "Chair", "Room");
    EXPECT_TRUE(expanded.isWithin(Path(PathRoot::RawExternal, "/exports/Chair"))) << expanded.toString();
    // A name may hold dots that do not climb, and a file may sit in a folder of its own below.
    EXPECT_TRUE(isValidExportPath(
        assetOutputPath(kFolder, Path(PathRoot::RawExternal, "v1.2/$(ASSETNAME).glb"), "Chair.v2", "Room")));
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

TEST(AssetExportPaths, OutcomesAreNamedForAnalytics) {
    EXPECT_EQ(resultOutcomeName(Result()), "success");
    EXPECT_EQ(resultOutcomeName(Result::aborted()), "cancel");
    EXPECT_EQ(resultOutcomeName(Result(LocId("Error.Export"))), "error");
}

} // namespace
} // namespace zq
