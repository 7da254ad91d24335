#pragma once

#include <cstdint>

#include "libs/veltrix/core/FunctionRef.h"
#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix {

struct TriangulationOptions {
    enum class Scheme : uint32_t {
        /// Cuts each polygon into triangles over its own corners.
        Earcut = 0,
        /// Adds a vertex at each polygon's centroid and one triangle per polygon side.
        CentroidFan = 1,
    };
    Scheme scheme = Scheme::Earcut;
    /// Facets of two corners stay as they are.
    bool keep_edges = false;
    /// Facets of one corner stay as they are.
    bool keep_points = false;
};

/// Replaces every facet of more than three corners by triangles, in place, adding no vertex: quads split along one
/// diagonal, larger polygons are projected on their dominant plane and cut by ear clipping. Facet, corner and
/// indexed attributes follow the corners; edge attributes do not.
void triangulate_polygonal_facets(SurfaceMesh<float, uint32_t>& mesh, const TriangulationOptions& options = {});

/// The same by ear clipping, leaving the facets that `filter` refuses untouched.
void triangulate_polygonal_facets_earcut(SurfaceMesh<float, uint32_t>& mesh, bool keep_edges, bool keep_points,
                                         const function_ref<bool(uint32_t)>* filter = nullptr);

/// The same by centroid fans: every vertex, facet, corner and indexed attribute is carried onto the new elements, the
/// centroid taking the mean of its polygon's rows.
void triangulate_polygonal_facets_centroid_fan(SurfaceMesh<float, uint32_t>& mesh, bool keep_edges, bool keep_points,
                                               const function_ref<bool(uint32_t)>* filter = nullptr);

} // namespace veltrix
