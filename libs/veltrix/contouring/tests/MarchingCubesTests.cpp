/*
 * Checks the roads from a scalar field or an OpenVDB grid to a surface mesh, mostly on spheres
 * centred on the origin, whose volume, radius and outward direction are known beforehand. Function
 * fields are sampled into voxels over a box, while grid fields mesh their own grid or a resampled
 * one; both enter through field_to_mesh_marching_cube. The helpers judge the geometry, and
 * captured log lines show which road was taken, so the wording and order of those messages are
 * part of what is tested. Tests that build grids call openvdb::initialize first.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/GridOperators.h>
#include <openvdb/tools/Interpolation.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/VolumeToMesh.h>

#include "libs/veltrix/contouring/GridToMesh.h"
#include "libs/veltrix/contouring/MarchingCubes.h"
#include "libs/veltrix/contouring/ScalarField.h"
#include "libs/veltrix/contouring/detail/GridFields.h"
#include "libs/veltrix/contouring/tests/TestFields.h"
#include "libs/veltrix/core/TriangulatePolygonalFacets.h"
#include "libs/veltrix/core/testing/TestMeshes.h"
#include "libs/veltrix/core/tests/LogLines.h"

using namespace veltrix;
using namespace veltrix::contouring;
using ::testing::HasSubstr;
using veltrix::fixtures::BatchedSphere;
using veltrix::fixtures::failure_text;
using veltrix::fixtures::Mesh;
using veltrix::fixtures::Sphere;

namespace {

// The volume checks below use 0.5236, which is 4/3 * pi * 0.5^3 worked out by hand, so a change of
// radius has to be carried over to them.
constexpr float kRadius = 0.5f;
// Leaves a gap of 0.5 between the sphere and each face of the box, so the surface is not cut off
// at the border and can come out closed.
const BoundingBox kBox{{-1, -1, -1}, {1, 1, 1}};

/// Edges used by other than two facets, after triangulation.
int open_or_branching_edges(Mesh mesh) {
    // Works on the by-value copy, so the caller's mesh keeps its polygons and gains no edge data.
    // Edges are built after the triangulation so that the new diagonals are counted too.
    triangulate_polygonal_facets(mesh);
    mesh.initialize_edges();
    int count = 0;
    // In a closed surface two facets meet at each edge. One corner means a hole's rim and three or
    // more a branching sheet, and either adds one to the count. A mesh without edges gives 0, so a
    // caller that needs a surface has to check the facet count as well.
    for (uint32_t e = 0; e < mesh.get_num_edges(); ++e)
        count += mesh.count_num_corners_around_edge(e) != 2 ? 1 : 0;
    return count;
}

// Compares each vertex's distance from the origin with kRadius, so it only suits spheres centred
// there. The squares are summed in double to keep float rounding out of the result. A mesh without
// vertices gives 0.
double largest_radius_error(const Mesh& mesh) {
    double largest = 0;
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
        const auto p = mesh.get_position(v);
        largest = std::max(
            largest, std::abs(std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]) - kRadius));
    }
    return largest;
}

} // namespace

TEST(MarchingCubes, FunctionFieldsGiveAClosedOutwardSphere) {
    const Sphere sphere(kRadius);
    const BatchedSphere batched(kRadius);
    // The same sphere goes through three ways of evaluating it: point by point in parallel, point
    // by point on the calling thread, and in batches. Each has to pass the same geometric checks.
    const detail::ScalarFunctionField<ScalarFunction<float>, 0> parallel(sphere, kBox);
    const detail::ScalarFunctionField<ScalarFunction<float>, 1> calling_thread(sphere, kBox);
    const detail::BatchedFunctionField<BatchedFunction<float>, 0> in_batches(batched, kBox);
    for (const ScalarField* field :
         std::initializer_list<const ScalarField*>{&parallel, &calling_thread, &in_batches}) {
        const Mesh mesh = field_to_mesh_marching_cube(*field, {.edge_length = 0.05f, .normal_attribute_name = "n"});
        ASSERT_GT(mesh.get_num_facets(), 100u);
        EXPECT_EQ(open_or_branching_edges(mesh), 0);
        // The bound is half of the 0.05 voxel edge.
        EXPECT_LT(largest_radius_error(mesh), 0.025);
        EXPECT_NEAR(fixtures::signed_volume(mesh), 0.5236, 0.02 * 0.5236) << "positive: the facets face out";
        // Normals are stored as three floats per vertex, so the first three belong to vertex 0.
        // With the centre at the origin, a vertex's position is also its outward direction, and a
        // positive dot product means the normal points away from the centre.
        const auto normals = mesh.get_attribute<float>("n").get_all();
        const auto p = mesh.get_position(0);
        EXPECT_GT(normals[0] * p[0] + normals[1] * p[1] + normals[2] * p[2], 0) << "normals point out";
    }
    // A function field has no voxel size of its own to fall back on, so an edge length of 0 is
    // refused here, whereas a grid field takes it as a request for its own grid.
    EXPECT_THAT(failure_text([&] { field_to_mesh_marching_cube(parallel, {.edge_length = 0}); }),
                HasSubstr("has_valid_edge_length"));
    // The box has no extent in x, 0 to 0, and the check asks for a strictly smaller lower corner.
    const detail::ScalarFunctionField<ScalarFunction<float>, 0> flat(sphere, BoundingBox{{0, 0, 0}, {0, 1, 1}});
    EXPECT_THAT(failure_text([&] { field_to_mesh_marching_cube(flat, {.edge_length = 0.1f}); }),
                HasSubstr("std::get<0>(std::get<0>(bbox)) < std::get<0>(std::get<1>(bbox))"));
    // Boxes that a grid's 32-bit coordinates cannot index.
    const detail::ScalarFunctionField<ScalarFunction<float>, 0> vast(sphere,
                                                                     BoundingBox{{-3e38f, -1, -1}, {3e38f, 1, 1}});
    // With voxels of 0.1 the x indices would reach 1e9 / 0.1 = 1e10, past the 32-bit limit of
    // about 2.1e9. The box before it is wider still: its width of 6e38 does not even fit in a
    // float.
    const detail::ScalarFunctionField<ScalarFunction<float>, 0> wide(sphere,
                                                                     BoundingBox{{-1e9f, -1, -1}, {1e9f, 1, 1}});
    const struct {
        const ScalarField* field;
        float edge_length;
        const char* message;
    } refused[] = {{&vast, 0.1f, "too large for voxels"}, {&wide, 0.1f, "too large for voxels"}};
    for (const auto& [field, edge_length, message] : refused)
        EXPECT_THAT(failure_text([&] { field_to_mesh_marching_cube(*field, {.edge_length = edge_length}); }),
                    HasSubstr(message))
            << edge_length;
    // A voxel too small for a grid transform is the grid library's own error, and reaches the caller as such.
    EXPECT_THROW(field_to_mesh_marching_cube(parallel, {.edge_length = 1e-30f}), openvdb::ArithmeticError);
}

TEST(MarchingCubes, EachSampledBlockLogsTheRangeOfTheDistancesItKept) {
    const Sphere sphere(kRadius);
    const detail::ScalarFunctionField<ScalarFunction<float>, 1> field(sphere, kBox);
    fixtures::LogLines log;
    field_to_mesh_marching_cube(field, {.edge_length = 0.25f});
    // The blocks across the surface keep distances on both sides of it, within the narrow band's background.
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("debug min_dist -"));
    const size_t line = text.find("debug min_dist -");
    // Cuts out the one line, without its newline, because MatchesRegex has to match the whole
    // string. The pattern wants a minus sign before the minimum and allows none before the
    // maximum, which shows that both sides of the surface were kept.
    const std::string range = text.substr(line, text.find('\n', line) - line);
    EXPECT_THAT(range, ::testing::MatchesRegex("debug min_dist -[0-9.]+ max_dist [0-9.]+ background [0-9.]+"));
}

namespace {

/// A sphere that records how many points each of its calls was given.
class CountingSphere : public BatchedFunction<float> {
public:
    // May run on several threads at once. The sphere is evaluated before the lock is taken, so
    // only the recording is serialised, and the size of the output span is the number of points.
    void operator()(std::span<const float> p, std::span<float> values) const override {
        m_sphere(p, values);
        std::lock_guard lock(m_mutex);
        m_calls.push_back(values.size());
    }
    // Returns a copy made under the lock, so the caller's list does not change if more calls are
    // recorded later.
    std::vector<size_t> calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    BatchedSphere m_sphere{kRadius};
    // The mutex and the list are mutable because the call operator that fills them is const.
    mutable std::mutex m_mutex;
    mutable std::vector<size_t> m_calls;
};

// Searches again from one character past each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

TEST(MarchingCubes, ABatchedFieldOnTheCallingThreadSeesTheWholeBoxInOneCallAndAParallelOneBlocks) {
    // Voxels of 0.05 over [-1, 1]: indices -20 to 20, 41 a side.
    constexpr size_t kSide = 41, kSmallestBlock = 10 * 10 * 10;
    // Each field gets its own counter, so that the calls of the two runs are not mixed.
    const CountingSphere on_calling_thread_function, parallel_function;
    const detail::BatchedFunctionField<BatchedFunction<float>, 1> on_calling_thread(on_calling_thread_function, kBox);
    const detail::BatchedFunctionField<BatchedFunction<float>, 0> parallel(parallel_function, kBox);
    // One capture spans both runs, so the counts taken after the second run still include the
    // lines of the first.
    fixtures::LogLines log;
    field_to_mesh_marching_cube(on_calling_thread, {.edge_length = 0.05f});
    // The braces make a list with one element, 41 * 41 * 41 = 68921, and not a vector of that
    // length. The whole box must therefore arrive as a single call.
    EXPECT_EQ(on_calling_thread_function.calls(), std::vector<size_t>{kSide * kSide * kSide});
    EXPECT_EQ(count_of(log.text(), "trace payload 0x"), 1u) << "one evaluation state, made on first use";
    EXPECT_EQ(count_of(log.text(), "debug min_dist "), 1u);

    field_to_mesh_marching_cube(parallel, {.edge_length = 0.05f});
    // How many blocks there are, and in what order they are recorded, depends on scheduling. The
    // checks therefore use a lower bound, the sum and the smallest size; the sum shows that no
    // sample is left out or taken twice on balance.
    const std::vector<size_t> calls = parallel_function.calls();
    EXPECT_GE(calls.size(), 2u);
    EXPECT_EQ(std::accumulate(calls.begin(), calls.end(), size_t(0)), kSide * kSide * kSide);
    // An axis is halved only while it is longer than 16: 41 becomes 20 and 21, then 10 and 11 at the least.
    EXPECT_GE(*std::min_element(calls.begin(), calls.end()), kSmallestBlock);
    // One of these lines comes from the first run, so a total of two already means that the
    // parallel run made a state of its own.
    EXPECT_GE(count_of(log.text(), "trace payload 0x"), 2u);
}

TEST(MarchingCubes, GridFieldsMeshTheirGridOrAResampledOne) {
    openvdb::initialize();
    // The radius is 0.5 / 0.025 = 20 voxels.
    const openvdb::FloatGrid::Ptr grid = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(kRadius, {}, 0.025f);
    const std::unique_ptr<ScalarField> field = make_grid_field(*grid, 0, 0);
    ASSERT_TRUE(field);
    const Mesh fine = field_to_mesh_marching_cube(*field, {.edge_length = -1});
    const Mesh coarse = field_to_mesh_marching_cube(*field, {.edge_length = 0.05f});
    EXPECT_EQ(open_or_branching_edges(fine), 0);
    EXPECT_EQ(open_or_branching_edges(coarse), 0);
    // Facet count grows with the square of the resolution: halving the voxel from 0.05 to 0.025
    // gives about four times as many, and three leaves room for variation.
    EXPECT_GT(fine.get_num_facets(), 3 * coarse.get_num_facets());
    EXPECT_NEAR(fixtures::signed_volume(fine), 0.5236, 0.01 * 0.5236);
    EXPECT_NEAR(fixtures::signed_volume(coarse), 0.5236, 0.02 * 0.5236);

    EXPECT_THROW(field_to_mesh_marching_cube(*field, {.edge_length = 1e-30f}), openvdb::ArithmeticError)
        << "a resampling voxel too small for a grid transform is the grid library's own error";

    // A field of a kind the mesher does not recognise yields an empty mesh and no exception, so
    // callers have to look at the vertex count.
    class Other : public ScalarField {};
    EXPECT_EQ(field_to_mesh_marching_cube(Other{}, {}).get_num_vertices(), 0u);
    const detail::GridField<openvdb::FloatGrid> plain(*grid);
    EXPECT_EQ(field_to_mesh_marching_cube(plain, {}).get_num_vertices(), 0u)
        << "a grid field of none of the fourteen kinds is not meshed";
    // A level set with no active voxels has no surface to extract, and the result is an empty
    // mesh.
    const openvdb::FloatGrid::Ptr empty = openvdb::createLevelSet<openvdb::FloatGrid>(0.1, 3);
    EXPECT_EQ(volume::grid_to_mesh(*empty).get_num_facets(), 0u);
    fixtures::LogLines log;
    volume::grid_to_mesh(*grid, {.adaptivity = 1.5});
    EXPECT_THAT(log.text(), HasSubstr("Adaptivity needs to be between 0 and 1."));
}

/// Float and double grids take the same road: no positive edge length meshes the field's own grid, and resampling
/// to the grid's own voxel size copies its tree, which meshes to the same surface.
template <typename Grid>
void expect_grid_roads() {
    const typename Grid::Ptr grid = openvdb::tools::createLevelSetSphere<Grid>(kRadius, {}, 0.025f);
    const std::unique_ptr<ScalarField> field = make_grid_field(*grid, 0, 0);
    ASSERT_TRUE(field);
    const Mesh own = field_to_mesh_marching_cube(*field, {.edge_length = -1});
    ASSERT_GT(own.get_num_facets(), 100u);
    EXPECT_EQ(open_or_branching_edges(own), 0);
    EXPECT_FALSE(own.has_attribute("normals")) << "no name, no normals";
    // Positions are compared in vertex order and without tolerance. That is only reasonable
    // because both meshes come from identical voxel values; a resampling that interpolated would
    // shift them.
    const auto same_surface = [&](const Mesh& mesh) {
        if (mesh.get_num_vertices() != own.get_num_vertices() || mesh.get_num_facets() != own.get_num_facets())
            return false;
        for (uint32_t v = 0; v < own.get_num_vertices(); ++v)
            if (!std::ranges::equal(mesh.get_position(v), own.get_position(v))) return false;
        return true;
    };
    // NAN stands beside 0 because it is not greater than 0 either, though it would also fail a
    // test for being at most 0. Each expected text is a run of whole lines, so it fixes their
    // order and leaves no room for another message in between.
    const struct {
        float edge_length;
        const char* lines;
    } cases[] = {
        {0, "debug retrieving grid\ndebug skip resampling\ndebug openvdb marching cubes\n"},
        {NAN, "debug retrieving grid\ndebug skip resampling\ndebug openvdb marching cubes\n"},
        {0.025f,
         "debug retrieving grid\ndebug resampling\ndebug voxel_size 0.025 half_width 6\ndebug flood fill\n"
         "debug openvdb marching cubes\n"},
    };
    for (const auto& c : cases) {
        const fixtures::LogLines log;
        const Mesh mesh =
            field_to_mesh_marching_cube(*field, {.edge_length = c.edge_length, .normal_attribute_name = "n"});
        EXPECT_THAT(log.text(), HasSubstr(c.lines)) << c.edge_length;
        EXPECT_TRUE(same_surface(mesh)) << c.edge_length;
        EXPECT_TRUE(mesh.has_attribute("n")) << c.edge_length;
    }
    // Twice the grid's voxel size forces real interpolation, so only closedness, facet count and
    // radius can be checked here, not equality with the grid's own mesh.
    const Mesh coarse = field_to_mesh_marching_cube(*field, {.edge_length = 0.05f});
    EXPECT_EQ(open_or_branching_edges(coarse), 0);
    EXPECT_GT(own.get_num_facets(), 3 * coarse.get_num_facets());
    EXPECT_LT(largest_radius_error(coarse), 0.025);
}

TEST(MarchingCubes, FloatAndDoubleGridsMeshTheirOwnGridOrAResampledCopy) {
    openvdb::initialize();
    expect_grid_roads<openvdb::FloatGrid>();
    expect_grid_roads<openvdb::DoubleGrid>();
}

TEST(MarchingCubes, GridFieldFactoryFollowsItsTable) {
    openvdb::initialize();
    const openvdb::FloatGrid::Ptr floats = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1, {}, 0.5f);
    const openvdb::DoubleGrid::Ptr doubles = openvdb::tools::createLevelSetSphere<openvdb::DoubleGrid>(1, {}, 0.5f);
    using ExactFloat = detail::GridFieldWithExactDiff<openvdb::FloatGrid, 1>;
    using ExactDouble = detail::GridFieldWithExactDiff<openvdb::DoubleGrid, 1>;
    using NativeFloat = detail::GridFieldWithNativeDiff<openvdb::FloatGrid, 2, 1>;
    // The factory returns the base type, so the cast shows which class was picked. The temporary
    // pointer lives until the end of the full expression, which is why the cast result is tested
    // at once and not stored.
    EXPECT_TRUE(dynamic_cast<ExactFloat*>(make_grid_field(*floats, 1, 0).get()));
    EXPECT_TRUE(dynamic_cast<ExactDouble*>(make_grid_field(*doubles, 1, 0).get()));
    EXPECT_TRUE(dynamic_cast<NativeFloat*>(make_grid_field(*floats, 9, 2).get())) << "the variant does not matter";
    // Combinations outside the table give a null pointer, not an exception, and the caller has to
    // test for it.
    EXPECT_FALSE(make_grid_field(*floats, 2, 0));
    EXPECT_FALSE(make_grid_field(*floats, 7, 4));
    EXPECT_FALSE(make_grid_field(*floats, 0, 5));
    // This grid is not marked as a level set either, yet the answer is null and not the failure
    // expected of the fog volume below: an unsupported value type is turned down before the grid
    // class is looked at.
    const openvdb::Int32Grid integers;
    EXPECT_FALSE(make_grid_field(integers, 0, 0));
    openvdb::FloatGrid fog;
    fog.setGridClass(openvdb::GRID_FOG_VOLUME);
    EXPECT_THAT(failure_text([&] { make_grid_field(fog, 0, 0); }),
                HasSubstr("m_grid.getGridClass() == openvdb::GridClass::GRID_LEVEL_SET"));
}

TEST(GridToMesh, OnlyLevelSetsHaveTheirFacetsReversedAndAdaptivityIsClampedToItsRange) {
    openvdb::initialize();
    const openvdb::FloatGrid::Ptr sphere = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(kRadius, {}, 0.05f);
    // The deep copy has its own metadata, so changing its class leaves the first grid a level set
    // with the same values.
    const openvdb::FloatGrid::Ptr other = sphere->deepCopy();
    other->setGridClass(openvdb::GRID_UNKNOWN);
    // Only a level set's facets are copied in reverse. The grid library itself turns the facets of a grid of any other
    // class around, so the same values come out facing the same way in both.
    for (const auto& [grid, reversed] : {std::pair{sphere, true}, std::pair{other, false}}) {
        std::vector<openvdb::Vec3s> points;
        std::vector<openvdb::Vec3I> triangles;
        std::vector<openvdb::Vec4I> quads;
        // Isovalue 0 and adaptivity 0 have to agree with what grid_to_mesh uses by default, or the
        // facets could not be compared one by one.
        openvdb::tools::volumeToMesh(*grid, points, triangles, quads, 0.0, 0.0, true);
        const Mesh mesh = volume::grid_to_mesh(*grid);
        ASSERT_EQ(mesh.get_num_vertices(), points.size());
        ASSERT_EQ(mesh.get_num_facets(), triangles.size() + quads.size());
        // Triangles come first and quads follow. With 10 triangles, for example, facet 12 is quad
        // 2.
        for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
            const auto corners = mesh.get_facet_vertices(f);
            std::vector<uint32_t> given;
            for (size_t k = 0; k < corners.size(); ++k)
                given.push_back(f < triangles.size() ? triangles[f][k] : quads[f - triangles.size()][k]);
            if (reversed) std::reverse(given.begin(), given.end());
            ASSERT_TRUE(std::equal(corners.begin(), corners.end(), given.begin(), given.end()))
                << "facet " << f << ", level set: " << reversed;
        }
        EXPECT_GT(fixtures::signed_volume(mesh), 0) << "level set: " << reversed;
    }

    // Flattens the connectivity into a plain vector, so that two meshes can be compared with one
    // ==.
    const auto corners = [](const Mesh& mesh) {
        const auto all = mesh.get_corner_to_vertex().get_all();
        return std::vector<uint32_t>(all.begin(), all.end());
    };
    // Comparing with the mesh at the nearest limit shows that the value is clamped and not
    // replaced by a default: 1.5 has to act as 1, which gives a different mesh from 0, as the last
    // check of this test shows.
    const struct {
        double given;
        double clamped;
    } cases[] = {{1.5, 1}, {-0.2, 0}};
    for (const auto& [given, clamped] : cases) {
        fixtures::LogLines log;
        const Mesh corrected = volume::grid_to_mesh(*sphere, {.adaptivity = given});
        EXPECT_THAT(log.text(), HasSubstr("Adaptivity needs to be between 0 and 1.")) << given;
        const Mesh expected = volume::grid_to_mesh(*sphere, {.adaptivity = clamped});
        EXPECT_EQ(corners(corrected), corners(expected)) << given;
    }
    EXPECT_LT(volume::grid_to_mesh(*sphere, {.adaptivity = 1}).get_num_vertices(),
              volume::grid_to_mesh(*sphere).get_num_vertices())
        << "full adaptivity merges flat regions";
}

TEST(GridToMesh, LevelSetsFaceOutwardAndTheirNormalsComeFromTheGradient) {
    openvdb::initialize();
    const openvdb::FloatGrid::Ptr sphere = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(kRadius, {}, 0.05f);
    const Mesh bare = volume::grid_to_mesh(*sphere);
    int user_attributes = 0;
    // The mesh also lists its own reserved attributes, such as those for positions, so these are
    // left out of the count.
    bare.seq_foreach_attribute_id(
        [&](std::string_view name, AttributeId) { user_attributes += Mesh::attr_name_is_reserved(name) ? 0 : 1; });
    EXPECT_EQ(user_attributes, 0) << "no normals were asked for";
    const Mesh outward = volume::grid_to_mesh(*sphere, {.normal_attribute_name = "n"});
    ASSERT_GT(outward.get_num_facets(), 0u);
    EXPECT_GT(fixtures::signed_volume(outward), 0);
    const auto normals = outward.get_attribute<float>("n").get_all();
    for (uint32_t v = 0; v < outward.get_num_vertices(); ++v) {
        const auto p = outward.get_position(v);
        const float* n = &normals[3 * v];
        ASSERT_NEAR(std::hypot(n[0], n[1], n[2]), 1.0f, 1e-5f) << "vertex " << v;
        // With a unit normal the dot product is the vertex's distance from the centre, about 0.5,
        // times the cosine of the angle between them. Asking for more than 0.45 keeps each normal
        // within roughly 26 degrees of the radial direction.
        ASSERT_GT(n[0] * p[0] + n[1] * p[1] + n[2] * p[2], 0.9f * kRadius) << "vertex " << v;
    }
    // Each normal is OpenVDB's box sampling of the gradient grid at the vertex, normalised as its vectors are.
    const openvdb::Vec3SGrid::Ptr gradient = openvdb::tools::gradient(*sphere, true);
    const openvdb::Vec3SGrid::ConstAccessor accessor = gradient->getConstAccessor();
    for (uint32_t v = 0; v < outward.get_num_vertices(); ++v) {
        const auto p = outward.get_position(v);
        // The sampler reads at fractional index coordinates, so the world position has to be
        // converted first.
        const openvdb::Vec3d index = gradient->transform().worldToIndex(openvdb::Vec3d(p[0], p[1], p[2]));
        openvdb::Vec3s expected = openvdb::tools::BoxSampler::sample(accessor, index);
        // Vectors no longer than the tolerance are left as they are. The comparisons below are
        // exact, so the sampler, the tolerance and the float precision must all match those of the
        // code under test.
        expected.normalize(1e-7f);
        ASSERT_EQ(normals[3 * v], expected[0]) << "vertex " << v;
        ASSERT_EQ(normals[3 * v + 1], expected[1]) << "vertex " << v;
        ASSERT_EQ(normals[3 * v + 2], expected[2]) << "vertex " << v;
    }

    // A ramp too shallow to normalise, and a vertex far from every active voxel, in an attribute that is reused.
    openvdb::FloatGrid ramp(1.0f);
    ramp.setGridClass(openvdb::GRID_LEVEL_SET);
    // Values rise by 1e-8 per voxel in x and stay constant in y and z. With the default voxel size
    // of 1, the gradient around (5, 5, 5) is (1e-8, 0, 0), shorter than the 1e-7 tolerance.
    for (int x = 0; x <= 10; ++x)
        for (int y = 0; y <= 10; ++y)
            for (int z = 0; z <= 10; ++z)
                ramp.tree().setValueOn({x, y, z}, 1e-8f * float(x));
    Mesh probes;
    probes.add_vertex({5, 5, 5});
    probes.add_vertex({100, 100, 100});
    // Two vertices with three components each, filled with 7 so that any value left unwritten
    // would show.
    const std::vector<float> stale(6, 7.0f);
    const AttributeId id =
        probes.create_attribute<float>("n", AttributeElement::Vertex, AttributeUsage::Normal, 3, stale);
    volume::sample_vertex_normal(probes, ramp, {.output_attribute_name = "n"});
    // An unchanged id shows that the existing attribute was written into and not replaced by a new
    // one.
    EXPECT_EQ(probes.get_attribute_id("n"), id);
    const auto sampled = probes.get_attribute<float>("n").get_all();
    EXPECT_NEAR(sampled[0], 1e-8f, 1e-12f) << "kept as it is, not made unit";
    EXPECT_EQ(sampled[1], 0.0f);
    EXPECT_EQ(sampled[2], 0.0f);
    // The second vertex lies where the gradient grid holds only its zero background, so its old
    // values have to be overwritten with zeros and not skipped.
    EXPECT_THAT(std::vector<float>(sampled.begin() + 3, sampled.end()), ::testing::Each(0.0f));
}
