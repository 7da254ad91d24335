#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/decimation/EdgeCollapseEngine.h"

namespace veltrix::quadrangulation {

/// Splits every polygon of `facets`, whose corners are vertices of `mesh`, into as many quads as it has corners, at
/// its side midpoints and centroid. The result is all quads, closed where the polygons are. A vertex attribute named
/// `color_attribute` (when not empty) is carried over, interpolated like the positions.
SurfaceMesh<float, uint32_t> split_into_quads(const SurfaceMesh<float, uint32_t>& mesh,
                                              const std::vector<std::vector<uint32_t>>& facets,
                                              std::string_view color_attribute);

/// The remesher's decimating path: decimates the triangulated input to about half `target_quads` triangles, pairs
/// neighbouring triangles into quads, and splits every quad into four and every lone triangle into three at the
/// side midpoints and centroid, so that the result is all quads and closed where the input is. A second decimation
/// makes up for the triangles left alone. `adaptivity` in [0, 1] runs from sizes even over the surface to sizes that
/// follow curvature. New points are moved onto the input, and a vertex attribute named `color_attribute` (when not
/// empty) is sampled there. Returns an empty mesh when `is_canceled` is raised; errors are thrown.
SurfaceMesh<float, uint32_t> remesh_by_split_triangles(SurfaceMesh<float, uint32_t> mesh, uint64_t target_quads,
                                                       float adaptivity, std::string_view color_attribute,
                                                       decimation::ProgressCallback progress,
                                                       const std::atomic<bool>* is_canceled);

} // namespace veltrix::quadrangulation
