#pragma once

#include <cstdint>
#include <limits>

#include "libs/veltrix/decimation/Quadric.h"

namespace veltrix::decimation {

/// A policy's price of collapsing one edge: where the surviving vertex goes, and the error that this costs.
struct EdgeCost {
    /// The cost of an edge that must not collapse.
    static constexpr double kRefused = std::numeric_limits<double>::max();

    Vector3d position{};
    double cost = 0;
};

/// False, with a trace line, for a cost that is not finite or that refuses the edge: such an edge is never queued.
bool is_valid_edge_cost(const EdgeCost& cost, uint32_t edge);

} // namespace veltrix::decimation
