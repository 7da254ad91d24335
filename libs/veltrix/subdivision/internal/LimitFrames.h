#pragma once

#include <algorithm>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/VertexNormal.h"
#include "libs/veltrix/subdivision/SubdivisionOptions.h"

namespace veltrix::subdivision::internal {

/// Writes the unit normal du × dv into `normal`; where the derivatives are parallel or zero it stays zero.
inline void write_limit_normal(const float du[3], const float dv[3], std::span<float> normal) {
    float n[3] = {du[1] * dv[2] - du[2] * dv[1], du[2] * dv[0] - du[0] * dv[2], du[0] * dv[1] - du[1] * dv[0]};
    veltrix::internal::normalize_stably(std::span<float, 3>(n));
    std::copy_n(n, 3, normal.begin());
}

/// Whether any limit output is requested. Throws `veltrix::Error` when two of them share a name, since the second
/// would replace the first while it is being written.
inline bool check_limit_output_names(const SubdivisionOptions& options) {
    const std::string_view names[] = {options.output_limit_normals, options.output_limit_tangents,
                                      options.output_limit_bitangents};
    bool requested = false;
    for (size_t i = 0; i < std::size(names); ++i) {
        if (names[i].empty()) continue;
        requested = true;
        for (size_t j = i + 1; j < std::size(names); ++j) {
            if (names[i] == names[j])
                throw Error(
                    fmt::format("Limit normals, tangents and bitangents need distinct names: '{}' is given "
                                "twice",
                                names[i]));
        }
    }
    return requested;
}

} // namespace veltrix::subdivision::internal
