/*
 * Checks the contouring entries, the expression tree, the grid oracle and the scene model against
 * shapes whose size and topology are known in closed form. Most meshing tests build a field or
 * tree, mesh it, and hand the result to `shape_of`, which reduces it to an Euler number, counts of
 * broken edges and vertices, and a signed volume. The oracle tests compare intervals and gradients
 * with the voxels written into the grid, and the model tests compare boxes worked out by hand.
 * Tests that use a grid call `openvdb::initialize` first, and log texts are read through a
 * `LogLines` that is alive during the call.
 */
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/SignedFloodFill.h>

#include "libs/veltrix/contouring/DualContouring.h"
#include "libs/veltrix/contouring/ExpressionTree.h"
#include "libs/veltrix/contouring/MarchingCubes.h"
#include "libs/veltrix/contouring/ScalarField.h"
#include "libs/veltrix/contouring/VeskField.h"
#include "libs/veltrix/contouring/detail/GridFields.h"
#include "libs/veltrix/contouring/tests/TestFields.h"
#include "libs/veltrix/core/testing/TestMeshes.h"
#include "libs/veltrix/core/tests/LogLines.h"

using namespace veltrix;
using namespace veltrix::contouring;
using ::testing::HasSubstr;
using veltrix::fixtures::failure_text;
using veltrix::fixtures::Mesh;
using veltrix::fixtures::Sphere;

namespace {

using Tree = ExpressionTree;

// Distance to a torus about z with ring radius 0.6 and tube radius 0.25. It reaches 0.85 in x and
// y, so it fits in `kBox`: at (0.85, 0, 0) the ring term is 0.25 and the value 0.
class Torus : public ScalarFunction<double> {
public:
    double operator()(const double& x, const double& y, const double& z) const override {
        const double ring = std::sqrt(x * x + y * y) - 0.6;
        return std::sqrt(ring * ring + z * z) - 0.25;
    }
};

struct Shape {
    // Vertices minus edges plus facets: 2 for each closed sphere-like surface, 0 for a torus,
    // summed over separate pieces.
    int64_t euler = 0;
    /// Edges not shared by exactly two facets running them in opposite directions.
    int64_t bad_edges = 0;
    /// Vertices whose facets do not form one fan.
    int64_t bad_vertices = 0;
    // Signed by the facets' orientation, so a closed mesh turned inside out gives a negative
    // value.
    double volume = 0;
};

// Collects directed edges and, for each vertex, a map from one neighbour to the next across a
// facet. In a closed, consistently oriented mesh each directed edge occurs once and its reverse
// once, and each vertex's map is a single cycle. The mesh must be made of triangles, as just three
// corners are read for each facet.
Shape shape_of(const Mesh& mesh) {
    Shape shape;
    std::map<std::pair<uint32_t, uint32_t>, int> directed;
    std::map<uint32_t, std::map<uint32_t, uint32_t>> link;
    std::set<uint32_t> used;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto v = mesh.get_facet_vertices(f);
        for (size_t k = 0; k < 3; ++k) {
            ++directed[{v[k], v[(k + 1) % 3]}];
            used.insert(v[k]);
            // A second facet leaving the vertex along the same directed edge cannot be entered,
            // which already shows that its facets do not form a simple fan.
            if (!link[v[k]].emplace(v[(k + 1) % 3], v[(k + 2) % 3]).second) ++shape.bad_vertices;
        }
    }
    std::set<std::pair<uint32_t, uint32_t>> undirected;
    for (const auto& [edge, count] : directed) {
        // Ordering the ends makes both directions of an edge one entry, so the Euler number counts
        // it once.
        undirected.insert(std::minmax(edge.first, edge.second));
        const auto back = directed.find({edge.second, edge.first});
        // Judged per directed edge: a border edge adds one, while two facets that run a shared
        // edge in the same direction give a count of 2 and also add one.
        if (count != 1 || back == directed.end() || back->second != 1) ++shape.bad_edges;
    }
    for (const auto& [v, next] : link) {
        // Following the link from any neighbour must come round through all of them.
        uint32_t at = next.begin()->first;
        size_t steps = 0;
        // Two closed fans that meet in one vertex are caught here: with three facets each, the
        // walk comes back after 3 steps while the map holds 6. The bound on `steps` ends a walk
        // that falls into a loop not containing its start.
        do {
            const auto found = next.find(at);
            if (found == next.end()) break;
            at = found->second;
            ++steps;
        } while (at != next.begin()->first && steps <= next.size());
        if (steps != next.size()) ++shape.bad_vertices;
    }
    // Counts the vertices that facets use, so unreferenced vertices in the mesh do not change the
    // result.
    shape.euler = int64_t(used.size()) - int64_t(undirected.size()) + int64_t(mesh.get_num_facets());
    shape.volume = fixtures::signed_volume(mesh);
    return shape;
}

// Looks at vertices only, not at the facets between them, and returns 0 for a mesh without
// vertices.
double largest_radius_error(const Mesh& mesh, double radius) {
    double largest = 0;
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
        const auto p = mesh.get_position(v);
        largest = std::max(largest, std::abs(std::hypot(double(p[0]), double(p[1]), double(p[2])) - radius));
    }
    return largest;
}

const BoundingBox kBox{{-1, -1, -1}, {1, 1, 1}};

/// A box of half sizes (0.5, 0.4, 0.3) turned by 30° about z and 20° about x: the largest of the distances to its
/// slabs, which is exact outside the corners' regions.
Tree rotated_box() {
    const float cz = std::cos(0.5236f), sz = std::sin(0.5236f), cx = std::cos(0.349f), sx = std::sin(0.349f);
    const Tree x = Tree::x(), y = Tree::y(), z = Tree::z();
    // Into the box's frame: undo the x turn, then the z turn.
    const Tree y1 = Tree::constant(cx) * y + Tree::constant(sx) * z;
    // `z1` is final after the first turn because the turn about z leaves it alone; x and y still
    // need the second one.
    const Tree z1 = Tree::constant(-sx) * y + Tree::constant(cx) * z;
    const Tree x2 = Tree::constant(cz) * x + Tree::constant(sz) * y1;
    const Tree y2 = Tree::constant(-sz) * x + Tree::constant(cz) * y1;
    // The maximum intersects the three slabs: negative where all are negative, and zero on the
    // nearest face.
    const Tree slabs =
        max(max(abs(x2) - Tree::constant(0.5f), abs(y2) - Tree::constant(0.4f)), abs(z1) - Tree::constant(0.3f));
    // `render_dual_mesh` refuses a tree that is not optimised or still holds a remap, so the
    // result is made ready here.
    return slabs.flatten().optimize();
}

// The eight corners in world space, turned forwards: about z first, then about x, the inverse of
// the order in `rotated_box`. The angles must stay equal to those used there.
std::vector<std::array<double, 3>> rotated_box_corners() {
    const double cz = std::cos(0.5236), sz = std::sin(0.5236), cx = std::cos(0.349), sx = std::sin(0.349);
    std::vector<std::array<double, 3>> corners;
    for (const double a : {-0.5, 0.5})
        for (const double b : {-0.4, 0.4})
            for (const double c : {-0.3, 0.3}) {
                const double x = cz * a - sz * b, y1 = sz * a + cz * b;
                corners.push_back({x, cx * y1 - sx * c, sx * y1 + cx * c});
            }
    return corners;
}

/// The distance from each corner to the nearest vertex, the largest of them.
double corner_error(const Mesh& mesh) {
    double worst = 0;
    for (const auto& corner : rotated_box_corners()) {
        // A mesh without vertices leaves this value in place, so it fails each upper bound instead
        // of passing as a perfect match.
        double nearest = 1e9;
        for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
            const auto p = mesh.get_position(v);
            nearest = std::min(nearest, std::hypot(p[0] - corner[0], p[1] - corner[1], p[2] - corner[2]));
        }
        worst = std::max(worst, nearest);
    }
    return worst;
}

} // namespace

TEST(DualContouring, SpheresAndToriAreManifoldOutwardAndOfTheirGenus) {
    const Sphere sphere(0.5f);
    const Torus torus;
    // The two fields differ in scalar type and in threading: the float sphere may be called from
    // several workers, the double torus on the calling thread.
    const detail::ScalarFunctionField<ScalarFunction<float>, 0> sphere_field(sphere, kBox);
    const detail::ScalarFunctionField<ScalarFunction<double>, 1> torus_field(torus, kBox);
    const struct {
        const ScalarField* field;
        int64_t euler;
        // 4/3 π 0.5³ ≈ 0.524 for the sphere and 2π² · 0.6 · 0.25² ≈ 0.740 for the torus.
        double volume;
    } cases[] = {{&sphere_field, 2, 4.0 / 3 * M_PI * 0.125}, {&torus_field, 0, 2 * M_PI * M_PI * 0.6 * 0.0625}};
    for (const auto& c : cases)
        for (const bool hard_edges : {false, true}) {
            const Mesh mesh = field_to_mesh_dual_contouring(*c.field, {.edge_length = 0.05f, .hard_edges = hard_edges});
            const Shape shape = shape_of(mesh);
            // An empty mesh has no bad edges and an Euler number of 0, the same as the torus, so
            // the facet count is needed as well.
            EXPECT_GT(mesh.get_num_facets(), 500u);
            EXPECT_EQ(shape.bad_edges, 0);
            EXPECT_EQ(shape.bad_vertices, 0);
            EXPECT_EQ(shape.euler, c.euler);
            EXPECT_NEAR(shape.volume, c.volume, 0.03 * c.volume) << "positive: the facets face out";
        }
    // Half an edge length is allowed.
    EXPECT_LT(largest_radius_error(field_to_mesh_dual_contouring(sphere_field, {.edge_length = 0.05f}), 0.5), 0.025);
}

TEST(DualContouring, ReadsAGridAtItsOwnResolutionOnEveryWorkerCount) {
    openvdb::initialize();
    // Radius 0.5 with voxels of 0.02 and a band of 3 voxels; meshing below uses the same 0.02 as
    // edge length.
    const auto grid = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(0.5f, {0, 0, 0}, 0.02f, 3.0f);
    const auto field = make_grid_field(*grid, 0, 0);
    const Mesh one = field_to_mesh_dual_contouring(*field, {.edge_length = 0.02f, .num_workers = 1});
    const Mesh many = field_to_mesh_dual_contouring(*field, {.edge_length = 0.02f, .num_workers = 8});
    const Shape shape = shape_of(one);
    EXPECT_EQ(shape.bad_edges, 0);
    EXPECT_EQ(shape.bad_vertices, 0);
    EXPECT_EQ(shape.euler, 2);
    EXPECT_NEAR(shape.volume, 0.5236, 0.02 * 0.5236);
    EXPECT_LT(largest_radius_error(one, 0.5), 0.01);
    // The coordinates are compared exactly and in order, so vertex numbering must not depend on
    // how the work was split either.
    const auto a = one.get_vertex_to_position().get_all();
    const auto b = many.get_vertex_to_position().get_all();
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "the result does not depend on the workers";
}

TEST(DualContouring, HardEdgesKeepTheCornersOfARotatedBox) {
    const float cell = 0.05f;
    const Mesh from_tree = detail::render_dual_mesh(rotated_box(), kBox, {.edge_length = cell, .hard_edges = true});
    EXPECT_EQ(shape_of(from_tree).euler, 2);
    EXPECT_EQ(shape_of(from_tree).bad_edges, 0);
    EXPECT_EQ(shape_of(from_tree).bad_vertices, 0);
    // A tenth of a cell: a vertex merely somewhere in the corner's cell would not be near enough.
    EXPECT_LT(corner_error(from_tree), 0.1 * cell);

    // The same box as a level-set grid: features from its gradients bring the vertices closer to its corners.
    openvdb::initialize();
    const float voxel = 0.02f;
    // The background equals the band's half width, the limit for the voxels stored below.
    auto grid = openvdb::FloatGrid::create(3 * voxel);
    grid->setTransform(openvdb::math::Transform::createLinearTransform(voxel));
    grid->setGridClass(openvdb::GRID_LEVEL_SET);
    TreeEvaluator exact(rotated_box());
    auto accessor = grid->getAccessor();
    // 40 voxels of 0.02 reach 0.8, beyond the box's corners at √(0.25 + 0.16 + 0.09) ≈ 0.707 from
    // the origin.
    for (int i = -40; i <= 40; ++i)
        for (int j = -40; j <= 40; ++j)
            for (int k = -40; k <= 40; ++k) {
                const float d = exact.value({i * voxel, j * voxel, k * voxel});
                // Only the narrow band is made active; the rest keeps the background value.
                if (std::abs(d) < 3 * voxel) accessor.setValue({i, j, k}, d);
            }
    // Without this the voxels deep inside would still hold the positive background and read as
    // outside.
    openvdb::tools::signedFloodFill(grid->tree());
    const auto field = make_grid_field(*grid, 0, 0);
    const double soft = corner_error(field_to_mesh_dual_contouring(*field, {.edge_length = voxel}));
    const double hard = corner_error(field_to_mesh_dual_contouring(*field, {.edge_length = voxel, .hard_edges = true}));
    // Compares the two runs rather than setting a bound, since sampling on voxels has already
    // blurred the corners.
    EXPECT_LT(hard, soft);
}

TEST(DualContouring, MergingCellsShrinksTheMeshAndKeepsItClosed) {
    const Tree sphere =
        (sqrt(square(Tree::x()) + square(Tree::y()) + square(Tree::z())) - Tree::constant(0.6f)).flatten().optimize();
    const struct {
        const char* what;
        Tree tree;
        int64_t euler;
    } cases[] = {{"rotated box", rotated_box(), 2}, {"sphere", sphere, 2}};
    for (const auto& c : cases)
        for (const float error : {0.05f, 0.2f}) {
            const DualContouringOptions fine{.edge_length = 0.04f, .hard_edges = true};
            // Only the error bound differs between the two meshes. It is relative to the edge
            // length: 0.05 and 0.2 of 0.04 allow 0.002 and 0.008.
            DualContouringOptions merging = fine;
            merging.relative_max_err = error;
            const Mesh all = detail::render_dual_mesh(c.tree, kBox, fine);
            const Mesh merged = detail::render_dual_mesh(c.tree, kBox, merging);
            const Shape shape = shape_of(merged);
            // Shows that merging really took place; the checks that follow would also hold for an
            // unmerged mesh.
            EXPECT_LT(merged.get_num_facets(), all.get_num_facets() / 2) << c.what << " " << error;
            EXPECT_EQ(shape.euler, c.euler) << c.what << " " << error;
            EXPECT_EQ(shape.bad_edges, 0) << c.what << " " << error;
            EXPECT_EQ(shape.bad_vertices, 0) << c.what << " " << error;
            EXPECT_NEAR(shape.volume, shape_of(all).volume, 0.02 * shape_of(all).volume) << c.what << " " << error;
        }
    const Mesh box = detail::render_dual_mesh(rotated_box(), kBox,
                                              {.edge_length = 0.04f, .relative_max_err = 0.05f, .hard_edges = true});
    // Merging must not cost the corners: the bound is the same tenth of a cell as without it.
    EXPECT_LT(corner_error(box), 0.1 * 0.04);
}

TEST(DualContouring, DistantSpheresMeshWithoutVisitingTheSpaceBetween) {
    // Two spheres of radius 5 voxels, 2,000 voxels apart: bounds skip the empty cells.
    const Tree a = sqrt(square(Tree::x()) + square(Tree::y()) + square(Tree::z())) - Tree::constant(5);
    const Tree b =
        sqrt(square(Tree::x() - Tree::constant(2000)) + square(Tree::y()) + square(Tree::z())) - Tree::constant(5);
    // The minimum of two fields is their union.
    const Tree both = min(a, b).flatten().optimize();
    // The box spans 2020 × 20 × 20 = 808,000 cells of size 1, nearly all of them far from either
    // surface.
    const Mesh mesh = detail::render_dual_mesh(both, {{-10, -10, -10}, {2010, 10, 10}}, {.edge_length = 1});
    const Shape shape = shape_of(mesh);
    // Two separate closed spheres give 2 + 2, so a sphere lost by skipping would show here.
    EXPECT_EQ(shape.euler, 4);
    EXPECT_EQ(shape.bad_edges, 0);
}

TEST(DualContouring, LogsTheSettingsItMeshesWith) {
    // 0.7 has no exact float: the box is logged as the doubles that its float corners are.
    const BoundingBox box{{-0.7f, -0.7f, -0.7f}, {0.7f, 0.7f, 0.7f}};
    const std::string corners =
        "bbox low [-0.699999988079071, -0.699999988079071, -0.699999988079071] high "
        "[0.699999988079071, 0.699999988079071, 0.699999988079071]\n";
    // The standard lets `hardware_concurrency` return 0 when the number is unknown; 8 workers are
    // then expected.
    const unsigned hardware = std::thread::hardware_concurrency();
    const std::string every_thread = "num_workers " + std::to_string(hardware != 0 ? hardware : 8) + "\n";
    const struct {
        DualContouringOptions options;
        // Consecutive log lines, so their order is checked too. The logged error is edge length
        // times relative error, 0.5 · 0.25 = 0.125, and a relative error of 0 or below is logged
        // as -1.
        std::string lines;
    } cases[] = {
        {{.edge_length = 0.5f, .relative_max_err = 0.25f, .num_workers = 4, .hard_edges = true},
         "debug method dual\ndebug min_feature 0.5\ndebug max_err 0.125\ndebug num_workers 4\ndebug hard_edges "
         "true\ndebug " +
             corners},
        {{.edge_length = 0.5f, .relative_max_err = 0, .num_workers = 3, .hard_edges = false},
         "debug max_err -1\ndebug num_workers 3\ndebug hard_edges false\n"},
        {{.edge_length = 0.5f, .relative_max_err = -2, .num_workers = 0}, "debug max_err -1\ndebug " + every_thread},
    };
    for (const auto& c : cases) {
        // Created anew for each case, so that the lines of one case cannot satisfy the next.
        const fixtures::LogLines log;
        detail::render_dual_mesh(rotated_box(), box, c.options);
        EXPECT_THAT(log.text(), HasSubstr(c.lines));
        EXPECT_THAT(log.text(), HasSubstr(corners));
    }
}

TEST(DualContouring, RefusesWhatItCannotMesh) {
    const Sphere sphere(0.5f);
    // Flat on both y and z; the expected message names y, the first axis to fail after x has
    // passed.
    const detail::ScalarFunctionField<ScalarFunction<float>, 0> flat_y(sphere, {{-1, 1, 1}, {1, 1, 1}});
    // Used with an edge length of 0, so the message also shows that the box is tested before the
    // edge length.
    const detail::ScalarFunctionField<ScalarFunction<float>, 0> flat_x(sphere, {{1, -1, -1}, {1, 1, 1}});
    const detail::ScalarFunctionField<ScalarFunction<float>, 0> field(sphere, kBox);
    openvdb::initialize();
    const auto empty_grid = openvdb::createLevelSet<openvdb::FloatGrid>(0.1, 3);
    const auto empty_field = make_grid_field(*empty_grid, 0, 0);
    // Flattened but not optimised, while a later case is optimised but not flattened: each breaks
    // one of the two conditions.
    const auto flattened = Tree::x().remap(Tree::y(), Tree::z(), Tree::x()).flatten();
    const struct {
        const char* what;
        std::function<void()> action;
        // Part of the failed condition's text, which tells which check refused the input.
        const char* error;
    } cases[] = {
        {"flat in y and z", [&] { field_to_mesh_dual_contouring(flat_y, {.edge_length = 0.1f}); },
         "std::get<1>(std::get<0>(bbox)) < std::get<1>(std::get<1>(bbox))"},
        {"flat in x, no edge", [&] { field_to_mesh_dual_contouring(flat_x, {.edge_length = 0}); },
         "std::get<0>(std::get<0>(bbox)) < std::get<0>(std::get<1>(bbox))"},
        {"zero edge", [&] { field_to_mesh_dual_contouring(field, {.edge_length = 0}); }, "has_valid_edge_length"},
        {"negative edge", [&] { field_to_mesh_dual_contouring(field, {.edge_length = -1}); }, "has_valid_edge_length"},
        {"NaN edge", [&] { field_to_mesh_dual_contouring(field, {.edge_length = NAN}); }, "has_valid_edge_length"},
        {"grid without voxels", [&] { field_to_mesh_dual_contouring(*empty_field, {.edge_length = 0.1f}); },
         "std::get<0>(std::get<0>(bbox)) < std::get<0>(std::get<1>(bbox))"},
        {"tree not optimised", [&] { detail::render_dual_mesh(flattened, kBox, {.edge_length = 0.1f}); },
         "(std::get<0>(flags) & (1 << 0)) != 0"},
        {"tree still remapped",
         [&] { detail::render_dual_mesh(Tree::x().remap(Tree::y(), Tree::z(), Tree::x()).optimize(), kBox, {}); },
         "(std::get<1>(flags) & (1 << 0)) == 0"},
        {"grid edge of zero",
         [&] {
             // A grid field has a valid box here, so the edge length is what must be refused on
             // this path too.
             const auto grid = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(0.5f, {0, 0, 0}, 0.1f, 3.0f);
             field_to_mesh_dual_contouring(*make_grid_field(*grid, 0, 0), {.edge_length = 0});
         },
         "has_valid_edge_length"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(failure_text(c.action), HasSubstr(c.error)) << c.what;

    // A field that is nowhere a number has no surface; a sphere with one voxel that is not a number stays a closed
    // surface.
    class Nowhere : public ScalarFunction<float> {
    public:
        float operator()(const float&, const float&, const float&) const override { return std::nanf(""); }
    };
    const Nowhere nowhere;
    const detail::ScalarFunctionField<ScalarFunction<float>, 0> nan_field(nowhere, kBox);
    EXPECT_EQ(field_to_mesh_dual_contouring(nan_field, {.edge_length = 0.1f}).get_num_facets(), 0u);
    auto holed = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(0.5f, {0, 0, 0}, 0.05f, 3.0f);
    // Radius 0.5 over voxels of 0.05 is 10 voxels, so this index lies right on the surface, where
    // the NaN touches cells that would be meshed.
    holed->getAccessor().setValue({10, 0, 0}, std::nanf(""));
    const Mesh around_nan = field_to_mesh_dual_contouring(*make_grid_field(*holed, 0, 0), {.edge_length = 0.05f});
    EXPECT_EQ(shape_of(around_nan).bad_edges, 0);
    EXPECT_EQ(shape_of(around_nan).bad_vertices, 0);

    // What the grid library refuses reaches the caller as the grid library's own error.
    EXPECT_THROW(field_to_mesh_dual_contouring(field, {.edge_length = 1e-30f}), openvdb::ArithmeticError);

    // Kinds it does not know give an empty mesh.
    class Other : public ScalarField {};
    EXPECT_EQ(field_to_mesh_dual_contouring(Other{}, {.edge_length = 0.1f}).get_num_vertices(), 0u);
    // A bare `GridField` is none of the classes `listed_grid` tests for, so it counts as unknown.
    // The same empty grid in a listed field was refused above for its box, so the empty mesh here
    // comes from the field's kind.
    const detail::GridField<openvdb::FloatGrid> plain(*empty_grid);
    EXPECT_EQ(field_to_mesh_dual_contouring(plain, {.edge_length = 0.1f}).get_num_vertices(), 0u);
}

TEST(ExpressionTree, EvaluatesPointsIntervalsAndGradientsAndPrunesByBox) {
    const Tree x = Tree::x(), y = Tree::y();
    const Tree shape = min(x * x + Tree::constant(1), y - Tree::constant(10)).flatten().optimize();
    TreeEvaluator e(shape);
    // min(2² + 1, 0 - 10) = -10, and for the next point min(5, 20 - 10) = 5: each branch wins
    // once.
    EXPECT_FLOAT_EQ(e.value({2, 0, 0}), -10);
    EXPECT_FLOAT_EQ(e.value({2, 20, 0}), 5);
    const Point3f g = e.gradient({2, 20, 0});
    // At this point x² + 1 is the smaller branch, so the gradient is (2x, 0) = (4, 0).
    EXPECT_FLOAT_EQ(g[0], 4);
    EXPECT_FLOAT_EQ(g[1], 0);
    const Interval range = e.interval({-1, 0, 0}, {2, 1, 0});
    // Over y in [0, 1] the second branch spans [-10, -9], and the first stays above it throughout.
    EXPECT_FLOAT_EQ(range.lower, -10);
    EXPECT_FLOAT_EQ(range.upper, -9);
    const size_t full = e.size();
    // Pushing keeps just what can matter within this box, so points evaluated before the pop must
    // lie inside it.
    e.interval_and_push({-1, 0, 0}, {1, 1, 0});
    EXPECT_LT(e.size(), full) << "only y − 10 can win here";
    EXPECT_FLOAT_EQ(e.value({0.5f, 0.5f, 0}), -9.5f);
    e.pop();
    // The pop brings back the full tree, not merely a larger one.
    EXPECT_EQ(e.size(), full);

    // A remap substitutes the coordinates; identical sub-trees merge.
    const Tree swapped = (x - y).remap(y, x, Tree::z()).flatten().optimize();
    // x - y becomes y - x, which at (1, 3) is 2. The second flag word is 0 once no remap is left.
    EXPECT_EQ(swapped.flags(), std::make_pair(Tree::kOptimized, 0u));
    EXPECT_FLOAT_EQ(TreeEvaluator(swapped).value({1, 3, 0}), 2);
    // One node for x, shared by both operands, and one for the sum.
    EXPECT_EQ(TreeEvaluator((x + x).optimize()).size(), 2u);
}

TEST(GridOracle, BoundsValuesAndWorldGradients) {
    openvdb::initialize();
    // Voxels of 0.5 stretched to 2 along z, holding the tilted plane (x + z) / √2 = 0 in world units.
    auto grid = openvdb::FloatGrid::create(10.0f);
    auto transform = openvdb::math::Transform::createLinearTransform(0.5);
    // The scale is applied after the 0.5, so index (i, j, k) lies at (0.5i, 0.5j, 2k) in world
    // units.
    transform->postScale(openvdb::Vec3d(1, 1, 4));
    grid->setTransform(transform);
    grid->setGridClass(openvdb::GRID_LEVEL_SET);
    auto accessor = grid->getAccessor();
    for (int i = -8; i <= 8; ++i)
        for (int j = -8; j <= 8; ++j)
            for (int k = -4; k <= 4; ++k)
                accessor.setValue({i, j, k}, float((0.5 * i + 2.0 * k) / std::sqrt(2.0)));
    openvdb::tools::signedFloodFill(grid->tree());

    for (const bool with_feats : {false, true}) {
        const Tree tree = Tree::oracle(detail::make_grid_oracle_clause(*grid, with_feats)).flatten().optimize();
        TreeEvaluator e(tree);
        // The plane has slope 1/√2 along x and along z. A gradient left in index space would
        // differ between the two axes, as their voxels have different sizes. Without features the
        // oracle reports zero.
        const Point3f g = e.gradient({0.25f, 0, 0.3f});
        const float expected = with_feats ? float(1 / std::sqrt(2.0)) : 0.0f;
        EXPECT_NEAR(g[0], expected, 1e-5) << "in world units, not in the stretched index space";
        EXPECT_NEAR(g[2], expected, 1e-5);
        // Interpolating between voxels reproduces a linear function, so the value between them is
        // exact up to rounding.
        EXPECT_NEAR(e.value({0.25f, 0, 0.3f}), (0.25 + 0.3) / std::sqrt(2.0), 1e-5);

        // A box holding one active voxel, and boxes beyond the band on either side.
        const Interval one = e.interval({1, 1, 2}, {1, 1, 2});
        EXPECT_FLOAT_EQ(one.lower, accessor.getValue({2, 2, 1}));
        EXPECT_FLOAT_EQ(one.upper, one.lower);
        const fixtures::LogLines log;
        // z from 13 to 14 is index 6.5 to 7, widened to whole voxels 6 to 7, past the last active
        // layer at k = 4. The answer then rests on the sign that the flood fill gave the inactive
        // values.
        EXPECT_GT(e.interval({0, 0, 13}, {0.2f, 0.2f, 14}).lower, 0) << "outside: no surface";
        EXPECT_THAT(log.text(), HasSubstr("trace query_bbox min [0, 0, 6] max [1, 1, 7] overlap false\n"
                                          "trace center [1, 1, 7] is_on false\n"));
        EXPECT_LT(e.interval({0, 0, -14}, {0.2f, 0.2f, -13}).upper, 0) << "inside: no surface";
    }
    EXPECT_EQ(detail::make_grid_oracle_clause(*grid, false)->name(), "GridOracleClause<float,no_feats>");
    const auto doubles = openvdb::tools::createLevelSetSphere<openvdb::DoubleGrid>(1.0, {0, 0, 0}, 0.1, 3.0);
    EXPECT_EQ(detail::make_grid_oracle_clause(*doubles, true)->name(), "GridOracleClause<double,with_feats>");

    const auto [low, high] = detail::compute_grid_bbox(*doubles);
    // About -1.4 is expected; the tolerance of 0.11 leaves room for roughly one voxel of rounding.
    EXPECT_NEAR(low[0], -1.0 - 0.1 * (1 + 3), 0.11) << "the active box, widened by the background's voxels";
    EXPECT_NEAR(high[0], 1.0 + 0.1 * (1 + 3), 0.11);
    EXPECT_THAT(failure_text([] {
                    // A newly created grid is not marked as a level set, which is what gets
                    // refused.
                    auto fog = openvdb::FloatGrid::create(0);
                    detail::make_grid_oracle_clause(*fog, false);
                }),
                HasSubstr("GRID_LEVEL_SET"));
}

TEST(GridOracle, FlatAndBrokenGradientsOnlyWarnAndBoxesIncludeTheirUpperCorner) {
    openvdb::initialize();
    auto grid = openvdb::FloatGrid::create(3.0f);
    grid->setGridClass(openvdb::GRID_LEVEL_SET);
    auto accessor = grid->getAccessor();
    for (int i = 0; i <= 3; ++i)
        for (int j = 0; j <= 3; ++j)
            for (int k = 0; k <= 3; ++k)
                accessor.setValue({i, j, k}, 1.0f);
    // The one low voxel among equal ones; it is also the upper corner of the cell from 1 to 2
    // sampled below.
    accessor.setValue({2, 2, 2}, -0.5f);
    for (int i = 10; i <= 11; ++i)
        for (int j = 10; j <= 11; ++j)
            for (int k = 10; k <= 11; ++k)
                accessor.setValue({i, j, k}, std::nanf(""));

    // Declared before the evaluator, so warnings from building it and from the gradients are both
    // captured.
    fixtures::LogLines log;
    {
        TreeEvaluator e(Tree::oracle(detail::make_grid_oracle_clause(*grid, true)).flatten().optimize());
        EXPECT_EQ(e.gradient({0.5f, 0.5f, 0.5f}), (Point3f{0, 0, 0})) << "a cell of equal values";
        EXPECT_EQ(e.gradient({10.5f, 10.5f, 10.5f}), (Point3f{0, 0, 0})) << "a cell of NaN";
        // Seven corners hold 1 and one holds -0.5, so the three components are equal; at unit
        // length each is -1/√3.
        EXPECT_NEAR(e.gradient({1.5f, 1.5f, 1.5f})[0], -1 / std::sqrt(3.0f), 1e-5) << "towards the low voxel";
        EXPECT_FLOAT_EQ(e.interval({0, 0, 0}, {2, 2, 2}).lower, -0.5f) << "the voxel on the upper corner counts";
        // This box stops one voxel short of the low one, so only values of 1 remain.
        EXPECT_FLOAT_EQ(e.interval({0, 0, 0}, {1, 1, 1}).lower, 1.0f);
    }
    EXPECT_THAT(log.text(), HasSubstr("warning oracle num_feats 1 "));
    EXPECT_THAT(log.text(), HasSubstr("all_finite false all_non_zero false"));
}

TEST(GridOracle, RangesOfSmallAndLargeBoxesAreThoseOfTheirActiveVoxels) {
    openvdb::initialize();
    const auto grid = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, {0, 0, 0}, 0.02f, 3.0f);
    TreeEvaluator e(Tree::oracle(detail::make_grid_oracle_clause(*grid, false)).flatten().optimize());
    // From a box within a leaf or two to one across most of the sphere's leaves, with corners halfway between voxels:
    // the first is read through the accessor, the others by the reduction over the tree's nodes.
    const std::pair<Point3f, Point3f> boxes[] = {{{0.97f, 0.01f, 0.01f}, {1.01f, 0.03f, 0.03f}},
                                                 {{-0.51f, -1.11f, -0.31f}, {0.41f, -0.61f, 0.31f}},
                                                 {{-0.91f, -1.11f, -1.11f}, {1.11f, 0.71f, 0.51f}}};
    for (const auto& [lower, upper] : boxes) {
        // The expected index box rounds outwards: 0.97 / 0.02 = 48.5 goes down to 48 and 1.01 /
        // 0.02 = 50.5 up to 51. Halves keep rounding errors from tipping the result to a
        // neighbouring voxel.
        openvdb::CoordBBox box;
        for (int k = 0; k < 3; ++k) {
            box.min()[k] = int(std::floor(lower[size_t(k)] / 0.02));
            box.max()[k] = int(std::ceil(upper[size_t(k)] / 0.02));
        }
        float low = std::numeric_limits<float>::infinity(), high = -low;
        // Finds the range by visiting every active value in the tree, independently of how the
        // oracle searches.
        for (auto it = grid->tree().cbeginValueOn(); it; ++it)
            if (box.isInside(it.getCoord())) {
                low = std::min(low, *it);
                high = std::max(high, *it);
            }
        // Fails when the box catches no active voxel, as low would still be infinity; the
        // comparison below would then prove nothing.
        ASSERT_LT(low, high) << lower[0];
        const Interval range = e.interval(lower, upper);
        // Exact, since the bounds must be stored voxel values and not results of arithmetic.
        EXPECT_EQ(range.lower, low) << lower[0];
        EXPECT_EQ(range.upper, high) << lower[0];
    }
}

// The reduction splits its work among the workers: the range of a box must join every part, wherever its least and
// greatest values lie.
TEST(GridOracle, TheRangeOfALargeBoxJoinsThePartsOfEveryWorker) {
    openvdb::initialize();
    openvdb::FloatGrid grid(3.0f);
    grid.setGridClass(openvdb::GRID_LEVEL_SET);
    auto accessor = grid.getAccessor();
    // A voxel in each of 24 × 24 × 24 leaves, 2.5 at one far corner and -2 at the other.
    constexpr int kLeaves = 24, kStride = 16;
    for (int x = 0; x < kLeaves; ++x)
        for (int y = 0; y < kLeaves; ++y)
            for (int z = 0; z < kLeaves; ++z)
                accessor.setValueOn(openvdb::Coord(x * kStride, y * kStride, z * kStride), 0.5f);
    accessor.setValueOn(openvdb::Coord(0, 0, 0), 2.5f);
    // The one-argument `Coord` sets all three coordinates, here to 23 · 16 = 368.
    accessor.setValueOn(openvdb::Coord((kLeaves - 1) * kStride), -2.0f);
    TreeEvaluator e(Tree::oracle(detail::make_grid_oracle_clause(grid, false)).flatten().optimize());
    // Half a voxel beyond the last one, so the box surely includes it.
    const float far = float((kLeaves - 1) * kStride) + 0.5f;
    // The split among workers can vary from run to run, so a part lost in joining might not show
    // in a single run.
    for (int run = 0; run < 20; ++run) {
        const Interval range = e.interval({-0.5f, -0.5f, -0.5f}, {far, far, far});
        ASSERT_EQ(range.lower, -2.0f) << "run " << run;
        ASSERT_EQ(range.upper, 2.5f) << "run " << run;
    }
}

TEST(VeskModel, BoxesOfPrimitivesElementsAndGroups) {
    using namespace vesk;
    // The base element is the box [-1, 1] × [-3, 3] × [-2, 2]: the profile spans x and z, the
    // extrusion y. Each case edits just what it tests.
    const auto element_with = [](auto&& edit) {
        Element e;
        e.primitive.type = 0;
        e.primitive.p = {1, 2, 0, 0, 0, 0};
        e.primitive.half_length = 3;
        edit(e);
        return e;
    };
    const auto x_range = [](const Model& model) {
        const Eigen::AlignedBox<double, 3> box = compute_bbox_for_group(model, 0);
        return std::make_pair(box.min()[0], box.max()[0]);
    };
    Model model;
    model.groups[0].elements = {element_with([](Element&) {})};
    const Eigen::AlignedBox<double, 3> plain = compute_bbox_for_group(model, 0);
    EXPECT_EQ(plain.min(), Eigen::Vector3d(-1, -3, -2));
    EXPECT_EQ(plain.max(), Eigen::Vector3d(1, 3, 2));

    const struct {
        const char* what;
        Element element;
        std::pair<double, double> x;
    } cases[] = {
        {"symmetry of [1, 3]",
         element_with([](Element& e) {
             // Moves [-1, 1] to [1, 3], whose mirror image lies at [-3, -1].
             e.translation = {2, 0, 0};
             e.symmetry = {true, false, false};
         }),
         {-3, 3}},
        {"symmetry of [-5, -1]",
         element_with([](Element& e) {
             // The box ends up at [-4, -2]; with nothing on the positive side there is nothing to
             // mirror.
             e.translation = {-3, 0, 0};
             e.symmetry = {true, false, false};
         }),
         {-4, -2}},
        {"linear repeat of 1",
         element_with([](Element& e) {
             // The counts stay at 1, so the distance must have no effect.
             e.repeat = 1;
             e.repeat_distances = {2, 0, 0};
         }),
         {-1, 1}},
        {"linear repeat of 3",
         element_with([](Element& e) {
             e.repeat = 1;
             e.repeat_counts = {3, 1, 1};
             // Copies at -2, 0 and 2, each 1 wide to either side.
             e.repeat_distances = {2, 0, 0};
         }),
         {-3, 3}},
        {"mirrored and scaled",
         element_with([](Element& e) {
             e.primitive.type = 3;
             e.primitive.p = {2, 0, 0, 0, 0, 0};
             // Shrinks [0, 2] to [0.5, 1.5]; the mirrored scale of -2 then gives [-3, -1].
             // Offsetting after the scale would give another box.
             e.offset = -0.5f;
             e.mirror_axis = 1;
             e.scale = 2;
         }),
         {-3, -1}},
        {"margin", element_with([](Element& e) { e.margin = 0.5f; }), {-1.5, 1.5}},
    };
    for (const auto& c : cases) {
        model.groups[0].elements = {c.element};
        EXPECT_EQ(x_range(model), c.x) << c.what;
    }

    // A half turn about x, given as the quaternion x, y, z, w = 1, 0, 0, 0, takes the profile's [0, 2] along z to
    // [-2, 0].
    model.groups[0].elements = {element_with([](Element& e) {
        e.primitive.type = 3;
        e.primitive.p = {2, 0, 0, 0, 0, 0};
        // Read with w first, these numbers would be the identity and leave z at [0, 2], so the
        // test also fixes the storage order.
        e.rotation = {1, 0, 0, 0};
    })};
    const Eigen::AlignedBox<double, 3> turned = compute_bbox_for_group(model, 0);
    EXPECT_EQ(turned.min(), Eigen::Vector3d(0, -3, -2));
    EXPECT_EQ(turned.max(), Eigen::Vector3d(2, 3, 0));

    // Groups: an empty one is skipped, a filled one contributes through the element's transform; operation 1 adds
    // nothing; negative and cyclic references are refused.
    model.groups = {Group{}, Group{}, Group{{element_with([](Element&) {})}}};
    Element reference;
    // Refers to group 1, which has no elements.
    reference.primitive.type = Element::kGroupReference + 1;
    model.groups[0].elements = {reference};
    EXPECT_TRUE(compute_bbox_for_group(model, 0).isEmpty());
    reference.primitive.type = Element::kGroupReference + 2;
    reference.translation = {10, 0, 0};
    Element subtracted = element_with([](Element& e) {
        e.operation = 1;
        // Would stretch the range to 101 if a subtracted element counted.
        e.translation = {100, 0, 0};
    });
    model.groups[0].elements = {reference, subtracted};
    EXPECT_EQ(x_range(model), std::make_pair(9.0, 11.0));
    EXPECT_THAT(failure_text([&] { compute_bbox_for_group(model, -1); }), HasSubstr("group id is negative"));
    model.groups[2].elements.push_back(reference);
    // Group 0 refers to group 2, which now refers back to group 0.
    model.groups[2].elements.back().primitive.type = Element::kGroupReference;
    EXPECT_THAT(failure_text([&] { compute_bbox_for_group(model, 0); }), HasSubstr("cycle"));
    Element bad_type = element_with([](Element& e) { e.primitive.type = 7; });
    EXPECT_THAT(failure_text([&] { bad_type.compute_bounding_box(); }), HasSubstr("Vesk primitive bounding box"));
    bad_type = element_with([](Element& e) { e.repeat = 3; });
    EXPECT_THAT(failure_text([&] { bad_type.compute_bounding_box(); }), HasSubstr("Vesk repeat type error"));
}

TEST(VeskModel, BentAndTaperedProfilesRevolutionsAndRadialRepeats) {
    using namespace vesk;
    const auto element_with = [](uint32_t type, std::array<float, 6> p, auto&& edit) {
        Element e;
        e.primitive.type = type;
        e.primitive.p = p;
        e.primitive.half_length = 2;
        edit(e);
        return e;
    };
    const auto nothing = [](Element&) {};
    constexpr float kBig = std::numeric_limits<float>::max();
    /// The box [−1, 1] × [−3, 3] × [−2, 2], repeated about `axis` at `radius`.
    const auto radial = [&](uint8_t axis, float radius) {
        return element_with(0, {1, 2, 0, 0, 0, 0}, [&](Element& e) {
            e.primitive.half_length = 3;
            e.repeat = int32_t(Element::Repeat::Radial);
            e.radial_axis = axis;
            // The first distance serves as the radius for each of the axes, not only for x.
            e.repeat_distances = {radius, 0, 0};
        });
    };
    const struct {
        const char* what;
        Element element;
        /// Minimum and maximum corner.
        std::array<std::array<float, 3>, 2> box;
    } cases[] = {
        // Straight bend (θ = 0): the far end reaches b + c across, the half thickness along, both widened by e.
        {"bent, opening", element_with(4, {0, 1, 2, 3, 2, 0.5f}, nothing), {{{-5.5f, -2, -1.5f}, {5.5f, 2, 1.5f}}}},
        // Folded back (θ = π): across, a + b + h wins; along, the folded end at 2a + h.
        {"bent, folded back", element_with(4, {float(M_PI), 1, 2, 3, 2, 0}, nothing), {{{-4, -2, -1}, {4, 2, 3}}}},
        // The waist of the taper, f − √(g − k'²) = 1.75, is wider than either end.
        {"tapered", element_with(6, {2, 1, 0.5f, 1, 0, 0}, nothing), {{{-1.75f, -2, -1}, {1.75f, 2, 2.5f}}}},
        {"tapered without a waist", element_with(6, {2, 1, 0.5f, 0, 0, 0}, nothing), {{{-1, -2, -1}, {1, 2, 2.5f}}}},
        // The profile [−1, 1] × [−3, 1] turned a quarter round to [−1, 3] × [−1, 1], then swept at radius 3.
        {"revolved",
         element_with(2, {1, 3, 0, 0, 0, 0},
                      [](Element& e) {
                          e.primitive.mode = int32_t(Element::Mode::Revolution);
                          e.primitive.revolve_radius = 3;
                          e.primitive.revolve_angle = float(M_PI / 2);
                      }),
         {{{-4, -4, -1}, {6, 6, 1}}}},
        {"neither extruded nor revolved",
         element_with(0, {1, 2, 0, 0, 0, 0}, [](Element& e) { e.primitive.mode = 0; }),
         {{{kBig, kBig, kBig}, {-kBig, -kBig, -kBig}}}},
        // Copies about an axis: the reach of the box's far corner across it, plus the radius.
        {"radial about z",
         radial(2, 1),
         {{{-1 - std::sqrt(10.0f), -1 - std::sqrt(10.0f), -2}, {1 + std::sqrt(10.0f), 1 + std::sqrt(10.0f), 2}}}},
        {"radial about x",
         radial(0, 0),
         {{{-1, -std::sqrt(13.0f), -std::sqrt(13.0f)}, {1, std::sqrt(13.0f), std::sqrt(13.0f)}}}},
    };
    for (const auto& c : cases) {
        // Calls the element directly, so transform, symmetry and margin play no part.
        const Eigen::AlignedBox<float, 3> box = c.element.compute_bounding_box();
        for (size_t k = 0; k < 3; ++k) {
            // A tolerance is needed as the float sine and cosine of π and π/2 are not exact.
            EXPECT_NEAR(box.min()[Eigen::Index(k)], c.box[0][k], 1e-5) << c.what << ", axis " << k;
            EXPECT_NEAR(box.max()[Eigen::Index(k)], c.box[1][k], 1e-5) << c.what << ", axis " << k;
        }
    }
}

TEST(VeskField, BoxSamplerAndBothMeshers) {
    using namespace vesk;
    // A sphere of radius 1 about (0, 0, 0.5), described twice: as an element box and as a tree.
    Model model;
    Element ball;
    ball.primitive.type = 1;
    ball.primitive.p = {1, 0, 0, 0, 0, 0};
    ball.primitive.half_length = 1;
    ball.translation = {0, 0, 0.5};
    model.groups[0].elements = {ball};
    const Tree z = Tree::z() - Tree::constant(0.5f);
    const Tree sphere = sqrt(square(Tree::x()) + square(Tree::y()) + square(z)) - Tree::constant(1);
    // The tree is handed over as built; the field flattens and optimises it itself, as
    // `render_dual_mesh` requires.
    const detail::VeskField field(model, sphere);
    const auto [low, high] = field.compute_bbox();
    // The largest extent is 2, so each side moves out by 2/254, about 0.0079.
    EXPECT_FLOAT_EQ(low[0], -1 - 2.0f / 254);
    EXPECT_FLOAT_EQ(high[2], 1.5f + 2.0f / 254);

    detail::VeskField::BatchedSampler sampler(field);
    const std::vector<float> points = {0, 0, 0.5f, 0, 0, 3.5f};
    // Filled with 7, a value that neither point has, so an entry left unwritten shows.
    std::vector<float> values(2, 7);
    sampler.eval_values(points, values);
    // The first point is the centre, at depth 1; the second lies 3 above it and so 2 outside.
    EXPECT_FLOAT_EQ(values[0], -1);
    EXPECT_FLOAT_EQ(values[1], 2);
    // An empty output returns at once, even though positions are given.
    sampler.eval_values(points, {});

    // The model's tree always keeps its sharp features: asking for none is warned of, asking for them is not.
    const auto hard_edge_warning = [&](bool hard_edges) {
        const fixtures::LogLines log;
        field_to_mesh_dual_contouring(field, {.edge_length = 0.25f, .hard_edges = hard_edges});
        return log.text().find("warning the model's expression tree keeps its hard edges\n") != std::string::npos;
    };
    EXPECT_TRUE(hard_edge_warning(false));
    EXPECT_FALSE(hard_edge_warning(true));

    const Mesh dual = field_to_mesh_dual_contouring(field, {.edge_length = 0.1f, .hard_edges = true});
    const Mesh cubes = field_to_mesh_marching_cube(field, {.edge_length = 0.1f});
    EXPECT_EQ(shape_of(dual).euler, 2);
    EXPECT_NEAR(shape_of(dual).volume, 4.0 / 3 * M_PI, 0.02 * 4.0 / 3 * M_PI);
    // A loose check that this mesher accepts the field at all; shape and volume are tested on the
    // dual mesh.
    EXPECT_GT(cubes.get_num_facets(), 100u);

    fixtures::LogLines log;
    // A default model has its root group but no elements, so the constructor accepts it and the
    // box is empty. The tree still describes a sphere, which shows that the model's box decides.
    const Model empty;
    const detail::VeskField nothing(empty, sphere);
    EXPECT_EQ(field_to_mesh_dual_contouring(nothing, {.edge_length = 0.1f}).get_num_vertices(), 0u);
    EXPECT_THAT(log.text(), HasSubstr("empty bbox detected, returning empty mesh"));
}
