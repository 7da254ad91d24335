/*
 * Builds the rounded box mesh and one-instance scene for the unwrapping tests, then judges the
 * resulting UV layout by numbers and by picture. Measurement and drawing share one route: facets
 * are grouped into charts by their UV indices, polygons are split into triangle fans from their
 * first corner, and signed areas tell orientation. A facet belongs wholly to the tile that holds
 * its first corner. Numeric checks take the attribute's name from the caller, whereas the picture
 * reads the fixed name that the export options set.
 */
#include "libs/veltrix/unwrapping/tests/UnwrapMeshes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <lodepng.h>

#include "libs/veltrix/core/DisjointSets.h"

namespace veltrix::fixtures {
namespace {

using Point2 = std::array<double, 2>;

// Twice the signed area of the triangle, positive when a, b, c run counter-clockwise: (0,0),
// (1,0), (0,1) gives 1. Callers halve it for areas and use only its sign for inside tests.
double orient(const Point2& a, const Point2& b, const Point2& c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}
// Tells on which side of the edge p lies, always computing from the lexicographically smaller
// endpoint. Two triangles that run along a shared edge in opposite directions therefore get
// exactly negated values, free of rounding differences. For the edge (0,0)–(1,0) and p = (0.5,
// 0.25), one triangle gets 0.25 and the other −0.25, so a strict test can never place p inside
// both across that edge.
double edge_side(const Point2& a, const Point2& b, const Point2& p) {
    return a < b ? orient(a, b, p) : -orient(b, a, p);
}

/// Per facet its chart: facets sharing an edge whose two corners share UV values.
std::vector<uint32_t> uv_charts(const Mesh& source, std::string_view name) {
    // Works on a copy because initialising edges changes the mesh, and the source is const.
    Mesh mesh = source;
    mesh.initialize_edges();
    const auto& indices = mesh.get_indexed_attribute<float>(name).indices();
    DisjointSets<uint32_t> sets;
    sets.init(mesh.get_num_facets());
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> corners_of_edge;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const uint32_t begin = mesh.get_facet_corner_begin(f), end = mesh.get_facet_corner_end(f);
        for (uint32_t c = begin; c < end; ++c) {
            const uint32_t next = c + 1 == end ? begin : c + 1;
            const uint32_t a = mesh.get_corner_vertex(c), b = mesh.get_corner_vertex(next);
            // The key is ordered by vertex index so that both directions of travel land in one
            // entry; the stored corner is the one where the edge starts in its facet.
            corners_of_edge[{std::min(a, b), std::max(a, b)}].push_back(c);
        }
    }
    auto next_corner = [&](uint32_t c) {
        const uint32_t f = mesh.get_corner_facet(c);
        return c + 1 == mesh.get_facet_corner_end(f) ? mesh.get_facet_corner_begin(f) : c + 1;
    };
    for (const auto& [edge, corners] : corners_of_edge) {
        // Boundary edges and edges with three or more corners never join facets.
        if (corners.size() != 2) continue;
        const uint32_t c = corners[0], o = corners[1];
        // Neighbours normally run along their edge in opposite directions, so the start of one is
        // compared with the end of the other. Value indices are compared, not coordinates: equal
        // UVs stored under two indices still make a seam.
        if (indices.get(c) == indices.get(next_corner(o)) && indices.get(next_corner(c)) == indices.get(o))
            sets.merge(mesh.get_corner_facet(c), mesh.get_corner_facet(o));
    }
    std::vector<uint32_t> chart(mesh.get_num_facets());
    // A chart's id is the facet that represents its set, so ids are neither consecutive nor
    // counted from zero.
    for (uint32_t f = 0; f < chart.size(); ++f)
        chart[f] = sets.find(f);
    return chart;
}

Point2 corner_uv(const IndexedAttribute<float, uint32_t>& uv, uint32_t c) {
    const auto row = uv.values().get_row(uv.indices().get(c));
    return {row[0], row[1]};
}

// Sums the cross products of the fan's triangles as vectors before taking the length, so the
// triangles that a concave polygon folds back over are subtracted. A unit square gives 1 + 1 along
// its normal, halved to 1.
double facet_area(const Mesh& mesh, uint32_t f) {
    const uint32_t begin = mesh.get_facet_corner_begin(f), end = mesh.get_facet_corner_end(f);
    const auto p0 = mesh.get_position(mesh.get_corner_vertex(begin));
    double n[3] = {0, 0, 0};
    for (uint32_t c = begin + 1; c + 1 < end; ++c) {
        const auto p1 = mesh.get_position(mesh.get_corner_vertex(c));
        const auto p2 = mesh.get_position(mesh.get_corner_vertex(c + 1));
        const double a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const double b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        n[0] += a[1] * b[2] - a[2] * b[1];
        n[1] += a[2] * b[0] - a[0] * b[2];
        n[2] += a[0] * b[1] - a[1] * b[0];
    }
    return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

} // namespace

// Maps the surface lattice of a cube spanning −1 to 1 onto a box with rounded edges, made of
// quads. The radius must not exceed 1, or the clamp's bounds would cross; at 1 the result is a
// sphere.
Mesh rounded_box(uint32_t cells, float radius) {
    Mesh mesh;
    std::map<std::array<int, 3>, uint32_t> index;
    const int n = int(cells);
    auto vertex = [&](std::array<int, 3> g) {
        // Vertices are keyed by integer lattice position, so the six sides reuse those along their
        // common edges and the mesh comes out closed.
        const auto [it, added] = index.emplace(g, mesh.get_num_vertices());
        if (added) {
            double p[3], q[3], d[3];
            double length = 0;
            for (int i = 0; i < 3; ++i) {
                p[i] = 2.0 * g[i] / n - 1.0;
                // The nearest point of the inner box is the centre of rounding. With radius 0.25,
                // the edge point (1, 1, 0) has q = (0.75, 0.75, 0) and moves to about (0.927,
                // 0.927, 0), while the side's middle (1, 0, 0) stays put.
                q[i] = std::clamp(p[i], -(1.0 - radius), 1.0 - radius);
                d[i] = p[i] - q[i];
                length += d[i] * d[i];
            }
            length = std::sqrt(length);
            std::array<float, 3> out;
            // With radius 0 the offset has no length, and the guard keeps the point on the sharp
            // cube instead of dividing by zero.
            for (int i = 0; i < 3; ++i)
                out[i] = float(q[i] + (length > 0 ? radius * d[i] / length : 0.0));
            mesh.add_vertex({out[0], out[1], out[2]});
        }
        return it->second;
    };
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            // Taking the axes cyclically makes u × v point along the positive axis, so the quad
            // order below is counter-clockwise seen from that side.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    std::array<std::array<int, 3>, 4> g;
                    const int corners[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
                    for (int k = 0; k < 4; ++k) {
                        g[k][axis] = side * n;
                        g[k][u] = corners[k][0];
                        g[k][v] = corners[k][1];
                    }
                    std::array<uint32_t, 4> q;
                    for (int k = 0; k < 4; ++k)
                        q[k] = vertex(g[k]);
                    // The low side reverses the order to keep its normal outward too.
                    if (side == 1)
                        mesh.add_polygon({q[0], q[1], q[2], q[3]});
                    else
                        mesh.add_polygon({q[0], q[3], q[2], q[1]});
                }
        }
    return mesh;
}

// Collects per-facet UV and surface areas first, because the stretch figures need both totals,
// then rasterises each tile to find overlaps.
Layout measure_layout(const Mesh& mesh, std::string_view name) {
    Layout layout;
    const auto& uv = mesh.get_indexed_attribute<float>(name);
    const uint32_t num_facets = mesh.get_num_facets();
    std::set<uint32_t> charts;
    const std::vector<uint32_t> chart = uv_charts(mesh, name);
    // Reversed extremes let the first facet set both bounds; a mesh without facets leaves first
    // above last.
    layout.first_tile = std::numeric_limits<int64_t>::max();
    layout.last_tile = std::numeric_limits<int64_t>::min();
    std::map<int64_t, std::vector<std::array<Point2, 3>>> triangles_of_tile;
    double total_uv = 0.0, total_area = 0.0;
    std::vector<double> facet_uv(num_facets, 0.0), facet_surface(num_facets, 0.0);
    for (uint32_t f = 0; f < num_facets; ++f) {
        charts.insert(chart[f]);
        const uint32_t begin = mesh.get_facet_corner_begin(f), end = mesh.get_facet_corner_end(f);
        for (uint32_t c = begin; c < end; ++c) {
            const Point2 p = corner_uv(uv, c);
            layout.finite = layout.finite && std::isfinite(p[0]) && std::isfinite(p[1]);
        }
        // Stops before the floor and integer conversion, which have no meaning for NaN or
        // infinity. Figures computed further down are then not filled in.
        if (!layout.finite) return layout;
        const Point2 p0 = corner_uv(uv, begin);
        // UV (1.3, 0.2) falls in tile 1 and (0.5, 1.5) in tile 10.
        const int64_t tile = int64_t(std::floor(p0[0])) + 10 * int64_t(std::floor(p0[1]));
        layout.first_tile = std::min(layout.first_tile, tile);
        layout.last_tile = std::max(layout.last_tile, tile);
        for (uint32_t c = begin + 1; c + 1 < end; ++c) {
            const Point2 p1 = corner_uv(uv, c), p2 = corner_uv(uv, c + 1);
            const double area = 0.5 * orient(p0, p1, p2);
            // Written as a negation so that zero area counts as flipped as well as negative area.
            if (!(area > 0.0)) ++layout.flipped;
            facet_uv[f] += area;
            triangles_of_tile[tile].push_back({p0, p1, p2});
        }
        facet_surface[f] = facet_area(mesh, f);
        total_uv += facet_uv[f];
        total_area += facet_surface[f];
    }
    layout.charts = int64_t(charts.size());
    layout.tiles = int64_t(triangles_of_tile.size());
    // The mean filled share of the tiles in use; the maximum avoids dividing by zero for an empty
    // mesh.
    layout.coverage = total_uv / double(std::max<int64_t>(layout.tiles, 1));
    double below = 0.0;
    for (uint32_t f = 0; f < num_facets; ++f) {
        // Compares the facet's share of UV area with its share of surface area, so the layout's
        // overall scale cancels out. A facet with 10% of the UVs but 5% of the surface has ratio
        // 2, which already falls outside the strict range.
        const double ratio = (facet_uv[f] / total_uv) / (facet_surface[f] / total_area);
        if (ratio < 2.0 && ratio > 0.5) below += facet_surface[f];
        layout.mean_log_stretch += std::abs(std::log(ratio)) * facet_surface[f] / total_area;
    }
    layout.area_below_stretch_2 = below / total_area;
    constexpr int kCells = 1024;
    for (const auto& [tile, triangles] : triangles_of_tile) {
        const Point2 origin{double(tile % 10), double(tile / 10)};
        std::vector<uint8_t> hits(size_t(kCells) * kCells, 0);
        for (const auto& t : triangles) {
            double lo[2], hi[2];
            for (int i = 0; i < 2; ++i) {
                lo[i] = std::min({t[0][i], t[1][i], t[2][i]}) - origin[i];
                hi[i] = std::max({t[0][i], t[1][i], t[2][i]}) - origin[i];
            }
            // One cell of padding makes up for truncation, and clamping keeps indices within the
            // grid; whatever reaches beyond the facet's own tile is not tested.
            const int x0 = std::max(0, int(lo[0] * kCells) - 1), x1 = std::min(kCells - 1, int(hi[0] * kCells) + 1);
            const int y0 = std::max(0, int(lo[1] * kCells) - 1), y1 = std::min(kCells - 1, int(hi[1] * kCells) + 1);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const Point2 p{origin[0] + (x + 0.5) / kCells, origin[1] + (y + 0.5) / kCells};
                    // Clockwise triangles cover no cell here, since their inner points lie on the
                    // negative side, so they show up only in the flipped count.
                    if (edge_side(t[0], t[1], p) > 0 && edge_side(t[1], t[2], p) > 0 && edge_side(t[2], t[0], p) > 0)
                        if (hits[size_t(y) * kCells + size_t(x)]++ == 1) ++layout.overlapping_cells;
                }
        }
    }
    return layout;
}

// UV area per unit of surface area for each tile in use, in ascending tile number. These are area
// ratios: charts scaled by 0.1 in length give 0.01.
std::vector<double> tile_densities(const Mesh& mesh, std::string_view name) {
    const auto& uv = mesh.get_indexed_attribute<float>(name);
    std::map<int64_t, std::pair<double, double>> areas;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const uint32_t begin = mesh.get_facet_corner_begin(f), end = mesh.get_facet_corner_end(f);
        const Point2 p0 = corner_uv(uv, begin);
        auto& [uv_area, surface_area] = areas[int64_t(std::floor(p0[0])) + 10 * int64_t(std::floor(p0[1]))];
        for (uint32_t c = begin + 1; c + 1 < end; ++c)
            uv_area += 0.5 * orient(p0, corner_uv(uv, c), corner_uv(uv, c + 1));
        surface_area += facet_area(mesh, f);
    }
    std::vector<double> density;
    for (const auto& [tile, pair] : areas)
        density.push_back(pair.first / pair.second);
    return density;
}

scene::SimpleScene32f3 single_scene(Mesh mesh) {
    scene::SimpleScene32f3 scene;
    const uint32_t index = scene.add_mesh(std::move(mesh));
    scene.add_instance({index, {}, {}});
    return scene;
}

tovafold::UnwrapOptions export_options(int32_t tiles) {
    tovafold::UnwrapOptions options;
    // The option only views its text, which is fine for a literal because it lives as long as the
    // program.
    options.output_attribute_name = "st";
    options.num_uv_tiles = tiles;
    return options;
}

// Draws tiles side by side along u, 512 pixels each, so just the bottom row of the tile grid can
// appear; higher rows are cut off by the limit on y.
std::string write_layout_png(const std::string& name, const std::vector<const Mesh*>& meshes, int32_t tiles) {
    constexpr int kSide = 512;
    const int width = kSide * tiles;
    std::vector<uint8_t> pixels(size_t(width) * kSide * 4, 0);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = pixels[i + 1] = pixels[i + 2] = 24;
        pixels[i + 3] = 255;
    }
    for (const Mesh* mesh : meshes) {
        const auto& uv = mesh->get_indexed_attribute<float>("st");
        const std::vector<uint32_t> chart = uv_charts(*mesh, "st");
        for (uint32_t f = 0; f < mesh->get_num_facets(); ++f) {
            // The multiplication scatters nearby facet ids into unlike colours. Channels stay
            // within 80 to 239, apart from the background's 24 and the divider's 255. Ids restart
            // with each mesh, so two meshes can repeat a colour.
            const uint32_t hash = chart[f] * 2654435761u;
            const uint8_t colour[3] = {uint8_t(80 + (hash >> 8) % 160), uint8_t(80 + (hash >> 16) % 160),
                                       uint8_t(80 + (hash >> 24) % 160)};
            const uint32_t begin = mesh->get_facet_corner_begin(f), end = mesh->get_facet_corner_end(f);
            for (uint32_t c = begin + 1; c + 1 < end; ++c) {
                const Point2 t[3] = {corner_uv(uv, begin), corner_uv(uv, c), corner_uv(uv, c + 1)};
                double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
                for (const Point2& p : t)
                    for (int k = 0; k < 2; ++k) {
                        lo[k] = std::min(lo[k], p[k] * kSide);
                        hi[k] = std::max(hi[k], p[k] * kSide);
                    }
                for (int y = std::max(0, int(lo[1])); y <= std::min(kSide - 1, int(hi[1])); ++y)
                    for (int x = std::max(0, int(lo[0])); x <= std::min(width - 1, int(hi[0])); ++x) {
                        const Point2 p{(x + 0.5) / kSide, (y + 0.5) / kSide};
                        const double w0 = orient(t[0], t[1], p), w1 = orient(t[1], t[2], p), w2 = orient(t[2], t[0], p);
                        // Points on an edge are kept, unlike in the overlap test, so no gaps
                        // appear between neighbours; the later triangle wins the pixel.
                        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                        // Image rows run downward while v runs upward, so the row is mirrored to
                        // put v = 0 at the bottom.
                        uint8_t* px = &pixels[(size_t(kSide - 1 - y) * width + size_t(x)) * 4];
                        for (int k = 0; k < 3; ++k)
                            px[k] = colour[k];
                    }
            }
        }
    }
    // Dividers are drawn last so that charts cannot cover them, on the first pixel column of every
    // tile but the first.
    for (int t = 1; t < tiles; ++t)
        for (int y = 0; y < kSide; ++y) {
            uint8_t* px = &pixels[(size_t(y) * width + size_t(t * kSide)) * 4];
            px[0] = px[1] = px[2] = 255;
        }
    const std::string path = (std::filesystem::path(testing::TempDir()) / name).string();
    lodepng::encode(path, pixels, unsigned(width), unsigned(kSide));
    return path;
}

} // namespace veltrix::fixtures
