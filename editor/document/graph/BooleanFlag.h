#pragma once

#include <cstdint>

#include "engine/core/Namespaces.h"

namespace zq {

/// The boolean operation that a node is marked to take part in, as the node graph's boolean column holds it. Documents
/// store these values.
namespace BooleanFlag {
inline constexpr uint8_t None = 0;
inline constexpr uint8_t Union = 1;
inline constexpr uint8_t Subtract = 2;
inline constexpr uint8_t Intersect = 3;
inline constexpr uint8_t Split = 4;
} // namespace BooleanFlag

} // namespace zq
