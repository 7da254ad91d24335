#pragma once

#include <cstdint>
#include <vector>

namespace morvane::bench {

/// What the prefix sums add up: 2^24 small values, made once, the same for the GPU and the CPU.
const std::vector<uint32_t>& prefixSumValues();

} // namespace morvane::bench
