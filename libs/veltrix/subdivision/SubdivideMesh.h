#pragma once

#include <cstdint>

#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/subdivision/SubdivisionOptions.h"

namespace veltrix::subdivision {

/// A new mesh: the input refined uniformly by `options.num_levels`, or tessellated edge-adaptively on its limit
/// surface, with the selected attributes carried over. A mesh without vertices or facets comes back as a copy. Throws
/// `veltrix::Error` for invalid options, unsuitable attributes and topology that the refiner cannot take.
SurfaceMesh<float, uint32_t> subdivide_mesh(const SurfaceMesh<float, uint32_t>& mesh,
                                            const SubdivisionOptions& options = {});

} // namespace veltrix::subdivision
