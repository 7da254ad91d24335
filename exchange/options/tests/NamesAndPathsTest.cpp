/*
 * Checks how a free name is picked and how export path templates are expanded. The name cases
 * share one set that grows with each call, so their order matters.
 */
#include "exchange/options/ExportPaths.h"
#include "exchange/options/UniqueNames.h"

#include <gtest/gtest.h>

namespace meshio {
namespace {

TEST(UniquifyName, CountsOnFromANumericSuffix) {
    std::unordered_set<std::string> used = {"Mesh",           "Mesh_3",         "Part_-1", "Mesh_12abc", "Mesh_",
                                            "Big_2147483648", "Max_2147483647", "Part_+2", "Part_+-1"};
    const struct {
        const char* name;
        const char* unique;
    } cases[] = {{"Mesh", "Mesh_0"},
                 {"Mesh", "Mesh_1"},
                 {"Mesh_3", "Mesh_4"},
                 {"Part_-1", "Part_0"},
                 {"Mesh_12abc", "Mesh_12abc_0"},
                 {"Mesh_", "Mesh__0"},
                 {"Big_2147483648", "Big_2147483648_0"},
                 {"Max_2147483647", "Max_2147483648"},
                 {"Part_+2", "Part_2"},
                 {"Part_+-1", "Part_+-1_0"},
                 {"Fresh", "Fresh"}};
    // "Mesh" gives Mesh_0 and then Mesh_1 because the first result was added to `used`.
    // Max_2147483647 still fits an int32 and counts on in 64 bits to 2147483648; Big_2147483648
    // does not fit, so it is kept whole and gets "_0". "Part_+2" loses its sign, and Part_2 is
    // free at once.
    for (const auto& [name, unique] : cases) {
        EXPECT_EQ(uniquifyName(name, used), unique) << name;
        EXPECT_TRUE(used.contains(unique));
    }
}

TEST(ExportPaths, TemplatesExpandInOrderAndOnce) {
    // Inserted text is not searched again; otherwise replacing "a" by "aa" would never end.
    EXPECT_EQ(replaceAll("a-b-a", "a", "aa"), "aa-b-aa");
    EXPECT_EQ(replaceAll("none", "x", "y"), "none");
    const std::string folder = defaultExportFolder();
    EXPECT_TRUE(folder.ends_with("/Exports"));
    EXPECT_EQ(expandExportPathTemplate("$(DEFEXPORTPATH)/$(SCENENAME)", "asset", "scene"), folder + "/scene");
    // An asset name is inserted last and kept as it is; a scene name is seen by the asset pass.
    EXPECT_EQ(expandExportPathTemplate("$(ASSETNAME)", "$(SCENENAME)", "scene"), "$(SCENENAME)");
    EXPECT_EQ(expandExportPathTemplate("$(SCENENAME)", "asset", "$(ASSETNAME)"), "asset");

    // An empty path stays empty instead of becoming a default one.
    EXPECT_EQ(resolveExportPath(morvane::Path(), "a", "s"), morvane::Path());
    const morvane::Path resolved = resolveExportPath(defaultAssetExportPath(), "Vase", "Scene");
    EXPECT_EQ(resolved.root(), morvane::PathRoot::RawExternal);
    EXPECT_EQ(resolved.toString(), folder + "/Vase");
    EXPECT_EQ(defaultSceneExportPath().toString(), "$(DEFEXPORTPATH)/$(SCENENAME)");
}

} // namespace
} // namespace meshio
