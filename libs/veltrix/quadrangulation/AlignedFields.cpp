#include "libs/veltrix/quadrangulation/AlignedFields.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Invalid.h"
#include "libs/veltrix/quadrangulation/internal/FieldHierarchy.h"
#include "libs/veltrix/quadrangulation/internal/FieldSpacing.h"

namespace veltrix::quadrangulation {

namespace {

using internal::FieldLevel;
using internal::Vec3;

/// Gauss–Seidel sweeps of each field on each level. Coarse levels are cheap and start far from the answer.
constexpr int kFineSweeps = 6;
constexpr int kCoarseSweeps = 24;
/// The coarsest level starts at random and is small: its sweeps settle the field over the whole surface.
constexpr int kCoarsestSweeps = 500;
/// Random starts of the orientation field on the coarsest level, of which the smoothest is kept.
constexpr uint64_t kCoarsestStarts = 8;
/// Levels of at most this many vertices get the coarse sweep count.
constexpr uint32_t kCoarseLevelVertices = 20'000;
/// How strongly a fully anisotropic curvature pulls the orientation field, next to one neighbour's pull.
constexpr float kGuideWeight = 3.0f;
/// A finer mesh has more levels of smoothing between the coarse levels, where singularities settle, and its finest
/// level, so its guides pull harder, by the fourth root of its vertex count over this, up to twice.
constexpr float kGuideReferenceVertices = 20'000.0f;
constexpr float kMostGuideGain = 2.0f;
/// Averaging passes of the guides on the finest level.
constexpr int kGuidePasses = 3;
/// A curvature whose amplitude times the mesh's diagonal reaches this is a feature of the form in full; below, its
/// pull fades, so that gentle bends and noise on wide surfaces leave the field to its smoothness.
constexpr float kFeatureCurvature = 8.0f;
/// A tangent of squared length below this has no direction to keep; an axis this close to the normal makes a poor
/// replacement.
constexpr float kVanishingSquared = 1e-12f, kNearlyUnit = 0.9f;
/// Tangent planes whose normals' cross product is this small, squared, are taken as parallel.
constexpr float kParallelPlanes = 1e-8f;
/// A point between two vertices that lies further than their distance from their midpoint is not trusted: their
/// tangent planes are nearly parallel or folded.
constexpr float kFarthestMiddle = 1.0f;
/// Shares of the progress: of the solver's construction, the hierarchy's (the orientation field has the rest); of a
/// solve, the spacing's (the position field has the rest); and of both together, the construction's.
constexpr float kHierarchyShare = 0.3f, kScaleShare = 0.1f, kConstructionShare = 0.4f;
constexpr const char* kSection = "Aligned fields";
/// Seeds of the random starts on the coarsest level.
constexpr uint64_t kOrientationSeed = 0x9e3779b97f4a7c15ull, kPositionSeed = 0xc2b2ae3d27d4eb4full;

Vec3 to_vec(const FieldVector& v) {
    return {v[0], v[1], v[2]};
}
FieldVector to_field(const Vec3& v) {
    return {v.x(), v.y(), v.z()};
}

/// A number in [0, 1) from a vertex and a seed, by SplitMix64's finaliser; the same on every run and thread.
float hashed_unit(uint64_t v, uint64_t seed) {
    uint64_t x = v * 0xbf58476d1ce4e5b9ull + seed;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    x ^= x >> 31;
    return float(x >> 40) / float(1ull << 24);
}

Vec3 tangent(const Vec3& v, const Vec3& n) {
    return v - n * n.dot(v);
}

/// A unit tangent at `n` along `v`, or along any tangent when `v` is along `n`.
Vec3 unit_tangent(const Vec3& v, const Vec3& n) {
    Vec3 t = tangent(v, n);
    if (t.squaredNorm() <= kVanishingSquared)
        t = tangent(std::abs(n.x()) < kNearlyUnit ? Vec3::UnitX() : Vec3::UnitY(), n);
    return t.normalized();
}

std::pair<Vec3, Vec3> compatible(const Vec3& a, const Vec3& na, const Vec3& b, const Vec3& nb) {
    const Vec3 a_turns[2] = {a, na.cross(a)}, b_turns[2] = {b, nb.cross(b)};
    float best = -1.0f, sign = 1.0f;
    int bi = 0, bj = 0;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            const float d = a_turns[i].dot(b_turns[j]);
            if (std::abs(d) > best) {
                best = std::abs(d);
                sign = d < 0.0f ? -1.0f : 1.0f;
                bi = i;
                bj = j;
            }
        }
    }
    return {a_turns[bi], b_turns[bj] * sign};
}

Vec3 nearest_turn(const Vec3& a, const Vec3& b, const Vec3& nb) {
    const Vec3 side = nb.cross(b);
    const float along = a.dot(b), across = a.dot(side);
    if (std::abs(along) >= std::abs(across)) return along < 0.0f ? Vec3(-b) : b;
    return across < 0.0f ? Vec3(-side) : side;
}

/// The point nearest both vertices that lies in both tangent planes, or their midpoint where that is not to be
/// trusted.
Vec3 middle_point(const Vec3& p0, const Vec3& n0, const Vec3& p1, const Vec3& n1) {
    const Vec3 middle = 0.5f * (p0 + p1);
    const float c = n0.dot(n1), det = 1.0f - c * c;
    if (det <= kParallelPlanes) return middle;
    // Lagrange multipliers of the two plane constraints on the least-squares distance to both points.
    const float a = 2.0f * n0.dot(p0 - p1), b = 2.0f * n1.dot(p1 - p0);
    const float l0 = (a - c * b) / det, l1 = (b - c * a) / det;
    const Vec3 x = middle + 0.25f * (l0 * n0 + l1 * n1);
    return (x - middle).squaredNorm() <= kFarthestMiddle * (p1 - p0).squaredNorm() ? x : middle;
}

/// A lattice of spacing `s` through `origin`, along `q` and `t`.
struct Lattice {
    Vec3 origin, q, t;
    float s;

    Vec3 at(const std::array<int32_t, 2>& index) const {
        return origin + q * (float(index[0]) * s) + t * (float(index[1]) * s);
    }
    std::array<int32_t, 2> floor_index(const Vec3& p) const {
        const Vec3 d = p - origin;
        return {floor_int(q.dot(d) / s), floor_int(t.dot(d) / s)};
    }
    /// Truncation compiles to one instruction where floor calls the maths library.
    static int32_t floor_int(float x) {
        const int32_t i = int32_t(x);
        return x < float(i) ? i - 1 : i;
    }
};

struct LatticePair {
    Vec3 a, b;
    std::array<int32_t, 2> ia, ib;
};

/// The point of each lattice nearest the other's, among the corners of the cells that hold the point between the
/// two vertices.
LatticePair nearest_lattice_points(const Lattice& la, const Lattice& lb, const Vec3& middle) {
    const auto fa = la.floor_index(middle), fb = lb.floor_index(middle);
    const auto corners = [](const Lattice& l, const std::array<int32_t, 2>& f) {
        const Vec3 base = l.at(f), q = l.q * l.s, t = l.t * l.s;
        return std::array<Vec3, 4>{base, base + q, base + t, base + q + t};
    };
    const std::array<Vec3, 4> a = corners(la, fa), b = corners(lb, fb);
    int best_a = 0, best_b = 0;
    float nearest = invalid<float>();
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const float d = (a[i] - b[j]).squaredNorm();
            if (d < nearest) {
                nearest = d;
                best_a = i;
                best_b = j;
            }
        }
    }
    return {a[best_a],
            b[best_b],
            {fa[0] + (best_a & 1), fa[1] + (best_a >> 1)},
            {fb[0] + (best_b & 1), fb[1] + (best_b >> 1)}};
}

/// Turns the vertex's direction to the mean of its neighbours', each taken in the rotation nearest its own, and of
/// its curvature guide at the guide's weight.
void smooth_orientation(FieldLevel& level, uint32_t v) {
    const Vec3 n = level.normal[v], q = level.orientation[v];
    Vec3 sum = level.guide_weight[v] * nearest_turn(q, level.guide[v], n);
    for (const uint32_t w : level.ring(v))
        if (level.active(w)) sum += nearest_turn(q, level.orientation[w], level.normal[w]);
    sum = tangent(sum, n);
    if (sum.squaredNorm() > 0.0f) level.orientation[v] = sum.normalized();
}

/// The point of the lattice through `origin` along `q` and `t`, of spacing `s` (its inverse `inverse`), nearest `p`.
Vec3 nearest_on_lattice(const Vec3& origin, const Vec3& q, const Vec3& t, float s, float inverse, const Vec3& p) {
    const Vec3 d = p - origin;
    // lrint compiles to one instruction where rint calls the maths library.
    return origin + q * (float(std::lrint(q.dot(d) * inverse)) * s) + t * (float(std::lrint(t.dot(d) * inverse)) * s);
}

/// Moves the vertex's lattice towards each neighbour's in turn, by the running mean of the gaps between their lattice
/// points nearest the edge, then keeps the point of it nearest the vertex. Taking the neighbours one after another
/// rather than averaging all gaps at once keeps half-cell disagreements from cancelling into a standstill.
void smooth_position(FieldLevel& level, uint32_t v) {
    FieldLevel::LatticeFrame& mine = level.lattice[v];
    const Vec3 n = level.normal[v], p = level.point[v], q = mine.q, t = mine.t;
    const float s = mine.spacing, inverse = 1.0f / s;
    Vec3 x = mine.origin;
    float weight = 0.0f;
    for (uint32_t k = level.offsets[v]; k < level.offsets[v + 1]; ++k) {
        const FieldLevel::LatticeFrame& theirs = level.lattice[level.neighbours[k]];
        if (theirs.spacing == 0.0f) continue;
        const Vec3 b = nearest_on_lattice(theirs.origin, theirs.q, theirs.t, theirs.spacing, 1.0f / theirs.spacing,
                                          level.middle[k]);
        const Vec3 a = nearest_on_lattice(x, q, t, s, inverse, b);
        x = (a * weight + b) / (weight + 1.0f);
        weight += 1.0f;
        x -= n * n.dot(x - p);
    }
    mine.origin = nearest_on_lattice(x, q, t, s, inverse, p);
}

/// Fills the level's edge middles, for the position field's smoothing.
void find_middles(FieldLevel& level) {
    level.middle.resize(level.neighbours.size());
    internal::for_each_vertex(level, [&](uint32_t v) {
        for (uint32_t k = level.offsets[v]; k < level.offsets[v + 1]; ++k) {
            const uint32_t w = level.neighbours[k];
            level.middle[k] = middle_point(level.point[v], level.normal[v], level.point[w], level.normal[w]);
        }
    });
}

/// Sets every vertex's lattice up from its settled orientation and its scale, through the vertex itself.
void set_up_lattices(FieldLevel& level) {
    level.lattice.resize(level.size());
    internal::for_each_vertex(level, [&](uint32_t v) {
        const Vec3 q = level.orientation[v];
        level.lattice[v] = {.origin = level.point[v],
                            .spacing = level.active(v) ? level.scale[v] : 0.0f,
                            .q = q,
                            .t = level.normal[v].cross(q)};
    });
}

/// The point nearest vertex v of v's lattice moved through `point`, in v's tangent plane.
Vec3 round_to_vertex(const FieldLevel& level, uint32_t v, const Vec3& point) {
    const Vec3 n = level.normal[v], p = level.point[v];
    const FieldLevel::LatticeFrame& frame = level.lattice[v];
    return nearest_on_lattice(point - n * n.dot(point - p), frame.q, frame.t, frame.spacing, 1.0f / frame.spacing, p);
}

/// Reports progress and answers whether to go on.
class Progress {
public:
    Progress(const decimation::ProgressCallback& callback, const std::atomic<bool>* is_canceled)
        : m_callback(callback), m_is_canceled(is_canceled) {}

    bool report(float fraction) const {
        if (m_is_canceled && m_is_canceled->load()) return false;
        if (m_callback) m_callback(kSection, std::clamp(fraction, 0.0f, 1.0f));
        return true;
    }

private:
    const decimation::ProgressCallback& m_callback;
    const std::atomic<bool>* m_is_canceled;
};

int sweeps_on(const std::vector<FieldLevel>& levels, size_t l) {
    if (l + 1 == levels.size()) return kCoarsestSweeps;
    return levels[l].size() <= kCoarseLevelVertices ? kCoarseSweeps : kFineSweeps;
}

/// The work of smoothing one field on every level, in vertex sweeps.
double sweep_work(const std::vector<FieldLevel>& levels) {
    double work = 0;
    for (size_t l = 0; l < levels.size(); ++l)
        work += double(levels[l].size()) * sweeps_on(levels, l);
    return work;
}

/// Smooths `smooth` on every level from the coarsest down, handing each result to the next finer level through
/// `prolong`. Progress runs from `start` over `share`. False when cancelled.
bool solve_down(std::vector<FieldLevel>& levels, void (*smooth)(FieldLevel&, uint32_t),
                void (*prolong)(FieldLevel& fine, const FieldLevel& coarse, uint32_t v), const Progress& progress,
                float start, float share) {
    const double work = sweep_work(levels);
    double done = 0;
    for (size_t l = levels.size(); l-- > 0;) {
        FieldLevel& level = levels[l];
        for (int sweep = 0; sweep < sweeps_on(levels, l); ++sweep) {
            if (!progress.report(start + share * float(done / work))) return false;
            internal::for_each_in_phases(level, [&](uint32_t v) { smooth(level, v); });
            done += level.size();
        }
        if (l > 0) {
            FieldLevel& fine = levels[l - 1];
            internal::for_each_vertex(fine, [&](uint32_t v) {
                if (fine.active(v)) prolong(fine, level, v);
            });
        }
    }
    return true;
}

void prolong_orientation(FieldLevel& fine, const FieldLevel& coarse, uint32_t v) {
    fine.orientation[v] = unit_tangent(coarse.orientation[fine.parent[v]], fine.normal[v]);
}

void prolong_position(FieldLevel& fine, const FieldLevel& coarse, uint32_t v) {
    fine.lattice[v].origin = round_to_vertex(fine, v, coarse.lattice[fine.parent[v]].origin);
}

void random_orientations(FieldLevel& level, uint64_t seed) {
    for (uint32_t v = 0; v < level.size(); ++v) {
        const Vec3 r(hashed_unit(3 * uint64_t(v), seed) - 0.5f, hashed_unit(3 * uint64_t(v) + 1, seed) - 0.5f,
                     hashed_unit(3 * uint64_t(v) + 2, seed) - 0.5f);
        level.orientation[v] = level.active(v) ? unit_tangent(r, level.normal[v]) : Vec3::Zero();
    }
}

/// What the orientation smoothing lowers on a level: over the vertices, the squared distances of their directions to
/// their neighbours' and, at the guide's weight, to their guide.
double orientation_energy(const FieldLevel& level) {
    double energy = 0;
    for (uint32_t v = 0; v < level.size(); ++v) {
        if (!level.active(v)) continue;
        const Vec3 q = level.orientation[v], n = level.normal[v];
        energy += level.guide_weight[v] * (q - nearest_turn(q, level.guide[v], n)).squaredNorm();
        for (const uint32_t w : level.ring(v))
            if (level.active(w)) energy += (q - nearest_turn(q, level.orientation[w], level.normal[w])).squaredNorm();
    }
    return energy;
}

/// Smooths the coarsest level's orientations from several random starts and keeps the one of least energy: the
/// coarsest level decides where the singularities go, and one start may settle them in a worse place.
void settle_coarsest_orientations(FieldLevel& level) {
    std::vector<Vec3> best;
    double least = invalid<double>();
    for (uint64_t start = 0; start < kCoarsestStarts; ++start) {
        random_orientations(level, kOrientationSeed + start);
        for (int sweep = 0; sweep < kCoarsestSweeps; ++sweep)
            internal::for_each_in_phases(level, [&](uint32_t v) { smooth_orientation(level, v); });
        const double energy = orientation_energy(level);
        if (energy < least) {
            least = energy;
            best = level.orientation;
        }
    }
    level.orientation = std::move(best);
}

void random_lattices(FieldLevel& level) {
    for (uint32_t v = 0; v < level.size(); ++v) {
        if (!level.active(v)) continue;
        FieldLevel::LatticeFrame& frame = level.lattice[v];
        const Vec3 shift = frame.q * (frame.spacing * (hashed_unit(2 * uint64_t(v), kPositionSeed) - 0.5f)) +
                           frame.t * (frame.spacing * (hashed_unit(2 * uint64_t(v) + 1, kPositionSeed) - 0.5f));
        frame.origin = round_to_vertex(level, v, level.point[v] + shift);
    }
}

/// The principal directions of curvature at each vertex of the finest level, as the cross they span, and how much
/// the orientation field follows them: by the anisotropy of the curvature, (κ1 − κ2) / (|κ1| + |κ2|), where the
/// curvature is high enough next to the mesh's size to be a feature. Along a rounded edge the cross follows the edge;
/// on a sphere or a plane nothing is preferred. Without guides the coarse levels, which see a shape as a blob,
/// settle singularities where a sphere has them, and the finer levels cannot move them to the corners of the form.
void find_curvature_guides(FieldLevel& level) {
    Vec3 low = Vec3::Constant(invalid<float>()), high = -low;
    for (uint32_t v = 0; v < level.size(); ++v) {
        if (!level.active(v)) continue;
        low = low.cwiseMin(level.point[v]);
        high = high.cwiseMax(level.point[v]);
    }
    const float diagonal = (high - low).norm();
    const float pull =
        kGuideWeight * std::clamp(std::pow(float(level.size()) / kGuideReferenceVertices, 0.25f), 1.0f, kMostGuideGain);
    level.guide.assign(level.size(), Vec3::Zero());
    level.guide_weight.assign(level.size(), 0.0f);
    internal::for_each_vertex(level, [&](uint32_t v) {
        if (!level.active(v)) return;
        const Vec3 n = level.normal[v], e1 = unit_tangent(Vec3::UnitX(), n), e2 = n.cross(e1);
        // Euler: the normal curvature along angle α is H + A cos 2(α − α1). Fit H, A and α1 to the edges' curvatures.
        float c = 0.0f, s = 0.0f, mean = 0.0f, count = 0.0f;
        for (const uint32_t w : level.ring(v)) {
            const Vec3 d = level.point[w] - level.point[v];
            const float x = d.dot(e1), y = d.dot(e2), planar = x * x + y * y;
            if (!level.active(w) || !(planar > 0.0f)) continue;
            const float k = (level.normal[w] - n).dot(d) / d.squaredNorm();
            c += k * (x * x - y * y) / planar;
            s += k * 2.0f * x * y / planar;
            mean += k;
            count += 1.0f;
        }
        if (count < 3.0f) return;
        const float amplitude = 2.0f * std::hypot(c, s) / count, h = std::abs(mean / count);
        if (!(amplitude > 0.0f) || !std::isfinite(amplitude)) return;
        const float angle = 0.5f * std::atan2(s, c);
        level.guide[v] = std::cos(angle) * e1 + std::sin(angle) * e2;
        level.guide_weight[v] =
            pull * amplitude / (amplitude + h) * std::min(1.0f, amplitude * diagonal / kFeatureCurvature);
    });
}

/// Averages each guide with its neighbours', crosses matched and weights included, `passes` times, so that the noise
/// of the curvature estimates of single vertices does not reach the field.
void smooth_guides(FieldLevel& level, int passes) {
    std::vector<Vec3> guide(level.size());
    std::vector<float> weight(level.size());
    for (int pass = 0; pass < passes; ++pass) {
        internal::for_each_vertex(level, [&](uint32_t v) {
            guide[v] = level.guide[v];
            weight[v] = level.guide_weight[v];
            if (!level.active(v) || weight[v] <= 0.0f) return;
            const Vec3 n = level.normal[v], own = level.guide[v];
            Vec3 sum = weight[v] * own;
            float count = 1.0f;
            for (const uint32_t w : level.ring(v)) {
                if (!level.active(w)) continue;
                count += 1.0f;
                if (level.guide_weight[w] > 0.0f)
                    sum += level.guide_weight[w] * nearest_turn(own, level.guide[w], level.normal[w]);
            }
            sum = tangent(sum, n);
            if (!(sum.squaredNorm() > 0.0f)) return;
            guide[v] = sum.normalized();
            weight[v] = sum.norm() / count;
        });
        level.guide.swap(guide);
        level.guide_weight.swap(weight);
    }
}

/// Hands the guides up the hierarchy: a coarse vertex takes its guided children's crosses, weighted by area and
/// weight, and keeps the weight that survives their averaging, so that children that disagree leave it free. A
/// child without a guide does not thin its partner's out: a feature keeps its pull on the coarse levels, where the
/// singularities settle.
void restrict_guides(std::vector<FieldLevel>& levels) {
    for (size_t l = 1; l < levels.size(); ++l) {
        const FieldLevel& fine = levels[l - 1];
        FieldLevel& coarse = levels[l];
        coarse.guide.assign(coarse.size(), Vec3::Zero());
        coarse.guide_weight.assign(coarse.size(), 0.0f);
        internal::for_each_vertex(coarse, [&](uint32_t c) {
            if (!coarse.active(c)) return;
            const Vec3 n = coarse.normal[c];
            Vec3 sum = Vec3::Zero();
            float area = 0.0f;
            for (const uint32_t child : coarse.children[c]) {
                if (child == invalid<uint32_t>()) continue;
                const float weight = fine.guide_weight[child] * fine.area[child];
                if (weight <= 0.0f) continue;
                area += fine.area[child];
                const Vec3 g = tangent(fine.guide[child], n);
                sum += weight * (sum.squaredNorm() > 0.0f ? nearest_turn(sum.normalized(), g, n) : g);
            }
            sum = tangent(sum, n);
            if (!(area > 0.0f) || !(sum.squaredNorm() > 0.0f)) return;
            coarse.guide[c] = sum.normalized();
            coarse.guide_weight[c] = sum.norm() / area;
        });
    }
}

/// Hands the finest level's orientations up the hierarchy, so that the position field's coarse levels use the
/// field that the finest level settled on.
void restrict_orientations(std::vector<FieldLevel>& levels) {
    for (size_t l = 1; l < levels.size(); ++l) {
        const FieldLevel& fine = levels[l - 1];
        FieldLevel& coarse = levels[l];
        internal::for_each_vertex(coarse, [&](uint32_t c) {
            if (!coarse.active(c)) return;
            const Vec3 n = coarse.normal[c];
            Vec3 q = Vec3::Zero();
            float weight = 0.0f;
            for (const uint32_t child : coarse.children[c]) {
                if (child == invalid<uint32_t>() || !fine.active(child)) continue;
                if (weight == 0.0f) {
                    q = fine.orientation[child];
                } else {
                    const auto [a, b] = compatible(q, n, fine.orientation[child], fine.normal[child]);
                    q = a * weight + b * fine.area[child];
                }
                weight += fine.area[child];
            }
            coarse.orientation[c] = unit_tangent(q, n);
        });
    }
}

void check_mesh(const SurfaceMesh<float, uint32_t>& triangles) {
    if (triangles.get_dimension() != 3) throw Error("Aligned fields need a mesh in three dimensions");
    if (triangles.get_num_facets() > 0 && !triangles.is_triangle_mesh())
        throw Error("Aligned fields need a triangle mesh");
}

void check_edge_length(float edge_length) {
    if (!(edge_length > 0.0f) || !std::isfinite(edge_length))
        throw Error("Aligned fields need a positive, finite edge length, not " + std::to_string(edge_length));
}

} // namespace

std::pair<FieldVector, FieldVector> compatible_orientations(const FieldVector& a, const FieldVector& na,
                                                            const FieldVector& b, const FieldVector& nb) {
    const auto [x, y] = compatible(to_vec(a), to_vec(na), to_vec(b), to_vec(nb));
    return {to_field(x), to_field(y)};
}

FieldVector nearest_rotation(const FieldVector& a, const FieldVector& b, const FieldVector& nb) {
    return to_field(nearest_turn(to_vec(a), to_vec(b), to_vec(nb)));
}

LatticeStep lattice_step(const AlignedFields& fields, const SurfaceMesh<float, uint32_t>& triangles, uint32_t i,
                         uint32_t j) {
    const auto point = [&](uint32_t v) {
        const auto p = triangles.get_position(v);
        return Vec3(p[0], p[1], p[2]);
    };
    const Vec3 ni = to_vec(fields.normal[i]), nj = to_vec(fields.normal[j]);
    const Vec3 qi = to_vec(fields.orientation[i]);
    const Vec3 qj = nearest_turn(qi, to_vec(fields.orientation[j]), nj);
    const Lattice li{to_vec(fields.position[i]), qi, ni.cross(qi), fields.scale[i]};
    const Lattice lj{to_vec(fields.position[j]), qj, nj.cross(qj), fields.scale[j]};
    const LatticePair pair = nearest_lattice_points(li, lj, middle_point(point(i), ni, point(j), nj));
    return {
        .offset = {pair.ia[0] - pair.ib[0], pair.ia[1] - pair.ib[1]}, .from = to_field(pair.a), .to = to_field(pair.b)};
}

struct AlignedFieldSolver::Hierarchy {
    std::vector<FieldLevel> levels;
};

AlignedFieldSolver::AlignedFieldSolver(const SurfaceMesh<float, uint32_t>& triangles,
                                       const decimation::ProgressCallback& progress,
                                       const std::atomic<bool>* is_canceled) {
    check_mesh(triangles);
    const Progress reporter(progress, is_canceled);
    if (!reporter.report(0.0f)) return;
    bool cancelled = false;
    auto hierarchy = std::make_unique<Hierarchy>();
    std::vector<FieldLevel>& levels = hierarchy->levels;
    levels = internal::build_hierarchy(triangles, [&](float fraction) {
        cancelled = !reporter.report(kHierarchyShare * fraction);
        return !cancelled;
    });
    if (cancelled || !reporter.report(kHierarchyShare)) return;

    for (FieldLevel& level : levels)
        level.orientation.assign(level.size(), Vec3::Zero());
    find_curvature_guides(levels.front());
    smooth_guides(levels.front(), kGuidePasses);
    restrict_guides(levels);
    settle_coarsest_orientations(levels.back());
    if (!solve_down(levels, smooth_orientation, prolong_orientation, reporter, kHierarchyShare, 1.0f - kHierarchyShare))
        return;
    restrict_orientations(levels);
    for (FieldLevel& level : levels)
        find_middles(level);
    if (!reporter.report(1.0f)) return;
    m_hierarchy = std::move(hierarchy);
}

AlignedFieldSolver::~AlignedFieldSolver() = default;
AlignedFieldSolver::AlignedFieldSolver(AlignedFieldSolver&&) noexcept = default;
AlignedFieldSolver& AlignedFieldSolver::operator=(AlignedFieldSolver&&) noexcept = default;

AlignedFields AlignedFieldSolver::solve(float edge_length, float adaptivity,
                                        const decimation::ProgressCallback& progress,
                                        const std::atomic<bool>* is_canceled) {
    check_edge_length(edge_length);
    adaptivity = std::isfinite(adaptivity) ? std::clamp(adaptivity, 0.0f, 1.0f) : 0.0f;
    const Progress reporter(progress, is_canceled);
    if (!m_hierarchy || !reporter.report(0.0f)) return {};
    std::vector<FieldLevel>& levels = m_hierarchy->levels;

    levels.front().scale = internal::curvature_spacing(levels, edge_length, adaptivity);
    internal::restrict_spacing(levels);
    for (FieldLevel& level : levels)
        set_up_lattices(level);
    random_lattices(levels.back());
    if (!reporter.report(kScaleShare)) return {};
    if (!solve_down(levels, smooth_position, prolong_position, reporter, kScaleShare, 1.0f - kScaleShare)) return {};
    if (!reporter.report(1.0f)) return {};

    const FieldLevel& finest = levels.front();
    const auto to_fields = [](const std::vector<Vec3>& values) {
        std::vector<FieldVector> out(values.size());
        std::transform(values.begin(), values.end(), out.begin(), to_field);
        return out;
    };
    return {.normal = to_fields(finest.normal),
            .orientation = to_fields(finest.orientation),
            .position =
                [&] {
                    std::vector<FieldVector> points(finest.size());
                    std::transform(finest.lattice.begin(), finest.lattice.end(), points.begin(),
                                   [](const FieldLevel::LatticeFrame& frame) { return to_field(frame.origin); });
                    return points;
                }(),
            .scale = finest.scale,
            .neighbour_offsets = finest.offsets,
            .neighbours = finest.neighbours};
}

AlignedFields solve_aligned_fields(const SurfaceMesh<float, uint32_t>& triangles, float edge_length, float adaptivity,
                                   const decimation::ProgressCallback& progress, const std::atomic<bool>* is_canceled) {
    check_mesh(triangles);
    check_edge_length(edge_length);
    const auto part = [&](float from, float to) -> decimation::ProgressCallback {
        if (!progress) return {};
        return [&, from, to](const std::string& section, float fraction) {
            progress(section, from + (to - from) * fraction);
        };
    };
    AlignedFieldSolver solver(triangles, part(0.0f, kConstructionShare), is_canceled);
    return solver.solve(edge_length, adaptivity, part(kConstructionShare, 1.0f), is_canceled);
}

} // namespace veltrix::quadrangulation
