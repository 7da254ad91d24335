/*
 * Checks the OpenVDB grids made from a sculpt state in three ways: by the values they hold in
 * memory, by the differences that `gridDisagreements` lists, and by the bytes they become in a
 * file. The states come from analytic spheres about the origin, so the expected distances follow
 * from the radius. The comparison of files goes through `untaggedBytes`, because two writings of
 * equal grids are not equal as they stand.
 */
#include "exchange/volumes/SculptStateGrid.h"

#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

#include "engine/core/Path.h"

#include <gtest/gtest.h>
#include <openvdb/openvdb.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

namespace zq::volumeio {
namespace {

TEST(SculptStateGrid, HoldsTheStatesDistancesAndSignsTheRest) {
    constexpr float kRadius = 20;
    const auto layer = morvane::test::makeMeshedLevelSet(morvane::test::analyticSphere(kRadius));
    const auto base = sculptStateToVdbGrid(*layer->state());
    ASSERT_TRUE(base->isType<openvdb::FloatGrid>());
    const auto& grid = static_cast<const openvdb::FloatGrid&>(*base);
    EXPECT_EQ(grid.getGridClass(), openvdb::GRID_LEVEL_SET);
    EXPECT_EQ(grid.background(), 2.0f);
    const auto accessor = grid.getConstAccessor();
    // The centre is 20 voxels deep, far beyond the band, so only its sign is checked.
    EXPECT_LT(accessor.getValue(openvdb::Coord(0, 0, 0)), 0.0f);
    EXPECT_EQ(accessor.getValue(openvdb::Coord(100, 0, 0)), 2.0f);
    for (const int x : {19, 20, 21})
        EXPECT_NEAR(accessor.getValue(openvdb::Coord(x, 0, 0)), morvane::stateDistance(*layer->state(), {x, 0, 0}),
                    1e-6f);
    // Distances are in voxels and positive outside: voxel 21 is one voxel beyond the radius of 20.
    // This ties the values to the shape itself, where the loop above only ties them to the state.
    EXPECT_NEAR(accessor.getValue(openvdb::Coord(21, 0, 0)), 1.0f, 0.05f);
}

TEST(SculptStateGrid, NamesWhereAGridReadsOtherwiseThanItsState) {
    const auto layer = morvane::test::makeMeshedLevelSet(morvane::test::analyticSphere(20));
    const morvane::SculptState& state = *layer->state();
    const auto grid = std::static_pointer_cast<openvdb::FloatGrid>(sculptStateToVdbGrid(state));
    // The untouched grid has to agree first, so that what is found later comes from the three
    // edits alone.
    EXPECT_TRUE(gridDisagreements(*grid, state).empty());

    // A surface voxel changed, a solid block read as outside, and inside where the state holds nothing.
    grid->tree().setValueOn(openvdb::Coord(20, 0, 0), 1.5f);
    // A tile at level 1 takes the place of one leaf of 8 voxels a side, and one at level 2 spans
    // 128.
    grid->tree().addTile(1, openvdb::Coord(0, 0, 0), 2.0f, false);
    grid->tree().addTile(2, openvdb::Coord(1024, 0, 0), -2.0f, false);
    const std::vector<GridDisagreement> found = gridDisagreements(*grid, state);
    // The lines below index three entries, so a wrong count must end the test here.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].origin, morvane::Vec3i(0, 0, 0));
    EXPECT_EQ(found[0].held, std::optional(-2.0f));
    // Voxel 20 lies in the leaf that starts at 16, the multiple of 8 below it. The surface passes
    // through that block, so there is no single held value to name.
    EXPECT_EQ(found[1].origin, morvane::Vec3i(16, 0, 0));
    EXPECT_EQ(found[1].held, std::nullopt);
    EXPECT_EQ(found[2].origin, morvane::Vec3i(1024, 0, 0));
    // The large tile is reported once with its own side, not as many small blocks.
    EXPECT_EQ(found[2].side, 128);
    EXPECT_FALSE(found[2].stored);
}

/// The file's bytes with its random tag blanked: two writings of the same grids differ only there.
std::string untaggedBytes(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    openvdb::io::File file(fileName);
    // Opening reads the header, where the tag is; `false` turns off the delayed loading of voxel
    // data.
    file.open(false);
    const std::string tag = file.getUniqueTag();
    file.close();
    const size_t at = bytes.find(tag);
    // The dashes take exactly the tag's length, so sizes and the places of all other bytes stay
    // comparable.
    if (!tag.empty() && at != std::string::npos) bytes.replace(at, tag.size(), tag.size(), '-');
    return bytes;
}

TEST(SculptStateGrid, IsWrittenAsTheLibrarysOwnWritingWritesItByteForByte) {
    // Enough leaves for several rounds of encoding, in colours that vary from voxel to voxel.
    morvane::test::AnalyticShape shape = morvane::test::analyticSphere(120);
    shape.color = [](const morvane::Vec3& at) {
        const auto channel = [](float coordinate, float scale) {
            // The mask makes the channel wrap around: at coordinate 40 and scale 7, 280 becomes
            // 24.
            return uint32_t(std::abs(coordinate) * scale) & 0xff;
        };
        return channel(at.x, 7) | channel(at.y, 5) << 8 | channel(at.z, 3) << 16 | 0xff000000u;
    };
    const auto layer = morvane::test::makeMeshedLevelSet(shape);
    const SculptStateGrids made = sculptStateToVdbGrids(*layer->state(), true);
    ASSERT_GT(openvdb::gridConstPtrCast<openvdb::FloatGrid>(made.levelSet)->tree().leafCount(), 4096u);
    // The names are set before the copies below are made, since a copied grid takes its metadata
    // along and the files would otherwise differ in the names.
    made.levelSet->setName("Body");
    made.colors->setName("Body_color");

    // The same grids as the library's own kinds.
    const auto plainLevelSet =
        std::make_shared<openvdb::FloatGrid>(*openvdb::gridConstPtrCast<openvdb::FloatGrid>(made.levelSet));
    // `make_shared` builds exactly the named grid type, so this copy is written by the library's
    // own code whatever type `made.colors` points to.
    const auto plainColors =
        std::make_shared<openvdb::Vec3SGrid>(*openvdb::gridConstPtrCast<openvdb::Vec3SGrid>(made.colors));

    const morvane::Path folder = *morvane::Path::createTempDirectory("grids");
    const std::string ours = (folder / "ours.vdb").toString(), plain = (folder / "plain.vdb").toString();
    openvdb::io::File(ours).write(openvdb::GridCPtrVec{made.levelSet, made.colors});
    openvdb::io::File(plain).write(openvdb::GridCPtrVec{plainLevelSet, plainColors});
    const std::string ourBytes = untaggedBytes(ours), plainBytes = untaggedBytes(plain);
    EXPECT_GT(ourBytes.size(), 100000u);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both files; the two sizes are
    // shown instead.
    EXPECT_TRUE(ourBytes == plainBytes) << ourBytes.size() << " bytes against " << plainBytes.size();
    folder.deleteDirectory();
}

} // namespace
} // namespace zq::volumeio
