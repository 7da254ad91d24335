#include "exchange/volumes/tests/VolumeFileFixture.h"

#include <openvdb/openvdb.h>
#include <openvdb/points/PointAttribute.h>
#include <openvdb/points/PointConversion.h>
#include <openvdb/tools/LevelSetSphere.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace zq::volumeio::test {
namespace {

using morvane::LocId;
using morvane::Path;

meshio::ImportMorvaneOptions upright(const Path& path) {
    return {
        .path = path, .axisConvention = meshio::AxisConvention::ForceZUp_XRight_YForward, .unit = meshio::Unit::Meters};
}

/// The matrix whose rows are the images of the index axes, followed by the translation.
openvdb::math::Mat4d placing(const openvdb::Vec3d& x, const openvdb::Vec3d& y, const openvdb::Vec3d& z,
                             const openvdb::Vec3d& translation = openvdb::Vec3d(0)) {
    openvdb::math::Mat4d matrix = openvdb::math::Mat4d::identity();
    for (int axis = 0; axis < 3; ++axis) {
        matrix(0, axis) = x[axis];
        matrix(1, axis) = y[axis];
        matrix(2, axis) = z[axis];
        matrix(3, axis) = translation[axis];
    }
    return matrix;
}

/// A level set of a ball of radius 0.2 at voxels of 0.01, placed by `matrix`.
openvdb::FloatGrid::Ptr ball(const std::string& name,
                             const openvdb::math::Mat4d& matrix = placing({0.01, 0, 0}, {0, 0.01, 0}, {0, 0, 0.01})) {
    auto grid = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(0.2f, openvdb::Vec3f(0), 0.01f);
    grid->setName(name);
    grid->setTransform(openvdb::math::Transform::createLinearTransform(matrix));
    return grid;
}

/// A grid of the given kind and class with a few voxels set.
template <typename Grid>
typename Grid::Ptr someGrid(const std::string& name, openvdb::GridClass gridClass,
                            const typename Grid::ValueType& value) {
    auto grid = Grid::create();
    grid->setName(name);
    grid->setGridClass(gridClass);
    grid->tree().setValueOn(openvdb::Coord(1, 2, 3), value);
    grid->tree().setValueOn(openvdb::Coord(40, 2, 3), value);
    return grid;
}

/// Particles as a liquid simulation caches them: many, in compressed positions, with a velocity and a whole number
/// each, the number in half its bits as Blender keeps it.
openvdb::GridBase::Ptr points(const std::string& name) {
    using TruncatedInts = openvdb::points::TypedAttributeArray<int32_t, openvdb::points::TruncateCodec>;
    if (!TruncatedInts::isRegistered()) TruncatedInts::registerType();
    std::vector<openvdb::Vec3R> positions;
    for (int i = 0; i < 200'000; ++i)
        positions.emplace_back(std::sin(i * 0.37), std::cos(i * 0.11), std::sin(i * 0.07) * std::cos(i * 0.013));
    const openvdb::points::PointAttributeVector<openvdb::Vec3R> wrapper(positions);
    const auto transform = openvdb::math::Transform::createLinearTransform(0.02);
    auto grid =
        openvdb::points::createPointDataGrid<openvdb::points::FixedPointCodec<false>, openvdb::points::PointDataGrid>(
            positions, *transform);
    openvdb::points::appendAttribute<openvdb::Vec3s, openvdb::points::TruncateCodec>(grid->tree(), "v");
    openvdb::points::appendAttribute<int32_t, openvdb::points::TruncateCodec>(grid->tree(), "flags");
    grid->setName(name);
    return grid;
}

Path writeFile(const Path& path, const openvdb::GridPtrVec& grids) {
    openvdb::io::File file(path.toString());
    file.write(grids);
    file.close();
    return path;
}

bool holds(const LocId& text, std::string_view part) {
    return std::string_view(text.text()).find(part) != std::string_view::npos;
}

TEST_F(VolumeFiles, AFileWithoutALevelSetSaysWhatEachOfItsGridsIs) {
    openvdb::initialize();
    const openvdb::FloatGrid::Ptr empty = openvdb::FloatGrid::create(0.03f);
    empty->setName("nothing");
    empty->setGridClass(openvdb::GRID_LEVEL_SET);
    const struct {
        std::string file;
        openvdb::GridPtrVec grids;
        std::vector<std::string_view> reasons;
    } cases[] = {
        {"kinds.vdb",
         {someGrid<openvdb::DoubleGrid>("doubles", openvdb::GRID_LEVEL_SET, -0.01),
          someGrid<openvdb::Int32Grid>("labels", openvdb::GRID_UNKNOWN, 7),
          someGrid<openvdb::Vec3SGrid>("flow", openvdb::GRID_STAGGERED, openvdb::Vec3s(1, 0, 0)),
          someGrid<openvdb::FloatGrid>("fog", openvdb::GRID_FOG_VOLUME, 1.0f), empty},
         {"“doubles” is a level set of double-precision numbers", "“labels” holds whole numbers",
          "“flow” holds vectors", "“fog” is a fog volume", "“nothing” holds no surface"}},
        {"smoke.vdb",
         {someGrid<openvdb::FloatGrid>("density", openvdb::GRID_FOG_VOLUME, 0.5f),
          someGrid<openvdb::FloatGrid>("heat", openvdb::GRID_UNKNOWN, 0.5f),
          someGrid<openvdb::Vec3SGrid>("velocity", openvdb::GRID_UNKNOWN, openvdb::Vec3s(0, 0, 1))},
         {"“density” is a fog volume", "“heat” is not marked as a level set", "“velocity” holds vectors"}},
        {"liquid.vdb",
         {points("particles"),
          someGrid<openvdb::Vec3SGrid>("velocity", openvdb::GRID_STAGGERED, openvdb::Vec3s(0, 0, -1))},
         {"“particles” holds points", "“velocity” holds vectors"}},
    };
    for (const auto& [name, grids, reasons] : cases) {
        SCOPED_TRACE(name);
        const auto imported = importVolumes(upright(writeFile(file(name), grids)));
        ASSERT_FALSE(imported);
        EXPECT_TRUE(imported.error().is("Error.ImportNoLevelSet_ss")) << imported.error().text();
        EXPECT_TRUE(holds(imported.error(), name)) << imported.error().text();
        for (const std::string_view reason : reasons)
            EXPECT_TRUE(holds(imported.error(), reason)) << reason << " in " << imported.error().text();
    }
}

TEST_F(VolumeFiles, AnImportTellsWhatItLeftOutAndWhereItChangedAShape) {
    openvdb::initialize();
    const openvdb::math::Mat4d sheared = placing({0.01, 0, 0}, {0.00117, 0.01, 0}, {0, 0, 0.01});
    const openvdb::math::Mat4d uneven = placing({0.01, 0, 0}, {0, 0.02, 0}, {0, 0, 0.01});
    const openvdb::math::Mat4d mirrored = placing({-0.01, 0, 0}, {0, 0.01, 0}, {0, 0, 0.01}, {0.5, 0, 0});
    auto otherColors = someGrid<openvdb::DoubleGrid>("square_color", openvdb::GRID_UNKNOWN, 0.5);
    auto farColors = someGrid<openvdb::Vec3SGrid>("mirrored_color", openvdb::GRID_UNKNOWN, openvdb::Vec3s(1));
    farColors->setTransform(openvdb::math::Transform::createLinearTransform(0.02));
    const Path path = writeFile(file("mixed.vdb"), {ball("square"), otherColors, ball("sheared", sheared),
                                                    ball("uneven", uneven), ball("mirrored", mirrored), farColors,
                                                    someGrid<openvdb::FloatGrid>("fog", openvdb::GRID_FOG_VOLUME, 1)});
    std::vector<LocId> notices;
    const auto imported = importVolumes(upright(path), &notices);
    ASSERT_TRUE(imported) << imported.error().text();
    ASSERT_EQ(imported->size(), 4u);
    std::string all;
    for (const LocId& notice : notices)
        all += std::string(notice.text()) + "\n";
    ASSERT_EQ(notices.size(), 5u) << all;

    // The library keeps grids in the order of their names.
    EXPECT_TRUE(notices[0].is("File.VolumeColorsElsewhere_sss") && holds(notices[0], "“mirrored_color”")) << all;
    // The axes of the sheared grid meet at the angle whose tangent is 0.01 / 0.00117; squaring them turns the ball
    // between its axes, which moves no point by more than 6% of its distance from the grid's origin.
    EXPECT_TRUE(notices[1].is("File.VolumeUnsheared_ssss")) << all;
    EXPECT_TRUE(holds(notices[1], "mixed.vdb") && holds(notices[1], "“sheared”") && holds(notices[1], "83.33°") &&
                holds(notices[1], "6.0%"))
        << all;
    EXPECT_TRUE(notices[2].is("File.VolumeColorsOfOtherValues_ssss")) << all;
    EXPECT_TRUE(holds(notices[2], "“square_color”") && holds(notices[2], "double-precision numbers")) << all;
    EXPECT_TRUE(notices[3].is("File.VolumeVoxelsMadeCubes_sssss")) << all;
    EXPECT_TRUE(holds(notices[3], "“uneven”") && holds(notices[3], "0.01 × 0.02 × 0.01 m") &&
                holds(notices[3], "0.01 m a voxel") && holds(notices[3], "50.0%"))
        << all;
    EXPECT_TRUE(notices[4].is("File.VolumeGridsLeftOut_ss") && holds(notices[4], "“fog” is a fog volume")) << all;
    EXPECT_FALSE(holds(notices[4], "_color")) << all;

    // What came in: the mirrored ball as the file has it, the sheared one unsheared, the uneven one at its shortest
    // side.
    ASSERT_EQ(imported->at(0).instances.size(), 1u);
    EXPECT_FLOAT_EQ(imported->at(0).instances[0].scale, -0.01f);
    EXPECT_FLOAT_EQ(imported->at(1).instances[0].scale, 0.01f);
    EXPECT_FLOAT_EQ(imported->at(3).instances[0].scale, 0.01f);
}

TEST_F(VolumeFiles, AGridSeenInPerspectiveKeepsItsNameAndIsToldThatItCameInWithoutItsTaper) {
    openvdb::initialize();
    // A ball in a frustum of 100 voxels each way, a metre deep, whose near end is a metre wide and its far end two.
    auto grid = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(20.0f, openvdb::Vec3f(50, 50, 50), 1.0f);
    grid->setName("Kopf / Büste ü 頭");
    grid->setTransform(
        openvdb::math::Transform::createFrustumTransform(openvdb::BBoxd({0, 0, 0}, {100, 100, 100}), 0.5, 1, 1));
    std::vector<LocId> notices;
    const auto imported = importVolumes(upright(writeFile(file("frustum.vdb"), {grid})), &notices);
    ASSERT_TRUE(imported) << imported.error().text();
    ASSERT_EQ(imported->size(), 1u);
    // Its layer takes the grid's name, as a mesh's model takes the mesh's.
    EXPECT_EQ(imported->at(0).name, "Kopf / Büste ü 頭");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].is("File.VolumeUntapered_sssss")) << notices[0].text();
    EXPECT_TRUE(holds(notices[0], "frustum.vdb") && holds(notices[0], "“Kopf / Büste ü 頭”") &&
                holds(notices[0], "from 0.01 m") && holds(notices[0], "to 0.02 m"))
        << notices[0].text();
}

TEST_F(VolumeFiles, AGridSeenInPerspectiveComesInWhereAndAsLargeAsTheFileHasIt) {
    openvdb::initialize();
    // A frustum of 100 voxels each way whose voxels grow from 0.01 m at its near end to 0.02 m at its far end and are
    // cubes of 0.015 m halfway, turned and moved off the origin as a camera's view would be. The ball lies off the
    // frustum's axis, where the taper shears it.
    auto grid = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(15.0f, openvdb::Vec3f(35, 60, 50), 1.0f);
    grid->setName("view");
    auto transform =
        openvdb::math::Transform::createFrustumTransform(openvdb::BBoxd({0, 0, 0}, {100, 100, 100}), 0.5, 1.5, 1);
    transform->postRotate(0.4, openvdb::math::Y_AXIS);
    transform->postTranslate({2, -1, 0.5});
    grid->setTransform(transform);
    morvane::Aabb3f inFile;
    for (auto voxel = grid->cbeginValueOn(); voxel; ++voxel) {
        if (!voxel.isVoxelValue() || *voxel >= 0) continue;
        const openvdb::Vec3d world = transform->indexToWorld(voxel.getCoord());
        inFile.extend(morvane::Vec3(float(world.x()), float(world.y()), float(world.z())));
    }

    std::vector<LocId> notices;
    const auto imported = importVolumes(upright(writeFile(file("view.vdb"), {grid})), &notices);
    ASSERT_TRUE(imported) << imported.error().text();
    ASSERT_EQ(imported->size(), 1u);
    const morvane::Pose& pose = imported->front().instances[0];
    EXPECT_NEAR(pose.scale, 0.015f, 1e-4f);
    morvane::Aabb3f layer;
    imported->front().state->blocks.forEachBlock([&](morvane::BlockKey key, const morvane::SDFBlockReadPtr& block) {
        if (block.range().min == block.range().max) return;
        for (int i = 0; i < morvane::kVoxelsPerBlock; ++i)
            if (block.distance(i) < 0)
                layer.extend(pose.transformPoint(morvane::Vec3(morvane::blockOrigin(key) + morvane::voxelOffset(i))));
    });
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(layer.min[axis], inFile.min[axis], 0.015f) << axis;
        EXPECT_NEAR(layer.max[axis], inFile.max[axis], 0.015f) << axis;
    }
    // The notice names the size the layer came in at.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(holds(notices[0], "from 0.01 m") && holds(notices[0], "to 0.02 m") &&
                holds(notices[0], "at 0.015 m a voxel"))
        << notices[0].text();
}

} // namespace
} // namespace zq::volumeio::test
