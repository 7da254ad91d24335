/*
 * The failing side of `safe_cast` is kept out of the header: two functions log and throw for
 * integers, and a third narrows a double or throws the same error.
 */
#include "libs/veltrix/core/SafeCast.h"

#include <cmath>

#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"

namespace veltrix::internal {

namespace {
/// An integer target tolerates no change at all.
constexpr int kIntegerTolerance = 0;
} // namespace

void signed_cast_failed(int64_t value, uint64_t converted, bool signChanged) {
    if (signChanged) {
        logger().error("Casting failed: from {} to {} causes a sign change...", value, converted);
    } else {
        // Without a sign change the converted value fits back into the signed type, so the
        // difference keeps its sign in the log.
        const int64_t difference = value - static_cast<int64_t>(converted);
        logger().error("Casting failed: from {} to {} will incur error ({}) larger than {}", value, converted,
                       difference, int64_t{kIntegerTolerance});
    }
    throw BadCastError();
}

void unsigned_cast_failed(uint64_t value, uint64_t converted) {
    logger().error("Casting failed: from {} to {} will incur error ({}) larger than {}", value, converted,
                   value - converted, uint64_t{kIntegerTolerance});
    throw BadCastError();
}

float narrow_to_float(double value) {
    const auto converted = static_cast<float>(value);
    // A tiny negative such as -1e-60 rounds to -0, which counts as non-negative, and is refused;
    // 1e-60 becomes 0 and passes within the tolerance.
    if ((converted >= 0) != (value >= 0)) {
        logger().error("Casting failed: from {} to {} causes a sign change...", value, converted);
        throw BadCastError();
    }
    const double back = converted;
    if (back == value) return converted;
    const double tolerance = std::abs(back) >= 1 ? std::abs(back) * 0x1p-23 : 0x1p-23;
    // NaN fails these comparisons and falls through to the throw.
    if ((back > value && value + tolerance > back) || (value > back && back + tolerance > value)) return converted;
    logger().error("Casting failed: from {} to {} will incur error ({}) larger than {}", value, converted, value - back,
                   tolerance);
    throw BadCastError();
}

} // namespace veltrix::internal
