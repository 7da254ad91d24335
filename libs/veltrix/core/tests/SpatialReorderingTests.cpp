/*
 * Checks the space-filling-curve keys, the sort orders built on them and the reordering of whole
 * meshes. The key tests compare with small curves whose answer can be worked out by hand, and the
 * order test compares with a plain integer sort. The mesh tests record facets and edges by their
 * positions, which survive renumbering, and look for the same geometry afterwards.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <set>
#include <vector>

#include <gmock/gmock.h>
#include <tbb/global_control.h>

#include "libs/veltrix/core/ordering/SpatialReordering.h"
#include "libs/veltrix/core/testing/TestMeshes.h"
#include "libs/veltrix/core/tests/LogLines.h"

using namespace veltrix;
using ::testing::ElementsAre;
using veltrix::fixtures::Mesh;

namespace {

/// The Morton key of cell (x, y, z) of the 1024³ grid.
uint32_t morton_of(uint32_t x, uint32_t y, uint32_t z) {
    // Bit i of x, y and z lands on key bits 3i+2, 3i+1 and 3i, so (1,0,0) gives 4, (0,1,0) gives 2
    // and (0,0,1) gives 1. Ten bits per axis fill 30 bits; coordinates of 1024 or more would lose
    // their upper bits.
    uint32_t key = 0;
    for (int bit = 0; bit < 10; ++bit)
        key |= (((x >> bit) & 1u) << (3 * bit + 2)) | (((y >> bit) & 1u) << (3 * bit + 1)) |
               (((z >> bit) & 1u) << (3 * bit));
    return key;
}

} // namespace

TEST(SpatialReordering, HilbertKeysTraceAContinuousCurve) {
    constexpr uint32_t kCells = 32;
    // Multiples of 32 leave the low five bits of each coordinate zero, so the 32768 sampled cells
    // differ only in the upper 15 bits of their 30-bit keys. The coarse curve is then tested
    // without visiting the full grid.
    constexpr uint32_t kStride = 1024 / kCells;
    std::vector<uint32_t> keys;
    std::vector<std::array<uint32_t, 3>> cells;
    for (uint32_t x = 0; x < kCells; ++x)
        for (uint32_t y = 0; y < kCells; ++y)
            for (uint32_t z = 0; z < kCells; ++z) {
                keys.push_back(morton_of(x * kStride, y * kStride, z * kStride));
                cells.push_back({x, y, z});
            }
    // The keys are converted in place, so keys[i] still belongs to cells[i], and the index sort
    // below can lead back from curve position to cell.
    morton_to_hilbert(keys);
    std::vector<uint32_t> order(keys.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    // Two cells with one key would leave their order along the curve undefined, so distinct keys
    // come first.
    EXPECT_EQ(std::set<uint32_t>(keys.begin(), keys.end()).size(), keys.size());
    for (size_t i = 1; i < order.size(); ++i) {
        const auto& a = cells[order[i - 1]];
        const auto& b = cells[order[i]];
        // The casts to int matter: unsigned differences would wrap when a coordinate decreases. A
        // sum of 1 means one step along one axis.
        const int steps =
            std::abs(int(a[0]) - int(b[0])) + std::abs(int(a[1]) - int(b[1])) + std::abs(int(a[2]) - int(b[2]));
        ASSERT_EQ(steps, 1) << "cells " << i - 1 << " and " << i << " along the curve share no face";
    }
    EXPECT_THAT(cells[order.back()], ElementsAre(kCells - 1, 0, 0));

    // One key for each octant, held in bits 27 to 29. The octant with x, y and z all in the upper
    // half is Morton's last, 7, but Hilbert's number 5; the curve still starts at the origin.
    std::vector<uint32_t> top{0, 1u << 27, 2u << 27, 3u << 27, 4u << 27, 5u << 27, 6u << 27, 7u << 27};
    morton_to_hilbert(top);
    EXPECT_EQ(top[7] >> 27, 5u);
    EXPECT_EQ(top[0], 0u);
}

TEST(SpatialReordering, MortonKeysSpanTheBoxAndTwoColumnPointsLieFlat) {
    // Points 1 and 2 coincide at the far corner of the bounding box, which maps to cell 1023 on
    // each axis and so sets all 30 bits. The same pair serves as the tie in the sort below.
    const float corners[] = {0, 0, 0, 1, 1, 1, 1, 1, 1};
    EXPECT_THAT(morton_codes(corners, 3), ElementsAre(0u, 0x3FFFFFFFu, 0x3FFFFFFFu));
    // With two columns z stays 0. The mask is the bit pattern 110 repeated ten times, which clears
    // the z bit of each triple.
    const float flat[] = {0, 0, 1, 1};
    EXPECT_THAT(morton_codes(flat, 2), ElementsAre(0u, 0x3FFFFFFFu & 0x36DB6DB6u));
    EXPECT_THAT(compute_sort_order(corners, 3, SpatialSortMethod::Morton), ElementsAre(0, 1, 2)) << "ties by index";
}

TEST(SpatialReordering, LexicographicOrderIsTotalAndTheSameOnAnyNumberOfThreads) {
    // Many rows share a point, and some hold NaN, as welded or imported meshes do; enough rows for the parallel sort.
    constexpr size_t kRows = 6000;
    const float values[] = {2.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f};
    std::vector<float> points;
    std::vector<std::array<int, 3>> ranks; // 0, 1, 2, and 3 for NaN, which sorts after every number
    for (size_t row = 0; row < kRows; ++row) {
        // Three different strides mix the columns, yet only 4 * 4 * 4 = 64 distinct points are
        // possible, so ties abound. Row 1 picks entries 3, 1 and 0, which is the point (1, 0, 2).
        const size_t picks[] = {row * 7 % 4, row * 5 / 3 % 4, row / 11 % 4};
        for (const size_t pick : picks)
            points.push_back(values[pick]);
        ranks.push_back({std::isnan(values[picks[0]]) ? 3 : int(values[picks[0]]),
                         std::isnan(values[picks[1]]) ? 3 : int(values[picks[1]]),
                         std::isnan(values[picks[2]]) ? 3 : int(values[picks[2]])});
    }
    // The reference sorts integer ranks, since comparing NaN with < gives no valid ordering for
    // std::sort. The row index settles ties, which leaves exactly one correct answer.
    std::vector<uint32_t> expected(kRows);
    std::iota(expected.begin(), expected.end(), 0u);
    std::sort(expected.begin(), expected.end(),
              [&](uint32_t a, uint32_t b) { return ranks[a] != ranks[b] ? ranks[a] < ranks[b] : a < b; });

    for (const size_t threads : {1, 8}) {
        // The limit holds while this object lives, so it must stay in scope across the sort.
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        EXPECT_EQ(compute_sort_order(points, 3, SpatialSortMethod::Lexicographic), expected)
            << threads << " threads: equal points keep their row order";
    }
}

TEST(SpatialReordering, FacetsKeepTheirPointsAndEdgesTheirData) {
    for (Mesh mesh : {fixtures::icosphere(2), fixtures::read_bunny()}) {
        ASSERT_GT(mesh.get_num_facets(), 0u);
        // For each facet, its corner positions in corner order. Vertex and facet numbers change in
        // a reorder, but these lists must not.
        std::vector<std::vector<std::array<float, 3>>> before;
        const auto points_of = [](const Mesh& m, uint32_t f) {
            std::vector<std::array<float, 3>> points;
            for (const uint32_t v : m.get_facet_vertices(f)) {
                const auto p = m.get_position(v);
                points.push_back({p[0], p[1], p[2]});
            }
            return points;
        };
        for (uint32_t f = 0; f < mesh.get_num_facets(); ++f)
            before.push_back(points_of(mesh, f));
        mesh.initialize_edges();
        // Each edge holds the sum of its two ends' positions, which no renumbering of vertices or facets changes.
        const auto ends_of = [](const Mesh& m, uint32_t e) {
            const auto [a, b] = m.get_edge_vertices(e);
            std::array<float, 3> sum;
            // Floating-point addition gives the same sum for either order of the two ends, so the
            // exact comparison below holds even if an edge comes back with its ends swapped.
            for (int k = 0; k < 3; ++k)
                sum[k] = m.get_position(a)[k] + m.get_position(b)[k];
            return sum;
        };
        std::vector<float> ends;
        for (uint32_t e = 0; e < mesh.get_num_edges(); ++e)
            for (const float value : ends_of(mesh, e))
                ends.push_back(value);
        mesh.create_attribute<float>("ends", AttributeElement::Edge, AttributeUsage::Vector, 3, ends);
        for (const auto method :
             {SpatialSortMethod::Lexicographic, SpatialSortMethod::Morton, SpatialSortMethod::Hilbert}) {
            // Each method starts from the unsorted mesh, not from the result of the previous one.
            Mesh sorted = mesh;
            reorder_mesh(sorted, method);
            EXPECT_EQ(fixtures::connectivity_fault(sorted), "");
            ASSERT_EQ(sorted.get_num_edges(), mesh.get_num_edges());
            const auto kept = sorted.get_attribute<float>("ends").get_all();
            for (uint32_t e = 0; e < sorted.get_num_edges(); ++e)
                ASSERT_THAT(ends_of(sorted, e), ElementsAre(kept[3 * e], kept[3 * e + 1], kept[3 * e + 2]))
                    << "edge " << e << " is still the edge whose row it keeps";
            EXPECT_FALSE(sorted.has_attribute("@facet_centroid"));
            // Facets may come back in another order, but the corners within one may not, as the
            // inner vectors compare in sequence. A multiset also notices a facet that was lost or
            // doubled.
            std::multiset<std::vector<std::array<float, 3>>> expected(before.begin(), before.end()), found;
            for (uint32_t f = 0; f < sorted.get_num_facets(); ++f)
                found.insert(points_of(sorted, f));
            EXPECT_EQ(found, expected);
            // Guards against a reorder that does nothing, which would pass the checks above.
            EXPECT_NE(sorted.get_position(0)[0], mesh.get_position(0)[0]);
        }
    }
}

TEST(SpatialReordering, NoOrderLeavesTheMeshAsItWasAndWarnsOnlyOfItsEdgeData) {
    constexpr const char* kWarning = "Spatial sort will recompute edge data. Any per-edge attribute will be lost.";
    for (const bool edges : {false, true}) {
        Mesh mesh = fixtures::cube_triangles();
        if (edges) mesh.initialize_edges();
        const Mesh before = mesh;
        // Capturing starts after the edges are built, so the text holds only what the reorder
        // logs.
        fixtures::LogLines log;
        reorder_mesh(mesh, SpatialSortMethod::None);
        // The warning must appear exactly when the mesh has edges, hence the comparison with the
        // flag instead of a fixed value.
        EXPECT_EQ(log.text().find(kWarning) != std::string::npos, edges) << log.text();
        EXPECT_EQ(log.text().find("Mesh reordering"), std::string::npos) << "nothing is reordered";
        EXPECT_TRUE(
            std::ranges::equal(mesh.get_vertex_to_position().get_all(), before.get_vertex_to_position().get_all()));
        EXPECT_TRUE(std::ranges::equal(mesh.get_corner_to_vertex().get_all(), before.get_corner_to_vertex().get_all()));
        EXPECT_EQ(mesh.has_edges(), edges);
    }
}

TEST(SpatialReordering, AFacetsCentroidIsTheMeanOfItsCorners) {
    Mesh mesh;
    mesh.add_vertex({0, 0, 0});
    mesh.add_vertex({2, 0, 0});
    mesh.add_vertex({2, 2, 0});
    mesh.add_vertex({0, 2, 0});
    mesh.add_vertex({1, 5, 3});
    // The quad averages to (1, 1, 0). The triangle's corners (2,0,0), (1,5,3) and (2,2,0) add up
    // to (5, 7, 3), and dividing by its own three corners gives (5/3, 7/3, 1), so the divisor must
    // follow the facet's size.
    mesh.add_polygon({0, 1, 2, 3});
    mesh.add_triangle(1, 4, 2);
    const AttributeId id = compute_facet_centroid(mesh, {.output_attribute_name = "centres"});
    EXPECT_EQ(mesh.get_attribute_name(id), "centres");
    const auto centres = mesh.get_attribute<float>(id).get_all();
    EXPECT_THAT(std::vector<float>(centres.begin(), centres.end()), ElementsAre(1, 1, 0, 5.0f / 3, 7.0f / 3, 1))
        << "the quad, then the triangle";
}
