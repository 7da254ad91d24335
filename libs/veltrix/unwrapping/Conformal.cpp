// Flattening of disc charts: least-squares conformal maps, then as-rigid-as-possible relaxation. The only source
// that includes Eigen's sparse solver.

#include <cmath>
#include <unordered_map>

#include <Eigen/Sparse>

#include "libs/veltrix/unwrapping/internal/Engine.h"

namespace veltrix::tovafold::internal {
namespace {

/// A chart's vertices numbered from 0, and its fan triangles in an isometric frame of each.
struct ChartMesh {
    // Indexed by chart corner: the faces in `chart.faces` order and each face's corners in turn,
    // the same numbering that `foreach_chart_triangle` passes to its callback and that `corner_uv`
    // uses.
    std::vector<uint32_t> corner_local;
    // Maps a local number back to the surface's vertex, in order of first appearance.
    std::vector<uint32_t> local_vertex;
    // Runs parallel with `frame` and `area`: a triangle skipped as degenerate enters none of the
    // three.
    std::vector<std::array<uint32_t, 3>> triangles;
    /// Per triangle, its corners in its own plane: (0, 0), (x1, 0), (x2, y2) with y2 > 0.
    std::vector<std::array<double, 3>> frame;
    std::vector<double> area;
};

// Numbers the vertices first, since the triangle callback looks its corners up in `corner_local`.
// A triangle (0, 0, 0), (3, 0, 0), (0, 4, 0) gets the frame {3, 0, 4} and the area 6.
ChartMesh chart_mesh(const Surface& surface, const FlatChart& chart) {
    ChartMesh mesh;
    std::unordered_map<uint32_t, uint32_t> local;
    for (const uint32_t f : chart.faces)
        for (uint32_t c = surface.face_begin[f]; c < surface.face_begin[f + 1]; ++c) {
            // A vertex met again keeps its first number, which is what joins neighbouring faces
            // into one mesh; a new one takes the next free number.
            const auto [it, added] = local.emplace(surface.corner_vertex[c], uint32_t(mesh.local_vertex.size()));
            if (added) mesh.local_vertex.push_back(surface.corner_vertex[c]);
            mesh.corner_local.push_back(it->second);
        }
    foreach_chart_triangle(surface, chart, [&](uint32_t a, uint32_t b, uint32_t c) {
        const std::array<uint32_t, 3> t{mesh.corner_local[a], mesh.corner_local[b], mesh.corner_local[c]};
        const Point3& p0 = surface.points[mesh.local_vertex[t[0]]];
        const Point3& p1 = surface.points[mesh.local_vertex[t[1]]];
        const Point3& p2 = surface.points[mesh.local_vertex[t[2]]];
        const Point3 e1{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const Point3 e2{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        const double l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
        // The negated comparison also catches NaN. A zero edge would be divided by just below.
        if (!(l1 > 0.0)) return;
        const double x2 = (e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2]) / l1;
        const Point3 n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const double y2 = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / l1;
        // Measured against the edge length, so the test does not depend on the model's units. It
        // keeps slivers out of the later divisions by area.
        if (!(y2 > 1e-12 * l1)) return;
        mesh.triangles.push_back(t);
        mesh.frame.push_back({l1, x2, y2});
        mesh.area.push_back(0.5 * l1 * y2);
    });
    return mesh;
}

using Solver = Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>>;

/// Least-squares conformal map with two pinned vertices far apart.
bool conformal(const Surface& surface, const ChartMesh& mesh, std::vector<Point2>& uv) {
    const uint32_t n = uint32_t(mesh.local_vertex.size());
    // The start value of -1 lets the first vertex win even at distance 0, and the strict
    // comparison keeps the earliest of equals.
    auto farthest_from = [&](uint32_t from) {
        uint32_t best = from;
        double best_distance = -1.0;
        const Point3& p = surface.points[mesh.local_vertex[from]];
        for (uint32_t v = 0; v < n; ++v) {
            const Point3& q = surface.points[mesh.local_vertex[v]];
            const double d =
                (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]);
            if (d > best_distance) {
                best_distance = d;
                best = v;
            }
        }
        return std::pair{best, std::sqrt(best_distance)};
    };
    // Two sweeps, from vertex 0 to its farthest vertex and from there to the farthest again, give
    // a wide pair in linear time, though not necessarily the widest one.
    const uint32_t pin0 = farthest_from(0).first;
    const auto [pin1, span] = farthest_from(pin0);
    if (pin0 == pin1 || !(span > 0.0)) return false;
    // Unknowns: u and v of every vertex but the pins.
    std::vector<int> column(n, -1);
    int num_free = 0;
    for (uint32_t v = 0; v < n; ++v)
        if (v != pin0 && v != pin1) column[v] = num_free++;
    // A conformal map is free to move, turn and scale; two fixed points remove that freedom,
    // without which the system would have no unique solution. The distance between the pins is
    // their straight distance in space.
    const Point2 pinned[2] = {{0.0, 0.0}, {span, 0.0}};
    auto pinned_uv = [&](uint32_t v) { return v == pin0 ? pinned[0] : pinned[1]; };
    std::vector<Eigen::Triplet<double>> entries;
    entries.reserve(mesh.triangles.size() * 12);
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(Eigen::Index(2 * mesh.triangles.size()));
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        const auto [x1, x2, y2] = mesh.frame[t];
        // Complex weights W_j = z_{j+2} − z_{j+1} of the triangle's corners in its own plane, over √(2A).
        const double scale = 1.0 / std::sqrt(2.0 * mesh.area[t]);
        const double wr[3] = {(x2 - x1) * scale, (0.0 - x2) * scale, (x1 - 0.0) * scale};
        const double wi[3] = {(y2 - 0.0) * scale, (0.0 - y2) * scale, 0.0};
        const int row = int(2 * t);
        for (int j = 0; j < 3; ++j) {
            const uint32_t v = mesh.triangles[t][j];
            // Re: wr u − wi v; Im: wi u + wr v.
            if (column[v] >= 0) {
                entries.emplace_back(row, column[v], wr[j]);
                entries.emplace_back(row, num_free + column[v], -wi[j]);
                entries.emplace_back(row + 1, column[v], wi[j]);
                entries.emplace_back(row + 1, num_free + column[v], wr[j]);
            } else {
                const Point2 p = pinned_uv(v);
                // A pinned corner's product is known, so it moves to the right-hand side with its
                // sign reversed.
                rhs[row] -= wr[j] * p[0] - wi[j] * p[1];
                rhs[row + 1] -= wi[j] * p[0] + wr[j] * p[1];
            }
        }
    }
    uv.assign(n, {0.0, 0.0});
    uv[pin0] = pinned[0];
    uv[pin1] = pinned[1];
    if (num_free == 0) return true;
    Eigen::SparseMatrix<double> a(Eigen::Index(2 * mesh.triangles.size()), 2 * num_free);
    a.setFromTriplets(entries.begin(), entries.end());
    // The normal equations turn the overdetermined system, with two rows per triangle, into a
    // symmetric one that the LDLT solver can factor.
    const Eigen::SparseMatrix<double> normal = a.transpose() * a;
    Solver solver(normal);
    // A zero pivot ends here, for instance when a vertex belongs to skipped triangles alone and
    // its columns are empty.
    if (solver.info() != Eigen::Success) return false;
    const Eigen::VectorXd x = solver.solve(a.transpose() * rhs);
    if (solver.info() != Eigen::Success || !x.allFinite()) return false;
    for (uint32_t v = 0; v < n; ++v)
        if (column[v] >= 0) uv[v] = {x[column[v]], x[num_free + column[v]]};
    return true;
}

/// Local-global relaxation: each triangle takes the rotation nearest its map, then the vertices solve for the map
/// nearest those rotations. The first vertex stays put.
void relax(const ChartMesh& mesh, std::vector<Point2>& uv, int32_t iterations) {
    const uint32_t n = uint32_t(mesh.local_vertex.size());
    // Returning early leaves the conformal map in place as the result.
    if (iterations <= 0 || n < 3) return;
    // Gradients of the three hat functions of each triangle in its frame.
    std::vector<std::array<Point2, 3>> gradient(mesh.triangles.size());
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        const auto [x1, x2, y2] = mesh.frame[t];
        const Point2 p[3] = {{0.0, 0.0}, {x1, 0.0}, {x2, y2}};
        const double twice = 2.0 * mesh.area[t];
        for (int i = 0; i < 3; ++i) {
            const Point2& a = p[(i + 1) % 3];
            const Point2& b = p[(i + 2) % 3];
            // The opposite edge turned by a quarter and divided by twice the area. For the frame
            // {3, 0, 4}, corner 0 gets (-1/3, -1/4): its hat function falls from 1 to 0 over 3
            // units along x and over 4 along y.
            gradient[t][i] = {-(b[1] - a[1]) / twice, (b[0] - a[0]) / twice};
        }
    }
    std::vector<Eigen::Triplet<double>> entries;
    entries.reserve(mesh.triangles.size() * 9 + 1);
    for (size_t t = 0; t < mesh.triangles.size(); ++t)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const uint32_t vi = mesh.triangles[t][i], vj = mesh.triangles[t][j];
                // Vertex 0 has no row or column, as the energy does not change when the whole map
                // shifts and the full matrix would be singular. The other vertices therefore sit
                // at index v - 1.
                if (vi == 0 || vj == 0) continue;
                const double w =
                    mesh.area[t] * (gradient[t][i][0] * gradient[t][j][0] + gradient[t][i][1] * gradient[t][j][1]);
                entries.emplace_back(int(vi - 1), int(vj - 1), w);
            }
    Eigen::SparseMatrix<double> laplacian(n - 1, n - 1);
    // Triplets that name the same cell are summed, which assembles the contributions of all
    // triangles around an edge or vertex.
    laplacian.setFromTriplets(entries.begin(), entries.end());
    // The matrix depends on the frames alone, not on `uv`, so one factorisation serves both
    // coordinates in every iteration.
    Solver solver(laplacian);
    if (solver.info() != Eigen::Success) return;
    Eigen::VectorXd bu(n - 1), bv(n - 1);
    for (int32_t iteration = 0; iteration < iterations; ++iteration) {
        bu.setZero();
        bv.setZero();
        for (size_t t = 0; t < mesh.triangles.size(); ++t) {
            // The map's Jacobian and its nearest rotation.
            double j00 = 0, j01 = 0, j10 = 0, j11 = 0;
            for (int i = 0; i < 3; ++i) {
                const Point2& q = uv[mesh.triangles[t][i]];
                j00 += q[0] * gradient[t][i][0];
                j01 += q[0] * gradient[t][i][1];
                j10 += q[1] * gradient[t][i][0];
                j11 += q[1] * gradient[t][i][1];
            }
            // This angle maximises the trace of RᵀJ and so gives the closest rotation. Scale drops
            // out: a quarter turn with doubling has j10 = 2 and j01 = -2, and atan2(4, 0) is still
            // 90 degrees. A mirrored triangle also receives a rotation, not a reflection, so the
            // map's orientation has to be right beforehand.
            const double angle = std::atan2(j10 - j01, j00 + j11);
            const double c = std::cos(angle), s = std::sin(angle);
            for (int i = 0; i < 3; ++i) {
                const uint32_t v = mesh.triangles[t][i];
                const Point2& g = gradient[t][i];
                // Right-hand side A (R row) · g, moving the fixed vertex's share across.
                double ru = mesh.area[t] * (c * g[0] - s * g[1]);
                double rv = mesh.area[t] * (s * g[0] + c * g[1]);
                if (v == 0) continue;
                for (int j = 0; j < 3; ++j) {
                    if (mesh.triangles[t][j] != 0) continue;
                    // The matrix entry that was left out for vertex 0, recomputed here because its
                    // product with the fixed position belongs on this side.
                    const double w = mesh.area[t] * (g[0] * gradient[t][j][0] + g[1] * gradient[t][j][1]);
                    ru -= w * uv[0][0];
                    rv -= w * uv[0][1];
                }
                bu[v - 1] += ru;
                bv[v - 1] += rv;
            }
        }
        const Eigen::VectorXd u = solver.solve(bu), v = solver.solve(bv);
        // Both coordinates are tested before either is written, so a failed step leaves the
        // previous iterate whole.
        if (solver.info() != Eigen::Success || !u.allFinite() || !v.allFinite()) return;
        for (uint32_t k = 1; k < n; ++k)
            uv[k] = {u[k - 1], v[k - 1]};
    }
}

/// Scales the chart's UVs so that its flattened area equals its surface area.
bool scale_to_area(const Surface& surface, FlatChart& chart) {
    // The sum is signed, so folded triangles subtract from it; a chart that is mirrored as a whole
    // gives a negative total.
    double uv_area = 0.0;
    foreach_chart_triangle(surface, chart, [&](uint32_t a, uint32_t b, uint32_t c) {
        const Point2 &pa = chart.corner_uv[a], &pb = chart.corner_uv[b], &pc = chart.corner_uv[c];
        uv_area += 0.5 * ((pb[0] - pa[0]) * (pc[1] - pa[1]) - (pb[1] - pa[1]) * (pc[0] - pa[0]));
    });
    // Set even when the function then fails. The packing later sorts and sizes charts by this
    // value.
    chart.surface_area = 0.0;
    for (const uint32_t f : chart.faces)
        chart.surface_area += surface.face_area[f];
    // Zero, NaN and infinite areas are refused here, before the division.
    if (!(std::abs(uv_area) > 0.0) || !std::isfinite(uv_area)) return false;
    // Area grows with the square of length, hence the root: a surface area of 8 over a flattened
    // area of -2 gives the factor 2. Taking the absolute value keeps a mirrored chart mirrored.
    const double factor = std::sqrt(chart.surface_area / std::abs(uv_area));
    for (Point2& p : chart.corner_uv)
        p = {p[0] * factor, p[1] * factor};
    return true;
}

} // namespace

bool flatten_chart(const Surface& surface, FlatChart& chart, int32_t relax_iterations) {
    const ChartMesh mesh = chart_mesh(surface, chart);
    std::vector<Point2> uv;
    // A failure here leaves `corner_uv` as it was.
    if (mesh.triangles.empty() || !conformal(surface, mesh, uv)) return false;
    // The map keeps or mirrors the faces' winding as a whole, depending on the pins; keep it.
    double signed_area = 0.0;
    // Twice the signed area, which is enough because the sign alone is used.
    for (const auto& t : mesh.triangles) {
        const Point2 &a = uv[t[0]], &b = uv[t[1]], &c = uv[t[2]];
        signed_area += (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    }
    if (signed_area < 0.0)
        for (Point2& p : uv)
            p[0] = -p[0];
    // Has to follow the mirroring, since the relaxation fits rotations and would work against a
    // reversed map.
    relax(mesh, uv, relax_iterations);
    chart.corner_uv.resize(mesh.corner_local.size());
    // Spreads the vertex positions back over the corners, so corners that share a vertex within
    // the chart get the same UV.
    for (size_t c = 0; c < mesh.corner_local.size(); ++c)
        chart.corner_uv[c] = uv[mesh.corner_local[c]];
    return scale_to_area(surface, chart);
}

// Takes the given UVs instead of solving for them, in the corner order that `chart_mesh` also
// follows. They are scaled uniformly and otherwise keep their shape and winding.
bool import_chart(const Surface& surface, FlatChart& chart) {
    chart.corner_uv.clear();
    for (const uint32_t f : chart.faces)
        for (uint32_t c = surface.face_begin[f]; c < surface.face_begin[f + 1]; ++c)
            chart.corner_uv.push_back(surface.input_uv[surface.corner_vertex[c]]);
    return scale_to_area(surface, chart);
}

} // namespace veltrix::tovafold::internal
