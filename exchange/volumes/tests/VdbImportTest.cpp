/*
 * Tests the import of OpenVDB files, and the export back to them, against files that a different
 * writer produced. Most tests have a Python script write a named scenario through pyopenvdb,
 * import that file, and then compare distances, colours, block counts and instance poses with
 * values worked out from the script. A second group puts shell scripts in place of the checker
 * program, which reads a file ahead of the importer and reports its progress in lines on its
 * output. These tests pin down that the import keeps behind those reports and that the checker's
 * exit status decides the outcome. The rest cover cancellation, progress, memory use and round
 * trips through the exporter.
 */
#include "exchange/volumes/tests/VolumeFileFixture.h"

#include "exchange/volumes/LocalVdbFile.h"

#include "engine/core/PendingFile.h"

#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/support/HeapUse.h"
#include "tests/support/LogCapture.h"

#include <openvdb/openvdb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <optional>
#include <thread>

namespace zq::volumeio::test {
namespace {

using morvane::Path;
using morvane::Pose;

/// Writes the volume files of the tests below, each named after its scenario. The library writes grids in the order
/// of their names.
constexpr const char* kWriteFile = R"(
import json, sys
import pyopenvdb as vdb
path, scenario = sys.argv[1], sys.argv[2]

def colors_of(grid, value, transform=None):
    colors = vdb.Vec3SGrid()
    colors.name = grid.name + '_color'
    colors.transform = transform or grid.transform
    accessor = colors.getAccessor()
    for item in grid.citerOnValues():
        if item.count == 1:
            accessor.setValueOn(item.min, value)
    return colors

grids = []
if scenario == 'library':
    ball = vdb.createLevelSetSphere(radius=1.0, voxelSize=0.01)
    ball.name = 'ball'
    fog = vdb.FloatGrid()
    fog.name, fog.gridClass = 'fog', vdb.GridClass.FOG_VOLUME
    fog.fill((0, 0, 0), (9, 9, 9), 1.0)
    other = vdb.createLevelSetSphere(radius=0.2, voxelSize=0.01, center=(2, 0, 0))
    other.name = 'other'
    grids = [fog, ball, colors_of(ball, (0.5, 0.25, 1.0)), other,
             colors_of(other, (0.5, 0.5, 0.5), vdb.createLinearTransform(voxelSize=0.02))]
elif scenario == 'float_colors':
    ball = vdb.createLevelSetSphere(radius=0.2, voxelSize=0.01)
    ball.name = 'ball'
    colors = vdb.FloatGrid()
    colors.name, colors.transform = 'ball_color', ball.transform
    colors.fill((-30, -30, -30), (30, 30, 30), 0.5)
    grids = [ball, colors]
elif scenario == 'tiles':
    solid = vdb.FloatGrid(3.0)
    solid.name, solid.gridClass = 'solid', vdb.GridClass.LEVEL_SET
    solid['is_local_space'] = True
    solid.fill((0, 0, 0), (127, 127, 127), -3.0, False)
    solid.fill((128, 0, 0), (135, 7, 7), -3.0, False)
    grids = [solid]
elif scenario in ('cube', 'cube_and_leaf'):
    # A 0.64 m cube of inside tiles at 5 mm, and beside it a block inside that holds voxels of its own.
    cube = vdb.FloatGrid(0.015)
    cube.name, cube.gridClass = 'cube', vdb.GridClass.LEVEL_SET
    cube.transform = vdb.createLinearTransform(voxelSize=0.005)
    cube.fill((-64, -64, -64), (63, 63, 63), -0.015, True)
    if scenario == 'cube_and_leaf':
        cube.getAccessor().setValueOn((0, 0, 60), -0.005)
    grids = [cube]
elif scenario == 'twins':
    for radius in (0.1, 0.2):
        twin = vdb.createLevelSetSphere(radius=radius, voxelSize=0.01)
        twin.name = 'twin'
        grids.append(twin)
elif scenario == 'worldspace':
    world = vdb.createLevelSetSphere(radius=4.0, voxelSize=0.5)
    world.name = 'a_world'
    accessor = world.getAccessor()
    accessor.setValueOn((20, 0, 0), 0.25)
    accessor.setValueOn((0, 20, 0), -5.0)
    accessor.setValueOn((0, 0, 20), float('nan'))
    mirrored = vdb.createLevelSetSphere(radius=4.0, voxelSize=0.5)
    mirrored.name = 'b_mirrored'
    mirrored.transform = vdb.createLinearTransform([[-0.5, 0, 0, 0], [0, -0.5, 0, 0], [0, 0, -0.5, 0], [0, 0, 0, 1]])
    grids = [world, mirrored]
elif scenario == 'huge':
    huge = vdb.FloatGrid(3.0)
    huge.name, huge.gridClass = 'huge', vdb.GridClass.LEVEL_SET
    huge.fill((0, 0, 0), (4095, 4095, 4095), -3.0, False)
    grids = [huge]
elif scenario == 'far':
    far = vdb.FloatGrid(3.0)
    far.name, far.gridClass = 'far', vdb.GridClass.LEVEL_SET
    far.getAccessor().setValueOn((1 << 19, 0, 0), -1.0)
    grids = [far]
elif scenario == 'band':
    band = vdb.createLevelSetSphere(radius=2.0, voxelSize=0.01)
    band.name = 'band'
    grids = [band]
elif scenario == 'empty':
    for index in range(10000):
        empty = vdb.FloatGrid(3.0)
        empty.name, empty.gridClass = 'empty%d' % index, vdb.GridClass.LEVEL_SET
        grids.append(empty)
vdb.write(path, grids=grids)
print(json.dumps(len(grids)))
)";

// Runs the script above to write `<scenario>.vdb` in the folder and returns its path. A script
// that fails is recorded without ending the test, so the path is returned even then and the import
// that follows fails too.
Path writeScenario(const Path& folder, const std::string& scenario) {
    const Path path = folder / (scenario + ".vdb");
    EXPECT_FALSE(runPython(kWriteFile, {path.toString(), scenario}).is_null()) << scenario;
    return path;
}

// Options that state the axes and the unit outright, so that an instance's rotation and scale come
// from the grid's own transform. With the default options the same file comes in with a quarter
// turn, as the library test shows.
meshio::ImportMorvaneOptions upright(const Path& path) {
    return {
        .path = path, .axisConvention = meshio::AxisConvention::ForceZUp_XRight_YForward, .unit = meshio::Unit::Meters};
}

// Takes one byte of a packed colour, with index 0 the lowest. The shift binds tighter than the
// mask, so for 0xff0028a0 index 1 gives 0x28, which is 40.
uint32_t channel(uint32_t color, int index) {
    return color >> 8 * index & 0xff;
}

/// The colour of a voxel of the state that lies within the band.
uint32_t colorNear(const morvane::SculptState& state, const morvane::Vec3i& voxel) {
    // Findings are per block: findAt picks the block that holds the voxel, and voxelIndex the
    // place within it.
    return state.blocks.findAt(voxel).color(morvane::voxelIndex(voxel), 0);
}

// Of the five grids written, two are float level sets and become layers. They come in name order,
// so `ball` is at the front and `other` at the back. `ball_color` shares its level set's transform
// and is used, while `other_color` has voxels of 0.02 against 0.01 and is passed over.
TEST_F(VolumeFiles, LevelSetsThatAnotherLibraryWroteImportAtTheirPlaceWithTheirColours) {
    const Path path = writeScenario(folder, "library");
    const morvane::test::LogCapture log(morvane::LogLevel::Warning);
    const auto imported = importVolumes(upright(path));
    ASSERT_TRUE(imported) << imported.error().text();
    ASSERT_EQ(imported->size(), 2u);
    // The fog volume and both colour grids.
    EXPECT_EQ(log.count("skipping grid: only FloatGrid level sets for now."), 3);
    EXPECT_EQ(log.count("skipping color grid: transform does not match level set."), 1);

    const SculptStateAndInstances& ball = imported->front();
    ASSERT_EQ(ball.instances.size(), 1u);
    // The voxel size ends up in the instance's scale while the state keeps a resolution of 1, so
    // distances and positions in the state count voxels.
    EXPECT_FLOAT_EQ(ball.instances[0].scale, 0.01f);
    EXPECT_EQ(ball.instances[0].rotation, morvane::Quat());
    EXPECT_EQ(ball.state->resolution, 1.0f);
    // The volume is counted in voxels, so it takes the cube of the voxel size to compare it with
    // 4π/3, the volume of a ball of radius 1. The tolerance is one percent.
    const double volume = morvane::test::voxelVolume(ball.state->blocks) * std::pow(0.01, 3);
    EXPECT_NEAR(volume, 4 * std::numbers::pi / 3, 0.01 * 4 * std::numbers::pi / 3);
    // World distances of 0.01 per voxel come in as voxels.
    EXPECT_NEAR(morvane::stateDistance(*ball.state, {100, 0, 0}), 0.0f, 0.05f);
    // A radius of 1.0 at 0.01 per voxel puts the surface at voxel 100, and one voxel further out
    // the distance must read 1, not 0.01.
    EXPECT_NEAR(morvane::stateDistance(*ball.state, {101, 0, 0}), 1.0f, 0.05f);
    const uint32_t color = colorNear(*ball.state, {100, 0, 0});
    // The file's colour values are linear and the layer's bytes are gamma encoded: 0.5^(1/2.2) *
    // 255 is 186.1 and 0.25^(1/2.2) * 255 is 135.8, which round to 186 and 136, while 1.0 stays
    // 255. Scaling without the gamma would give 128 for the first.
    EXPECT_EQ(channel(color, 0), 186u);
    EXPECT_EQ(channel(color, 1), 136u);
    EXPECT_EQ(channel(color, 2), 255u);

    const SculptStateAndInstances& other = imported->back();
    // The centre at x = 2 lies at voxel 200, so the grid keeps its place in the voxel coordinates.
    // The radius of 0.2 then puts the surface at voxel 220, where the colour is sampled next.
    EXPECT_EQ(morvane::stateDistance(*other.state, {200, 0, 0}), morvane::kInsideDistance);
    const uint32_t fallback = colorNear(*other.state, {220, 0, 0});
    // These three bytes are the colour a layer gets when no colour grid was usable. The grid that
    // was passed over held 0.5 in each channel, which would have given 186 throughout.
    EXPECT_EQ(channel(fallback, 0), 128u);
    EXPECT_EQ(channel(fallback, 1), 89u);
    EXPECT_EQ(channel(fallback, 2), 70u);

    // Without a stated axis convention the import turns the instance a quarter about x: half the
    // angle is 45 degrees, so w and x are both the square root of one half.
    const auto turned = importVolumes({.path = path});
    ASSERT_TRUE(turned) << turned.error().text();
    const morvane::Quat rotation = turned->front().instances[0].rotation;
    EXPECT_NEAR(rotation.w, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(rotation.x, std::sqrt(0.5f), 1e-6f);
}

// The colour grid here has the right name and the level set's own transform, so its value type is
// the sole reason to refuse it. That is why the transform warning must stay at zero.
TEST_F(VolumeFiles, AColourGridOfOtherValuesIsPassedOverForTheFallbackColour) {
    const morvane::test::LogCapture log(morvane::LogLevel::Warning);
    const auto imported = importVolumes(upright(writeScenario(folder, "float_colors")));
    ASSERT_TRUE(imported) << imported.error().text();
    ASSERT_EQ(imported->size(), 1u);
    EXPECT_EQ(log.count("skipping color grid: only Vec3SGrid"), 1);
    EXPECT_EQ(log.count("skipping color grid: transform does not match level set."), 0);
    // Voxel 20 lies on the surface, as the radius is 0.2 at 0.01 per voxel.
    const uint32_t fallback = colorNear(*imported->front().state, {20, 0, 0});
    EXPECT_EQ(channel(fallback, 0), 128u);
    EXPECT_EQ(channel(fallback, 1), 89u);
    EXPECT_EQ(channel(fallback, 2), 70u);
}

// The script fills a cube of 128 voxels a side, which the tree stores as one large tile, and
// beside it a cube of 8 voxels, which is a tile the size of one block. Both are inactive, so this
// also shows that inside tiles count whether or not they are active.
TEST_F(VolumeFiles, InsideTilesFillTheirBlocksAsSolid) {
    const morvane::test::LogCapture log(morvane::LogLevel::Warning);
    const auto imported = importVolumes(upright(writeScenario(folder, "tiles")));
    ASSERT_TRUE(imported) << imported.error().text();
    // Only the tile larger than one block is told of, with its voxel count.
    EXPECT_EQ(log.count("Volume of tile is not 8x8x8: "), 1);
    // 128 * 128 * 128 is 2097152.
    EXPECT_EQ(log.count("Volume of tile is not 8x8x8: 2097152"), 1);
    const morvane::BlockMap& blocks = imported->front().state->blocks;
    // The large tile spreads over 128 / 8 = 16 blocks a side, 4096 in total, and the small tile
    // adds one.
    EXPECT_EQ(blocks.blockCount(), 16u * 16 * 16 + 1);
    // The samples include the first and last voxels of the large tile and the last voxel of the
    // small one, so a block left out at either end would show.
    for (const morvane::Vec3i voxel : {morvane::Vec3i{0, 0, 0}, {127, 127, 127}, {64, 3, 100}, {135, 7, 7}})
        EXPECT_EQ(morvane::stateDistance(*imported->front().state, voxel), morvane::kInsideDistance);
    // One voxel past the small tile, where no block was filled.
    EXPECT_EQ(morvane::stateDistance(*imported->front().state, {136, 0, 0}), morvane::kOutsideDistance);
}

// The two spheres have radii of 10 and 20 voxels, so voxel 15 tells them apart: outside the first
// and inside the second. Reading by the bare name twice would return the same sphere both times.
TEST_F(VolumeFiles, GridsOfOneNameAreEachImported) {
    const auto imported = importVolumes(upright(writeScenario(folder, "twins")));
    ASSERT_TRUE(imported) << imported.error().text();
    ASSERT_EQ(imported->size(), 2u);
    EXPECT_LT(morvane::stateDistance(*imported->back().state, {15, 0, 0}), 0.0f);
    EXPECT_GT(morvane::stateDistance(*imported->front().state, {15, 0, 0}), 0.0f);
}

// The voxels set by hand lie well off the sphere's band, whose radius is 8 voxels, so what is read
// there comes from those values alone.
TEST_F(VolumeFiles, WorldDistancesBecomeVoxelsAndNanReadsAsOutside) {
    const auto imported = importVolumes(upright(writeScenario(folder, "worldspace")));
    ASSERT_TRUE(imported) << imported.error().text();
    ASSERT_EQ(imported->size(), 2u);
    const morvane::SculptState& world = *imported->front().state;
    // 0.25 in world units at 0.5 per voxel is half a voxel.
    EXPECT_FLOAT_EQ(morvane::stateDistance(world, {20, 0, 0}), 0.5f);
    // -5.0 becomes -10 voxels, which is beyond the range a layer keeps and is held at the inside
    // limit.
    EXPECT_FLOAT_EQ(morvane::stateDistance(world, {0, 20, 0}), morvane::kInsideDistance);
    // A NaN compares false with everything, so a plain clamp could let it through or pick either
    // end. The import has to settle it as outside.
    EXPECT_FLOAT_EQ(morvane::stateDistance(world, {0, 0, 20}), morvane::kOutsideDistance);
    EXPECT_FLOAT_EQ(imported->front().instances[0].scale, 0.5f);

    // A mirroring transform keeps inside inside.
    const morvane::SculptState& mirrored = *imported->back().state;
    // The mirroring sits in the negative scale of the instance. Dividing the distances by that
    // signed scale instead of its magnitude would turn the sphere inside out.
    EXPECT_FLOAT_EQ(morvane::stateDistance(mirrored, {0, 0, 0}), morvane::kInsideDistance);
    EXPECT_NEAR(morvane::stateDistance(mirrored, {8, 0, 0}), 0.0f, 0.05f);
    EXPECT_FLOAT_EQ(imported->back().instances[0].scale, -0.5f);
}

// `huge` is a small file whose one cube covers 4096 voxels a side, or 512^3 = 134217728 blocks, so
// file size says nothing about the cost. `far` has a single voxel at index 524288. `empty` has
// 10000 level sets without a voxel among them, which must end in one error and not in an empty
// success.
TEST_F(VolumeFiles, FilesThatAskTooMuchAreRefusedWholeAndSayWhy) {
    const struct {
        std::string scenario;
        std::string_view error;
    } cases[] = {{"huge", "Error.ImportVolumeTooLarge_d"},
                 {"far", "Error.ImportVolumeBeyondDomain_d"},
                 {"empty", "Error.ImportNoLevelSet_ss"}};
    for (const auto& [scenario, error] : cases) {
        const auto imported = importVolumes(upright(writeScenario(folder, scenario)));
        ASSERT_FALSE(imported) << scenario;
        // An error matches by its key, or by a raw format that begins with that key.
        EXPECT_TRUE(imported.error().is(error) || imported.error().rawFormat().starts_with(error)) << scenario;
    }
}

// An empty path has an error of its own. A missing file, a folder and a path that exists in memory
// alone are reported alike as not found.
TEST_F(VolumeFiles, PathsThatNameNoFileAreRefusedByName) {
    const struct {
        Path path;
        std::string_view error;
    } cases[] = {{Path(), "Error.ImportFilePath_s"},
                 {folder / "missing.vdb", "Error.ImportFileNotFound_s"},
                 {folder, "Error.ImportFileNotFound_s"},
                 {Path(morvane::PathRoot::InMemory, "missing.vdb"), "Error.ImportFileNotFound_s"}};
    for (const auto& [path, error] : cases) {
        const auto imported = importVolumes(upright(path));
        EXPECT_TRUE(!imported && imported.error().is(error)) << path.toString();
    }
}

// When the checker program cannot be started, the user's file is not at fault, so the error must
// carry the program's path. The held content is arbitrary, since nothing gets to read it.
TEST_F(VolumeFiles, AMissingCheckerIsNamedRatherThanTheFile) {
    const std::string missing = (folder / "no-such-folder/formwell-vdbcheck").toString();
    const morvane::Result checked = checkVdbFile(morvane::platform::HeldFile::frozenCopyOf("any"), missing);
    ASSERT_FALSE(checked);
    EXPECT_TRUE(checked.error().is("Error.ImportReader_s"));
    EXPECT_NE(std::string_view(checked.error().text()).find(missing), std::string_view::npos) << checked.error().text();
}

/// A checker in place of the real one: a shell script, made to be run.
std::string checkerScript(const Path& folder, const std::string& name, const std::string& body) {
    const Path script = folder / name;
    EXPECT_TRUE(morvane::replaceFile(script, "#!/bin/sh\n" + body + "\n"));
    // A newly written file need not be executable, and the script is started as a program.
    std::filesystem::permissions(script.toString(), std::filesystem::perms::owner_all);
    return script.toString();
}

// The script runs the real checker with its arguments unchanged and then exits with 1, so the
// reports are complete but the verdict is a refusal. Leaves must therefore be granted on the
// strength of the reports and not of a successful exit.
TEST_F(VolumeFiles, TheCheckerSaysHowFarItHasReadInTheImportersOrder) {
    const std::string program =
        checkerScript(folder, "report-then-fail", "\"" + vdbCheckerProgram() + "\" \"$@\" || exit $?\nexit 1");
    for (const std::string scenario : {"library", "twins"}) {
        SCOPED_TRACE(scenario);
        const Path path = writeScenario(folder, scenario);
        const auto copy = morvane::platform::HeldFile::frozenCopy(path.toString());
        auto check = VdbCheck::start(copy, program);
        ASSERT_TRUE(check);
        ASSERT_TRUE(check->gridsRead());

        // The importer's grids: by their place among the listed metadata, each of a name by its number.
        openvdb::initialize();
        openvdb::io::File file(path.toString());
        // False turns delayed loading off, so values are read together with their grid.
        file.open(false);
        const openvdb::GridPtrVecPtr grids = file.readAllGridMetadata();
        std::map<std::string, int> occurrences;
        size_t floatGrids = 0;
        // The index counts every grid in the file, including those that are not float grids,
        // because the checker numbers them that way. Moving the increment behind the cast would
        // shift the numbers after `ball_color`.
        for (size_t index = 0; index < grids->size(); ++index) {
            const std::string name = (*grids)[index]->getName();
            // Grids that share a name are told apart by a suffix: the first `twin` is read by its
            // plain name and the second as `twin[1]`.
            const int occurrence = occurrences[name]++;
            const auto grid = openvdb::gridPtrCast<openvdb::FloatGrid>(
                file.readGrid(occurrence == 0 ? name : fmt::format("{}[{}]", name, occurrence)));
            if (!grid) continue;
            ++floatGrids;
            EXPECT_TRUE(check->leavesRead(index, grid->tree().leafCount())) << name;
        }
        file.close();
        // In `library` the float grids are `ball`, `fog` and `other`, as the fog volume is one by
        // type though it is no level set. In `twins` they are the two spheres.
        EXPECT_EQ(floatGrids, scenario == "library" ? 3u : 2u);
        const morvane::Result whole = check->fileRead();
        EXPECT_TRUE(!whole && whole.error().is("Error.Import"));
    }
}

// With `leaves 0 5` reported, 5 leaves of grid 0 are granted, while a sixth leaf or a leaf of grid
// 1 is not once the checker has failed. `leaves 0 10` without its line end does not count, since a
// cut line may hold half a number. After an exit with 0 the whole file counts as read, even grid
// 3, which no line mentioned.
TEST_F(VolumeFiles, OnlyWhatTheCheckerSaidInWholeLinesCountsAsRead) {
    const auto copy = morvane::platform::HeldFile::frozenCopyOf("any");
    const struct {
        std::string script;
        size_t grid, leaves;
        bool leavesRead, fileRead;
    } cases[] = {{"printf 'grids\\nleaves 0 5\\n'; exit 1", 0, 5, true, false},
                 {"printf 'grids\\nleaves 0 5\\n'; exit 1", 0, 6, false, false},
                 {"printf 'grids\\nleaves 0 5\\n'; exit 1", 1, 1, false, false},
                 {"printf 'grids\\nleaves 0 10'; exit 1", 0, 10, false, false},
                 {"printf 'grids\\n'; exit 0", 3, 1000, true, true}};
    int number = 0;
    for (const auto& [script, grid, leaves, leavesRead, fileRead] : cases) {
        SCOPED_TRACE(script + " for " + std::to_string(leaves) + " of grid " + std::to_string(grid));
        // A new name for each case keeps one script from being written over another.
        auto check = VdbCheck::start(copy, checkerScript(folder, fmt::format("checker{}", number++), script));
        ASSERT_TRUE(check);
        EXPECT_TRUE(check->gridsRead());
        EXPECT_EQ(bool(check->leavesRead(grid, leaves)), leavesRead);
        const morvane::Result whole = check->fileRead();
        EXPECT_EQ(bool(whole), fileRead);
        if (!whole) EXPECT_TRUE(whole.error().is("Error.Import"));
    }
}

// Holds the checker at a known point and watches that the import does not get past it. With
// nothing reported no grid may be named in the log; with one leaf of grid 0 reported the first
// grid is named, and there the import has to wait.
TEST_F(VolumeFiles, TheImportReadsNoPartOfTheFileBeforeTheCheckerHasReadIt) {
    const Path path = writeScenario(folder, "band");
    const Path release = file("release");
    // Each checker says what it names, then stalls until the test lets it go (or ten seconds have passed) and refuses.
    const struct {
        const char* said;
        int gridsNamed;
    } cases[] = {{"", 0}, {"grids\\nleaves 0 1\\n", 1}};
    int number = 0;
    for (const auto& [said, gridsNamed] : cases) {
        SCOPED_TRACE(said);
        // The script stalls for at least 1000 * 0.01 = 10 seconds unless the release file appears.
        // That outlasts the waits below, at most 5 seconds and then half a second, so the checker
        // is still stalling while progress is sampled.
        const VdbCheckerForTests checker(checkerScript(
            folder, fmt::format("stalls{}", number++),
            fmt::format(
                "printf '{}'\ni=0\nwhile [ ! -e '{}' ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\nexit 1",
                said, release.toString())));
        const meshio::ImportMorvaneOptions options = upright(path);
        auto tracker = std::make_shared<meshio::ImportProgressTracker>(options);
        const morvane::test::LogCapture log;
        std::atomic<bool> importing = true;
        std::optional<morvane::ResultOf<std::vector<SculptStateAndInstances>>> imported;
        // The import blocks until the checker ends, so it needs its own thread. `imported` is a
        // plain object that the test reads after the join; the atomic flag is what may be read
        // meanwhile.
        std::thread importer([&] {
            imported = importVdb(options, tracker, runtime.manager());
            importing = false;
        });
        const auto stallsFrom = std::chrono::steady_clock::now();
        // Waits until the import has reached its stopping point, so that progress made on the way
        // there is not counted as movement. The first case expects no name and goes straight on.
        while (importing && log.count("OpenVDB Grid Name") < gridsNamed &&
               std::chrono::steady_clock::now() - stallsFrom < std::chrono::seconds(5))
            std::this_thread::yield();
        // While the checker stalls, the import stands where the checker has not read past.
        std::vector<float> seen;
        const auto holdFrom = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - holdFrom < std::chrono::milliseconds(500)) {
            const float progress = tracker->progress();
            // Keeps a value when it differs from the last one, so a single entry means that
            // progress stood still for the whole half second.
            if (seen.empty() || progress != seen.back()) seen.push_back(progress);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(importing);
        EXPECT_EQ(log.count("OpenVDB Grid Name"), gridsNamed);
        EXPECT_EQ(seen.size(), 1u) << seen.back();

        ASSERT_TRUE(morvane::replaceFile(release, std::string_view("go")));
        importer.join();
        ASSERT_TRUE(imported);
        EXPECT_TRUE(!*imported && imported->error().is("Error.Import"));
        // The next script would find the file at once and not stall if it were left behind.
        ASSERT_TRUE(release.remove());
    }
}

// By the time of the refusal both grids may have been read in full. The import must still return
// the error and not the layers it has built.
TEST_F(VolumeFiles, ARefusalAtTheEndOfTheFileRefusesTheWholeImport) {
    // The real checker says it has read every round, then this one refuses the file.
    const VdbCheckerForTests checker(
        checkerScript(folder, "refuses-at-the-end", "\"" + vdbCheckerProgram() + "\" \"$@\" || exit $?\nexit 1"));
    const auto imported = importVolumes(upright(writeScenario(folder, "twins")));
    EXPECT_TRUE(!imported && imported.error().is("Error.Import"));
}

TEST_F(VolumeFiles, TheLibraryReadsWhatTheCheckerReadWhateverHappensToTheFileMeanwhile) {
    const auto sphere = runtime.makeLayer(morvane::test::analyticSphere(12), 100);
    const Path path = file("checked.vdb");
    ASSERT_TRUE(exportVolumes({{"S", sphere->publishedState(), Pose::identity()}}, path));
    auto local = LocalVdbFile::open(path);
    ASSERT_TRUE(local);
    // Waits for the checker to finish with the whole file, so the cut below falls after the check
    // and before the library's read.
    ASSERT_TRUE(local->check().fileRead());
    // Another program cuts the file short once it has been checked.
    ASSERT_TRUE(morvane::replaceFile(path, std::string_view("cut")));

    openvdb::io::File checked(local->fileName());
    // OpenVDB can make a private copy of small files it loads with delay. Zero turns that off, so
    // the read depends on the file that `fileName` names.
    checked.setCopyMaxBytes(0);
    // Delayed loading leaves the voxel values in the file until a leaf's buffer is touched, which
    // happens in the count below. The file therefore stays open until the count is done.
    checked.open(true);
    const auto grid = openvdb::gridPtrCast<openvdb::FloatGrid>(checked.readGrid("S"));
    ASSERT_TRUE(grid);
    size_t inside = 0;
    for (auto leaf = grid->tree().cbeginLeaf(); leaf; ++leaf)
        inside += size_t(std::ranges::count_if(leaf->buffer().data(), leaf->buffer().data() + leaf->SIZE,
                                               [](float distance) { return distance < 0; }));
    EXPECT_GT(inside, 100u);
    checked.close();
}

// The cancellation is set before the import starts, and the result must say it was aborted, which
// is distinct from a failure with an error.
TEST_F(VolumeFiles, ACancelledImportGivesNothing) {
    const Path path = writeScenario(folder, "twins");
    meshio::ImportMorvaneOptions options = upright(path);
    auto tracker = std::make_shared<meshio::ImportProgressTracker>(options);
    morvane::Cancellable cancellable;
    tracker->setCancellable(cancellable);
    cancellable.cancel();
    const auto imported = importVdb(options, tracker, runtime.manager());
    EXPECT_TRUE(!imported && imported.isAborted());
}

// A second thread samples the heap during the import and keeps the highest figure. The layer's
// voxels are counted apart, through the pools, so the rise in heap shows what the import needs on
// the way, and it must stay under a fifth of the layer's size.
TEST_F(VolumeFiles, AGridPassesThroughMemoryALeafAtATime) {
    const Path path = writeScenario(folder, "band");
    const uint64_t heapBefore = morvane::test::heapBytesInUse();
    const size_t poolsBefore = runtime.manager().pools()->usedBytes();
    std::atomic<bool> importing = true;
    // Starting from the earlier figure keeps the unsigned difference below from wrapping when the
    // heap never rises above it.
    uint64_t heapPeak = heapBefore;
    std::thread sampler([&] {
        while (importing) {
            heapPeak = std::max(heapPeak, morvane::test::heapBytesInUse());
            std::this_thread::yield();
        }
    });
    const auto imported = importVolumes(upright(path));
    // The sampler is stopped and joined before the assertion, which may leave the function, and
    // before the peak is read.
    importing = false;
    sampler.join();
    ASSERT_TRUE(imported) << imported.error().text();
    const morvane::SculptState& state = *imported->front().state;
    const double layerBytes =
        double(runtime.manager().pools()->usedBytes() - poolsBefore) + double(state.blocks.indexBytes());
    // The whole grid alone would take half of what its layer keeps; its topology takes a few hundredths.
    EXPECT_LT(double(heapPeak - heapBefore), 0.2 * layerBytes) << layerBytes;
    EXPECT_NEAR(morvane::stateDistance(state, {200, 0, 0}), 0.0f, 0.05f);
}

// The watcher cancels once it has seen three distinct progress values, which places the
// cancellation in the middle of the work. An import that finished without showing three would
// succeed and fail the test.
TEST_F(VolumeFiles, AGridShowsItsProgressAndStopsWhenCancelledWhileItIsRead) {
    const Path path = writeScenario(folder, "band");
    const meshio::ImportMorvaneOptions options = upright(path);
    auto tracker = std::make_shared<meshio::ImportProgressTracker>(options);
    morvane::Cancellable cancellable;
    tracker->setCancellable(cancellable);
    std::atomic<bool> importing = true;
    std::vector<float> seen;
    std::thread watcher([&] {
        while (importing && !cancellable.isCancelled()) {
            const float progress = tracker->progress();
            if (seen.empty() || progress != seen.back()) seen.push_back(progress);
            // The grid's stage has begun and moved on.
            if (seen.size() >= 3) cancellable.cancel();
            std::this_thread::yield();
        }
    });
    const auto imported = importVdb(options, tracker, runtime.manager());
    importing = false;
    watcher.join();
    EXPECT_TRUE(!imported && imported.isAborted());
    // Progress must not go backwards, across the change from one stage to the next included.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

// The cube consists of solid blocks with no surface voxels, which a file could easily lose or
// surround with wrong signs. It goes through import, export, a read by the other library and a
// second import, and the signs, block count and distances have to survive.
TEST_F(VolumeFiles, SolidBlocksWithoutASurfaceBlockAroundThemAreWrittenAsTheLayerHoldsThem) {
    // Inside and outside the cube, across its faces, and far from it.
    const std::vector<morvane::Vec3i> voxels{{0, 0, 0},   {-64, -64, -64}, {63, 63, 63},   {63, 0, 0},
                                             {64, 0, 0},  {0, 0, 64},      {-65, 0, 0},    {100, 100, 100},
                                             {0, 0, 200}, {0, 0, 60},      {500, 500, 500}};
    for (const std::string scenario : {"cube", "cube_and_leaf"}) {
        SCOPED_TRACE(scenario);
        const auto imported = importVolumes(upright(writeScenario(folder, scenario)));
        ASSERT_TRUE(imported) << imported.error().text();
        const SculptStateAndInstances& cube = imported->front();
        const Path path = file(scenario + "_again.vdb");
        meshio::ExportOptions options;
        options.axisConvention = meshio::AxisConvention::ForceZUp_XRight_YForward;
        options.unit = meshio::Unit::Meters;
        // The imported pose goes out with the state because it carries the voxel size, 0.005,
        // which the other library is then asked for.
        ASSERT_TRUE(exportVolumes({{"cube", cube.state, cube.instances[0]}}, path, options));

        const nlohmann::json read = readWithAnotherLibrary(path, voxels)["grids"]["cube"];
        ASSERT_TRUE(read.is_object()) << read.dump();
        EXPECT_FLOAT_EQ(read["voxelSize"][0].get<float>(), 0.005f);
        for (size_t i = 0; i < voxels.size(); ++i) {
            const morvane::Vec3i& voxel = voxels[i];
            // The fill ran from -64 to 63 inclusive, so 63 must read negative and 64 must not.
            const bool inside = morvane::voxelCube({-64, -64, -64}, 128).contains(voxel);
            EXPECT_EQ(read["values"][i].get<float>() < 0, inside) << voxel.x << " " << voxel.y << " " << voxel.z;
        }

        const auto again = importVolumes(upright(path));
        ASSERT_TRUE(again) << again.error().text();
        // An equal count shows that the trip neither dropped solid blocks nor added blocks around
        // them.
        EXPECT_EQ(again->front().state->blocks.blockCount(), cube.state->blocks.blockCount());
        for (const morvane::Vec3i& voxel : voxels)
            EXPECT_EQ(morvane::stateDistance(*again->front().state, voxel), morvane::stateDistance(*cube.state, voxel))
                << voxel.x << " " << voxel.y << " " << voxel.z;
    }
}

// Both directions use the automatic axes and unit here, so whatever turn or scaling the export
// applies has to be undone by the import for the pose to match.
TEST_F(VolumeFiles, WhatWeExportImportsAtTheSamePlaceWithTheSameVoxels) {
    morvane::test::AnalyticShape torus = morvane::test::analyticTorus(24, 7);
    // Packs x into the lowest byte, a constant 40 into the second and y into the third, so swapped
    // channels or axes would show. At p.x = 10 the lowest byte is 128 + 40 = 168.
    torus.color = [](const morvane::Vec3& p) {
        return 0xff000000 | uint32_t(std::clamp(128.0f + 4.0f * p.x, 0.0f, 255.0f)) | uint32_t(40) << 8 |
               uint32_t(std::clamp(128.0f + 4.0f * p.y, 0.0f, 255.0f)) << 16;
    };
    const auto layer = runtime.makeLayer(torus, 100);
    const Pose pose{morvane::normalize(morvane::Quat(0.9f, 0.1f, -0.3f, 0.2f)), {0.5f, -1.25f, 2}, 1.5f};
    meshio::ExportOptions options;
    options.colorFormat = meshio::ColorFormat::VertexOrMesh;
    options.axisConvention = meshio::AxisConvention::Auto;
    options.unit = meshio::Unit::Auto;
    const Path path = file("round.vdb");
    ASSERT_TRUE(exportVolumes({{"Torus", layer->publishedState(), pose}}, path, options));

    const auto imported = importVolumes({.path = path});
    ASSERT_TRUE(imported) << imported.error().text();
    ASSERT_EQ(imported->size(), 1u);
    const Pose back = imported->front().instances[0];
    // Walks the four components from w on, which relies on w coming first and the others following
    // it in memory. The comparison is by component, so the negated quaternion would fail though it
    // means the same rotation.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR((&back.rotation.w)[i], (&pose.rotation.w)[i], 1e-5f) << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back.position[i], pose.position[i], 1e-5f) << i;
    // The layer was made at a resolution of 100 and comes back at 1, so the factor moves into the
    // scale: 1.5 / 100 = 0.015.
    EXPECT_NEAR(back.scale, pose.scale / 100, 1e-7f);

    const morvane::SculptState& before = *layer->publishedState();
    const morvane::SculptState& after = *imported->front().state;
    int compared = 0;
    before.blocks.forEachBlock([&](morvane::BlockKey key, const morvane::SDFBlockReadPtr& block) {
        // A block with a single distance throughout has no surface in it, and its colours are not
        // compared. The return skips to the next block.
        if (block.range().min == block.range().max) return;
        const morvane::Vec3i origin = morvane::blockOrigin(key);
        for (int i = 0; i < morvane::kVoxelsPerBlock; ++i) {
            const morvane::Vec3i voxel = origin + morvane::voxelOffset(i);
            const float ours = block.distance(i), theirs = morvane::stateDistance(after, voxel);
            // The sign is checked on its own because the tolerance below would let a voxel near
            // the surface change sides.
            EXPECT_EQ(ours < 0, theirs < 0);
            EXPECT_NEAR(theirs, ours, 1e-3f);
            // Colours pass through the file as linear floats and are encoded again, so one step of
            // difference is allowed. Original channels of 16 or less are left out of the
            // comparison.
            const uint32_t original = block.color(i, 0), read = colorNear(after, voxel);
            for (int c = 0; c < 3; ++c)
                if (channel(original, c) > 16) EXPECT_NEAR(double(channel(read, c)), channel(original, c), 1.0);
            ++compared;
        }
    });
    // Guards against a loop that compared nothing: at 512 voxels a block this takes at least 20
    // blocks with a surface.
    EXPECT_GT(compared, 10000);
}

} // namespace
} // namespace zq::volumeio::test
