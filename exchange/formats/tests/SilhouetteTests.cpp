/*
 * Exports one fixture scene as GLB, OBJ and STL, has f3d draw each file to a PNG, and compares the
 * share of the picture that the meshes cover. The first share, the GLB's, is the reference for the
 * other two. A format that loses a mesh or turns the scene the wrong way tends to cover a
 * different share.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "exchange/formats/MeshWriters.h"
#include "exchange/formats/tests/ExternalReaders.h"
#include "exchange/formats/tests/FixtureStages.h"
#include "libs/usd/FileFormat.h"
#include "libs/usd/schema/Xformable.h"

namespace formats {
namespace {

using namespace formats::testing;

/// The share of a 200 × 200 offscreen f3d picture that the file's meshes cover, seen along its up axis' convention.
double coveredShare(const std::filesystem::path& file, const char* up) {
    const std::filesystem::path picture = file.string() + ".png";
    int exitCode = -1;
    const std::string out = runCommand("f3d --no-background --resolution=200,200 --up=" + std::string(up) +
                                           " --output='" + picture.string() + "' '" + file.string() + "'",
                                       &exitCode);
    EXPECT_EQ(exitCode, 0) << out;
    const std::string mean = runCommand("convert '" + picture.string() + "' -alpha extract -format '%[fx:mean]' info:");
    // strtod gives 0 when convert prints no number, and the caller's floor of 0.02 then fails.
    return std::strtod(mean.c_str(), nullptr);
}

TEST(Silhouettes, F3dDrawsTheGlbObjAndStlOfOneSceneAlike) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "f3d draws on an X server; scripts/test starts one";
    registerMeshWriters(usd::formatRegistry());
    TestFolder folder;
    // The export stages of the Y-up formats turn the scene's Z up into Y up at their root.
    const Fixture yUp = fixtureScene('Y');
    // The rows are the images of the axes, so (x, y, z) goes to (x, z, -y): the scene's up, (0, 0,
    // 1), becomes (0, 1, 0).
    usd::Matrix4d zToY = usd::Matrix4d::identity();
    zToY[1] = {0, 0, -1, 0};
    zToY[2] = {0, 1, 0, 0};
    setTransform(yUp.stage->primAt(usd::ScenePath("/Root")), zToY);
    const Fixture zUp = fixtureScene('Z');

    const struct {
        const Fixture& fixture;
        const char* name;
        const char* up;
    } files[] = {{yUp, "scene.glb", "+Y"}, {yUp, "scene.obj", "+Y"}, {zUp, "scene.stl", "+Z"}};
    std::vector<double> shares;
    for (const auto& [fixture, name, up] : files) {
        const auto path = folder / name;
        ASSERT_TRUE(fixture.stage->exportTo(path.string()).ok()) << name;
        shares.push_back(coveredShare(path, up));
        // Three blank pictures would agree with each other; the floor asks for about 800 of the
        // 40,000 pixels.
        EXPECT_GT(shares.back(), 0.02) << name;
    }
    for (std::size_t i = 1; i < shares.size(); ++i)
        EXPECT_NEAR(shares[i], shares[0], 0.01 * shares[0]) << files[i].name << " against " << files[0].name;
}

} // namespace
} // namespace formats
