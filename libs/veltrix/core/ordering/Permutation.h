#pragma once

#include <cstdint>
#include <span>

#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix {

/// Reorders the vertices in place: vertex i becomes old vertex `new_to_old[i]`. Vertex rows move, and vertex indices
/// stored in attributes follow, so connectivity and edge data stay valid. Throws before changing anything when
/// `new_to_old` is not a permutation; a stored index beyond the vertices, other than the invalid index, throws too.
void permute_vertices(SurfaceMesh<float, uint32_t>& mesh, std::span<const uint32_t> new_to_old);

/// Reorders the facets in place, each keeping the order of its own corners, which are renumbered to follow the new
/// facet order. Facet and corner rows move, indexed attributes' corner tables with them, and facet and corner indices
/// stored in attributes follow. Edges keep their numbers.
void permute_facets(SurfaceMesh<float, uint32_t>& mesh, std::span<const uint32_t> new_to_old);

/// Removes every vertex that no corner names, keeping the others in their order.
void remove_isolated_vertices(SurfaceMesh<float, uint32_t>& mesh);

} // namespace veltrix
