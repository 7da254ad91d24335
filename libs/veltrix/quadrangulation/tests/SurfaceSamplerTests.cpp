#include <cmath>
#include <random>

#include <gmock/gmock.h>

#include "libs/veltrix/quadrangulation/SurfaceSampler.h"
#include "libs/veltrix/quadrangulation/tests/RemeshingShapes.h"

using namespace veltrix;
using namespace veltrix::quadrangulation;
using namespace veltrix::fixtures;

namespace {

/// The squared distance from `p` to the nearest point of any triangle, by trying every triangle at many points of
/// each: independent of the sampler's grid and of its closed-form nearest point.
float brute_force_squared_distance(const Mesh& mesh, const std::array<float, 3>& p) {
    constexpr int kSteps = 24;
    float best = INFINITY;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto v = mesh.get_facet_vertices(f);
        const auto a = mesh.get_position(v[0]), b = mesh.get_position(v[1]), c = mesh.get_position(v[2]);
        for (int i = 0; i <= kSteps; ++i) {
            for (int j = 0; i + j <= kSteps; ++j) {
                const float u = float(i) / kSteps, w = float(j) / kSteps, t = 1 - u - w;
                float d = 0;
                for (int k = 0; k < 3; ++k) {
                    const float x = t * a[k] + u * b[k] + w * c[k] - p[k];
                    d += x * x;
                }
                best = std::min(best, d);
            }
        }
    }
    return best;
}

} // namespace

TEST(SurfaceSampler, FindsTheNearestPointNearAndFarFromTheSurface) {
    const Mesh sphere = icosphere(3);
    const SurfaceSampler sampler(sphere);
    std::mt19937 random(7);
    std::normal_distribution<float> direction;
    // Just off the surface, a cell or so away, inside, and far outside the grid.
    for (const float radius : {1.001f, 0.97f, 1.2f, 0.3f, 6.0f}) {
        for (int query = 0; query < 40; ++query) {
            std::array<float, 3> p{direction(random), direction(random), direction(random)};
            const float n = length3(p[0], p[1], p[2]);
            for (float& x : p)
                x *= radius / n;
            const SurfaceSample sample = sampler.nearest(p);
            float found = 0;
            for (int k = 0; k < 3; ++k)
                found += (sample.point[k] - p[k]) * (sample.point[k] - p[k]);
            // The brute force samples each triangle on a grid, so it can only be a little farther than the truth.
            const float expected = brute_force_squared_distance(sphere, p);
            EXPECT_LE(std::sqrt(found), std::sqrt(expected) + 1e-5f) << radius << " " << query;
            EXPECT_GE(std::sqrt(found), std::sqrt(expected) - 0.01f) << radius << " " << query;
        }
    }
}
