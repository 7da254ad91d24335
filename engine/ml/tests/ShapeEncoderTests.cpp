/*
 * Checks the encoding steps one by one on small or seeded clouds, then the whole encoder with a
 * real model. The geometry tests need no engine. The two model tests create the shared engine
 * context and shut it down at the end; as a shutdown is final for the process, they cannot follow
 * one another in a single process.
 */
#include <cmath>
#include <numeric>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include "engine/ml/MLEngine.h"
#include "engine/ml/ShapeEncoder.h"
#include "libs/ml/core/testing/ScratchFolder.h"
#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/fs.h"

namespace zq::shape_search {
namespace {

using morvane::Pose;

// Coordinates run from -3 to 5, so the box is generally not centred on the origin. The fixed seed
// makes a failure repeatable.
PointMatrix cloudOf(int count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-3, 5);
    PointMatrix points(count, 3);
    for (int i = 0; i < count; ++i)
        points.row(i) << uniform(random), uniform(random), uniform(random);
    return points;
}

TEST(ShapeEncoder, NormalisationCentresTheBoxWithADiagonalOfOne) {
    PointMatrix points(2, 3);
    // The two points are opposite corners of their box, so the distance between them is the box's
    // diagonal, and the extents 2, 2, 1 give it the whole length 3.
    points << 0, 0, 0, 2, 2, 1;
    const Pose pose = normalizePointCloud(points);
    EXPECT_FLOAT_EQ(pose.scale, 1.0f / 3);
    EXPECT_NEAR(pose.position.x, -1.0f / 3, 1e-6);
    EXPECT_NEAR(pose.position.y, -1.0f / 3, 1e-6);
    EXPECT_NEAR(pose.position.z, -1.0f / 6, 1e-6);
    EXPECT_NEAR((points.row(1) - points.row(0)).norm(), 1.0f, 1e-6);
    // The pose is the transform that was applied.
    const morvane::Vec3 corner = pose.transformPoint({2, 2, 1});
    EXPECT_NEAR(corner.x, points(1, 0), 1e-6);
    EXPECT_NEAR(corner.z, points(1, 2), 1e-6);
}

// Each cloud is refused by a different check: no rows by the precondition, equal points by the
// zero diagonal, and the infinite coordinate by the finiteness test.
TEST(ShapeEncoder, NormalisationRefusesCloudsWithoutASize) {
    PointMatrix empty(0, 3);
    EXPECT_THROW(normalizePointCloud(empty), nerisupport::PreconditionViolated);
    PointMatrix same(4, 3);
    same.rowwise() = Eigen::RowVector3f(1, 2, 3);
    EXPECT_THROW(normalizePointCloud(same), std::invalid_argument);
    PointMatrix notFinite = cloudOf(10, 1);
    notFinite(3, 1) = std::numeric_limits<float>::infinity();
    EXPECT_THROW(normalizePointCloud(notFinite), std::invalid_argument);
}

TEST(ShapeEncoder, ResamplingGivesExactlyTheEncodedCountTheSameWayEveryTime) {
    PointMatrix exact = cloudOf(kEncodedPoints, 2);
    const PointMatrix before = exact;
    resamplePointCloud(exact);
    // Exact equality holds because a cloud of the right size is returned untouched, not even
    // reordered.
    EXPECT_EQ(exact, before);

    const PointMatrix many = cloudOf(3000, 3);
    PointMatrix first = many;
    // Resampled by a separate call from the same input, so equality with the first shows that no
    // generator state carries over between calls.
    PointMatrix second = many;
    resamplePointCloud(first);
    resamplePointCloud(second);
    ASSERT_EQ(first.rows(), kEncodedPoints);
    EXPECT_EQ(first, second);
    // A subset of distinct input rows, not a copy of the first 2048.
    EXPECT_NE(first, many.topRows(kEncodedPoints));
    // A row kept twice would collapse in the set and leave it smaller than the encoded count.
    std::set<std::tuple<float, float, float>> kept;
    for (int i = 0; i < first.rows(); ++i)
        kept.insert({first(i, 0), first(i, 1), first(i, 2)});
    EXPECT_EQ(kept.size(), size_t(kEncodedPoints));

    PointMatrix few = cloudOf(5, 4);
    // Kept aside because resampling overwrites its argument, and the expected rows come from the
    // original five.
    const PointMatrix five = few;
    resamplePointCloud(few);
    ASSERT_EQ(few.rows(), kEncodedPoints);
    for (int i = 0; i < kEncodedPoints; ++i)
        EXPECT_EQ(few.row(i), five.row(i % 5)) << i;
}

TEST(ShapeEncoder, StackingTurnsOneCopyPerOrientation) {
    PointMatrix points(kEncodedPoints, 3);
    // All points are equal, so whichever one is checked stands for the rest. Point 100 has its x
    // in column 300 and its y in column 301.
    points.rowwise() = Eigen::RowVector3f(1, 0, 0);
    const Pose turns[] = {Pose::identity(),
                          Pose::fromRotation(morvane::quatFromEuler(std::numbers::pi_v<float> / 2, 0, 0))};
    const StackedClouds stacked = stackPointCloud(points, turns);
    ASSERT_EQ(stacked.rows(), 2);
    ASSERT_EQ(stacked.cols(), 3 * kEncodedPoints);
    EXPECT_FLOAT_EQ(stacked(0, 0), 1);
    // A quarter turn about Z takes +X to +Y.
    EXPECT_NEAR(stacked(1, 3 * 100 + 0), 0, 1e-6);
    EXPECT_NEAR(stacked(1, 3 * 100 + 1), 1, 1e-6);
}

TEST(ShapeEncoder, EncodesOneUnitRowPerOrientationInTheirOrder) {
    const std::string model =
        OrvelQuorra::test::readFile(nerisupport::get_executable_directory() / "ml_packages" / "encoder16.onnx");
    // The encoder keeps only a view of these bytes, so the string is declared first and outlives
    // it.
    Encoder encoder(model);
    // 700 points are fewer than the encoded count, so this cloud goes through the branch that
    // repeats rows.
    const PointMatrix cloud = cloudOf(700, 5);
    // The matrix is row-major, so its memory already reads x, y, z point by point, as the encoder
    // expects.
    const std::span<const float> points(cloud.data(), size_t(cloud.size()));

    const Pose identity[] = {Pose::identity()};
    const QueryEncoding one = encoder.encode(points, identity);
    ASSERT_EQ(one.features.size(), size_t(kEncodingLength));

    std::vector<Pose> turns;
    for (int i = 0; i < 24; ++i)
        turns.push_back(Pose::fromRotation(morvane::quatFromEuler(0.3f * float(i), 0.1f * float(i), 0)));
    // An identity in the middle of the list ties a known encoding to a known row, so rows returned
    // in another order would show up.
    turns[7] = Pose::identity();
    const QueryEncoding many = encoder.encode(points, turns);
    ASSERT_EQ(many.features.size(), 24u * kEncodingLength);
    for (int row = 0; row < 24; ++row) {
        double length = 0;
        // The squares are summed in double, so that adding 1024 terms brings in little rounding of
        // its own; the tolerance is left for the model's float16 arithmetic.
        for (int i = 0; i < kEncodingLength; ++i)
            length += double(many.features[size_t(row * kEncodingLength + i)]) *
                      many.features[size_t(row * kEncodingLength + i)];
        EXPECT_NEAR(std::sqrt(length), 1.0, 2e-3) << row;
    }
    // Row 7 is the identity copy: the same encoding as the single one, up to float16 rounding.
    for (int i = 0; i < kEncodingLength; ++i)
        EXPECT_NEAR(many.features[size_t(7 * kEncodingLength + i)], one.features[size_t(i)], 2e-3) << i;
    // Compared exactly: the transform is computed from the same points before any orientation is
    // applied.
    EXPECT_EQ(many.normalisation, one.normalisation);
    morvane::_mlEngineShutDown();
}

TEST(ShapeEncoder, TheCarriedModelLoadsOnceForEveryCaller) {
    const auto first = Encoder::instance();
    const auto second = Encoder::instance();
    // Compares the pointers, so both callers must hold the same object and not merely equal ones.
    EXPECT_EQ(first, second);
    const PointMatrix cloud = cloudOf(300, 6);
    const Pose identity[] = {Pose::identity()};
    // One orientation gives one row, whatever the cloud's size: the 300 points are repeated up to
    // the encoded count first.
    EXPECT_EQ(first->encode(std::span<const float>(cloud.data(), size_t(cloud.size())), identity).features.size(),
              size_t(kEncodingLength));
    morvane::_mlEngineShutDown();
}

} // namespace
} // namespace zq::shape_search
