#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/core/CsvWriter.h"
#include "engine/core/Path.h"
#include "engine/core/async/ProcessExecutors.h"
#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/ops/deform/LevelSetSmoothing.h"
#include "sculpt/volume/LevelSetDiagnostics.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

using namespace SmoothUtils;

std::unique_ptr<SculptLevelSet> boxLayer(const Vec3& halfSize, const Vec3& centre = {}) {
    auto levelSet = makeMeshedLevelSet(analyticBox(halfSize, centre));
    levelSet->updateSurface();
    return levelSet;
}

/// Distances along the diagonal into an edge of a box of half size 16 about z.
float edgeDistance(const SculptLevelSet& levelSet) {
    return levelSet.getDistance({16, 16, 0});
}

TEST(LevelSetSmoothing, AveragingRoundsABoxsEdgeButLeavesAFlatFaceFlat) {
    const RealtimePoolScope workers(3);
    const auto levelSet = boxLayer(Vec3(16));
    const float sharp = edgeDistance(*levelSet);
    const Dab edge{.centre = {16, 16, 0}, .radius = 6, .speedScalar = 1, .kernelRadius = 2};
    for (int dab = 0; dab < 8; ++dab)
        EXPECT_GT(apply(*levelSet, edge), 0u);
    // The convex edge loses material: its corner voxel moves outside.
    EXPECT_GT(edgeDistance(*levelSet), sharp + 0.5f);
    // Beyond the dab's reach the edge stays sharp.
    EXPECT_EQ(levelSet->getDistance({16, 16, 12}), sharp);
    levelSet->updateSurface();
    EXPECT_TRUE(levelSet->checkConsistency());
    EXPECT_TRUE(meshTopology(*levelSet->state()).isClosed());

    // A symmetric average of a plane's distances is the plane, as long as it reads no distance clamped to the band.
    const auto face = boxLayer(Vec3(16));
    const Dab middle{.centre = {16, 0.5f, 0.5f}, .radius = 6, .speedScalar = 1, .kernelRadius = 1};
    EXPECT_GT(apply(*face, middle), 0u);
    for (int x = 13; x <= 19; ++x)
        for (int y = -5; y <= 5; ++y)
            EXPECT_NEAR(face->getDistance({x, y, 0}), std::clamp(float(x) - 16, -2.0f, 2.0f), 1e-5f) << x << " " << y;
}

TEST(LevelSetSmoothing, FillOnlyAddsAndFlattenOnlyRemovesAtAnEdge) {
    const RealtimePoolScope workers(3);
    const float sharp = edgeDistance(*boxLayer(Vec3(16)));
    float outcome[3];
    for (const Direction direction : {Direction::Fill, Direction::Average, Direction::Flatten}) {
        const auto levelSet = boxLayer(Vec3(16));
        for (int dab = 0; dab < 4; ++dab)
            apply(*levelSet,
                  {.centre = {16, 16, 0}, .radius = 6, .speedScalar = 1, .kernelRadius = 2, .direction = direction});
        outcome[int(direction)] = edgeDistance(*levelSet);
    }
    // A convex edge has nothing to fill: only the reinitialisation moves it, a little.
    EXPECT_NEAR(outcome[int(Direction::Fill)], sharp, 0.2f);
    EXPECT_GT(outcome[int(Direction::Average)], sharp + 0.3f);
    EXPECT_GE(outcome[int(Direction::Flatten)], outcome[int(Direction::Average)] - 1e-4f);
}

TEST(LevelSetSmoothing, AConnectedDabSmoothsOnlyTheSurfaceItStartsOn) {
    const RealtimePoolScope workers(3);
    // Two boxes, their facing edges 4 voxels apart.
    const auto levelSet = makeMeshedLevelSet(analyticBox(Vec3(8), {-10, 0, 0}));
    addShape(*levelSet, analyticBox(Vec3(8), {10, 0, 0}));
    levelSet->updateSurface();
    const float other = levelSet->getDistance({2, 8, 0});
    const float own = levelSet->getDistance({-2, 8, 0});
    const Dab connected{
        .centre = {-2, 8, 0}, .radius = 7, .speedScalar = 1, .kernelRadius = 2, .applyType = ApplyType::Connected};
    EXPECT_GT(apply(*levelSet, connected), 0u);
    EXPECT_GT(levelSet->getDistance({-2, 8, 0}), own);
    EXPECT_EQ(levelSet->getDistance({2, 8, 0}), other);

    Dab spherical = connected;
    spherical.applyType = ApplyType::Spherical;
    EXPECT_GT(apply(*levelSet, spherical), 0u);
    EXPECT_GT(levelSet->getDistance({2, 8, 0}), other);
}

/// The dab's dumps in the developer folder, by their number.
std::map<int, std::string> smoothingDumps() {
    std::map<int, std::string> dumps;
    for (const Path& file : Path(PathRoot::MiscDirectory, "").listFiles("smooth_*.csv"))
        dumps[std::stoi(file.stem().substr(std::string_view("smooth_").size()))] = *file.readAll();
    return dumps;
}

/// How many cells of the dump have one of the texts.
size_t cellsColoured(const std::string& dump, std::initializer_list<std::string_view> colours) {
    size_t count = 0;
    for (const std::string_view colour : colours)
        for (size_t at = dump.find(colour); at != std::string::npos; at = dump.find(colour, at + 1))
            ++count;
    return count;
}

TEST(LevelSetSmoothing, TheDumpSwitchAloneWritesEachDabsGridsUnderItsOwnNumber) {
    const RealtimePoolScope workers(3);
    const auto levelSet = boxLayer(Vec3(16));
    const Dab dab{.centre = {16, 0.5f, 0.5f}, .radius = 2, .speedScalar = 1, .kernelRadius = 1};
    EXPECT_GT(apply(*levelSet, dab), 0u);
    EXPECT_TRUE(smoothingDumps().empty());

    uint64_t bandSize = 0;
    for (const bool dumped : {true, false, true}) {
        csvDumpEnabled = dumped;
        bandSize = apply(*levelSet, dab);
        csvDumpEnabled = false;
    }
    const std::map<int, std::string> dumps = smoothingDumps();
    ASSERT_EQ(dumps.size(), 2u);
    // The call between them took a number too.
    EXPECT_EQ(dumps.rbegin()->first, dumps.begin()->first + 2);

    // Three grids side by side over the box about the dab: its margin is 3 voxels for the kernel and 2 for the radius.
    const std::string& dump = dumps.rbegin()->second;
    EXPECT_EQ(dump.substr(0, dump.find("\r\n")).find("BEFORE,11, -5, -5,"), 0u);
    EXPECT_NE(dump.find(",NORMALIZED,11, -5, -5,"), std::string::npos);
    EXPECT_NE(dump.find(",SMOOTHED,11, -5, -5,"), std::string::npos);
    constexpr size_t kBoxCells = 11 * 12 * 12;
    EXPECT_EQ(cellsColoured(dump, {"100000.00000,"}), kBoxCells);
    // Band voxels within the radius on dark grounds with white text, those beyond it on lighter ones, the rest pale.
    const size_t inBand =
        cellsColoured(dump, {"#0000b2 #ffffff", "#4c4c4c #ffffff", "#7f7fff #000000", "#999999 #000000"});
    EXPECT_EQ(inBand, 3 * bandSize);
    EXPECT_EQ(cellsColoured(dump, {"#d8d8ff #000000", "#f2f2f2 #000000"}), 3 * (kBoxCells - bandSize));
    EXPECT_GT(cellsColoured(dump, {"#0000b2 #ffffff", "#4c4c4c #ffffff"}), 0u);
    for (const auto& [number, text] : dumps)
        Path(PathRoot::MiscDirectory, fmt::format("smooth_{}.csv", number)).remove();
}

TEST(LevelSetSmoothing, DoesNothingWhereThereIsNoSurfaceOrTheRequestCannotBeMet) {
    const RealtimePoolScope workers(3);
    const auto levelSet = boxLayer(Vec3(16));
    const uint64_t before = fingerprint(levelSet->blocks());
    const Dab cases[] = {
        // Connected, with no sign change around the centre.
        {.centre = {0, 0, 0}, .radius = 4, .applyType = ApplyType::Connected},
        // Beyond the layer.
        {.centre = {500, 0, 0}, .radius = 4},
        {.centre = {16, 0, 0}, .radius = 4, .applyType = ApplyType(7)},
        {.centre = {16, 0, 0}, .radius = std::numeric_limits<float>::infinity()},
        {.centre = {16, 0, 0}, .radius = 0},
    };
    for (const Dab& dab : cases)
        EXPECT_EQ(apply(*levelSet, dab), 0u);
    // Too large to hold: refused, and said so at Info with the grid's size in whole gigabytes. The box reaches the
    // radius and 3 voxels beyond it on each side of the centre; a work cell is four floats, a colour and two flags.
    {
        LogCapture log;
        EXPECT_EQ(apply(*levelSet, {.centre = {16, 0, 0}, .radius = 1e7f}), 0u);
        const double side = 2 * (1e7 + 3) + 1;
        const auto gigabytes = uint64_t(side * side * side * 24 / double(1 << 30));
        const std::string line = fmt::format(
            "[I]: Smooth tool tried to allocate a gigantic block of memory ({} GB). The operation is ignored. ",
            gigabytes);
        const std::vector<std::string> lines = log.lines();
        EXPECT_EQ(std::ranges::count(lines, line), 1) << ::testing::PrintToString(lines);
    }
    EXPECT_EQ(fingerprint(levelSet->blocks()), before);
    EXPECT_TRUE(levelSet->isClean());
}

} // namespace
} // namespace morvane::test
