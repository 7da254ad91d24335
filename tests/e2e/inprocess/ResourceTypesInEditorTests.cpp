#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/resource/ResMan.h"
#include "tests/app/EditorHarness.h"

namespace morvane::test {
namespace {

// A file beside the one asked for stands in for it when its extension comes first, so the order is what the program
// prefers; a type that lists an extension twice has been registered twice.
TEST(ResourceTypesInEditor, EachTypeReadsItsFilesInTheOrderThatItPrefersAndEachExtensionOnce) {
    EditorHarness editor;
    const std::vector<std::string> images = {".png", ".jpg", ".jpeg", ".jpe", ".tga", ".bmp", ".gif"};
    std::vector<std::string> textures = {".dds", ".exr"};
    textures.insert(textures.end(), images.begin(), images.end());
    const struct {
        const char* type;
        std::vector<std::string> extensions;
    } expected[] = {
        {"Mesh", {".binmesh", ".fbx", ".glb", ".gltf", ".obj", ".usd", ".usda", ".usdz", ".usdc"}},
        {"Material", {".material"}},
        {"Texture", textures},
        {"CpuTexture", images},
    };
    for (const auto& [type, extensions] : expected) {
        const ResMan::TypePtr entry = ResMan::instance()->findTypeByName(type);
        ASSERT_TRUE(entry) << type;
        std::vector<std::string> registered;
        for (const ResourceLoader& loader : entry->loaders)
            registered.push_back(loader.extension);
        EXPECT_EQ(registered, extensions) << type;
    }
}

} // namespace
} // namespace morvane::test
