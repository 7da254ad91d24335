#pragma once

#include <cstdint>

namespace morvane {

struct DenseGrid;

/// Whether a cell of the grid, given by its Morton index, has a neighbour among the 26 around it whose distance lies on
/// the other side of the surface. Sign bits are compared, so -0 and +0 differ; neighbours beyond the grid are ignored.
bool hasOppositeSignNeighbour(uint32_t index, const DenseGrid& grid);

} // namespace morvane
