/*
 * Converts whole attributes to another value type, in practice to float. `cast_from` builds a
 * separate attribute: the default value goes through the strict round-trip test of
 * `cast_default_to_float`, then the copy policy may refuse an external source, and only then are
 * the values converted one by one without any such test. `assign_cast_from` moves that finished
 * result into place. The templates are defined here and not in the header, so other sources can
 * use just the combinations instantiated at the end.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Attribute.h"
#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Invalid.h"

namespace veltrix {

namespace {

/// The largest single-precision magnitude strictly inside the image of `limit`: beyond it a float may not convert
/// back to the integer type.
float inner_float_bound(double limit) {
    // For `int32_t`, 2147483647 rounds up to 2147483648 as a float, which the integer cannot hold;
    // the next float towards zero is 2147483520.
    return std::nextafter(static_cast<float>(limit), 0.0f);
}

/// Converts a default value to float under the library's cast rules: the invalid value stays invalid, and any
/// value that does not come back unchanged is refused.
template <typename Source>
float cast_default_to_float(Source value) {
    // Tested before the conversion, because an invalid value near the end of the integer range
    // would be refused below.
    if (value == invalid<Source>()) return invalid<float>();
    const auto converted = static_cast<float>(value);
    if constexpr (std::is_integral_v<Source>) {
        // The range is checked first because converting an out-of-range float back to an integer
        // is undefined. An `int32_t` of 2147483600 rounds to 2147483648, above the bound of
        // 2147483520, and is refused.
        const bool above = converted > inner_float_bound(double(std::numeric_limits<Source>::max()));
        const bool below =
            std::is_signed_v<Source> && converted < inner_float_bound(double(std::numeric_limits<Source>::min()));
        if (above || below) {
            logger().error("Casting failed: float cast overflow for integer {}", value);
            throw BadCastError();
        }
    }
    // A double of -1e-50 becomes -0.0, which counts as >= 0, so it is refused here although the
    // tolerance below would accept it.
    if ((converted >= 0) != (value >= 0)) {
        logger().error("Casting failed: from {} to {} causes a sign change...", value, converted);
        throw BadCastError();
    }
    if constexpr (std::is_integral_v<Source>) {
        const auto back = static_cast<Source>(converted);
        // Integers must come back exactly: 16777217 becomes 16777216 as a float, a difference of
        // 1, and is refused.
        if (back != value) {
            const auto difference = static_cast<std::make_signed_t<Source>>(value - back);
            logger().error("Casting failed: from {} to {} will incur error ({}) larger than {}", value, converted,
                           difference, 0);
            throw BadCastError();
        }
    } else {
        const auto back = static_cast<double>(converted);
        constexpr double kRelativePrecision = 1.0 / (1 << 23);
        // The tolerance is relative from magnitude 1 upwards and a fixed 2^-23 below that. A
        // double of 0.1 is off by about 1.5e-9 as a float and passes.
        const double tolerance = std::abs(back) >= 1 ? std::abs(back) * kRelativePrecision : kRelativePrecision;
        if (back != value && !(std::abs(value - back) < tolerance)) {
            logger().error("Casting failed: from {} to {} will incur error ({}) larger than {}", value, converted,
                           value - back, tolerance);
            throw BadCastError();
        }
    }
    return converted;
}

constexpr const char* kSameTypeWarning = "Casting attribute to the same type. Returning a copy.";

} // namespace

template <typename ValueType>
template <typename Source>
Attribute<ValueType> Attribute<ValueType>::cast_from(const Attribute<Source>& source) {
    if constexpr (std::is_same_v<Source, ValueType>) {
        logger().warn(kSameTypeWarning);
        return Attribute(source);
    } else {
        static_assert(std::is_same_v<ValueType, float>, "values are cast to float only");
        Attribute target(source.get_element_type(), source.get_usage(), source.get_num_channels());
        // May throw, before any value is read. An invalid default is mapped whatever the cast
        // policy says; the policy governs the values alone.
        target.m_default_value = cast_default_to_float(source.get_default_value());
        target.m_growth_policy = source.get_growth_policy();
        target.m_write_policy = source.get_write_policy();
        target.m_copy_policy = source.get_copy_policy();
        target.m_cast_policy = source.get_cast_policy();
        const AttributeCopyPolicy copyPolicy = source.get_copy_policy();
        // The result has its own storage, so a source that insists on keeping its external buffer,
        // or forbids copying it, cannot be cast.
        if (source.is_external() &&
            (copyPolicy == AttributeCopyPolicy::KeepExternal || copyPolicy == AttributeCopyPolicy::ErrorIfExternal))
            throw Error("Attribute copy policy prevents casting external buffer");

        const AttributeCastPolicy castPolicy = source.get_cast_policy();
        const bool remap =
            castPolicy == AttributeCastPolicy::RemapInvalidAlways ||
            (castPolicy == AttributeCastPolicy::RemapInvalidIndices && is_index_usage(source.get_usage()));
        const auto values = source.get_all();
        target.m_data.reserve(std::max(source.m_data.capacity(), source.m_const_view.size()));
        for (const Source value : values)
            target.m_data.push_back(remap && value == invalid<Source>() ? invalid<ValueType>()
                                                                        : static_cast<ValueType>(value));
        // The accessors read through the views, not the vector, so the views are refreshed once
        // the last `push_back` can no longer move the data.
        target.update_views();
        return target;
    }
}

// `cast_from` completes a temporary first, so an exception from it leaves this attribute
// untouched. Assigning an attribute to itself returns early, without the copy or the warning.
template <typename ValueType>
template <typename Source>
Attribute<ValueType>& Attribute<ValueType>::assign_cast_from(const Attribute<Source>& source) {
    if constexpr (std::is_same_v<Source, ValueType>) {
        if (&source == this) return *this;
    }
    *this = cast_from(source);
    return *this;
}

#define VELTRIX_INSTANTIATE_FLOAT_CAST(Type, Code)                                       \
    template Attribute<float> Attribute<float>::cast_from<Type>(const Attribute<Type>&); \
    template Attribute<float>& Attribute<float>::assign_cast_from<Type>(const Attribute<Type>&);
VELTRIX_ATTRIBUTE_VALUE_TYPES(VELTRIX_INSTANTIATE_FLOAT_CAST)
#undef VELTRIX_INSTANTIATE_FLOAT_CAST
template Attribute<uint32_t> Attribute<uint32_t>::cast_from<uint32_t>(const Attribute<uint32_t>&);

} // namespace veltrix
