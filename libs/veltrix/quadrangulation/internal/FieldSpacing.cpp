#include "libs/veltrix/quadrangulation/internal/FieldSpacing.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "libs/veltrix/core/Invalid.h"

namespace veltrix::quadrangulation::internal {

namespace {

/// The spacing where the surface is flat over the spacing where it is most curved, at most.
constexpr float kScaleRange = 4.0f;
/// The curvature is averaged on the coarsest level whose vertices lie at most this many lattice spacings apart, so
/// many times there and then on each finer level: enough to quiet the estimates of single vertices, little enough to
/// keep a rounded edge narrower than a lattice cell distinct from the faces beside it.
constexpr float kCurvatureSpacing = 0.5f;
constexpr int kCurvaturePasses = 2;
constexpr int kProlongedCurvaturePasses = 1;
/// How fast the spacing may grow away from a curved feature: its change over a distance, at most.
constexpr float kSpacingGradient = 0.75f;
/// Grading passes at most; each reaches one edge further from where the spacing is least.
constexpr int kMostGradingPasses = 200;
/// Rounds of grading and scaling to the cell count.
constexpr int kGradingRounds = 3;

/// The area-weighted mean of each coarse vertex's children's `values`, or its first child's value where they have no
/// area.
std::vector<float> restricted_means(const FieldLevel& fine, const FieldLevel& coarse,
                                    const std::vector<float>& values) {
    std::vector<float> means(coarse.size());
    for (uint32_t c = 0; c < coarse.size(); ++c) {
        float sum = 0.0f, area = 0.0f;
        for (const uint32_t child : coarse.children[c]) {
            if (child == invalid<uint32_t>()) continue;
            sum += values[child] * fine.area[child];
            area += fine.area[child];
        }
        means[c] = area > 0.0f ? sum / area : values[coarse.children[c][0]];
    }
    return means;
}

/// Averages `values` of each active vertex with its active neighbours', `passes` times.
void average_with_neighbours(const FieldLevel& level, std::vector<float>& values, int passes) {
    std::vector<float> next(values.size());
    for (int pass = 0; pass < passes; ++pass) {
        for_each_vertex(level, [&](uint32_t v) {
            float sum = values[v], count = 1.0f;
            if (level.active(v)) {
                for (const uint32_t w : level.ring(v)) {
                    if (!level.active(w)) continue;
                    sum += values[w];
                    count += 1.0f;
                }
            }
            next[v] = sum / count;
        });
        values.swap(next);
    }
}

/// The larger principal curvature's magnitude at each vertex of the finest level, estimated as the largest normal
/// curvature along its edges.
std::vector<float> edge_curvatures(const FieldLevel& level) {
    std::vector<float> curvature(level.size(), 0.0f);
    for_each_vertex(level, [&](uint32_t v) {
        if (!level.active(v)) return;
        float largest = 0.0f;
        for (const uint32_t w : level.ring(v)) {
            const Vec3 d = level.point[w] - level.point[v];
            const float length2 = d.squaredNorm();
            if (!level.active(w) || length2 <= 0.0f) continue;
            largest = std::max(largest, std::abs((level.normal[w] - level.normal[v]).dot(d)) / length2);
        }
        curvature[v] = std::isfinite(largest) ? largest : 0.0f;
    });
    return curvature;
}

/// Lowers spacings until none exceeds a neighbour's by more than `gradient` times their distance: small cells around
/// a feature then give way to large ones gradually, over the surface around it, while the spacing away from it stays
/// as it was. Each pass lets the bound reach one edge further.
void limit_gradient(const FieldLevel& level, std::vector<float>& scale, float gradient) {
    std::vector<float> next(scale.size());
    for (int pass = 0; pass < kMostGradingPasses; ++pass) {
        std::atomic<bool> changed{false};
        for_each_vertex(level, [&](uint32_t v) {
            float s = scale[v];
            if (level.active(v)) {
                for (const uint32_t w : level.ring(v))
                    if (level.active(w))
                        s = std::min(s, scale[w] + gradient * (level.point[w] - level.point[v]).norm());
            }
            if (s < scale[v]) changed.store(true, std::memory_order_relaxed);
            next[v] = s;
        });
        scale.swap(next);
        if (!changed.load()) return;
    }
}

} // namespace

std::vector<float> curvature_spacing(const std::vector<FieldLevel>& levels, float edge_length, float adaptivity) {
    const FieldLevel& finest = levels.front();
    std::vector<float> scale(finest.size(), edge_length);
    if (adaptivity <= 0.0f) return scale;

    double total_area = 0;
    for (const float a : finest.area)
        total_area += a;
    // The coarsest level whose vertices are at most kCurvatureSpacing lattice spacings apart.
    size_t smoothing_level = 0;
    for (size_t l = 1; l < levels.size(); ++l)
        if (std::sqrt(total_area / double(levels[l].size())) <= kCurvatureSpacing * edge_length) smoothing_level = l;

    std::vector<float> smoothed = edge_curvatures(finest);
    for (size_t l = 1; l <= smoothing_level; ++l)
        smoothed = restricted_means(levels[l - 1], levels[l], smoothed);
    average_with_neighbours(levels[smoothing_level], smoothed, kCurvaturePasses);
    for (size_t l = smoothing_level; l-- > 0;) {
        const FieldLevel& fine = levels[l];
        std::vector<float> values(fine.size());
        for (uint32_t v = 0; v < fine.size(); ++v)
            values[v] = smoothed[fine.parent[v]];
        average_with_neighbours(fine, values, kProlongedCurvaturePasses);
        smoothed = std::move(values);
    }

    double weighted = 0;
    for (uint32_t v = 0; v < finest.size(); ++v)
        weighted += double(smoothed[v]) * finest.area[v];
    const double mean = total_area > 0 ? weighted / total_area : 0;
    if (!(mean > 0)) return scale;
    // Spacings from edge_length / kScaleRange to edge_length, graded, then scaled to the cell count of the even one.
    for (uint32_t v = 0; v < finest.size(); ++v) {
        // The square of the adaptivity keeps the middle of its range gentle, where lattice lines on wide, flat parts
        // stay straight, and still reaches the full contrast at 1.
        const double relative = std::pow((double(smoothed[v]) + mean) / mean, -double(adaptivity) * adaptivity);
        scale[v] = edge_length * float(std::max(relative, 1.0 / kScaleRange));
    }
    // Scaling to the cell count steepens the grading, and grading again changes the count; a few rounds settle both.
    for (int round = 0; round < kGradingRounds; ++round) {
        limit_gradient(finest, scale, kSpacingGradient);
        double cells = 0;
        for (uint32_t v = 0; v < finest.size(); ++v)
            cells += finest.area[v] / (double(scale[v]) * scale[v]);
        const float factor = float(std::sqrt(cells / total_area) * edge_length);
        for (float& s : scale)
            s *= factor;
    }
    return scale;
}

void restrict_spacing(std::vector<FieldLevel>& levels) {
    for (size_t l = 1; l < levels.size(); ++l)
        levels[l].scale = restricted_means(levels[l - 1], levels[l], levels[l - 1].scale);
}

} // namespace veltrix::quadrangulation::internal
