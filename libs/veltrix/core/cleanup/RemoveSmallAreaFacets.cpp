/*
 * Computes signed facet areas and removes the facets whose area is at most the threshold in
 * magnitude, so a threshold of 0 still drops those of area exactly 0.
 */
#include "libs/veltrix/core/cleanup/RemoveSmallAreaFacets.h"

#include <cmath>

#include "libs/veltrix/core/FacetArea.h"
#include "libs/veltrix/core/ordering/Permutation.h"

namespace veltrix {

void remove_small_area_facets(SurfaceMesh<float, uint32_t>& mesh, const SmallAreaFacetOptions& options) {
    const AttributeId id = compute_facet_area(mesh, {.output_attribute_name = "@facet_area", .use_signed_area = true});
    const auto areas = mesh.get_attribute<float>(id).get_all();
    // The predicate reads a copy, independent of the attribute's storage while the mesh changes.
    const std::vector<float> copied(areas.begin(), areas.end());
    mesh.remove_facets([&](uint32_t f) { return options.area_threshold >= double(std::abs(copied[f])); });
    if (options.remove_isolated_vertices) remove_isolated_vertices(mesh);
}

} // namespace veltrix
