#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/decimation/EdgeCollapseEngine.h"

namespace veltrix::quadrangulation {

/// The remesher's fallback for inputs too small or too irregular for the fields: decimates the triangulated input to
/// a third of `target_quads` triangles and splits every triangle into three quads at its edge midpoints and centroid.
/// The result is all quads and closed where the input is, but about a third of its vertices have valence 3 or 6. A
/// `adaptivity` in [0, 1] runs from sizes even over the surface to sizes that follow curvature. New points are moved
/// onto the input, and a vertex attribute named `color_attribute` (when not empty) is sampled there.
/// Returns an empty mesh when `is_canceled` is raised; errors are thrown.
SurfaceMesh<float, uint32_t> remesh_by_split_triangles(SurfaceMesh<float, uint32_t> mesh, uint64_t target_quads,
                                                       float adaptivity, std::string_view color_attribute,
                                                       decimation::ProgressCallback progress,
                                                       const std::atomic<bool>* is_canceled);

} // namespace veltrix::quadrangulation
