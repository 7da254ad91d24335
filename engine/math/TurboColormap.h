#pragma once

#include <array>

namespace morvane {

/// The Turbo colour map, from dark blue through green and yellow to dark red: its 256 published entries of red, green
/// and blue from 0 to 1.
const std::array<std::array<float, 3>, 256>& turboColormap();

/// The map at `t` from 0 to 1, interpolated between its two nearest entries; outside the range it is clamped.
std::array<float, 3> turboColor(float t);

} // namespace morvane
