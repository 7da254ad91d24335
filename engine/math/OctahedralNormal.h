#pragma once

#include "engine/math/Vec.h"

namespace morvane {

/// Two values from -32767 to 32767. The zero vector encodes as +Z.
Vec2i encodeOctahedralNormal(Vec3 normal);
/// A unit vector.
Vec3 decodeOctahedralNormal(Vec2i code);

} // namespace morvane
