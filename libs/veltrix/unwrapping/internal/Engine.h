#pragma once

// The chart engine's stages, shared between its sources: the surface of one placed instance, chart cutting and
// checking (Charts.cpp), flattening (Conformal.cpp) and packing (Packing.cpp).

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "libs/veltrix/unwrapping/internal/TovafoldLibrary.h"

namespace veltrix::tovafold::internal {

using Point2 = std::array<double, 2>;
using Point3 = std::array<double, 3>;
constexpr uint32_t kNoCorner = std::numeric_limits<uint32_t>::max();

/// One instance's faces in its placed frame.
struct Surface {
    std::vector<Point3> points;
    /// Face f's corners are `face_begin[f]` up to `face_begin[f + 1]`.
    std::vector<uint32_t> face_begin;
    std::vector<uint32_t> corner_vertex;
    std::vector<uint32_t> corner_face;
    /// The corner across the edge that starts at each corner, when exactly two faces share it in opposite directions.
    std::vector<uint32_t> opposite;
    std::vector<Point3> face_normal;
    /// Face normals smoothed over their neighbourhood, which charts follow so that noise does not break them up.
    std::vector<Point3> shape_normal;
    std::vector<double> face_area;
    /// Degenerate faces, and faces on positions that are not finite, which get no UVs.
    std::vector<char> discarded;
    /// Input UVs per vertex, for imported charts.
    std::vector<Point2> input_uv;

    uint32_t num_faces() const { return uint32_t(face_begin.size() - 1); }
    uint32_t next_corner(uint32_t c) const {
        const uint32_t f = corner_face[c];
        return c + 1 == face_begin[f + 1] ? face_begin[f] : c + 1;
    }
};

/// Builds the surface of `mesh` placed by `transform`; counts the discarded faces.
Surface build_surface(const tovafold_unwrap_mesh& mesh, const float* transform, uint32_t& num_discarded);

/// A chart's faces and one UV per corner of them, in face order, in units of the placed surface.
struct FlatChart {
    std::vector<uint32_t> faces;
    std::vector<Point2> corner_uv;
    double surface_area = 0.0;
};

/// Chart index per face (`kNoCorner` for discarded faces).
std::vector<uint32_t> cut_charts(const Surface& surface, int32_t mode,
                                 const tovafold_unwrap_seaming_parameters& seaming);
/// The connected groups of faces: the charts of imported seams.
std::vector<uint32_t> connected_charts(const Surface& surface);
/// Gathers each chart's faces.
std::vector<std::vector<uint32_t>> chart_faces(const std::vector<uint32_t>& chart_of_face);

/// Whether the faces form one disc: connected, one boundary loop, no handle.
bool is_disc(const Surface& surface, std::span<const uint32_t> faces);
/// Two connected halves grown from the chart's two most distant faces.
std::array<std::vector<uint32_t>, 2> split_chart(const Surface& surface, std::span<const uint32_t> faces);

/// Flattens a disc chart conformally, then relaxes it toward isometry over `relax_iterations` rounds, and scales it
/// to its surface area. False when the solver fails.
bool flatten_chart(const Surface& surface, FlatChart& chart, int32_t relax_iterations);
/// The chart's UVs taken from the input UVs, scaled to its surface area. False when they are not finite or have no
/// area.
bool import_chart(const Surface& surface, FlatChart& chart);

enum class ChartFault { None, Flipped, Overlapping, Stretched, Elongated };
ChartFault check_chart(const Surface& surface, const FlatChart& chart,
                       const tovafold_unwrap_seaming_parameters& seaming, float max_area_stretch);

/// Calls `triangle(a, b, c)` with the corner offsets, within the chart's `corner_uv`, of each face's fan triangles.
template <typename Function>
void foreach_chart_triangle(const Surface& surface, const FlatChart& chart, Function&& triangle) {
    uint32_t offset = 0;
    for (const uint32_t f : chart.faces) {
        const uint32_t n = surface.face_begin[f + 1] - surface.face_begin[f];
        for (uint32_t k = 1; k + 1 < n; ++k)
            triangle(offset, offset + k, offset + k + 1);
        offset += n;
    }
}

/// The largest density, in packing cells per surface unit, at which the charts fit into one tile; 0 when none does.
double fit_scale(const Surface* const* chart_surfaces, std::span<FlatChart* const> charts,
                 const tovafold_unwrap_packing_parameters& packing);
/// Places the charts into the tile [origin, origin + 1)² at `scale` or, failing that, a little below it; each chart
/// is at least `minimum_island_scale` long when that is given. False when they cannot be placed.
bool pack_tile(const Surface* const* chart_surfaces, std::span<FlatChart* const> charts, Point2 origin,
               const tovafold_unwrap_packing_parameters& packing, double scale);

} // namespace veltrix::tovafold::internal
