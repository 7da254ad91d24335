#pragma once

#include <algorithm>
#include <span>

#include "libs/veltrix/core/VertexNormal.h"

namespace veltrix::subdivision::internal {

/// Writes the unit normal du × dv into `normal`; where the derivatives are parallel or zero it stays zero.
inline void write_limit_normal(const float du[3], const float dv[3], std::span<float> normal) {
    float n[3] = {du[1] * dv[2] - du[2] * dv[1], du[2] * dv[0] - du[0] * dv[2], du[0] * dv[1] - du[1] * dv[0]};
    veltrix::internal::normalize_stably(std::span<float, 3>(n));
    std::copy_n(n, 3, normal.begin());
}

} // namespace veltrix::subdivision::internal
