/*
 * Scans whole blocks of distances, for non-finite values and for their range, in loops without
 * early exits so that they suit vector instructions.
 */
#include "sculpt/kernels/VoxelBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/math/Scalar.h"

namespace morvane {

bool allFinite(const IsoBlock& distances) {
    // Counting them all vectorises, which stopping at the first does not.
    int finite = 0;
    for (const float distance : distances)
        finite += std::abs(distance) < kInfinity;
    return finite == kVoxelsPerBlock;
}

DistanceRange DistanceRange::of(const IsoBlock& distances) {
    constexpr int kLanes = 16;
    using Lanes = float __attribute__((ext_vector_type(kLanes)));

    Lanes lowest = kInfinity;
    Lanes highest = -kInfinity;
    for (int first = 0; first < kVoxelsPerBlock; first += kLanes) {
        Lanes values;
        std::memcpy(&values, &distances[first], sizeof values);
        // A comparison with NaN is false and keeps the old bound, so the operands' order matters.
        // A block of nothing but NaNs leaves the range inverted.
        lowest = values < lowest ? values : lowest;
        highest = values > highest ? values : highest;
    }
    DistanceRange range{kInfinity, -kInfinity};
    for (int lane = 0; lane < kLanes; ++lane) {
        range = {std::min(range.min, lowest[lane]), std::max(range.max, highest[lane])};
    }
    return range;
}

} // namespace morvane
