#pragma once

#include <cstdint>

#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix {

struct SmallAreaFacetOptions {
    /// Facets whose absolute area is at most this go.
    double area_threshold = 0;
    /// Afterwards, remove every vertex that no corner names.
    bool remove_isolated_vertices = false;
};

/// Removes the facets of small area, keeping the others in their order; "@facet_area" stays with their areas.
void remove_small_area_facets(SurfaceMesh<float, uint32_t>& mesh, const SmallAreaFacetOptions& options);

} // namespace veltrix
