#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "libs/usd/Array.h"
#include "libs/usd/Types.h"

namespace veltrix::usd {

/// One array element per row of `num_channels` interleaved values: a scalar of the output type for one channel, a
/// float vector for two to four. Integers become the nearest float; a 32-bit value becomes an int bit for bit. A value
/// count that is no multiple of the channel count gives an empty array and a warning.
template <typename ValueType, typename Element>
::usd::Array<Element> span_to_vt_array(std::span<const ValueType> values, std::uint64_t num_channels);

#define VELTRIX_USD_SPAN_TO_ARRAY_VECTORS(ValueType)                                                        \
    extern template ::usd::Array<::usd::Vec2f> span_to_vt_array(std::span<const ValueType>, std::uint64_t); \
    extern template ::usd::Array<::usd::Vec3f> span_to_vt_array(std::span<const ValueType>, std::uint64_t); \
    extern template ::usd::Array<::usd::Vec4f> span_to_vt_array(std::span<const ValueType>, std::uint64_t);
VELTRIX_USD_SPAN_TO_ARRAY_VECTORS(std::int8_t)
VELTRIX_USD_SPAN_TO_ARRAY_VECTORS(std::int16_t)
VELTRIX_USD_SPAN_TO_ARRAY_VECTORS(std::int32_t)
VELTRIX_USD_SPAN_TO_ARRAY_VECTORS(std::int64_t)
VELTRIX_USD_SPAN_TO_ARRAY_VECTORS(std::uint8_t)
VELTRIX_USD_SPAN_TO_ARRAY_VECTORS(std::uint16_t)
VELTRIX_USD_SPAN_TO_ARRAY_VECTORS(std::uint32_t)
VELTRIX_USD_SPAN_TO_ARRAY_VECTORS(std::uint64_t)
VELTRIX_USD_SPAN_TO_ARRAY_VECTORS(float)
VELTRIX_USD_SPAN_TO_ARRAY_VECTORS(double)
#undef VELTRIX_USD_SPAN_TO_ARRAY_VECTORS
extern template ::usd::Array<std::int32_t> span_to_vt_array(std::span<const std::int32_t>, std::uint64_t);
extern template ::usd::Array<std::int32_t> span_to_vt_array(std::span<const std::uint32_t>, std::uint64_t);
extern template ::usd::Array<float> span_to_vt_array(std::span<const float>, std::uint64_t);
extern template ::usd::Array<double> span_to_vt_array(std::span<const double>, std::uint64_t);

} // namespace veltrix::usd
