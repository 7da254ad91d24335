#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/decimation/EdgeCollapseEngine.h"

namespace veltrix::quadrangulation {

/// Quads that follow the form, or why the fields could not give them.
struct FieldRemeshing {
    SurfaceMesh<float, uint32_t> quads;
    /// Empty on success and on cancellation; otherwise why no lattice of the input's topology was found.
    std::string fault;
};

/// The remesher's field engine. Solves orientation and position fields on the triangle mesh with a lattice spacing
/// for a quarter of `target_quads`, reads a quad-dominant mesh off them, splits each of its polygons of n corners
/// into n quads, and relaxes the quads along the surface and onto it. The spacing is solved again, a few times at
/// most, until the quad count is near the target. `adaptivity` in [0, 1] runs from even sizes to sizes that follow
/// curvature. A vertex attribute named `color_attribute` (when not empty) is sampled on the input. Progress runs
/// from 0 to 1; when `is_canceled` (may be null) is raised the result is empty and has no fault. The mesh has a finite,
/// positive area.
FieldRemeshing remesh_by_fields(const SurfaceMesh<float, uint32_t>& triangles, uint64_t target_quads, float adaptivity,
                                std::string_view color_attribute, const decimation::ProgressCallback& progress,
                                const std::atomic<bool>* is_canceled);

} // namespace veltrix::quadrangulation
