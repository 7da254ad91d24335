#pragma once

#include <concepts>
#include <limits>
#include <type_traits>
#include <utility>

#include "libs/ml/support/MLCondition.h"

namespace nerisupport_internal_safecast_namespace {

/// Whether `value` lies in the range of `dst_t`: no change of sign, no truncation. A size converts to `float` while it
/// is exact, up to 2^24; a floating value always keeps its type or widens.
template <typename dst_t, typename src_t>
constexpr bool IsSafeToConvertTo(src_t value) {
    if constexpr (std::floating_point<dst_t> && std::floating_point<src_t>) {
        static_assert(std::numeric_limits<dst_t>::digits >= std::numeric_limits<src_t>::digits &&
                          std::numeric_limits<dst_t>::max_exponent >= std::numeric_limits<src_t>::max_exponent,
                      "safe_cast does not narrow a floating value");
        return true;
    } else if constexpr (std::floating_point<dst_t> && std::unsigned_integral<src_t>) {
        // A mantissa as wide as the source holds every value; the shift below needs one narrower than it.
        constexpr int exactBits = std::numeric_limits<dst_t>::digits;
        if constexpr (exactBits >= std::numeric_limits<src_t>::digits)
            return true;
        else
            return value <= (src_t{1} << exactBits);
    } else {
        static_assert(std::integral<dst_t> && std::integral<src_t>,
                      "safe_cast converts integers, sizes to floating types, and floating values to as wide a type");
        return std::in_range<dst_t>(value);
    }
}

} // namespace nerisupport_internal_safecast_namespace

namespace nerisupport {

/// `value` converted to `dst_t`; throws `PreconditionViolated` with `what()` "safe_cast failure" when it does not fit.
template <typename dst_t, typename src_t>
dst_t safe_cast(src_t value) {
    ML_CONDITION(nerisupport_internal_safecast_namespace::IsSafeToConvertTo<dst_t>(value), GetSafeCastFailMsg());
    return static_cast<dst_t>(value);
}

} // namespace nerisupport
