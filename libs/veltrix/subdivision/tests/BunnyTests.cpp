/*
 * Subdivides the bunny once with each of four option sets and holds all four results to the same
 * measures: topology, volume and triangle facets must survive. The reference figures are taken
 * from the input before the loop, and the bounding diagonal scales the two adaptive tolerances to
 * the size of the model. Timings are recorded and printed but never judged.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include <gmock/gmock.h>

#include "libs/veltrix/subdivision/SubdivideMesh.h"
#include "libs/veltrix/subdivision/tests/SubdivisionMeshes.h"

using namespace veltrix;
using namespace veltrix::subdivision;
using namespace veltrix::fixtures;

namespace {

// The infinite starting bounds give way to the first vertex read, so the mesh needs at least one
// vertex for the diagonal to be finite.
float bounding_diagonal(const Mesh& mesh) {
    float low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], mesh.get_position(v)[k]);
            high[k] = std::max(high[k], mesh.get_position(v)[k]);
        }
    }
    return std::hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
}

} // namespace

TEST(Bunny, UniformAndAdaptiveSubdivisionKeepItsTopologyAndVolume) {
    const Mesh bunny = read_bunny();
    ASSERT_EQ(bunny.get_num_facets(), 69666u);
    const SideCounts before = side_counts(bunny);
    const double volume = signed_volume(bunny);
    const float diagonal = bounding_diagonal(bunny);

    SubdivisionOptions uniform;
    uniform.num_levels = 1;
    SubdivisionOptions limit = uniform;
    limit.use_limit_surface = true;
    SubdivisionOptions adaptive;
    adaptive.refinement = RefinementType::EdgeAdaptive;
    adaptive.use_limit_surface = true;
    adaptive.max_edge_length = diagonal / 200.0f;
    SubdivisionOptions chordal = adaptive;
    // The copy brings the edge length bound along; it is cleared so that the chordal deviation is
    // the only bound set in this case.
    chordal.max_edge_length.reset();
    chordal.max_chordal_deviation = diagonal / 5000.0f;
    const struct {
        const char* name;
        SubdivisionOptions options;
    } cases[] = {{"uniform", uniform}, {"limit", limit}, {"edge length", adaptive}, {"chordal", chordal}};
    for (const auto& [name, options] : cases) {
        const auto start = std::chrono::steady_clock::now();
        const Mesh result = subdivide_mesh(bunny, options);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const SideCounts after = side_counts(result);
        EXPECT_EQ(after.euler_characteristic, before.euler_characteristic) << name;
        EXPECT_EQ(after.faulty, before.faulty) << name;
        // Splitting a boundary edge adds a boundary side, so this count may grow but must not
        // shrink.
        EXPECT_GE(after.boundary, before.boundary) << name;
        EXPECT_TRUE(result.is_triangle_mesh()) << name;
        EXPECT_NEAR(signed_volume(result), volume, 0.01 * std::abs(volume)) << name;
        RecordProperty(name, fmt::format("{} facets in {:.3f} s", result.get_num_facets(), seconds));
        std::printf("%s: %u facets, %u vertices in %.3f s\n", name, result.get_num_facets(), result.get_num_vertices(),
                    seconds);
    }
    // One level makes four triangles of each, so 69666 facets become 278664.
    EXPECT_EQ(subdivide_mesh(bunny, uniform).get_num_facets(), 4u * bunny.get_num_facets());
}
