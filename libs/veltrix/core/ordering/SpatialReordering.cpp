// Hilbert keys from Morton keys by a state table: Lawder and King, "Querying multi-dimensional data indexed using the
// Hilbert space-filling curve", 2001.

#include "libs/veltrix/core/ordering/SpatialReordering.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/Parallel.h"
#include "libs/veltrix/core/internal/FindAttribute.h"
#include "libs/veltrix/core/internal/ParallelSort.h"
#include "libs/veltrix/core/ordering/Permutation.h"

namespace veltrix {

namespace {

using Mesh = SurfaceMesh<float, uint32_t>;

/// From this many rows on, orders are sorted in parallel.
constexpr size_t kParallelSort = 500;
// Ten bits per axis, so three axes fill a 30-bit key. `spread_bits` and the ten steps of
// `morton_to_hilbert` rely on this size.
constexpr uint32_t kCellsPerAxis = 1024;

/// Row: the state; column: the Hilbert digit; entry: 8 × next state + the Morton octant the digit visits.
constexpr std::array<std::array<uint8_t, 8>, 12> kHilbertStates{{
    {48, 33, 35, 26, 30, 79, 77, 44},
    {78, 68, 64, 50, 51, 25, 29, 63},
    {27, 87, 86, 74, 72, 52, 53, 89},
    {83, 18, 16, 1, 5, 60, 62, 15},
    {0, 52, 53, 57, 59, 87, 86, 66},
    {61, 95, 91, 81, 80, 2, 6, 76},
    {32, 2, 6, 12, 13, 95, 91, 17},
    {93, 41, 40, 36, 38, 10, 11, 31},
    {14, 79, 77, 92, 88, 33, 35, 82},
    {70, 10, 11, 23, 21, 41, 40, 4},
    {19, 25, 29, 47, 46, 68, 64, 34},
    {45, 60, 62, 71, 67, 18, 16, 49},
}};

/// Bit k of v moves to bit 3k.
uint32_t spread_bits(uint32_t v) {
    // Each step multiplies to lay down shifted copies of the bits and masks away the unwanted
    // ones; this holds for v below 1024. For v = 5, bits 0 and 2 go to bits 0 and 6, giving 65.
    v = (v * 0x00010001u) & 0xFF0000FFu;
    v = (v * 0x00000101u) & 0x0F00F00Fu;
    v = (v * 0x00000011u) & 0xC30C30C3u;
    v = (v * 5u) & 0x49249249u;
    return v;
}

// Maps a position in [0, 1] along the box to a cell: 0.5 gives 512, and 1 gives 1024, held to
// 1023. The negated test also catches NaN, which a flat axis produces as 0 / 0, so its points fall
// in cell 0. The clamp comes before the cast because converting a float beyond the range of
// uint32_t is undefined.
uint32_t cell(float n) {
    const float scaled = n * float(kCellsPerAxis);
    if (!(scaled >= 0)) return 0;
    return uint32_t(std::min(scaled, float(kCellsPerAxis - 1)));
}

template <typename Less>
void sort_order(std::vector<uint32_t>& order, Less less) {
    if (order.size() >= kParallelSort)
        internal::parallel_sort(order.begin(), order.end(), less);
    else
        std::sort(order.begin(), order.end(), less);
}

} // namespace

std::vector<uint32_t> morton_codes(std::span<const float> points, size_t num_coords) {
    VELTRIX_ASSERT(num_coords == 2 || num_coords == 3);
    const size_t rows = points.size() / num_coords;
    std::vector<uint32_t> keys(rows);
    if (rows == 0) return keys;
    const auto coordinate = [&](size_t row, size_t axis) {
        return axis < num_coords ? points[row * num_coords + axis] : 0.0f;
    };
    std::array<float, 3> lo, hi;
    // Starting inverted lets the first finite value set both ends. NaN fails both tests below, so
    // it does not affect the box.
    lo.fill(std::numeric_limits<float>::max());
    hi.fill(-std::numeric_limits<float>::max());
    for (size_t r = 0; r < rows; ++r)
        for (size_t axis = 0; axis < 3; ++axis) {
            const float x = coordinate(r, axis);
            if (x < lo[axis]) lo[axis] = x;
            if (x > hi[axis]) hi[axis] = x;
        }
    parallel_for(rows, [&](size_t r) {
        std::array<uint32_t, 3> c;
        for (size_t axis = 0; axis < 3; ++axis)
            c[axis] = spread_bits(cell((coordinate(r, axis) - lo[axis]) / (hi[axis] - lo[axis])));
        // The three spread values occupy separate bits, the first axis highest in each group of
        // three: cell (1, 0, 1) gives 4 + 0 + 1 = 5.
        keys[r] = 4 * c[0] + 2 * c[1] + c[2];
    });
    return keys;
}

void morton_to_hilbert(std::span<uint32_t> keys) {
    parallel_for(keys.size(), [&](size_t i) {
        uint32_t state = 0;
        uint32_t hilbert = 0;
        // Octants are read from the coarsest down, as the state at each level depends on the path
        // through the levels above. Bits 30 and 31 of a key are not read.
        for (int shift = 27; shift >= 0; shift -= 3) {
            const uint32_t octant = (keys[i] >> shift) & 7u;
            const auto& row = kHilbertStates[state];
            uint32_t digit = 0;
            // The search has no bound, so each row of the table must list all eight octants.
            while ((row[digit] & 7u) != octant)
                ++digit;
            hilbert = (hilbert << 3) | digit;
            state = row[digit] >> 3;
        }
        keys[i] = hilbert;
    });
}

std::vector<uint32_t> compute_sort_order(std::span<const float> points, size_t num_coords, SpatialSortMethod method) {
    // An incomplete last row is dropped: 8 values at 3 coordinates make 2 rows.
    const size_t rows = num_coords == 0 ? 0 : points.size() / num_coords;
    std::vector<uint32_t> order(rows);
    std::iota(order.begin(), order.end(), 0u);
    if (method == SpatialSortMethod::Lexicographic) {
        // A total order: NaN after every number, and equal points by row. The parallel sort splits its work as the
        // threads come, so only a total order gives the same result on any number of them.
        const auto before = [](float x, float y) { return std::isnan(y) ? !std::isnan(x) : x < y; };
        sort_order(order, [&](uint32_t a, uint32_t b) {
            for (size_t k = 0; k < num_coords; ++k) {
                const float x = points[a * num_coords + k], y = points[b * num_coords + k];
                if (before(x, y)) return true;
                // When neither comes before the other, the two are equal or both NaN, and the next
                // coordinate decides.
                if (before(y, x)) return false;
            }
            return a < b;
        });
        return order;
    }
    std::vector<uint32_t> keys = morton_codes(points, num_coords);
    if (method == SpatialSortMethod::Hilbert) morton_to_hilbert(keys);
    // Points in the same cell share a key; the index breaks the tie and makes the order total.
    sort_order(order, [&](uint32_t a, uint32_t b) { return keys[a] != keys[b] ? keys[a] < keys[b] : a < b; });
    return order;
}

AttributeId compute_facet_centroid(Mesh& mesh, const FacetCentroidOptions& options) {
    const size_t d = mesh.get_dimension();
    // Old contents need no reset, as the loop below writes every channel of each facet.
    const AttributeId id =
        internal::find_or_create_attribute<float>(mesh, options.output_attribute_name, AttributeElement::Facet,
                                                  AttributeUsage::Vector, d, internal::ResetToDefault::No);
    const auto positions = mesh.get_vertex_to_position().get_all();
    const auto centroids = mesh.ref_attribute<float>(id).ref_all();
    const bool triangles = mesh.is_triangle_mesh();
    parallel_for(mesh.get_num_facets(), [&](size_t f) {
        const auto vertices = mesh.get_facet_vertices(uint32_t(f));
        for (size_t k = 0; k < d; ++k) {
            float sum = 0;
            for (const uint32_t v : vertices)
                sum += positions[v * d + k];
            centroids[f * d + k] = triangles ? sum / 3 : sum / float(vertices.size());
        }
    });
    return id;
}

void reorder_mesh(Mesh& mesh, SpatialSortMethod method) {
    if (mesh.has_edges()) logger().warn("Spatial sort will recompute edge data. Any per-edge attribute will be lost.");
    if (method == SpatialSortMethod::None) return;
    // As unsigned, a negative value also compares above None, so one test refuses both ends.
    if (uint32_t(method) > uint32_t(SpatialSortMethod::None)) throw Error("Invalid spatial sort method");
    logger().debug("Mesh reordering...");
    const size_t d = mesh.get_dimension();
    // Entry k of the order is the old row placed k-th, which is the `new_to_old` form that
    // `permute_vertices` takes.
    permute_vertices(mesh, compute_sort_order(mesh.get_vertex_to_position().get_all(), d, method));
    std::vector<uint32_t> facet_order;
    {
        // Centroids go into a copy so that the caller's mesh does not gain the attribute. Facet
        // numbers agree in both meshes until `permute_facets` runs, so the order found on the copy
        // fits the original.
        Mesh copy = mesh;
        const AttributeId id = compute_facet_centroid(copy);
        facet_order = compute_sort_order(copy.get_attribute<float>(id).get_all(), d, method);
    }
    permute_facets(mesh, facet_order);
    logger().debug("Mesh reordering done.");
}

} // namespace veltrix
