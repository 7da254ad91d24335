#include <algorithm>
#include <cmath>
#include <numbers>
#include <queue>
#include <tuple>
#include <unordered_map>

#include "libs/veltrix/unwrapping/internal/Engine.h"

namespace veltrix::tovafold::internal {
namespace {

Point3 sub(const Point3& a, const Point3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Point3 cross(const Point3& a, const Point3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Point3& a, const Point3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Point3 normalized(const Point3& a) {
    const double length = std::sqrt(dot(a, a));
    return length > 0.0 ? Point3{a[0] / length, a[1] / length, a[2] / length} : Point3{0, 0, 0};
}

/// The faces across the edges of face f that may be crossed.
template <typename Function>
void foreach_neighbour(const Surface& surface, uint32_t f, Function&& visit) {
    for (uint32_t c = surface.face_begin[f]; c < surface.face_begin[f + 1]; ++c)
        if (const uint32_t o = surface.opposite[c]; o != kNoCorner) visit(surface.corner_face[o], c);
}

/// Numbers the connected groups of kept faces, crossing from face g to its neighbour h over g's corner c only where
/// `joins(g, h, c)` lets it.
template <typename Joins>
std::vector<uint32_t> connected_groups(const Surface& surface, Joins&& joins) {
    const uint32_t num_faces = surface.num_faces();
    std::vector<uint32_t> group(num_faces, kNoCorner);
    uint32_t count = 0;
    std::vector<uint32_t> stack;
    for (uint32_t f = 0; f < num_faces; ++f) {
        if (surface.discarded[f] || group[f] != kNoCorner) continue;
        group[f] = count;
        stack.assign(1, f);
        while (!stack.empty()) {
            const uint32_t g = stack.back();
            stack.pop_back();
            foreach_neighbour(surface, g, [&](uint32_t h, uint32_t c) {
                if (group[h] != kNoCorner || surface.discarded[h] || !joins(g, h, c)) return;
                group[h] = count;
                stack.push_back(h);
            });
        }
        ++count;
    }
    return group;
}

/// Grows charts from the seeds at once, each face joining the chart whose running mean normal it is closest to
/// while that stays within the cone; faces left over seed further charts one at a time.
std::vector<uint32_t> grow_charts(const Surface& surface, std::vector<uint32_t> seeds, double cone_cosine,
                                  const std::vector<char>* barrier) {
    const uint32_t num_faces = surface.num_faces();
    std::vector<uint32_t> chart(num_faces, kNoCorner);
    std::vector<Point3> normal_sum;
    using Entry = std::tuple<double, uint32_t, uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    auto mean_normal = [&](uint32_t k) { return normalized(normal_sum[k]); };
    auto join = [&](uint32_t f, uint32_t k) {
        chart[f] = k;
        for (int i = 0; i < 3; ++i)
            normal_sum[k][i] += surface.shape_normal[f][i] * surface.face_area[f];
        const Point3 mean = mean_normal(k);
        foreach_neighbour(surface, f, [&](uint32_t g, uint32_t c) {
            if (chart[g] != kNoCorner || surface.discarded[g] || (barrier && (*barrier)[c])) return;
            queue.emplace(1.0 - dot(surface.shape_normal[g], mean), g, k);
        });
    };
    auto start = [&](uint32_t f) {
        normal_sum.push_back({0, 0, 0});
        join(f, uint32_t(normal_sum.size() - 1));
    };
    auto drain = [&] {
        while (!queue.empty()) {
            const auto [cost, f, k] = queue.top();
            queue.pop();
            if (chart[f] != kNoCorner) continue;
            if (dot(surface.shape_normal[f], mean_normal(k)) < cone_cosine) continue;
            join(f, k);
        }
    };
    for (const uint32_t seed : seeds)
        if (chart[seed] == kNoCorner) start(seed);
    drain();
    for (uint32_t f = 0; f < num_faces; ++f) {
        if (chart[f] != kNoCorner || surface.discarded[f]) continue;
        start(f);
        drain();
    }
    return chart;
}

/// Per chart, the face farthest from the chart's boundary in steps across edges.
std::vector<uint32_t> chart_centres(const Surface& surface, const std::vector<uint32_t>& chart,
                                    const std::vector<char>* barrier) {
    const uint32_t num_faces = surface.num_faces();
    std::vector<uint32_t> depth(num_faces, kNoCorner);
    std::vector<uint32_t> frontier;
    for (uint32_t f = 0; f < num_faces; ++f) {
        if (chart[f] == kNoCorner) continue;
        bool edge = false;
        for (uint32_t c = surface.face_begin[f]; c < surface.face_begin[f + 1]; ++c) {
            const uint32_t o = surface.opposite[c];
            edge = edge || o == kNoCorner || chart[surface.corner_face[o]] != chart[f] || (barrier && (*barrier)[c]);
        }
        if (edge) {
            depth[f] = 0;
            frontier.push_back(f);
        }
    }
    for (size_t i = 0; i < frontier.size(); ++i) {
        const uint32_t f = frontier[i];
        foreach_neighbour(surface, f, [&](uint32_t g, uint32_t) {
            if (depth[g] != kNoCorner || chart[g] != chart[f]) return;
            depth[g] = depth[f] + 1;
            frontier.push_back(g);
        });
    }
    uint32_t num_charts = 0;
    for (const uint32_t k : chart)
        if (k != kNoCorner) num_charts = std::max(num_charts, k + 1);
    std::vector<uint32_t> centre(num_charts, kNoCorner);
    for (uint32_t f = 0; f < num_faces; ++f) {
        const uint32_t k = chart[f];
        if (k == kNoCorner || depth[f] == kNoCorner) continue;
        if (centre[k] == kNoCorner || depth[f] > depth[centre[k]]) centre[k] = f;
    }
    std::erase(centre, kNoCorner);
    return centre;
}

/// Charts of fewer faces than this join the neighbour with which they share the longest boundary.
constexpr uint32_t kMinChartFaces = 12;

double edge_length(const Surface& surface, uint32_t c);

/// Merges small charts, which noise and features leave behind, into their neighbours; the merged charts are checked
/// and split again like any other.
void merge_small_charts(const Surface& surface, std::vector<uint32_t>& chart, const std::vector<char>* barrier) {
    uint32_t num_charts = 0;
    for (const uint32_t k : chart)
        if (k != kNoCorner) num_charts = std::max(num_charts, k + 1);
    std::vector<uint32_t> size(num_charts, 0);
    for (const uint32_t k : chart)
        if (k != kNoCorner) ++size[k];
    constexpr int kPasses = 3;
    for (int pass = 0; pass < kPasses; ++pass) {
        // Per small chart, the neighbour with the longest shared boundary.
        std::vector<std::unordered_map<uint32_t, double>> shared(num_charts);
        for (uint32_t c = 0; c < surface.corner_vertex.size(); ++c) {
            const uint32_t o = surface.opposite[c];
            if (o == kNoCorner || (barrier && (*barrier)[c])) continue;
            const uint32_t k = chart[surface.corner_face[c]], other = chart[surface.corner_face[o]];
            if (k == kNoCorner || other == kNoCorner || k == other || size[k] >= kMinChartFaces) continue;
            shared[k][other] += edge_length(surface, c);
        }
        std::vector<uint32_t> target(num_charts, kNoCorner);
        bool changed = false;
        for (uint32_t k = 0; k < num_charts; ++k) {
            double best = 0.0;
            for (const auto& [other, length] : shared[k])
                if (length > best && target[other] == kNoCorner) {
                    best = length;
                    target[k] = other;
                }
            changed = changed || target[k] != kNoCorner;
        }
        if (!changed) return;
        for (uint32_t& k : chart)
            if (k != kNoCorner && target[k] != kNoCorner) {
                --size[k];
                k = target[k];
                ++size[k];
            }
    }
}

/// Disc-shaped charts of bounded normal spread: grown, then grown again from each chart's centre.
std::vector<uint32_t> grown_charts(const Surface& surface, double cone_cosine, const std::vector<char>* barrier) {
    std::vector<uint32_t> chart = grow_charts(surface, {}, cone_cosine, barrier);
    constexpr int kRecentringRounds = 3;
    for (int round = 0; round < kRecentringRounds; ++round)
        chart = grow_charts(surface, chart_centres(surface, chart, barrier), cone_cosine, barrier);
    merge_small_charts(surface, chart, barrier);
    return chart;
}

/// Charts of the faces whose normals lie nearest one of 26 directions, by connected group.
std::vector<uint32_t> clustered_charts(const Surface& surface) {
    std::vector<Point3> directions;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            for (int z = -1; z <= 1; ++z)
                if (x || y || z) directions.push_back(normalized({double(x), double(y), double(z)}));
    const uint32_t num_faces = surface.num_faces();
    std::vector<uint32_t> cluster(num_faces, kNoCorner);
    for (uint32_t f = 0; f < num_faces; ++f) {
        if (surface.discarded[f]) continue;
        double best = -2.0;
        for (uint32_t d = 0; d < directions.size(); ++d)
            if (const double score = dot(directions[d], surface.shape_normal[f]); score > best) {
                best = score;
                cluster[f] = d;
            }
    }
    return connected_groups(surface, [&](uint32_t g, uint32_t h, uint32_t) { return cluster[h] == cluster[g]; });
}

/// Connected groups of faces that do not cross a barrier edge.
std::vector<uint32_t> regions(const Surface& surface, const std::vector<char>* barrier) {
    return connected_groups(surface, [&](uint32_t, uint32_t, uint32_t c) { return !barrier || !(*barrier)[c]; });
}

double edge_length(const Surface& surface, uint32_t c) {
    const Point3 d =
        sub(surface.points[surface.corner_vertex[surface.next_corner(c)]], surface.points[surface.corner_vertex[c]]);
    return std::sqrt(dot(d, d));
}

/// The crease edges of Hard Edge mode, less those around regions too small to stand alone.
std::vector<char> crease_barrier(const Surface& surface, const tovafold_unwrap_seaming_parameters& seaming) {
    std::vector<char> barrier(surface.corner_vertex.size(), 0);
    for (uint32_t c = 0; c < barrier.size(); ++c)
        if (const uint32_t o = surface.opposite[c]; o != kNoCorner)
            barrier[c] = dot(surface.face_normal[surface.corner_face[c]], surface.face_normal[surface.corner_face[o]]) <
                         seaming.crease_cosine;
    // Each small region opens its longest crease to its neighbour; repeated until none is left or nothing changes.
    for (bool changed = true; changed;) {
        changed = false;
        const std::vector<uint32_t> region = regions(surface, &barrier);
        uint32_t num_regions = 0;
        for (const uint32_t r : region)
            if (r != kNoCorner) num_regions = std::max(num_regions, r + 1);
        std::vector<uint32_t> size(num_regions, 0);
        for (const uint32_t r : region)
            if (r != kNoCorner) ++size[r];
        std::vector<std::pair<double, uint32_t>> longest(num_regions, {-1.0, kNoCorner});
        for (uint32_t c = 0; c < barrier.size(); ++c) {
            const uint32_t r = region[surface.corner_face[c]];
            if (!barrier[c] || r == kNoCorner || size[r] >= uint32_t(std::max(seaming.min_region_facets, 0))) continue;
            if (const double length = edge_length(surface, c); length > longest[r].first) longest[r] = {length, c};
        }
        for (const auto& [length, c] : longest) {
            if (c == kNoCorner || !barrier[c]) continue;
            barrier[c] = barrier[surface.opposite[c]] = 0;
            changed = true;
        }
    }
    return barrier;
}

} // namespace

Surface build_surface(const tovafold_unwrap_mesh& mesh, const float* transform, uint32_t& num_discarded) {
    Surface surface;
    bool unplaced = true;
    for (int i = 0; i < 9; ++i)
        unplaced = unplaced && transform[i] == 0.0f;
    surface.points.resize(mesh.num_vertices);
    for (uint32_t v = 0; v < mesh.num_vertices; ++v) {
        const float* p = mesh.positions + size_t(v) * 3;
        for (int r = 0; r < 3; ++r)
            surface.points[v][r] = unplaced ? double(p[r])
                                            : double(transform[r]) * p[0] + double(transform[3 + r]) * p[1] +
                                                  double(transform[6 + r]) * p[2] + double(transform[9 + r]);
    }
    if (mesh.uvs) {
        surface.input_uv.resize(mesh.num_vertices);
        for (uint32_t v = 0; v < mesh.num_vertices; ++v)
            surface.input_uv[v] = {mesh.uvs[size_t(v) * 3], mesh.uvs[size_t(v) * 3 + 1]};
    }
    surface.face_begin.reserve(size_t(mesh.num_faces) + 1);
    surface.face_begin.push_back(0);
    for (uint32_t f = 0; f < mesh.num_faces; ++f) {
        const tovafold_unwrap_face& face = mesh.faces[f];
        surface.corner_vertex.insert(surface.corner_vertex.end(), face.vertices, face.vertices + face.num_corners);
        surface.corner_face.insert(surface.corner_face.end(), face.num_corners, f);
        surface.face_begin.push_back(uint32_t(surface.corner_vertex.size()));
    }
    const uint32_t num_faces = mesh.num_faces;
    surface.face_normal.resize(num_faces);
    surface.face_area.resize(num_faces);
    surface.discarded.assign(num_faces, 0);
    double extent = 0.0;
    for (const Point3& p : surface.points)
        for (const double x : p)
            if (std::isfinite(x)) extent = std::max(extent, std::abs(x));
    const double min_area = 1e-14 * std::max(extent * extent, 1e-30);
    num_discarded = 0;
    for (uint32_t f = 0; f < num_faces; ++f) {
        const uint32_t begin = surface.face_begin[f], end = surface.face_begin[f + 1];
        Point3 area_vector{0, 0, 0};
        bool finite = end - begin >= 3;
        const Point3& origin = surface.points[surface.corner_vertex[begin]];
        for (uint32_t c = begin + 1; finite && c + 1 < end; ++c) {
            const Point3 t = cross(sub(surface.points[surface.corner_vertex[c]], origin),
                                   sub(surface.points[surface.corner_vertex[c + 1]], origin));
            for (int i = 0; i < 3; ++i)
                area_vector[i] += 0.5 * t[i];
        }
        for (uint32_t c = begin; finite && c < end; ++c)
            for (const double x : surface.points[surface.corner_vertex[c]])
                finite = finite && std::isfinite(x);
        if (!surface.input_uv.empty())
            for (uint32_t c = begin; finite && c < end; ++c)
                finite = std::isfinite(surface.input_uv[surface.corner_vertex[c]][0]) &&
                         std::isfinite(surface.input_uv[surface.corner_vertex[c]][1]);
        const double area = std::sqrt(dot(area_vector, area_vector));
        surface.face_area[f] = area;
        surface.face_normal[f] = normalized(area_vector);
        if (!finite || !(area > min_area)) {
            surface.discarded[f] = 1;
            ++num_discarded;
        }
    }
    // Shape normals: twice, each face takes the mean of its vertices' area-weighted normals.
    constexpr int kSmoothingRounds = 2;
    surface.shape_normal = surface.face_normal;
    std::vector<Point3> vertex_normal(surface.points.size());
    for (int round = 0; round < kSmoothingRounds; ++round) {
        std::fill(vertex_normal.begin(), vertex_normal.end(), Point3{0, 0, 0});
        for (uint32_t f = 0; f < num_faces; ++f) {
            if (surface.discarded[f]) continue;
            for (uint32_t c = surface.face_begin[f]; c < surface.face_begin[f + 1]; ++c)
                for (int i = 0; i < 3; ++i)
                    vertex_normal[surface.corner_vertex[c]][i] += surface.shape_normal[f][i] * surface.face_area[f];
        }
        for (uint32_t f = 0; f < num_faces; ++f) {
            if (surface.discarded[f]) continue;
            Point3 sum{0, 0, 0};
            for (uint32_t c = surface.face_begin[f]; c < surface.face_begin[f + 1]; ++c)
                for (int i = 0; i < 3; ++i)
                    sum[i] += normalized(vertex_normal[surface.corner_vertex[c]])[i];
            surface.shape_normal[f] = normalized(sum);
        }
    }
    // Pairs each directed edge with its reverse when exactly one face runs each way.
    const size_t num_corners = surface.corner_vertex.size();
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> edges;
    edges.reserve(num_corners);
    for (uint32_t c = 0; c < num_corners; ++c) {
        if (surface.discarded[surface.corner_face[c]]) continue;
        const uint32_t a = surface.corner_vertex[c], b = surface.corner_vertex[surface.next_corner(c)];
        edges.emplace_back(std::min(a, b), std::max(a, b), c);
    }
    std::sort(edges.begin(), edges.end());
    surface.opposite.assign(num_corners, kNoCorner);
    for (size_t i = 0; i < edges.size();) {
        size_t j = i;
        while (j < edges.size() && std::get<0>(edges[j]) == std::get<0>(edges[i]) &&
               std::get<1>(edges[j]) == std::get<1>(edges[i]))
            ++j;
        if (j - i == 2) {
            const uint32_t c = std::get<2>(edges[i]), o = std::get<2>(edges[i + 1]);
            if (surface.corner_vertex[c] != surface.corner_vertex[o] &&
                surface.corner_face[c] != surface.corner_face[o]) {
                surface.opposite[c] = o;
                surface.opposite[o] = c;
            }
        }
        i = j;
    }
    return surface;
}

std::vector<uint32_t> cut_charts(const Surface& surface, int32_t mode,
                                 const tovafold_unwrap_seaming_parameters& seaming) {
    const double cone_cosine = std::cos(double(seaming.chart_cone_degrees) * std::numbers::pi / 180.0);
    if (mode == 1) return clustered_charts(surface);
    if (mode == 2) {
        const std::vector<char> barrier = crease_barrier(surface, seaming);
        return seaming.grow_within_regions ? grown_charts(surface, cone_cosine, &barrier) : regions(surface, &barrier);
    }
    return grown_charts(surface, cone_cosine, nullptr);
}

std::vector<uint32_t> connected_charts(const Surface& surface) {
    return regions(surface, nullptr);
}

std::vector<std::vector<uint32_t>> chart_faces(const std::vector<uint32_t>& chart_of_face) {
    std::vector<std::vector<uint32_t>> faces;
    for (uint32_t f = 0; f < chart_of_face.size(); ++f) {
        const uint32_t k = chart_of_face[f];
        if (k == kNoCorner) continue;
        if (k >= faces.size()) faces.resize(k + 1);
        faces[k].push_back(f);
    }
    std::erase_if(faces, [](const auto& list) { return list.empty(); });
    return faces;
}

namespace {

/// Marks the chart's faces in a reusable per-face table.
struct ChartMembership {
    std::unordered_map<uint32_t, uint32_t> index;
    explicit ChartMembership(std::span<const uint32_t> faces) {
        index.reserve(faces.size() * 2);
        for (uint32_t i = 0; i < faces.size(); ++i)
            index.emplace(faces[i], i);
    }
    uint32_t find(uint32_t f) const {
        const auto it = index.find(f);
        return it == index.end() ? kNoCorner : it->second;
    }
};

/// Steps across edges from the sources to every face of the chart; `kNoCorner` for unreached ones.
std::vector<uint32_t> chart_distances(const Surface& surface, std::span<const uint32_t> faces,
                                      const ChartMembership& member, std::span<const uint32_t> sources,
                                      std::vector<uint32_t>* nearest) {
    std::vector<uint32_t> distance(faces.size(), kNoCorner);
    std::vector<uint32_t> queue;
    if (nearest) nearest->assign(faces.size(), kNoCorner);
    for (uint32_t s = 0; s < sources.size(); ++s) {
        distance[sources[s]] = 0;
        if (nearest) (*nearest)[sources[s]] = s;
        queue.push_back(sources[s]);
    }
    for (size_t i = 0; i < queue.size(); ++i) {
        const uint32_t local = queue[i];
        foreach_neighbour(surface, faces[local], [&](uint32_t g, uint32_t) {
            const uint32_t other = member.find(g);
            if (other == kNoCorner || distance[other] != kNoCorner) return;
            distance[other] = distance[local] + 1;
            if (nearest) (*nearest)[other] = (*nearest)[local];
            queue.push_back(other);
        });
    }
    return distance;
}

uint32_t farthest(const std::vector<uint32_t>& distance) {
    uint32_t best = 0;
    for (uint32_t i = 0; i < distance.size(); ++i)
        if (distance[i] != kNoCorner && distance[i] > distance[best]) best = i;
    return best;
}

} // namespace

bool is_disc(const Surface& surface, std::span<const uint32_t> faces) {
    const ChartMembership member(faces);
    const uint32_t start = 0;
    const std::vector<uint32_t> distance = chart_distances(surface, faces, member, std::span(&start, 1), nullptr);
    if (std::find(distance.begin(), distance.end(), kNoCorner) != distance.end()) return false;
    // Euler characteristic of the chart: V − E + F, with inner edges counted once.
    std::unordered_map<uint32_t, uint32_t> vertices;
    int64_t num_edges = 0, num_boundary = 0;
    std::unordered_map<uint32_t, uint32_t> boundary_next;
    for (const uint32_t f : faces)
        for (uint32_t c = surface.face_begin[f]; c < surface.face_begin[f + 1]; ++c) {
            vertices.emplace(surface.corner_vertex[c], 0);
            const uint32_t o = surface.opposite[c];
            const bool inner = o != kNoCorner && member.find(surface.corner_face[o]) != kNoCorner;
            if (!inner) {
                ++num_edges;
                ++num_boundary;
                // A vertex that starts two boundary edges pinches the chart.
                if (!boundary_next.emplace(surface.corner_vertex[c], surface.corner_vertex[surface.next_corner(c)])
                         .second)
                    return false;
            } else if (c < o) {
                ++num_edges;
            }
        }
    if (int64_t(vertices.size()) - num_edges + int64_t(faces.size()) != 1 || num_boundary == 0) return false;
    // One boundary loop.
    uint32_t v = boundary_next.begin()->first;
    int64_t steps = 0;
    do {
        const auto it = boundary_next.find(v);
        if (it == boundary_next.end()) return false;
        v = it->second;
        ++steps;
    } while (v != boundary_next.begin()->first && steps <= num_boundary);
    return steps == num_boundary;
}

std::array<std::vector<uint32_t>, 2> split_chart(const Surface& surface, std::span<const uint32_t> faces) {
    const ChartMembership member(faces);
    const uint32_t first = 0;
    const uint32_t a = farthest(chart_distances(surface, faces, member, std::span(&first, 1), nullptr));
    const uint32_t b = farthest(chart_distances(surface, faces, member, std::span(&a, 1), nullptr));
    std::array<std::vector<uint32_t>, 2> halves;
    if (a == b) {
        halves[0].assign(faces.begin(), faces.end());
        return halves;
    }
    std::vector<uint32_t> nearest;
    const std::array<uint32_t, 2> sources{a, b};
    const std::vector<uint32_t> distance = chart_distances(surface, faces, member, sources, &nearest);
    for (uint32_t i = 0; i < faces.size(); ++i)
        halves[distance[i] == kNoCorner ? 1 : nearest[i]].push_back(faces[i]);
    return halves;
}

namespace {

/// The least share of its principal bounding box that a chart of more than one face must fill.
constexpr double kMinBoxFill = 0.35;

/// Twice the signed area of (a, b, c).
double orient(const Point2& a, const Point2& b, const Point2& c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

/// The edge function of (a, b) at p, computed from the lesser endpoint so that the two faces of an edge agree
/// exactly on which side a point lies.
double edge_side(const Point2& a, const Point2& b, const Point2& p) {
    return a < b ? orient(a, b, p) : -orient(b, a, p);
}

} // namespace

ChartFault check_chart(const Surface& surface, const FlatChart& chart,
                       const tovafold_unwrap_seaming_parameters& seaming, float max_area_stretch) {
    const auto& uv = chart.corner_uv;
    double uv_area = 0.0, min_signed = std::numeric_limits<double>::infinity();
    Point2 low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    Point2 high{-low[0], -low[1]};
    for (const Point2& p : uv)
        for (int i = 0; i < 2; ++i) {
            low[i] = std::min(low[i], p[i]);
            high[i] = std::max(high[i], p[i]);
        }
    foreach_chart_triangle(surface, chart, [&](uint32_t a, uint32_t b, uint32_t c) {
        const double area = 0.5 * orient(uv[a], uv[b], uv[c]);
        uv_area += area;
        min_signed = std::min(min_signed, area);
    });
    if (!(uv_area > 0.0) || !std::isfinite(uv_area)) return ChartFault::Flipped;
    const double size = std::max(high[0] - low[0], high[1] - low[1]);
    if (min_signed <= 1e-12 * size * size) return ChartFault::Flipped;

    // Stretch: each face's share of the flattened area against its share of the surface.
    double stretched = 0.0;
    uint32_t offset = 0;
    for (const uint32_t f : chart.faces) {
        const uint32_t n = surface.face_begin[f + 1] - surface.face_begin[f];
        double face_uv = 0.0;
        for (uint32_t k = 1; k + 1 < n; ++k)
            face_uv += 0.5 * orient(uv[offset], uv[offset + k], uv[offset + k + 1]);
        offset += n;
        const double ratio = (face_uv / uv_area) / (surface.face_area[f] / chart.surface_area);
        if (ratio > max_area_stretch || ratio * max_area_stretch < 1.0) stretched += surface.face_area[f];
    }
    if (stretched > 0.02 * chart.surface_area) return ChartFault::Stretched;

    if (seaming.split_elongated) {
        // Principal extents of the corner cloud and the boundary's length.
        double mean[2] = {0, 0}, cov[3] = {0, 0, 0};
        for (const Point2& p : uv) {
            mean[0] += p[0] / double(uv.size());
            mean[1] += p[1] / double(uv.size());
        }
        for (const Point2& p : uv) {
            const double dx = p[0] - mean[0], dy = p[1] - mean[1];
            cov[0] += dx * dx;
            cov[1] += dx * dy;
            cov[2] += dy * dy;
        }
        const double trace = cov[0] + cov[2], det = cov[0] * cov[2] - cov[1] * cov[1];
        const double gap = std::sqrt(std::max(trace * trace / 4.0 - det, 0.0));
        const double major = trace / 2.0 + gap, minor = std::max(trace / 2.0 - gap, 0.0);
        if (minor <= 0.0 || std::sqrt(major / minor) > seaming.max_aspect_ratio) return ChartFault::Elongated;
        // A curved band fills little of its smallest bounding box and packs badly.
        constexpr int kBoxAngles = 16;
        double least_box = std::numeric_limits<double>::infinity();
        for (int k = 0; k < kBoxAngles; ++k) {
            const double angle = std::numbers::pi / 2.0 * k / kBoxAngles;
            const double ca = std::cos(angle), sa = std::sin(angle);
            double box[4] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
            for (const Point2& p : uv) {
                const double x = ca * p[0] + sa * p[1], y = -sa * p[0] + ca * p[1];
                box[0] = std::min(box[0], x);
                box[1] = std::max(box[1], x);
                box[2] = std::min(box[2], y);
                box[3] = std::max(box[3], y);
            }
            least_box = std::min(least_box, (box[1] - box[0]) * (box[3] - box[2]));
        }
        if (uv_area < kMinBoxFill * least_box) return ChartFault::Elongated;
        const ChartMembership member(chart.faces);
        double boundary = 0.0;
        uint32_t corner = 0;
        for (const uint32_t f : chart.faces) {
            const uint32_t begin = surface.face_begin[f], n = surface.face_begin[f + 1] - begin;
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t o = surface.opposite[begin + k];
                if (o != kNoCorner && member.find(surface.corner_face[o]) != kNoCorner) continue;
                const Point2& p = uv[corner + k];
                const Point2& q = uv[corner + (k + 1) % n];
                boundary += std::hypot(q[0] - p[0], q[1] - p[1]);
            }
            corner += n;
        }
        if (boundary * boundary / (4.0 * std::numbers::pi * uv_area) > seaming.max_boundary_ratio)
            return ChartFault::Elongated;
    }

    // Overlap: no cell centre of a grid over the chart lies inside two of its triangles.
    const double num_triangles = double(uv.size());
    const int cells = int(std::clamp(std::sqrt(8.0 * num_triangles), 8.0, 1024.0));
    const double cell = size / cells;
    std::vector<uint8_t> covered(size_t(cells) * size_t(cells), 0);
    bool overlap = false;
    foreach_chart_triangle(surface, chart, [&](uint32_t a, uint32_t b, uint32_t c) {
        if (overlap) return;
        const Point2 &pa = uv[a], &pb = uv[b], &pc = uv[c];
        const int x0 = std::max(0, int(std::floor((std::min({pa[0], pb[0], pc[0]}) - low[0]) / cell - 0.5)));
        const int x1 = std::min(cells - 1, int(std::ceil((std::max({pa[0], pb[0], pc[0]}) - low[0]) / cell)));
        const int y0 = std::max(0, int(std::floor((std::min({pa[1], pb[1], pc[1]}) - low[1]) / cell - 0.5)));
        const int y1 = std::min(cells - 1, int(std::ceil((std::max({pa[1], pb[1], pc[1]}) - low[1]) / cell)));
        for (int y = y0; y <= y1 && !overlap; ++y)
            for (int x = x0; x <= x1; ++x) {
                const Point2 p{low[0] + (x + 0.5) * cell, low[1] + (y + 0.5) * cell};
                if (edge_side(pa, pb, p) > 0 && edge_side(pb, pc, p) > 0 && edge_side(pc, pa, p) > 0) {
                    uint8_t& hits = covered[size_t(y) * size_t(cells) + size_t(x)];
                    if (hits) {
                        overlap = true;
                        break;
                    }
                    hits = 1;
                }
            }
    });
    return overlap ? ChartFault::Overlapping : ChartFault::None;
}

} // namespace veltrix::tovafold::internal
