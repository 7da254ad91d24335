#include "libs/veltrix/core/TriangulatePolygonalFacets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/EarcutTriangulator.h"
#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/Parallel.h"
#include "libs/veltrix/core/internal/VisitValueType.h"
#include "libs/veltrix/core/internal/WideAccumulator.h"

namespace veltrix {
namespace {

using Mesh = SurfaceMesh<float, uint32_t>;
using Index = uint32_t;
using Vec3 = std::array<float, 3>;

Vec3 point(const Mesh& mesh, Index v) {
    const auto p = mesh.get_position(v);
    return {p[0], p[1], mesh.get_dimension() == 3 ? p[2] : 0.0f};
}

Vec3 minus(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

Vec3 cross(const Vec3& u, const Vec3& w) {
    return {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
}

float dot(const Vec3& u, const Vec3& w) {
    return u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
}

float angle(const Vec3& u, const Vec3& w) {
    const Vec3 n = cross(u, w);
    return std::atan2(std::sqrt(dot(n, n)), dot(u, w));
}

/// Whether triangles (a, b, c) and (d, e, f) face the same way.
bool face_alike(const std::array<Vec3, 4>& p, std::array<int, 6> t) {
    const Vec3 n1 = cross(minus(p[t[1]], p[t[0]]), minus(p[t[2]], p[t[0]]));
    const Vec3 n2 = cross(minus(p[t[4]], p[t[3]]), minus(p[t[5]], p[t[3]]));
    return dot(n1, n2) > 0;
}

/// Local corner triples of the two triangles of a quad. Opposite angles at c1 and c3 summing to at most pi choose the
/// diagonal c0-c2, otherwise c1-c3; the other diagonal is taken when only it gives two triangles facing the same way,
/// as in a concave quad whose reflex corner the angle rule would cut off.
std::array<int, 6> split_quad(const std::array<Vec3, 4>& p) {
    const float a = angle(minus(p[0], p[1]), minus(p[2], p[1]));
    const float b = angle(minus(p[0], p[3]), minus(p[2], p[3]));
    constexpr std::array<int, 6> kAlongC0C2{0, 1, 2, 0, 2, 3};
    constexpr std::array<int, 6> kAlongC1C3{0, 1, 3, 1, 2, 3};
    const float sum = a + b;
    const bool rule_takes_c0c2 = static_cast<double>(sum) <= std::numbers::pi;
    const auto& chosen = rule_takes_c0c2 ? kAlongC0C2 : kAlongC1C3;
    const auto& other = rule_takes_c0c2 ? kAlongC1C3 : kAlongC0C2;
    return !face_alike(p, chosen) && face_alike(p, other) ? other : chosen;
}

/// The two plane axes of a polygon, chosen from its Newell normal so that the projection keeps its orientation.
std::array<int, 2> projection_axes(const Mesh& mesh, std::span<const Index> vertices) {
    if (mesh.get_dimension() == 2) return {0, 1};
    Vec3 n{};
    for (size_t i = 0; i < vertices.size(); ++i) {
        const Vec3 p = point(mesh, vertices[i]), q = point(mesh, vertices[(i + 1) % vertices.size()]);
        n[0] += p[1] * q[2] - p[2] * q[1];
        n[1] += p[2] * q[0] - p[0] * q[2];
        n[2] += p[0] * q[1] - p[1] * q[0];
    }
    const int k = std::abs(n[2]) > std::abs(n[0]) && std::abs(n[2]) > std::abs(n[1]) ? 2
                  : std::abs(n[1]) > std::abs(n[0])                                  ? 1
                                                                                     : 0;
    return n[k] >= 0 ? std::array{(k + 1) % 3, (k + 2) % 3} : std::array{(k + 2) % 3, (k + 1) % 3};
}

/// Gives the new facets and corners, appended after the old ones, the rows of the facets and corners they came from.
/// One task per attribute, each writing only its own.
void transfer_attributes(Mesh& mesh, Index first_new_facet, Index first_new_corner,
                         std::span<const Index> source_facets, std::span<const Index> source_corners) {
    mesh.par_foreach_attribute_id([&](std::string_view name, AttributeId id) {
        if (Mesh::attr_name_is_reserved(name)) return;
        const AttributeBase& base = mesh.get_attribute_base(id);
        const AttributeElement element = base.get_element_type();
        internal::visit_value_type(base.get_value_type(), [&](auto value) {
            using ValueType = decltype(value);
            // The writable rows are taken once; every source row lies before the new ones, so none is written
            // before it is read.
            const auto carry_to_new_corners = [](auto& attribute, Index first_new, std::span<const Index> sources) {
                const size_t channels = attribute.get_num_channels();
                const auto rows = attribute.ref_all();
                for (size_t i = 0; i < sources.size(); ++i)
                    std::copy_n(rows.begin() + ptrdiff_t(size_t(sources[i]) * channels), channels,
                                rows.begin() + ptrdiff_t((first_new + i) * channels));
            };
            if (element == AttributeElement::Indexed) {
                carry_to_new_corners(mesh.ref_indexed_attribute<ValueType>(id).indices(), first_new_corner,
                                     source_corners);
            } else if (element == AttributeElement::Facet) {
                carry_to_new_corners(mesh.ref_attribute<ValueType>(id), first_new_facet, source_facets);
            } else if (element == AttributeElement::Corner) {
                carry_to_new_corners(mesh.ref_attribute<ValueType>(id), first_new_corner, source_corners);
            }
        });
    });
}

/// The polygons that one centroid-fan pass splits, in ascending order, and where their new elements start.
struct FanPlan {
    std::vector<Index> facets;
    Index first_new_vertex = 0;
    Index first_new_facet = 0;
};

/// Writes into `out` the mean of the `n` rows that `row_of(i)` gives, summed wide; `out` is none of them.
template <typename ValueType>
void average_rows(size_t channels, size_t n, function_ref<const ValueType*(size_t)> row_of, std::span<ValueType> out) {
    using Wide = internal::Accumulator<ValueType>;
    for (size_t k = 0; k < channels; ++k) {
        Wide sum{};
        for (size_t i = 0; i < n; ++i)
            sum += Wide(row_of(i)[k]);
        out[k] = ValueType(sum / Wide(n));
    }
}

template <typename ValueType>
void carry_to_fan_vertices(const Mesh& mesh, const FanPlan& plan, Attribute<ValueType>& attribute) {
    const size_t channels = attribute.get_num_channels();
    const auto values = attribute.ref_all();
    for (size_t k = 0; k < plan.facets.size(); ++k) {
        const auto vertices = mesh.get_facet_vertices(plan.facets[k]);
        average_rows<ValueType>(
            channels, vertices.size(), [&](size_t i) { return &values[size_t(vertices[i]) * channels]; },
            values.subspan((plan.first_new_vertex + k) * channels, channels));
    }
}

template <typename ValueType>
void carry_to_fan_facets(const Mesh& mesh, const FanPlan& plan, Attribute<ValueType>& attribute) {
    const size_t channels = attribute.get_num_channels();
    const auto values = attribute.ref_all();
    size_t b = plan.first_new_facet;
    for (const Index f : plan.facets) {
        const Index n = mesh.get_facet_corner_end(f) - mesh.get_facet_corner_begin(f);
        for (Index i = 0; i < n; ++i, ++b)
            std::copy_n(values.begin() + ptrdiff_t(f * channels), channels, values.begin() + ptrdiff_t(b * channels));
    }
}

/// For corners: triangle i of a polygon gets the mean of the polygon's rows, then the rows of its corners i and i + 1.
/// `row_of_corner` names the row that a corner's values come from: the corner row itself, or a row of an indexed
/// attribute's table. `open_mean` gives the storage for the next polygon's mean, which `assign_mean` then hands to a
/// corner; `assign` gives a corner the values of a row.
template <typename ValueType>
void carry_to_fan_corners(const Mesh& mesh, const FanPlan& plan, std::span<const ValueType> rows, size_t channels,
                          function_ref<size_t(Index corner)> row_of_corner,
                          function_ref<std::span<ValueType>()> open_mean, function_ref<void(Index corner)> assign_mean,
                          function_ref<void(Index corner, size_t row)> assign) {
    Index f_new = plan.first_new_facet;
    for (const Index f : plan.facets) {
        const Index c = mesh.get_facet_corner_begin(f);
        const Index n = mesh.get_facet_corner_end(f) - c;
        average_rows<ValueType>(
            channels, n, [&](size_t i) { return &rows[row_of_corner(c + Index(i)) * channels]; }, open_mean());
        for (Index i = 0; i < n; ++i, ++f_new) {
            const Index g = mesh.get_facet_corner_begin(f_new);
            assign_mean(g);
            assign(g + 1, row_of_corner(c + i));
            assign(g + 2, row_of_corner(c + (i + 1) % n));
        }
    }
}

/// Carries every user attribute onto the centroids and triangles of the fanned polygons, one task per attribute.
void transfer_fan_attributes(Mesh& mesh, const FanPlan& plan) {
    mesh.par_foreach_attribute_id([&](std::string_view name, AttributeId id) {
        if (Mesh::attr_name_is_reserved(name)) return;
        const AttributeElement element = mesh.get_attribute_base(id).get_element_type();
        internal::visit_value_type(mesh.get_attribute_base(id).get_value_type(), [&](auto value) {
            using ValueType = decltype(value);
            if (element == AttributeElement::Vertex) {
                carry_to_fan_vertices(mesh, plan, mesh.ref_attribute<ValueType>(id));
            } else if (element == AttributeElement::Facet) {
                carry_to_fan_facets(mesh, plan, mesh.ref_attribute<ValueType>(id));
            } else if (element == AttributeElement::Corner) {
                Attribute<ValueType>& attribute = mesh.ref_attribute<ValueType>(id);
                const size_t channels = attribute.get_num_channels();
                // The new corners lie past the polygons' own, so every row read is one that no write reaches.
                const auto rows = attribute.ref_all();
                std::vector<ValueType> mean(channels);
                const auto copy_row = [&](Index corner, const ValueType* row) {
                    std::copy_n(row, channels, rows.begin() + ptrdiff_t(size_t(corner) * channels));
                };
                carry_to_fan_corners<ValueType>(
                    mesh, plan, rows, channels, [](Index corner) { return size_t(corner); },
                    [&] { return std::span<ValueType>(mean); }, [&](Index corner) { copy_row(corner, mean.data()); },
                    [&](Index corner, size_t row) { copy_row(corner, &rows[row * channels]); });
            } else if (element == AttributeElement::Indexed) {
                auto& indexed = mesh.ref_indexed_attribute<ValueType>(id);
                const size_t channels = indexed.get_num_channels();
                const size_t old_rows = indexed.values().get_num_elements();
                indexed.values().resize_elements(old_rows + plan.facets.size());
                const auto table = indexed.values().ref_all();
                const auto indices = indexed.indices().ref_all();
                size_t next_row = old_rows;
                size_t mean_row = 0;
                carry_to_fan_corners<ValueType>(
                    mesh, plan, table, channels,
                    [&](Index corner) {
                        const size_t row = indices[corner];
                        if (row >= old_rows)
                            throw Error(fmt::format("Corner {} names value row {} of {}", corner, row, old_rows));
                        return row;
                    },
                    [&] {
                        mean_row = next_row++;
                        return table.subspan(mean_row * channels, channels);
                    },
                    [&](Index corner) { indices[corner] = Index(mean_row); },
                    [&](Index corner, size_t row) { indices[corner] = Index(row); });
            }
        });
    });
}

/// Cuts a mesh of quads alone, without edges and whose own attributes all belong to its vertices, splitting the quads
/// on the workers. The result is the general pass's: the quads go, their triangles follow in their order, and with no
/// facet or corner values to carry, the vertices and every attribute keep their ids and storage while index values
/// that named a quad or a corner of one become invalid. False, with the mesh untouched, for any other mesh, and for one
/// whose facets lie in caller memory: the facets' policies decide where the triangles go, as the general pass leaves
/// them to.
bool triangulate_plain_quad_mesh(Mesh& mesh) {
    if (!mesh.is_quad_mesh() || mesh.has_edges()) return false;
    if (mesh.get_corner_to_vertex().is_external()) return false;
    bool vertex_attributes_only = true;
    mesh.seq_foreach_attribute_id([&](std::string_view name, AttributeId id) {
        if (!Mesh::attr_name_is_reserved(name) &&
            mesh.get_attribute_base(id).get_element_type() != AttributeElement::Vertex)
            vertex_attributes_only = false;
    });
    if (!vertex_attributes_only) return false;

    constexpr size_t kQuadsPerTask = 4096;
    const size_t quads = mesh.get_num_facets();
    const auto corners = mesh.get_corner_to_vertex().get_all();
    std::vector<Index> triangles(6 * quads);
    parallel_for((quads + kQuadsPerTask - 1) / kQuadsPerTask, [&](size_t task) {
        for (size_t f = task * kQuadsPerTask; f < std::min(quads, (task + 1) * kQuadsPerTask); ++f) {
            const Index* quad = &corners[4 * f];
            const std::array<Vec3, 4> p{point(mesh, quad[0]), point(mesh, quad[1]), point(mesh, quad[2]),
                                        point(mesh, quad[3])};
            const std::array<int, 6> split = split_quad(p);
            for (size_t k = 0; k < split.size(); ++k)
                triangles[6 * f + k] = quad[split[k]];
        }
    });
    // Removed before the triangles come: the quads' corners need not be renumbered past the new ones first.
    mesh.remove_facets([](Index) { return true; });
    mesh.add_triangles(static_cast<Index>(2 * quads), triangles);
    return true;
}

void warn_of_edge_attributes(const Mesh& mesh) {
    bool has_edge_attribute = false;
    mesh.seq_foreach_attribute_id([&](AttributeId id) {
        has_edge_attribute =
            has_edge_attribute || mesh.get_attribute_base(id).get_element_type() == AttributeElement::Edge;
    });
    if (has_edge_attribute) {
        logger().warn(
            "Mesh has edge attributes. Those will not be remapped to the new triangular facets. Please "
            "remap them manually.");
    }
}

} // namespace

void triangulate_polygonal_facets_earcut(Mesh& mesh, bool keep_edges, bool keep_points,
                                         const function_ref<bool(Index)>* filter) {
    if (mesh.is_triangle_mesh()) return;
    const uint32_t dim = mesh.get_dimension();
    VELTRIX_ASSERT_MSG(dim == 2 || dim == 3, "Mesh dimension must be 2 or 3");
    if (!filter && triangulate_plain_quad_mesh(mesh)) return;

    const Index num_facets = mesh.get_num_facets();
    const Index num_corners = mesh.get_num_corners();
    std::vector<bool> removed(num_facets, false);
    std::vector<Index> source_corners;
    std::vector<Index> source_facets;
    EarcutTriangulator triangulator;
    std::vector<EarcutTriangulator::Ring> polygon(1);
    for (Index f = 0; f < num_facets; ++f) {
        const Index first = mesh.get_facet_corner_begin(f);
        const Index n = mesh.get_facet_corner_end(f) - first;
        if (n == 1 || n == 2) {
            removed[f] = n == 1 ? !keep_points : !keep_edges;
            continue;
        }
        if (n < 4 || (filter && !(*filter)(f))) continue;
        removed[f] = true;
        const auto vertices = mesh.get_facet_vertices(f);
        if (n == 4) {
            const std::array<Vec3, 4> p{point(mesh, vertices[0]), point(mesh, vertices[1]), point(mesh, vertices[2]),
                                        point(mesh, vertices[3])};
            for (const int local : split_quad(p))
                source_corners.push_back(first + local);
            source_facets.insert(source_facets.end(), 2, f);
            continue;
        }
        const auto [u, w] = projection_axes(mesh, vertices);
        auto& ring = polygon.front();
        ring.clear();
        for (const Index v : vertices) {
            const auto p = mesh.get_position(v);
            ring.push_back({p[u], p[w]});
        }
        triangulator.triangulate(polygon);
        for (const uint32_t local : triangulator.triangle_indices)
            source_corners.push_back(first + local);
        source_facets.insert(source_facets.end(), triangulator.triangle_indices.size() / 3, f);
    }

    const Index num_new = static_cast<Index>(source_facets.size());
    if (num_new > 0) {
        std::vector<Index> new_vertices(source_corners.size());
        for (size_t i = 0; i < source_corners.size(); ++i)
            new_vertices[i] = mesh.get_corner_vertex(source_corners[i]);
        mesh.add_triangles(num_new, new_vertices);
        transfer_attributes(mesh, num_facets, num_corners, source_facets, source_corners);
    }
    // The new triangles lie past the old facets and are never removed.
    const auto is_facet_marked = [&](Index f) { return f < num_facets && removed[f]; };
    mesh.remove_facets(is_facet_marked);
    warn_of_edge_attributes(mesh);
    mesh.make_regular_if_uniform();
}

void triangulate_polygonal_facets_centroid_fan(Mesh& mesh, bool keep_edges, bool keep_points,
                                               const function_ref<bool(Index)>* filter) {
    if (mesh.is_triangle_mesh()) return;
    const uint32_t dim = mesh.get_dimension();
    VELTRIX_ASSERT_MSG(dim == 2 || dim == 3, "Mesh dimension must be 2 or 3");
    FanPlan plan{.facets = {}, .first_new_vertex = mesh.get_num_vertices(), .first_new_facet = mesh.get_num_facets()};
    std::vector<float> centroids;
    std::vector<Index> triangles;
    for (Index f = 0; f < plan.first_new_facet; ++f) {
        const Index n = mesh.get_facet_corner_end(f) - mesh.get_facet_corner_begin(f);
        // A facet without corners has no centroid and would average its rows over none.
        if (n == 0 || n == 3 || (n == 2 && keep_edges) || (n == 1 && keep_points)) continue;
        if (filter && !(*filter)(f)) continue;
        const Index centre = plan.first_new_vertex + Index(plan.facets.size());
        plan.facets.push_back(f);
        const auto vertices = mesh.get_facet_vertices(f);
        for (uint32_t k = 0; k < dim; ++k) {
            float sum = 0;
            for (const Index v : vertices)
                sum += mesh.get_position(v)[k];
            centroids.push_back(sum / float(n));
        }
        for (Index i = 0; i < n; ++i)
            triangles.insert(triangles.end(), {centre, vertices[i], vertices[(i + 1) % n]});
    }
    if (plan.facets.empty()) return;
    mesh.add_vertices(Index(plan.facets.size()), centroids);
    mesh.add_triangles(Index(triangles.size() / 3), triangles);
    transfer_fan_attributes(mesh, plan);
    warn_of_edge_attributes(mesh);
    mesh.remove_facets(plan.facets);
    mesh.make_regular_if_uniform();
}

void triangulate_polygonal_facets(Mesh& mesh, const TriangulationOptions& options) {
    if (options.scheme == TriangulationOptions::Scheme::CentroidFan)
        return triangulate_polygonal_facets_centroid_fan(mesh, options.keep_edges, options.keep_points);
    triangulate_polygonal_facets_earcut(mesh, options.keep_edges, options.keep_points);
}

} // namespace veltrix
