#pragma once

#include <span>

namespace morvane {

/// Whether the gradients of a 4x4x4 neighbourhood (x outer, z inner) near the surface turn little from voxel to voxel:
/// no two neighbours' gradients have a cosine below `leastCosine`. A voxel has a gradient when the neighbours that it
/// takes its differences from lie near the surface; each component is a one-sided difference toward the neighbour
/// nearer the surface. The blend method leaves the surface to the cubic B-spline where this holds.
bool isSmoothNeighbourhood(std::span<const float> cube, float leastCosine);

} // namespace morvane
