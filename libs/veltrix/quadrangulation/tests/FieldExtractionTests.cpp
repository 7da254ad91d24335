/*
 * Builds flat triangle sheets, hands extract_field_mesh the fields an ideal solver would give for
 * them, and checks the polygons that come back. sheet makes the surface, integer_lattice derives
 * its fields, and is_unit_square_grid judges the result by geometry alone. As the fields are
 * exact, the expected squares can be counted by hand and a wrong count points at the extraction
 * rather than at a solver. The second test covers the refusal, where the lattice has a different
 * topology from the input.
 */
#include <cmath>
#include <set>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/quadrangulation/FieldExtraction.h"
#include "libs/veltrix/quadrangulation/tests/RemeshingShapes.h"

using namespace veltrix;
using namespace veltrix::quadrangulation;
using namespace veltrix::fixtures;

namespace {

// Grid cells along one unit of length, so vertices sit 1/12 apart and many of them round to the
// same lattice point.
constexpr uint32_t kCellsPerUnit = 12;

/// A flat sheet over [0, side]² of fine triangles, with the triangles whose centres lie in `hole` removed.
Mesh sheet(uint32_t side, std::array<float, 4> hole = {0, 0, 0, 0}) {
    Mesh grid = triangulated(open_grid(side * kCellsPerUnit));
    for (uint32_t v = 0; v < grid.get_num_vertices(); ++v)
        for (int k = 0; k < 2; ++k)
            grid.ref_position(v)[k] *= float(side);
    // The default hole of four zeros removes nothing, since no centre is both above 0 and below 0.
    // A hole with whole-number sides runs along grid lines, so its rim is straight: {2, 2, 4, 4}
    // takes out exactly four unit squares.
    grid.remove_facets([&](uint32_t f) {
        float centre[2] = {0, 0};
        for (const uint32_t v : grid.get_facet_vertices(f))
            for (int k = 0; k < 2; ++k)
                centre[k] += grid.get_position(v)[k] / 3;
        return centre[0] > hole[0] && centre[0] < hole[2] && centre[1] > hole[1] && centre[1] < hole[3];
    });
    grid.remove_vertices([&](uint32_t) { return false; });
    return grid;
}

/// The fields of a square lattice of spacing 1 on the integers of the plane z = 0, as the solver would find them on a
/// flat sheet.
AlignedFields integer_lattice(const Mesh& mesh) {
    AlignedFields fields;
    const uint32_t n = mesh.get_num_vertices();
    // Sets, because a side between two triangles is met twice and must still give one neighbour;
    // they also keep each list in ascending order.
    std::vector<std::set<uint32_t>> around(n);
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto v = mesh.get_facet_vertices(f);
        for (size_t k = 0; k < 3; ++k) {
            around[v[k]].insert(v[(k + 1) % 3]);
            around[v[(k + 1) % 3]].insert(v[k]);
        }
    }
    // The leading 0 makes n + 1 offsets: the neighbours of v run from neighbour_offsets[v] up to
    // neighbour_offsets[v + 1], and a vertex of no facet gets an empty range.
    fields.neighbour_offsets.push_back(0);
    for (uint32_t v = 0; v < n; ++v) {
        const auto p = mesh.get_position(v);
        const bool used = !around[v].empty();
        fields.normal.push_back(used ? FieldVector{0, 0, 1} : FieldVector{0, 0, 0});
        fields.orientation.push_back(used ? FieldVector{1, 0, 0} : FieldVector{0, 0, 0});
        // The nearest lattice point stands for the solved position: x = 1.4 goes to 1, and x = 0.5
        // goes to 1 because std::round takes halves away from zero. A vertex of no facet keeps its
        // own position.
        fields.position.push_back(used ? FieldVector{std::round(p[0]), std::round(p[1]), 0}
                                       : FieldVector{p[0], p[1], p[2]});
        fields.scale.push_back(1.0f);
        fields.neighbours.insert(fields.neighbours.end(), around[v].begin(), around[v].end());
        fields.neighbour_offsets.push_back(uint32_t(fields.neighbours.size()));
    }
    return fields;
}

/// Whether every vertex lies on an integer point and every facet is a unit square that faces +z.
bool is_unit_square_grid(const Mesh& mesh) {
    // Only x and y are tested. A mesh without facets passes the whole function, so callers must
    // check the facet count as well.
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v)
        for (int k = 0; k < 2; ++k)
            if (std::abs(mesh.get_position(v)[k] - std::round(mesh.get_position(v)[k])) > 1e-4f) return false;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto v = mesh.get_facet_vertices(f);
        if (v.size() != 4) return false;
        // Signed shoelace area: (0,0), (1,0), (1,1), (0,1) adds 0 + 0.5 + 0.5 + 0 = 1, while the
        // same square wound clockwise gives -1 and fails.
        float area = 0;
        for (size_t k = 0; k < 4; ++k) {
            const auto a = mesh.get_position(v[k]), b = mesh.get_position(v[(k + 1) % 4]);
            area += 0.5f * (a[0] * b[1] - b[0] * a[1]);
            // Between integer points a step of |dx| + |dy| = 1 runs along one axis; a diagonal
            // would give 2.
            if (std::abs(std::abs(b[0] - a[0]) + std::abs(b[1] - a[1]) - 1.0f) > 1e-4f) return false;
        }
        // Unit sides alone are not enough: (0,0), (1,0), (0,0), (0,1) has four of them but folds
        // up to area 0.
        if (std::abs(area - 1.0f) > 1e-4f) return false;
    }
    return true;
}

} // namespace

TEST(FieldExtraction, AnExactLatticeGivesItsSquaresAndKeepsTheBoundaryLoopsOpen) {
    // The sheet has 4 × 4 = 16 squares, the holed one 6 × 6 - 2 × 2 = 32. A disc has Euler
    // characteristic 1, and the hole lowers it to 0 and adds a second loop.
    const struct {
        const char* name;
        Mesh mesh;
        uint32_t squares;
        SurfaceTopology topology;
    } cases[] = {
        {"sheet", sheet(4), 16, {.euler_characteristic = 1, .boundary_loops = 1}},
        {"sheet with a square hole", sheet(6, {2, 2, 4, 4}), 32, {.euler_characteristic = 0, .boundary_loops = 2}},
    };
    for (const auto& [name, mesh, squares, topology] : cases) {
        // Checks the input first, so that a badly built sheet is not taken for a failure of the
        // extraction.
        ASSERT_EQ(surface_topology(mesh), topology) << name;
        const FieldExtraction extraction =
            extract_field_mesh(integer_lattice(mesh), mesh, describe_input_surface(mesh));
        EXPECT_EQ(extraction.fault, "") << name;
        EXPECT_EQ(extraction.polygons.get_num_facets(), squares) << name;
        EXPECT_TRUE(is_unit_square_grid(extraction.polygons)) << name;
        EXPECT_EQ(surface_topology(extraction.polygons), topology) << name;
    }
}

TEST(FieldExtraction, ALatticeThatLosesAPieceOfTheSurfaceIsRefused) {
    // A second sheet far smaller than one lattice cell collapses into a single lattice point.
    Mesh mesh = sheet(4);
    const Mesh speck = triangulated(open_grid(2));
    const uint32_t first = mesh.get_num_vertices();
    for (uint32_t v = 0; v < speck.get_num_vertices(); ++v) {
        const auto p = speck.get_position(v);
        // The speck covers 10 to 10.1 on both axes, so integer_lattice rounds all its vertices to
        // (10, 10), well away from the 4 × 4 sheet.
        mesh.add_vertex({10.0f + 0.1f * p[0], 10.0f + 0.1f * p[1], 0.0f});
    }
    for (uint32_t f = 0; f < speck.get_num_facets(); ++f) {
        const auto v = speck.get_facet_vertices(f);
        mesh.add_triangle(first + v[0], first + v[1], first + v[2]);
    }
    const FieldExtraction extraction = extract_field_mesh(integer_lattice(mesh), mesh, describe_input_surface(mesh));
    EXPECT_THAT(extraction.fault, testing::HasSubstr("Euler characteristic 1 with 1 boundary loops, the input has "
                                                     "Euler characteristic 2 with 2 boundary loops"));
    // A refusal hands back no polygons, not the part of the surface that did survive.
    EXPECT_EQ(extraction.polygons.get_num_facets(), 0u);
}
