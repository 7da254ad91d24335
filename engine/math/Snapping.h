#pragma once

#include "engine/math/Quat.h"

namespace morvane {

/// The nearest rotation that is made of `steps` to the turn about the axes: with 4, one of the 24 of a cube. With fewer
/// than 2 steps it is `rotation` itself.
Quat snapRotation(Quat rotation, int steps);

/// The nearest quarter step between the powers of two around `scale`. A tie goes to the smaller magnitude.
float snapScale(float scale);

} // namespace morvane
