#pragma once

#include <vector>

#include "libs/veltrix/quadrangulation/internal/FieldHierarchy.h"

namespace veltrix::quadrangulation::internal {

/// The lattice spacing at each vertex of the finest level: `edge_length` where `adaptivity` in [0, 1] is 0; otherwise
/// shrunk where the larger principal curvature is high, by up to a factor of four, graded so that it grows away from
/// a feature by at most three quarters of the distance, and scaled so that the surface holds as many lattice cells as
/// with an even `edge_length`.
std::vector<float> curvature_spacing(const std::vector<FieldLevel>& levels, float edge_length, float adaptivity);

/// Fills the `scale` of every coarser level from the finest level's, by area-weighted means.
void restrict_spacing(std::vector<FieldLevel>& levels);

} // namespace veltrix::quadrangulation::internal
