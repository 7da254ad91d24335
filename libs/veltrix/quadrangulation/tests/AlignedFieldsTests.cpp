/*
 * Checks the solver's fields against what geometry fixes in advance: one square lattice on a
 * plane, quarter-turn totals on closed surfaces, spacing ratios on a rounded box. The helpers walk
 * the neighbour lists of an `AlignedFields` and reduce a field to a few numbers, which the tests
 * hold against fixed bounds or against the same measure of a randomised copy. Further tests
 * compare whole solves for exact equality across thread counts and solver reuse, and cover
 * progress, cancellation and refused input. The random draws start from fixed seeds, so that a
 * failure can be repeated.
 */
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <tbb/global_control.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/quadrangulation/AlignedFields.h"
#include "libs/veltrix/quadrangulation/tests/RemeshingShapes.h"

using namespace veltrix;
using namespace veltrix::quadrangulation;
using namespace veltrix::fixtures;

namespace {

using V = FieldVector;

V sub(const V& a, const V& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
float dot(const V& a, const V& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
V cross(const V& a, const V& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V point(const Mesh& mesh, uint32_t v) {
    const auto p = mesh.get_position(v);
    return {p[0], p[1], p[2]};
}

// Calls `edge(i, j)` with i < j, so an edge listed at both of its ends is counted once, from the
// lower vertex.
template <typename Edge>
void for_each_edge(const AlignedFields& fields, Edge&& edge) {
    // Written as `i + 1 < size` because `size() - 1` would wrap round to a huge count on empty
    // offsets.
    for (uint32_t i = 0; i + 1 < fields.neighbour_offsets.size(); ++i)
        for (uint32_t k = fields.neighbour_offsets[i]; k < fields.neighbour_offsets[i + 1]; ++k)
            if (fields.neighbours[k] > i) edge(i, fields.neighbours[k]);
}

/// `b`, tangent at `nb`, turned about `nb` × `na` into the tangent plane at `na`.
V transported(const V& b, const V& nb, const V& na) {
    // For unit normals the cross product's length is the sine of the angle between them and the
    // dot product its cosine, so no angle has to be computed.
    const V axis = cross(nb, na);
    const float s = std::sqrt(dot(axis, axis)), c = dot(nb, na);
    // Parallel normals give no axis to divide by, and then `b` needs no turn.
    if (s < 1e-9f) return b;
    // Rodrigues' rotation: b cos + (k × b) sin + k (k · b)(1 - cos). With `nb` = (0, 0, 1) and
    // `na` = (1, 0, 0) the axis k is (0, 1, 0), and `b` = (1, 0, 0) becomes (0, 0, -1), which is
    // tangent at `na`.
    const V k{axis[0] / s, axis[1] / s, axis[2] / s}, kb = cross(k, b);
    const float kd = dot(k, b) * (1 - c);
    return {b[0] * c + kb[0] * s + k[0] * kd, b[1] * c + kb[1] * s + k[1] * kd, b[2] * c + kb[2] * s + k[2] * kd};
}

/// The orientation field's smoothness energy: over the edges, the squared distance between the neighbours' most
/// nearly equal directions, each neighbour's carried into the other's tangent plane so that the bending of the
/// surface itself costs nothing.
double orientation_energy(const AlignedFields& fields) {
    double energy = 0;
    for_each_edge(fields, [&](uint32_t i, uint32_t j) {
        const V b = transported(fields.orientation[j], fields.normal[j], fields.normal[i]);
        // Both directions now lie in the tangent plane at `i`, hence the same normal twice.
        const auto [x, y] = compatible_orientations(fields.orientation[i], fields.normal[i], b, fields.normal[i]);
        const V d = sub(x, y);
        // For unit directions at an angle θ this adds 2 - 2 cos θ, so small angles count by about
        // their square.
        energy += dot(d, d);
    });
    return energy;
}

/// The field's turn around each triangle, in quarter turns: a singularity of index k/4 turns k quarters.
std::vector<int> quarter_turns(const AlignedFields& fields, const Mesh& mesh) {
    // Holds only the triangles with a turn other than zero: its size counts the singularities and
    // its sum is the surface's total turn.
    std::vector<int> turns;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto v = mesh.get_facet_vertices(f);
        float total = 0;
        for (size_t k = 0; k < 3; ++k) {
            const uint32_t a = v[k], b = v[(k + 1) % 3];
            const V n = fields.normal[a], q = fields.orientation[a];
            // The neighbour's direction is first carried into the tangent plane at `a`, then
            // replaced by its quarter-turn copy nearest to `q`, so that what remains is the
            // field's own small turn along this side and not an arbitrary choice among four equal
            // directions.
            const V r = nearest_rotation(q, transported(fields.orientation[b], fields.normal[b], n), n);
            // The signed angle from `q` to `r`, counter-clockwise about `n`. The sign matters,
            // since opposite turns must cancel in the sum.
            total += std::atan2(dot(r, cross(n, q)), dot(r, q));
        }
        // Carrying a direction round a curved triangle adds a small turn of its own, which the
        // rounding removes. A total of 1.6 radians is 1.02 quarters and counts as 1; a total of
        // 0.1 counts as 0 and is dropped.
        if (const int quarters = int(std::lround(total / (0.5 * M_PI)))) turns.push_back(quarters);
    }
    return turns;
}

/// The position field's energy: over the edges, the squared gap between the neighbours' nearest lattice points, in
/// lattice units.
double position_energy(const AlignedFields& fields, const Mesh& mesh) {
    double energy = 0;
    for_each_edge(fields, [&](uint32_t i, uint32_t j) {
        const LatticeStep step = lattice_step(fields, mesh, i, j);
        const V d = sub(step.from, step.to);
        // Dividing by the mean spacing of the two ends makes the sum independent of the lattice's
        // size: a gap of 0.02 at a spacing of 0.08 adds 0.0625.
        const float s = 0.5f * (fields.scale[i] + fields.scale[j]);
        energy += dot(d, d) / (s * s);
    });
    return energy;
}

/// The fields with every orientation and lattice point replaced by a random one in the vertex's tangent plane.
AlignedFields randomised(AlignedFields fields, const Mesh& mesh, bool orientations, bool lattices) {
    // A fresh generator with a fixed seed on each call, so the random start is the same from run
    // to run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (uint32_t v = 0; v < fields.normal.size(); ++v) {
        const V n = fields.normal[v];
        if (orientations) {
            const V r{unit(random), unit(random), unit(random)};
            const float along = dot(r, n);
            // Taking out the part along the normal leaves a tangent vector, which is then brought
            // to unit length as an orientation must be.
            V t{r[0] - along * n[0], r[1] - along * n[1], r[2] - along * n[2]};
            const float length = std::sqrt(dot(t, t));
            fields.orientation[v] = {t[0] / length, t[1] / length, t[2] / length};
        }
        // Comes after the orientations, because the offsets are laid along the vertex's
        // orientation as it stands by now, solved or random.
        if (lattices) {
            const V q = fields.orientation[v], t = cross(n, q), p = point(mesh, v);
            // Up to half a spacing either way along both lattice directions, which is the range of
            // a nearest lattice point: at a spacing of 0.08, up to 0.04 from the vertex along
            // each.
            const float s = fields.scale[v], x = 0.5f * s * unit(random), y = 0.5f * s * unit(random);
            fields.position[v] = {p[0] + x * q[0] + y * t[0], p[1] + x * q[1] + y * t[1], p[2] + x * q[2] + y * t[2]};
        }
    }
    return fields;
}

/// A square sheet of side 2 in a tilted plane, its grid vertices moved by up to a third of a cell within the plane.
Mesh jittered_tilted_sheet(uint32_t cells) {
    Mesh sheet = triangulated(open_grid(cells));
    std::mt19937 random(3);
    const float cell = 1.0f / float(cells);
    std::uniform_real_distribution<float> jitter(-cell / 3, cell / 3);
    // Two unit vectors at right angles (-0.288 + 0.288 = 0), so the tilt keeps lengths and angles
    // and the sheet stays flat.
    const V u{0.8f, 0.6f, 0.0f}, w{-0.36f, 0.48f, 0.8f};
    for (uint32_t v = 0; v < sheet.get_num_vertices(); ++v) {
        const auto p = sheet.ref_position(v);
        // Vertices on the border stay put, which keeps the outline a straight-sided square.
        const bool inner = p[0] > 0 && p[0] < 1 && p[1] > 0 && p[1] < 1;
        // Both coordinates are read before the loop below, which overwrites the position in place
        // through `p`.
        const float x = 2 * (p[0] + (inner ? jitter(random) : 0)), y = 2 * (p[1] + (inner ? jitter(random) : 0));
        for (int k = 0; k < 3; ++k)
            p[k] = x * u[k] + y * w[k];
    }
    return sheet;
}

AlignedFields solve(const Mesh& mesh, float edge_length, float adaptivity = 0.0f) {
    return solve_aligned_fields(mesh, edge_length, adaptivity, {}, nullptr);
}

// The distance to the nearest whole number, from 0 to 0.5: 2.98 and -0.02 both give about 0.02, so
// a point just short of a lattice line counts as close to it.
float fraction_part(float x) {
    return std::abs(x - std::round(x));
}

} // namespace

TEST(AlignedFields, OnAPlaneTheOrientationsAgreeAndTheLatticePointsFormOneSquareGrid) {
    const Mesh sheet = jittered_tilted_sheet(80);
    constexpr float kSpacing = 0.07f;
    const AlignedFields fields = solve(sheet, kSpacing);
    ASSERT_EQ(fields.orientation.size(), sheet.get_num_vertices());

    float worst_angle = 0;
    for_each_edge(fields, [&](uint32_t i, uint32_t j) {
        const auto [a, b] =
            compatible_orientations(fields.orientation[i], fields.normal[i], fields.orientation[j], fields.normal[j]);
        // Rounding can lift the dot product of two unit vectors above 1, where `acos` gives NaN,
        // and `std::max` would then silently keep the old worst angle.
        worst_angle = std::max(worst_angle, std::acos(std::min(1.0f, dot(a, b))));
    });
    // Half a degree, in radians.
    EXPECT_LT(worst_angle, 0.5f * float(M_PI) / 180.0f);

    // Every lattice point lies on vertex 0's lattice, and is the one nearest its own vertex.
    const V origin = fields.position[0], q = fields.orientation[0], t = cross(fields.normal[0], q);
    float off_grid = 0, farthest = 0;
    for (uint32_t v = 0; v < sheet.get_num_vertices(); ++v) {
        EXPECT_FLOAT_EQ(fields.scale[v], kSpacing);
        const V d = sub(fields.position[v], origin);
        // Measured from vertex 0 and not between neighbours, so that a drift adding up over the
        // sheet's roughly 28 cells would show. The third term is the height above the plane.
        off_grid = std::max({off_grid, fraction_part(dot(d, q) / kSpacing), fraction_part(dot(d, t) / kSpacing),
                             std::abs(dot(d, fields.normal[0])) / kSpacing});
        const V e = sub(fields.position[v], point(sheet, v));
        farthest = std::max({farthest, std::abs(dot(e, q)) / kSpacing, std::abs(dot(e, t)) / kSpacing});
    }
    EXPECT_LT(off_grid, 0.01f);
    // In a square lattice the nearest point is at most half a spacing away along each lattice
    // direction; the rest is room for rounding.
    EXPECT_LE(farthest, 0.5f + 1e-3f);

    // Neighbours, closer than a lattice spacing, share a lattice point or lie a lattice edge or diagonal apart, and
    // their lattices meet exactly.
    int longest_step = 0;
    float widest_gap = 0;
    for_each_edge(fields, [&](uint32_t i, uint32_t j) {
        const LatticeStep step = lattice_step(fields, sheet, i, j);
        // Offsets of (0, 0), (1, 0) and (1, 1) give 0, 1 and 2.
        longest_step = std::max(longest_step, std::abs(step.offset[0]) + std::abs(step.offset[1]));
        const V gap = sub(step.from, step.to);
        widest_gap = std::max(widest_gap, std::sqrt(dot(gap, gap)));
    });
    EXPECT_LE(longest_step, 2);
    EXPECT_LT(widest_gap, 0.01f * kSpacing);
}

TEST(AlignedFields, SmoothingLowersTheEnergyOfARandomStartAndLeavesTheSingularitiesThatTheTopologyNeeds) {
    // Quarter turns over the whole surface, four times its Euler characteristic, and the fewest singularities that
    // give them: a sphere's eight and the box's eight corners. The torus follows its circles of curvature, which need
    // none.
    const std::map<std::string, std::pair<int, size_t>> turns_and_most{
        {"sphere", {8, 8}}, {"torus", {0, 2}}, {"rounded box", {8, 8}}};
    for (const Shape& shape : closed_shapes()) {
        const AlignedFields fields = solve(shape.mesh, 0.08f);
        const double orientation = orientation_energy(fields);
        // Only one field is randomised at a time. The position energy below keeps the solved
        // orientations, so its comparison measures the lattice points alone.
        const double random_orientation = orientation_energy(randomised(fields, shape.mesh, true, false));
        EXPECT_LT(orientation * 50, random_orientation) << shape.name << ": " << orientation;
        const double position = position_energy(fields, shape.mesh);
        const double random_position = position_energy(randomised(fields, shape.mesh, false, true), shape.mesh);
        EXPECT_LT(position * 20, random_position) << shape.name << ": " << position;

        const std::vector<int> turns = quarter_turns(fields, shape.mesh);
        // `at` throws on a name that the table lacks, so a shape added to `closed_shapes` needs an
        // entry in it.
        const auto [total, most] = turns_and_most.at(shape.name);
        EXPECT_EQ(std::accumulate(turns.begin(), turns.end(), 0), total) << shape.name;
        // The total alone would let through surplus pairs of opposite turns, which cancel: nine
        // turns of +1 and one of -1 also add up to 8. The limit on the count catches them; the
        // torus may have one such pair.
        EXPECT_LE(turns.size(), most) << shape.name;
    }
}

TEST(AlignedFields, AdaptivityShrinksTheSpacingWhereTheSurfaceCurvesSmoothlyAndKeepsTheCellCount) {
    const Mesh box = rounded_box(40, 0.3f);
    constexpr float kSpacing = 0.08f;
    std::vector<double> area(box.get_num_vertices(), 0.0);
    for (uint32_t f = 0; f < box.get_num_facets(); ++f) {
        const auto v = box.get_facet_vertices(f);
        const V c = cross(sub(point(box, v[1]), point(box, v[0])), sub(point(box, v[2]), point(box, v[0])));
        // The cross product's length is twice the facet's area, and each corner takes a third of
        // the area, hence the 6. The shares add up to the surface's area.
        for (const uint32_t u : v)
            area[u] += std::sqrt(dot(c, c)) / 6;
    }
    // Inside a face, or on a rounded edge or corner.
    const auto is_rounded = [&](uint32_t v, bool rounded) {
        // A point such as (0.1, 0.2, 1) has two small coordinates and lies inside a face; one such
        // as (0.91, 0.91, 0.1) has two large ones and lies on a rounded edge. Vertices between the
        // two limits count for neither, which keeps the transition out of both means.
        const V p = point(box, v);
        int outer = 0, inner = 0;
        for (const float x : p) {
            outer += std::abs(x) > 0.75f;
            inner += std::abs(x) < 0.5f;
        }
        return rounded ? outer >= 2 : inner == 2;
    };
    const auto is_in_middle = [&](uint32_t v) {
        const V p = point(box, v);
        return std::count_if(p.begin(), p.end(), [](float x) { return std::abs(x) < 0.25f; }) == 2;
    };
    // The spacing on the faces over that on the rounded parts, at least, for each adaptivity: gentle at the middle of
    // the range, nearly the whole range of four at its end.
    const struct {
        float adaptivity;
        double least_ratio;
    } cases[] = {{0.0f, 1.0f}, {0.5f, 1.2f}, {1.0f, 2.5f}};
    // Carried from one case to the next, so the cases must stay in order of increasing adaptivity.
    double previous_ratio = 0;
    for (const auto& [adaptivity, least_ratio] : cases) {
        const AlignedFields fields = solve(box, kSpacing, adaptivity);
        double flat = 0, rounded = 0, flat_count = 0, rounded_count = 0, cells = 0, total_area = 0;
        float steepest = 0;
        std::vector<float> middle;
        for (uint32_t v = 0; v < box.get_num_vertices(); ++v) {
            const float s = fields.scale[v];
            // The number of lattice cells that the vertex's share of the area holds: an area of
            // 0.0064 is one cell at a spacing of 0.08 and four at 0.04.
            cells += area[v] / (double(s) * s);
            total_area += area[v];
            if (is_rounded(v, false)) flat += s, ++flat_count;
            if (is_rounded(v, true)) rounded += s, ++rounded_count;
            if (is_in_middle(v)) middle.push_back(s);
            for (uint32_t k = fields.neighbour_offsets[v]; k < fields.neighbour_offsets[v + 1]; ++k) {
                const uint32_t w = fields.neighbours[k];
                const V d = sub(point(box, w), point(box, v));
                // The change of spacing per unit of distance along the edge, the quantity that
                // grading limits.
                steepest = std::max(steepest, std::abs(fields.scale[w] - s) / std::sqrt(dot(d, d)));
            }
        }
        const auto [low, high] = std::minmax_element(fields.scale.begin(), fields.scale.end());
        const double ratio = (flat / flat_count) / (rounded / rounded_count);
        // The cell count times an even cell's area gives back the surface's area, within 1%, when
        // the count is that of an even spacing.
        EXPECT_NEAR(cells * kSpacing * kSpacing, total_area, 0.01 * total_area) << adaptivity;
        EXPECT_LE(*high / *low, 4.0f * (1 + 1e-5f)) << adaptivity;
        if (adaptivity == 0) {
            // Exact on purpose: without adaptivity the spacing must be the requested length
            // itself, not a value near it.
            EXPECT_EQ(*low, kSpacing);
            EXPECT_EQ(*high, kSpacing);
        } else {
            // The ratio must beat its own floor and also the previous case's ratio, so that more
            // adaptivity means more contrast.
            EXPECT_GT(ratio, std::max(least_ratio, previous_ratio)) << adaptivity;
            // Graded: the spacing changes by at most three quarters of the distance, and the middles of the faces, far
            // enough from the rounded edges, keep one spacing.
            EXPECT_LE(steepest, 0.75f * 1.001f) << adaptivity;
            EXPECT_LT(*std::max_element(middle.begin(), middle.end()) / *std::min_element(middle.begin(), middle.end()),
                      1.001f)
                << adaptivity;
        }
        previous_ratio = ratio;
    }
}

namespace {

// Compares without a tolerance, so even a sum whose rounding depends on how the work was split
// among threads makes it false.
bool same_fields(const AlignedFields& a, const AlignedFields& b) {
    return a.normal == b.normal && a.orientation == b.orientation && a.position == b.position && a.scale == b.scale &&
           a.neighbour_offsets == b.neighbour_offsets && a.neighbours == b.neighbours;
}

} // namespace

TEST(AlignedFields, AreTheSameOnOneThreadOnEightAndInEightConcurrentSolves) {
    // Qualified because a variable is already in scope in its own initialiser, where plain `torus`
    // would mean this mesh.
    const Mesh torus = triangulated(fixtures::torus(200, 50));
    AlignedFields serial;
    {
        // The limit holds while the object lives, and among several live ones the lowest wins. The
        // braces end it before the limit of eight is set.
        const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        serial = solve(torus, 0.05f, 0.7f);
    }
    {
        const tbb::global_control eight(tbb::global_control::max_allowed_parallelism, 8);
        EXPECT_TRUE(same_fields(solve(torus, 0.05f, 0.7f), serial));
        // Sized before the threads start: each writes its own element through a reference, which a
        // reallocation would invalidate.
        std::vector<AlignedFields> concurrent(8);
        std::vector<std::thread> threads;
        for (AlignedFields& fields : concurrent)
            threads.emplace_back([&] { fields = solve(torus, 0.05f, 0.7f); });
        // Joining before the comparison makes the threads' results visible here, and destroying a
        // thread that is still joinable ends the program.
        for (std::thread& thread : threads)
            thread.join();
        for (const AlignedFields& fields : concurrent)
            EXPECT_TRUE(same_fields(fields, serial));
    }
}

TEST(AlignedFields, ReportProgressUpToOneAndStopWhenCancelled) {
    const Mesh sphere = icosphere(4);
    std::vector<float> fractions;
    const AlignedFields fields = solve_aligned_fields(
        sphere, 0.1f, 0.5f, [&](const std::string&, float fraction) { fractions.push_back(fraction); }, nullptr);
    EXPECT_EQ(fields.normal.size(), sphere.get_num_vertices());
    // An assertion that stops the test, since `front`, `back` and the `size() - 1` below need a
    // list that is not empty.
    ASSERT_GT(fractions.size(), 10u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_EQ(fractions.front(), 0.0f);
    EXPECT_EQ(fractions.back(), 1.0f);

    // Cancelled before the start, at the first report, halfway, and at the last report but one.
    for (const size_t stop_after : {size_t(0), size_t(1), fractions.size() / 2, fractions.size() - 1}) {
        std::atomic<bool> cancel{stop_after == 0};
        size_t calls = 0;
        // Sets the flag from within the report numbered `stop_after`: with 1, the first call makes
        // `calls` 1 and cancels. For 0 the flag is already set, and a report cannot clear it.
        const AlignedFields stopped = solve_aligned_fields(
            sphere, 0.1f, 0.5f, [&](const std::string&, float) { cancel = ++calls >= stop_after; }, &cancel);
        EXPECT_TRUE(stopped.normal.empty() && stopped.orientation.empty() && stopped.neighbours.empty()) << stop_after;
        // No report may follow the one that cancelled; a solve cancelled from the start may still
        // make one.
        EXPECT_LE(calls, std::max<size_t>(stop_after, 1)) << stop_after;
    }
}

TEST(AlignedFields, RefuseWhatTheyCannotSolveAndLeaveLooseVerticesOut) {
    // Left as quads, without `triangulated`, to set off the refusal.
    Mesh quads = open_grid(4);
    EXPECT_THAT(failure_text([&] { solve(quads, 0.1f); }), testing::HasSubstr("triangle mesh"));
    const Mesh sphere = icosphere(2);
    // NaN is listed because it fails every ordered comparison, so that a check for `length <= 0`
    // alone would accept it.
    for (const float length : {0.0f, -1.0f, NAN, INFINITY})
        EXPECT_THAT(failure_text([&] { solve(sphere, length); }), testing::HasSubstr("edge length")) << length;
    // An empty mesh is not an error and gives empty fields.
    EXPECT_TRUE(solve(Mesh{}, 0.1f).normal.empty());

    // A vertex on no facet, and one only on a facet without area, have no field.
    Mesh with_loose = icosphere(2);
    const uint32_t first_loose = with_loose.get_num_vertices();
    with_loose.add_vertex({5, 5, 5});
    with_loose.add_vertex({6, 5, 5});
    // Repeating a vertex gives the facet no area. It also touches vertex 0, which has proper
    // facets as well and must keep its field, as the last loop checks.
    with_loose.add_triangle(first_loose + 1, first_loose + 1, 0);
    const AlignedFields fields = solve(with_loose, 0.2f, 1.0f);
    for (const uint32_t v : {first_loose, first_loose + 1}) {
        // The parentheses keep the macro from splitting its arguments at the commas within the
        // braces.
        EXPECT_EQ(fields.normal[v], (V{0, 0, 0})) << v;
        EXPECT_EQ(fields.orientation[v], (V{0, 0, 0})) << v;
        EXPECT_EQ(fields.position[v], point(with_loose, v)) << v;
    }
    for (uint32_t v = 0; v < first_loose; ++v)
        ASSERT_NEAR(dot(fields.orientation[v], fields.orientation[v]), 1.0f, 1e-4f) << v;
}

TEST(AlignedFields, ASolverTriedAtOtherSpacingsGivesWhatAFreshSolveGives) {
    const Mesh box = rounded_box(20, 0.3f);
    AlignedFieldSolver solver(box, {}, nullptr);
    const AlignedFields first = solver.solve(0.1f, 0.5f, {}, nullptr);
    const AlignedFields other = solver.solve(0.05f, 1.0f, {}, nullptr);
    EXPECT_FALSE(same_fields(first, other));
    // The first settings again, after a solve with others: whatever an earlier solve leaves in the
    // solver must not reach a later one.
    EXPECT_TRUE(same_fields(solver.solve(0.1f, 0.5f, {}, nullptr), first));
    EXPECT_TRUE(same_fields(solve(box, 0.05f, 1.0f), other));

    const std::atomic<bool> cancelled{true};
    AlignedFieldSolver stopped(box, {}, &cancelled);
    // The flag was given to the constructor only, so a solver stopped while being built must
    // answer a later solve with empty fields, even though that call has no flag.
    EXPECT_TRUE(stopped.solve(0.1f, 0.5f, {}, nullptr).normal.empty());
    EXPECT_THAT(failure_text([&] { solver.solve(0.0f, 0.5f, {}, nullptr); }), testing::HasSubstr("edge length"));
}
TEST(AlignedFields, FollowTheRoundedEdgesOfABoxAcrossItsFaces) {
    for (const uint32_t cells : {20u, 40u, 80u}) {
        const Mesh box = rounded_box(cells, 0.3f);
        const AlignedFields fields = solve(box, 0.06f);
        // Inside each face, the angle between the field and the face's sides, which are along the axes.
        double sum = 0;
        int count = 0;
        for (uint32_t v = 0; v < box.get_num_vertices(); ++v) {
            const V p = point(box, v);
            for (int axis = 0; axis < 3; ++axis) {
                // Keeps vertices on a face across `axis` whose other two coordinates are at most
                // 0.6, clear of the rounding at the face's rim.
                if (std::abs(p[axis]) < 0.99f || std::abs(p[(axis + 1) % 3]) > 0.6f ||
                    std::abs(p[(axis + 2) % 3]) > 0.6f)
                    continue;
                V side{0, 0, 0};
                side[(axis + 1) % 3] = 1;
                const float angle = std::acos(std::min(1.0f, std::abs(dot(fields.orientation[v], side))));
                // Directions a quarter turn apart are the same to the field, so one side's
                // direction is enough and the angle folds into 0 to 45 degrees: 85 becomes 5. A
                // field with no preferred direction would average 22.5.
                sum += std::min(angle, 0.5f * float(M_PI) - angle);
                ++count;
            }
        }
        EXPECT_LT(sum / count * 180 / M_PI, 6.0) << cells;
    }
}
TEST(AlignedFields, LatticePointsGatherMoreVerticesWhereTheSpacingIsWider) {
    // Vertices whose lattice points coincide are one lattice point; on a mesh far finer than the lattice, the
    // vertices per lattice point follow the spacing squared.
    const Mesh box = rounded_box(40, 0.3f);
    const auto region = [&](uint32_t v) {
        const V p = point(box, v);
        const auto count = [&](auto&& near) { return std::count_if(p.begin(), p.end(), near); };
        if (count([](float x) { return std::abs(x) < 0.5f; }) == 2) return 0;
        if (count([](float x) { return std::abs(x) > 0.75f; }) >= 2) return 1;
        return 2;
    };
    // Bounds on the ratio of vertices per lattice point, faces over rounded parts. It goes with
    // the square of the spacing ratio: an even spacing gives about 1, while 4 to 12 stands for
    // spacing ratios of 2 to about 3.5.
    const struct {
        float adaptivity, low, high;
    } cases[] = {{0.0f, 0.6f, 1.2f}, {1.0f, 4.0f, 12.0f}};
    for (const auto& [adaptivity, low, high] : cases) {
        const AlignedFields fields = solve(box, 0.08f, adaptivity);
        std::vector<uint32_t> root(box.get_num_vertices());
        std::iota(root.begin(), root.end(), 0u);
        // Finds the representative of a vertex's group and points the vertices on the way straight
        // at it, which keeps later searches short. A `std::function`, so that the lambda can call
        // itself by name.
        const std::function<uint32_t(uint32_t)> find = [&](uint32_t v) {
            return root[v] == v ? v : root[v] = find(root[v]);
        };
        for_each_edge(fields, [&](uint32_t i, uint32_t j) {
            // Joins neighbours that share a lattice point. Joins chain: if 0 meets 1 and 1 meets
            // 2, the three count as one point.
            if (lattice_step(fields, box, i, j).offset == std::array<int32_t, 2>{0, 0}) root[find(i)] = find(j);
        });
        std::set<uint32_t> points[2];
        double vertices[2] = {0, 0};
        for (uint32_t v = 0; v < box.get_num_vertices(); ++v) {
            // The test `r < 2` skips the transition and keeps the index within the two-element
            // arrays. Roots are read only now, after the last join, because a join can change
            // them.
            if (const int r = region(v); r < 2) {
                points[r].insert(find(v));
                ++vertices[r];
            }
        }
        const double ratio = (vertices[0] / double(points[0].size())) / (vertices[1] / double(points[1].size()));
        EXPECT_GT(ratio, low) << adaptivity;
        EXPECT_LT(ratio, high) << adaptivity;
    }
}

TEST(AlignedFields, AFinelyMeshedTorusFollowsItsCirclesWithoutSingularities) {
    // Many levels lie between where the coarse levels settle singularities and the finest level; the curvature guides
    // must still carry the field along the torus's circles there.
    const Mesh torus = triangulated(fixtures::torus(600, 150));
    const AlignedFields fields = solve(torus, 0.03f);
    const std::vector<int> turns = quarter_turns(fields, torus);
    EXPECT_EQ(std::accumulate(turns.begin(), turns.end(), 0), 0);
    // The total of zero still allows one pair of opposite turns.
    EXPECT_LE(turns.size(), 2u);
}
