/*
 * Answers nearest-point queries on a triangle mesh and uses them to move another mesh onto it. The
 * constructor sizes a uniform grid from the mean side length and lists each triangle in the cells
 * its bounding box touches. A query searches rings of cells outward from its own and stops once
 * nothing further out can be nearer. The sample it returns names a triangle and three weights,
 * which then blend positions or attribute rows alike. Projection takes all its samples first, then
 * writes positions, then colours.
 */
#include "libs/veltrix/quadrangulation/SurfaceSampler.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "libs/veltrix/core/Attribute.h"
#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Parallel.h"
#include "libs/veltrix/quadrangulation/internal/MeshSides.h"

namespace veltrix::quadrangulation {

namespace {

/// Cells are about this many mean edge lengths wide.
constexpr float kEdgesPerCell = 2.0f;
/// Grid coordinates are offset by this much to stay positive in the key.
constexpr int64_t kKeyOffset = 1 << 20;

Vec row(const SurfaceMesh<float, uint32_t>& mesh, uint32_t v) {
    const auto p = mesh.get_position(v);
    return {p[0], p[1], p[2]};
}

/// Barycentric weights of the point of triangle abc nearest to p, by the regions of the triangle's Voronoi diagram.
Vec nearest_weights(const Vec& p, const Vec& a, const Vec& b, const Vec& c) {
    // The dot products place p against the corners first, then the sides, then the interior; each
    // test relies on the earlier ones having failed.
    const Vec ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    const float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return {1, 0, 0};
    const Vec bp = sub(p, b);
    const float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return {0, 1, 0};
    // Proportional to the weight of c, so a value of zero or less puts p on or beyond side ab. The
    // same holds for vb with b and va with a.
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        // d1 - d3 is the squared length of ab. With ab of length 2 and p projecting 0.5 along it,
        // d1 = 1 and d3 = -3, so t = 1/4.
        const float t = d1 / (d1 - d3);
        return {1 - t, t, 0};
    }
    const Vec cp = sub(p, c);
    const float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return {0, 0, 1};
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        const float t = d2 / (d2 - d6);
        return {1 - t, 0, t};
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
        // Both terms are projections onto bc, measured from b and from c, and add up to its
        // squared length.
        const float t = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return {0, 1 - t, t};
    }
    // Inside the triangle the three values are scaled to sum to 1; the first weight is taken as
    // the remainder.
    const float denominator = 1.0f / (va + vb + vc);
    const float v = vb * denominator, w = vc * denominator;
    return {1 - v - w, v, w};
}

} // namespace

SurfaceSampler::SurfaceSampler(const SurfaceMesh<float, uint32_t>& mesh) : m_mesh(mesh) {
    if (!mesh.is_triangle_mesh() || mesh.get_num_facets() == 0) throw Error("sampling needs a triangle mesh");
    Vec low{INFINITY, INFINITY, INFINITY}, high{-INFINITY, -INFINITY, -INFINITY};
    double edge_sum = 0;
    // Bounds and lengths come from facet corners, so a vertex on no facet does not stretch the
    // grid. A side shared by two facets counts twice, in the sum and in the divisor alike.
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto v = mesh.get_facet_vertices(f);
        for (int k = 0; k < 3; ++k) {
            const Vec p = row(mesh, v[k]), q = row(mesh, v[(k + 1) % 3]);
            const Vec d = sub(q, p);
            edge_sum += std::sqrt(dot(d, d));
            for (int i = 0; i < 3; ++i) {
                low[i] = std::min(low[i], p[i]);
                high[i] = std::max(high[i], p[i]);
            }
        }
    }
    // The tiny floor keeps the cell width above zero even when all corners coincide.
    const float extent = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2], 1e-12f});
    // The second bound limits the grid to about 100,000 cells along an axis, well within the 2^20
    // that the key's offset leaves for each coordinate.
    m_cell = std::max(float(kEdgesPerCell * edge_sum / (3.0 * mesh.get_num_facets())), extent * 1e-5f);
    m_origin = low;
    // cell_of reads m_origin and m_cell, so both must be set before this call.
    m_last_cell = cell_of(high);
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto v = mesh.get_facet_vertices(f);
        std::array<int32_t, 3> lo{INT32_MAX, INT32_MAX, INT32_MAX}, hi{INT32_MIN, INT32_MIN, INT32_MIN};
        for (int k = 0; k < 3; ++k) {
            const auto c = cell_of(mesh.get_position(v[k]));
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], c[i]);
                hi[i] = std::max(hi[i], c[i]);
            }
        }
        // The whole bounding box is filled, which may include cells the triangle misses but leaves
        // out none that it crosses.
        for (int32_t x = lo[0]; x <= hi[0]; ++x)
            for (int32_t y = lo[1]; y <= hi[1]; ++y)
                for (int32_t z = lo[2]; z <= hi[2]; ++z)
                    m_cells[key(x, y, z)].push_back(f);
    }
}

std::array<int32_t, 3> SurfaceSampler::cell_of(std::span<const float> p) const {
    return {int32_t(std::floor((p[0] - m_origin[0]) / m_cell)), int32_t(std::floor((p[1] - m_origin[1]) / m_cell)),
            int32_t(std::floor((p[2] - m_origin[2]) / m_cell))};
}

uint64_t SurfaceSampler::key(int32_t x, int32_t y, int32_t z) const {
    // Each coordinate gets a field of 21 bits, centred on 2^20, so that cells just below the
    // origin, which a query may visit, still have keys of their own.
    return (uint64_t(x + kKeyOffset) << 42) | (uint64_t(y + kKeyOffset) << 21) | uint64_t(z + kKeyOffset);
}

SurfaceSample SurfaceSampler::nearest(std::span<const float> query) const {
    const Vec p{query[0], query[1], query[2]};
    const auto centre = cell_of(query);
    SurfaceSample best;
    float best_distance = std::numeric_limits<float>::infinity();
    auto visit = [&](int32_t x, int32_t y, int32_t z) {
        // Looking up with find inserts nothing, so the grid stays unchanged while several threads
        // query it.
        const auto it = m_cells.find(key(x, y, z));
        if (it == m_cells.end()) return;
        for (const uint32_t f : it->second) {
            const auto v = m_mesh.get_facet_vertices(f);
            const Vec a = row(m_mesh, v[0]), b = row(m_mesh, v[1]), c = row(m_mesh, v[2]);
            const Vec w = nearest_weights(p, a, b, c);
            const Vec q{w[0] * a[0] + w[1] * b[0] + w[2] * c[0], w[0] * a[1] + w[1] * b[1] + w[2] * c[1],
                        w[0] * a[2] + w[1] * b[2] + w[2] * c[2]};
            const Vec d = sub(q, p);
            const float distance = dot(d, d);
            // A triangle listed in several cells may be tested again; the strict comparison then
            // keeps the first result.
            if (distance < best_distance) {
                best_distance = distance;
                best = {.point = q, .facet = f, .weights = w};
            }
        }
    };
    // Rings of cells around the query's cell. Every point nearer than the walls of the cells visited so far has
    // been seen, so a point found within that distance cannot be beaten further out.
    float wall = m_cell;
    for (int k = 0; k < 3; ++k) {
        const float inside = p[k] - (m_origin[k] + float(centre[k]) * m_cell);
        wall = std::min({wall, inside, m_cell - inside});
    }
    // Rounding can put the query a hair outside its computed cell, which would make the distance
    // negative.
    wall = std::max(wall, 0.0f);
    // Far enough out, the rings hold every cell of the grid, however far from it the query lies.
    int32_t last_ring = 0;
    // With last cell 10 along an axis, a query in cell 13 needs rings up to 13, and one in cell -2
    // needs rings up to 12.
    for (int k = 0; k < 3; ++k)
        last_ring = std::max({last_ring, std::abs(centre[k]), std::abs(m_last_cell[k] - centre[k])});
    for (int32_t ring = 0; ring <= last_ring; ++ring) {
        for (int32_t x = -ring; x <= ring; ++x)
            for (int32_t y = -ring; y <= ring; ++y)
                for (int32_t z = -ring; z <= ring; ++z)
                    if (std::max({std::abs(x), std::abs(y), std::abs(z)}) == ring)
                        visit(centre[0] + x, centre[1] + y, centre[2] + z);
        // With cells 1 wide and the query 0.3 from its nearest wall, ring 0 settles distances up
        // to 0.3 and ring 1 up to 1.3. The reach is squared because best_distance is.
        const float reach = float(ring) * m_cell + wall;
        if (best_distance <= reach * reach) break;
    }
    return best;
}

void SurfaceSampler::interpolate(const SurfaceSample& sample, std::span<const float> rows, size_t width,
                                 std::span<float> out) const {
    // `rows` holds `width` floats per vertex of the sampler's mesh, so with width 4 vertex 5
    // starts at index 20.
    const auto v = m_mesh.get_facet_vertices(sample.facet);
    for (size_t c = 0; c < width; ++c)
        out[c] = sample.weights[0] * rows[v[0] * width + c] + sample.weights[1] * rows[v[1] * width + c] +
                 sample.weights[2] * rows[v[2] * width + c];
}

void project_onto_surface(SurfaceMesh<float, uint32_t>& mesh, const SurfaceSampler& sampler,
                          const SurfaceMesh<float, uint32_t>& source, std::string_view color_attribute) {
    const uint32_t n = mesh.get_num_vertices();
    std::vector<SurfaceSample> samples(n);
    // Each task writes only its own sample, and positions change only after every query has
    // finished.
    parallel_for(n, [&](size_t v) { samples[v] = sampler.nearest(mesh.get_position(uint32_t(v))); });
    auto& positions = mesh.ref_vertex_to_position();
    for (uint32_t v = 0; v < n; ++v)
        std::copy(samples[v].point.begin(), samples[v].point.end(), positions.ref_row(v).begin());
    if (color_attribute.empty()) return;
    // The samples carry vertex numbers of the sampler's mesh, so `source` must number its vertices
    // the same way.
    const auto& colors = source.get_attribute<float>(color_attribute);
    const size_t width = colors.get_num_channels();
    std::vector<float> values(size_t(n) * width);
    for (uint32_t v = 0; v < n; ++v)
        sampler.interpolate(samples[v], colors.get_all(), width, std::span(values).subspan(v * width, width));
    // The values are complete before the old attribute goes, and the new one takes the source's
    // channel count.
    if (mesh.has_attribute(color_attribute)) mesh.delete_attribute(color_attribute);
    mesh.create_attribute<float>(color_attribute, AttributeElement::Vertex, AttributeUsage::Color, width, values);
}

} // namespace veltrix::quadrangulation
