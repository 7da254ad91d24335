#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix {

enum class SpatialSortMethod : int32_t {
    /// Rows compared coordinate by coordinate.
    Lexicographic = 0,
    /// 30-bit Morton keys over the bounding box, ties by index.
    Morton = 1,
    /// 30-bit Hilbert keys, ties by index.
    Hilbert = 2,
    None = 3,
};

struct FacetCentroidOptions {
    std::string_view output_attribute_name = "@facet_centroid";
};

/// Renumbers the vertices by position and then the facets by centroid along the chosen order, so that elements close
/// in space get close indices. Attributes and edge data follow.
void reorder_mesh(SurfaceMesh<float, uint32_t>& mesh, SpatialSortMethod method);

/// Writes the mean of each facet's corner positions into a float facet attribute and returns its id.
AttributeId compute_facet_centroid(SurfaceMesh<float, uint32_t>& mesh, const FacetCentroidOptions& options = {});

/// The rows of a row-major table of points, `num_coords` to a row, in the chosen order: entry k is the row placed
/// k-th. Morton and Hilbert take two or three coordinates; a missing third one counts as 0. Equal points keep their row
/// order; in the lexicographic order NaN comes after every number.
std::vector<uint32_t> compute_sort_order(std::span<const float> points, size_t num_coords, SpatialSortMethod method);

/// One 30-bit Morton key per point over the points' bounding box.
std::vector<uint32_t> morton_codes(std::span<const float> points, size_t num_coords);

/// Turns 30-bit Morton keys into the keys of the same cells along a Hilbert curve.
void morton_to_hilbert(std::span<uint32_t> keys);

} // namespace veltrix
