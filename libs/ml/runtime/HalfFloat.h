#pragma once

#include <cstddef>
#include <cstdint>

namespace OrvelQuorra {

/// Widens `count` IEEE half-precision values to single precision, exactly.
void halfToFloat(const uint16_t* in, float* out, size_t count);
/// Rounds `count` single-precision values to half precision, to nearest with ties to even.
void floatToHalf(const float* in, uint16_t* out, size_t count);

} // namespace OrvelQuorra
