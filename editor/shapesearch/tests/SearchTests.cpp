/*
 * Checks the search from its parts: ranking rows of a FeatureTree, merging the rankings, reading
 * stored matrices and listing the query orientations. A search takes one query per orientation,
 * flattened row after row, and fills two matrices with a row per query and a column per rank.
 * mergeNeighbours then reduces them to one list in which a table row appears once. Distances are
 * squared, and a query's upright weight shrinks them before the merge compares them.
 */
#include <gtest/gtest.h>

#include "editor/shapesearch/Database.h"
#include "editor/shapesearch/FeatureTree.h"
#include "editor/shapesearch/ShapeSearchEngine.h"

namespace zq::shape_search {
namespace {

using morvane::Pose;
using NeighbourMatrix = Eigen::Matrix<int64_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

/// Unit features: row r leans towards axis r.
RowMatrix leaningRows(int rows) {
    // Before scaling, a row has one 1 and 1023 values of 0.01, so its squared length is 1.1023.
    // Any two rows end up at the same squared distance, 2 * 0.99 * 0.99 / 1.1023, about 1.778. The
    // number of rows must not exceed 1024, the width.
    RowMatrix features = RowMatrix::Constant(rows, 1024, 0.01f);
    for (int r = 0; r < rows; ++r)
        features(r, r) = 1;
    features.rowwise().normalize();
    return features;
}

TEST(NearestNeighbours, EveryRowIsRankedForEveryOrientationInAscendingOrder) {
    const RowMatrix features = leaningRows(6);
    const FeatureTree tree(features);
    // Query 0 is row 2 itself, query 1 is row 4.
    RowMatrix queries(2, 1024);
    queries.row(0) = features.row(2);
    queries.row(1) = features.row(4);
    RowMatrix distances;
    NeighbourMatrix neighbours;
    // Both weights are 0, so the 0.08 changes nothing and the results can be compared with plain
    // squared distances. Asking for 6 neighbours of 6 rows ranks the whole table.
    _searchForNearestNeighbors(std::span<const float>(queries.data(), size_t(queries.size())), {0, 0}, 6, tree,
                               distances, neighbours, 0.08f);
    ASSERT_EQ(distances.rows(), 2);
    ASSERT_EQ(distances.cols(), 6);
    // Only the first rank is pinned to a row: the other five are equally far away, so their order
    // is open.
    EXPECT_EQ(neighbours(0, 0), 2);
    EXPECT_EQ(neighbours(1, 0), 4);
    EXPECT_NEAR(distances(0, 0), 0, 1e-6);
    for (int q = 0; q < 2; ++q)
        for (int i = 1; i < 6; ++i) {
            EXPECT_LE(distances(q, i - 1), distances(q, i));
            const float direct = (queries.row(q) - features.row(neighbours(q, i))).squaredNorm();
            EXPECT_NEAR(distances(q, i), direct, 1e-5);
        }
    // The tree accepts only the full feature width and reports anything else by throwing.
    EXPECT_THROW(FeatureTree(RowMatrix::Zero(3, 1023)), std::runtime_error);
}

TEST(NearestNeighbours, RankingsEqualABruteForceSortOverATreeOfManyLeaves) {
    // 300 seeded unit rows make a tree of many leaves; every row ranked (k = N) and the nearest few (k < N) must both
    // equal the rows sorted by their directly computed distances.
    constexpr int kRows = 300, kQueries = 3;
    // Eigen's Random draws from std::rand, so a fixed seed gives the same rows in every run.
    std::srand(7);
    RowMatrix features = RowMatrix::Random(kRows, 1024);
    features.rowwise().normalize();
    RowMatrix queries = RowMatrix::Random(kQueries, 1024);
    queries.rowwise().normalize();
    const FeatureTree tree(features);
    for (const size_t k : {size_t(kRows), size_t(5)}) {
        RowMatrix distances;
        NeighbourMatrix neighbours;
        _searchForNearestNeighbors(std::span<const float>(queries.data(), size_t(queries.size())),
                                   std::vector<float>(kQueries, 0), k, tree, distances, neighbours, 0.08f);
        for (int q = 0; q < kQueries; ++q) {
            // Pairs sort by distance first and by row number second, which gives the expected
            // order for each rank.
            std::vector<std::pair<float, int64_t>> direct;
            for (int r = 0; r < kRows; ++r)
                direct.emplace_back((queries.row(q) - features.row(r)).squaredNorm(), r);
            std::sort(direct.begin(), direct.end());
            for (size_t i = 0; i < k; ++i) {
                // The row numbers must agree exactly; the distances get a tolerance for rounding.
                EXPECT_EQ(neighbours(q, Eigen::Index(i)), direct[i].second) << "k " << k << ", rank " << i;
                EXPECT_NEAR(distances(q, Eigen::Index(i)), direct[i].first, 1e-4) << "k " << k << ", rank " << i;
            }
        }
    }
}

TEST(NearestNeighbours, UprightOrientationsWinByTheirShareOfTheDistance) {
    RowMatrix distances(2, 1);
    NeighbourMatrix neighbours(2, 1);
    // Orientation 0 (weight 1) finds row 7 at 1.0, orientation 1 (weight 0) finds row 3 at 0.95.
    const RowMatrix features = leaningRows(2);
    const FeatureTree tree(features);
    RowMatrix queries(2, 1024);
    queries.row(0) = features.row(0) * 1.0f;
    queries.row(1) = features.row(1);
    RowMatrix searched;
    NeighbourMatrix found;
    // Query 0 has weight 1 and strength 0.5, so its distances are multiplied by 1 - 0.5 = 0.5,
    // while query 1 keeps its own. Rank 0 is at distance 0 for both and cannot show the factor,
    // hence the look at rank 1, where 1.778 becomes about 0.889 for query 0.
    _searchForNearestNeighbors(std::span<const float>(queries.data(), size_t(queries.size())), {1, 0}, 2, tree,
                               searched, found, 0.5f);
    // Both queries lie on a row; the second rows are further off, and only the weighted query's shrink.
    const float far = (features.row(0) - features.row(1)).squaredNorm();
    EXPECT_NEAR(searched(0, 1), far * 0.5f, 1e-5);
    EXPECT_NEAR(searched(1, 1), far, 1e-5);

    // The upright match is further off at first, 1.0 against 0.95, but its share brings it to 0.92
    // and puts it in front.
    distances << 1.0f * (1 - 0.08f), 0.95f;
    neighbours << 7, 3;
    const MergedNeighbours merged = mergeNeighbours(distances, neighbours, 2);
    ASSERT_EQ(merged.rows.size(), 2u);
    EXPECT_EQ(merged.rows[0], 7);
    EXPECT_EQ(merged.orientations[0], 0);
    // The merged list carries the shrunk distance, not the original 1.0.
    EXPECT_FLOAT_EQ(merged.distances[0], 0.92f);
}

TEST(NearestNeighbours, MergingKeepsEachRowOnceUnderItsBestOrientation) {
    RowMatrix distances(3, 3);
    NeighbourMatrix neighbours(3, 3);
    // Each line of three is one orientation. Row 0 is found at 1.0, 0.7 and 0.3, row 1 at 0.5, 0.6
    // and 0.4, row 2 at 0.9, 0.2 and 2.0. The best are 0.3, 0.4 and 0.2, under orientations 2, 2
    // and 1, which gives the order 2, 0, 1.
    distances << 0.5f, 0.9f, 1.0f, 0.2f, 0.6f, 0.7f, 0.3f, 0.4f, 2.0f;
    neighbours << 1, 2, 0, 2, 1, 0, 0, 1, 2;
    const MergedNeighbours merged = mergeNeighbours(distances, neighbours, 3);
    EXPECT_EQ(merged.rows, (std::vector<int32_t>{2, 0, 1}));
    EXPECT_EQ(merged.orientations, (std::vector<int32_t>{1, 2, 2}));
    // The last argument caps the list even when more distinct rows were found.
    EXPECT_EQ(mergeNeighbours(distances, neighbours, 2).rows.size(), 2u);
}

TEST(NearestNeighbours, TableRowsAreMatricesRowByRow) {
    RowMatrix rows(1, 16);
    for (int i = 0; i < 16; ++i)
        rows(0, i) = float(i);
    const morvane::Mat4 matrix = readTableRowMatrix(rows, 0);
    EXPECT_EQ(matrix(0, 3), 3);
    // Element (r, c) is stored at 4 r + c, here 4 * 2 + 1 = 9; a column-by-column reading would
    // give 6.
    EXPECT_EQ(matrix(2, 1), 9);
    // The stored last row plays no part.
    EXPECT_EQ(matrix(3, 0), 0);
    EXPECT_EQ(matrix(3, 3), 1);
    const auto back = tableRowOfMatrix(matrix);
    EXPECT_EQ(back[6], 6);
}

TEST(ShapeSearchEngine, TheOrientationsAreTheTwentyFourTurnsOfACube) {
    const std::vector<Pose> orientations = queryOrientations();
    // A cube can rest on any of 6 faces, with 4 spins each.
    ASSERT_EQ(orientations.size(), 24u);
    EXPECT_EQ(orientations[0], Pose::identity());
    // Each maps the axes onto axes, and no two are the same turn.
    std::set<std::array<int, 9>> seen;
    for (const Pose& pose : orientations) {
        std::array<int, 9> signature{};
        for (int axis = 0; axis < 3; ++axis) {
            morvane::Vec3 unit;
            unit[axis] = 1;
            const morvane::Vec3 turned = pose.transformVector(unit);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(std::abs(turned[c]), std::round(std::abs(turned[c])), 1e-5);
                // The images of the three axes fix a rotation completely. Rounding them to whole
                // numbers lets the set compare them exactly, free of float noise.
                signature[size_t(3 * axis + c)] = int(std::lround(turned[c]));
            }
        }
        seen.insert(signature);
    }
    EXPECT_EQ(seen.size(), 24u);
    // The upright ones are the four spins about the up axis: they keep Z where it is.
    const auto& weights = ShapeSearchEngine::instance().uprightWeights();
    ASSERT_EQ(weights.size(), 24u);
    size_t upright = 0;
    for (size_t i = 0; i < 24; ++i) {
        // Upside-down turns also keep the Z axis as a line, but they send Z to -Z, a difference of
        // length 2, so they do not count as upright.
        const bool keepsUp =
            morvane::length(orientations[i].transformVector(morvane::Vec3::unitZ()) - morvane::Vec3::unitZ()) < 1e-5f;
        // Weights and orientations are parallel lists: entry i of one belongs to entry i of the
        // other.
        EXPECT_EQ(weights[i], keepsUp ? 1.0f : 0.0f) << i;
        upright += keepsUp;
    }
    EXPECT_EQ(upright, 4u);
    EXPECT_EQ(weights[0], 1.0f);
}

} // namespace
} // namespace zq::shape_search
