#pragma once

#include <cstdint>

namespace morvane {

/// Which painted colour a material takes over. Documents store the number.
enum class VertexColorRole : uint8_t { None, Diffuse, Emissive };

} // namespace morvane
