#pragma once

#include <cstdint>
#include <vector>

#include "engine/shader/language/ShaderStage.h"

namespace morvane::slpp {

using Spirv = std::vector<uint32_t>;

/// Empty for the stages that a program lacks.
using StageSpirv = PerStage<Spirv>;

inline std::string_view spirvBytes(const Spirv& words) {
    return {reinterpret_cast<const char*>(words.data()), words.size() * sizeof(uint32_t)};
}

} // namespace morvane::slpp
