#include "libs/veltrix/quadrangulation/FieldRemesher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "libs/veltrix/core/FacetArea.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/Parallel.h"
#include "libs/veltrix/core/TriangulatePolygonalFacets.h"
#include "libs/veltrix/quadrangulation/AlignedFields.h"
#include "libs/veltrix/quadrangulation/FieldExtraction.h"
#include "libs/veltrix/quadrangulation/SplitTriangleRemesher.h"
#include "libs/veltrix/quadrangulation/SurfaceSampler.h"
#include "libs/veltrix/quadrangulation/internal/MeshSides.h"

namespace veltrix::quadrangulation {

namespace {

using Mesh = SurfaceMesh<float, uint32_t>;

/// The lattice is laid out for this share of the quads: splitting a polygon of n corners gives n quads, four for
/// most.
constexpr double kQuadsPerLatticeCell = 4.0;
/// A lattice gives a few more facets than it has cells, by the triangles at its singularities: the first spacing
/// is widened for about this share more.
constexpr double kExtraFacets = 1.02;
/// A quad count within this share of the target ends the search for the spacing.
constexpr double kCountTolerance = 0.03;
/// Solves of the position field at most, each at a spacing corrected by the count of the one before.
constexpr int kMostSolves = 4;
/// A spacing whose lattice does not give the input's topology is tried again this much finer.
constexpr double kRetryScale = 0.93;
/// Every lattice point needs input vertices around it: the input's mean edge is refined to at most this share of
/// the spacing.
constexpr double kEdgePerSpacing = 0.4;
/// Refinement stops before the triangle count passes this. Each round splits a triangle into three quads and those
/// into two triangles each.
constexpr uint64_t kMostRefinedTriangles = uint64_t(1) << 23;
constexpr uint64_t kTrianglesPerRefinedTriangle = 6;
/// Rounds of relaxation, each followed by projection onto the input, and the share of the way to its neighbours'
/// mean that a vertex moves in each.
constexpr int kRelaxPasses = 3;
constexpr float kRelaxStep = 0.5f;
/// Shares of the progress: the orientation field up to the first, the position fields and extractions up to the
/// second, relaxation the rest.
constexpr float kOrientationShare = 0.4f, kSolveShare = 0.85f;

double mean_edge_length(const Mesh& mesh) {
    double sum = 0;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto v = mesh.get_facet_vertices(f);
        for (size_t k = 0; k < v.size(); ++k) {
            const auto p = mesh.get_position(v[k]), q = mesh.get_position(v[(k + 1) % v.size()]);
            sum += std::hypot(double(q[0] - p[0]), double(q[1] - p[1]), double(q[2] - p[2]));
        }
    }
    return sum / double(std::max<uint32_t>(1, mesh.get_num_corners()));
}

std::vector<std::vector<uint32_t>> facet_lists(const Mesh& mesh) {
    std::vector<std::vector<uint32_t>> facets(mesh.get_num_facets());
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto v = mesh.get_facet_vertices(f);
        facets[f].assign(v.begin(), v.end());
    }
    return facets;
}

/// The input, refined by splitting every triangle at its side midpoints and centroid until its edges are short
/// enough for a lattice of `spacing`. The refined triangles lie on the input's.
Mesh refined_for_spacing(const Mesh& triangles, double spacing) {
    Mesh mesh = Mesh::stripped_copy(triangles);
    while (mean_edge_length(mesh) > kEdgePerSpacing * spacing &&
           uint64_t(mesh.get_num_facets()) * kTrianglesPerRefinedTriangle <= kMostRefinedTriangles) {
        mesh = split_into_quads(mesh, facet_lists(mesh), "");
        triangulate_polygonal_facets(mesh);
    }
    return mesh;
}

/// A progress function that maps [0, 1] onto [from, to] of `progress`, or none when there is none.
decimation::ProgressCallback progress_part(const decimation::ProgressCallback& progress, float from, float to) {
    if (!progress) return {};
    return [&progress, from, to](const std::string& section, float p) {
        progress(section, from + (to - from) * std::clamp(p, 0.0f, 1.0f));
    };
}

/// Where in the progress the position field of solve `solve` starts and ends: the first takes half of what the
/// orientation field leaves, each correction half of the one before.
std::pair<float, float> solve_progress_range(int solve) {
    float from = kOrientationShare, width = 0.5f * (kSolveShare - kOrientationShare);
    for (int k = 0; k < solve; ++k) {
        from += width;
        width *= 0.5f;
    }
    return {from, from + width};
}

/// Moves every vertex inside the surface by `kRelaxStep` of the way to its neighbours' mean, each weighed by the
/// inverse of its distance, along its tangent plane only, so that the quads' corners even out without the surface
/// shrinking or the sizes evening out. Vertices on a boundary stay.
void relax_tangentially(Mesh& quads) {
    const uint32_t n = quads.get_num_vertices();
    std::vector<std::array<double, 3>> sum(n, {0, 0, 0}), normal(n, {0, 0, 0});
    std::vector<double> weight(n, 0.0);
    for (uint32_t f = 0; f < quads.get_num_facets(); ++f) {
        const auto v = quads.get_facet_vertices(f);
        const size_t size = v.size();
        for (size_t k = 0; k < size; ++k) {
            const uint32_t a = v[k], b = v[(k + 1) % size], z = v[(k + size - 1) % size];
            const auto p = quads.get_position(a), q = quads.get_position(b), r = quads.get_position(z);
            // A side walked once from each of its facets counts its far end once at each end. Weighing each
            // neighbour by the inverse of its distance moves the vertex to where the directions to its neighbours
            // balance: the angles even out while the lengths, and with them the sizes that the lattice graded, stay.
            const double length = std::hypot(double(q[0] - p[0]), double(q[1] - p[1]), double(q[2] - p[2]));
            if (length > 0) {
                for (int c = 0; c < 3; ++c)
                    sum[a][c] += q[c] / length;
                weight[a] += 1 / length;
            }
            const double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]}, w[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
            normal[a][0] += u[1] * w[2] - u[2] * w[1];
            normal[a][1] += u[2] * w[0] - u[0] * w[2];
            normal[a][2] += u[0] * w[1] - u[1] * w[0];
        }
    }
    const std::vector<uint64_t> sides = sorted_directed_sides(quads);
    std::vector<bool> fixed(n, false);
    for (const uint64_t side : sides) {
        if (!is_open_side(side, sides)) continue;
        fixed[side >> 32] = fixed[uint32_t(side)] = true;
    }
    auto& positions = quads.ref_vertex_to_position();
    std::vector<float> moved(positions.get_all().begin(), positions.get_all().end());
    parallel_for(n, [&](size_t v) {
        const double length = std::hypot(normal[v][0], normal[v][1], normal[v][2]);
        if (fixed[v] || weight[v] == 0 || length == 0) return;
        const auto p = quads.get_position(uint32_t(v));
        double d[3], along = 0;
        for (int c = 0; c < 3; ++c) {
            d[c] = sum[v][c] / weight[v] - p[c];
            along += d[c] * normal[v][c] / length;
        }
        for (int c = 0; c < 3; ++c)
            moved[v * 3 + c] = float(p[c] + kRelaxStep * (d[c] - along * normal[v][c] / length));
    });
    std::copy(moved.begin(), moved.end(), positions.ref_all().begin());
}

struct Extracted {
    Mesh polygons;
    double miss = INFINITY;
};

uint64_t split_quad_count(const Mesh& polygons) {
    return polygons.get_num_corners();
}

} // namespace

FieldRemeshing remesh_by_fields(const Mesh& triangles, uint64_t target_quads, float adaptivity,
                                std::string_view color_attribute, const decimation::ProgressCallback& progress,
                                const std::atomic<bool>* is_canceled) {
    auto cancelled = [&] { return is_canceled && is_canceled->load(); };
    auto report = [&](float fraction) {
        if (progress) progress("Quad Remeshing", fraction);
    };
    const double area = compute_mesh_area(triangles);
    VELTRIX_ASSERT_MSG(area > 0 && std::isfinite(area), "the remesher takes meshes of finite, positive area");
    const double target = double(std::max<uint64_t>(1, target_quads));
    double spacing = std::sqrt(area * kQuadsPerLatticeCell * kExtraFacets / target);
    const Mesh refined = refined_for_spacing(triangles, spacing);

    // The hierarchy and the orientation field do not depend on the spacing: only the position field is solved again.
    const InputSurface input = describe_input_surface(refined);
    AlignedFieldSolver solver(refined, progress_part(progress, 0.0f, kOrientationShare), is_canceled);
    std::optional<Extracted> best;
    std::string fault;
    for (int solve = 0; solve < kMostSolves; ++solve) {
        const auto [from, to] = solve_progress_range(solve);
        const AlignedFields fields =
            solver.solve(float(spacing), adaptivity, progress_part(progress, from, to), is_canceled);
        if (cancelled()) return {Mesh(), {}};
        FieldExtraction extraction = extract_field_mesh(fields, refined, input);
        report(to);
        if (cancelled()) return {Mesh(), {}};
        if (!extraction.fault.empty()) {
            fault = std::move(extraction.fault);
            spacing *= kRetryScale;
            continue;
        }
        const auto quads = double(split_quad_count(extraction.polygons));
        const double miss = std::abs(quads - target) / target;
        if (!best || miss < best->miss) best = Extracted{std::move(extraction.polygons), miss};
        if (miss <= kCountTolerance) break;
        spacing *= std::sqrt(quads / target);
    }
    if (!best) return {Mesh(), fault};

    // The lattice points of a singularity's neighbours disagree: smoothing the polygons before they are split
    // untangles what the split would copy into several quads.
    const SurfaceSampler sampler(triangles);
    for (int pass = 0; pass < kRelaxPasses; ++pass) {
        relax_tangentially(best->polygons);
        project_onto_surface(best->polygons, sampler, triangles, "");
    }
    Mesh quads = split_into_quads(best->polygons, facet_lists(best->polygons), "");
    for (int pass = 0; pass < kRelaxPasses; ++pass) {
        relax_tangentially(quads);
        project_onto_surface(quads, sampler, triangles, pass + 1 == kRelaxPasses ? color_attribute : "");
        report(kSolveShare + (1.0f - kSolveShare) * float(pass + 1) / float(kRelaxPasses));
        if (cancelled()) return {Mesh(), {}};
    }
    return {std::move(quads), {}};
}

} // namespace veltrix::quadrangulation
