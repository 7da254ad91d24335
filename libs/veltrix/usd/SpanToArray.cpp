/*
 * Copies a flat span of interleaved numbers into a newly allocated USD array, one element for each
 * group of channels. ElementTraits gives the channel count that the element type implies, and the
 * count passed at run time must agree with it or the result is empty. The template body is visible
 * only here, so the explicit instantiations at the end are the type pairs that other translation
 * units can link against.
 */
#include "libs/veltrix/usd/SpanToArray.h"

#include <memory>
#include <type_traits>

#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Logger.h"

namespace veltrix::usd {

namespace {

template <typename Element>
struct ElementTraits {
    static constexpr std::uint64_t channels = 1;
};
template <typename T, int N>
struct ElementTraits<::usd::Vec<T, N>> {
    static constexpr std::uint64_t channels = N;
};

} // namespace

template <typename ValueType, typename Element>
::usd::Array<Element> span_to_vt_array(std::span<const ValueType> values, std::uint64_t num_channels) {
    // A channel count of zero is caught before the division. Any remainder is dropped here and
    // refused below: 7 values in 3 channels log 2 elements, yet the array comes back empty.
    const std::uint64_t num_elements = num_channels == 0 ? 0 : values.size() / num_channels;
    logger().debug("span_to_vt_array num_elements {}", num_elements);
    if (num_channels == 0 || values.size() % num_channels != 0 || num_channels != ElementTraits<Element>::channels) {
        logger().warn("The input vector must contain a multiple of num_channels");
        return {};
    }
    auto storage = std::make_shared<std::vector<Element>>();
    storage->reserve(num_elements);
    for (std::uint64_t i = 0; i < num_elements; ++i) {
        if constexpr (ElementTraits<Element>::channels == 1) {
            if constexpr (std::is_same_v<ValueType, std::uint32_t> && std::is_same_v<Element, std::int32_t>)
                storage->push_back(static_cast<std::int32_t>(values[i]));
            else
                storage->push_back(static_cast<Element>(values[i]));
        } else {
            // Row i starts at i * num_channels, so with three channels element 1 takes values 3 to
            // 5. Doubles are narrowed to float.
            Element element;
            for (std::uint64_t c = 0; c < num_channels; ++c)
                element[static_cast<int>(c)] = static_cast<float>(values[i * num_channels + c]);
            storage->push_back(element);
        }
    }
    // Pointer and size are read before the move, since afterwards `storage` is null. Moving the
    // shared pointer leaves the vector's buffer where it is, so `data` stays valid.
    const Element* data = storage->data();
    const std::size_t size = storage->size();
    return ::usd::Array<Element>(std::move(storage), data, size);
}

#define VELTRIX_USD_SPAN_TO_ARRAY_VECTORS(ValueType)                                                 \
    template ::usd::Array<::usd::Vec2f> span_to_vt_array(std::span<const ValueType>, std::uint64_t); \
    template ::usd::Array<::usd::Vec3f> span_to_vt_array(std::span<const ValueType>, std::uint64_t); \
    template ::usd::Array<::usd::Vec4f> span_to_vt_array(std::span<const ValueType>, std::uint64_t);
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
template ::usd::Array<std::int32_t> span_to_vt_array(std::span<const std::int32_t>, std::uint64_t);
template ::usd::Array<std::int32_t> span_to_vt_array(std::span<const std::uint32_t>, std::uint64_t);
template ::usd::Array<float> span_to_vt_array(std::span<const float>, std::uint64_t);
// A new type pair needs a line here and a matching extern declaration in the header.
template ::usd::Array<double> span_to_vt_array(std::span<const double>, std::uint64_t);

} // namespace veltrix::usd
