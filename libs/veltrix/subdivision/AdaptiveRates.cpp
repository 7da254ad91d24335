/*
 * Turns edge lengths and chord deviations into whole numbers of segments; both rules end in the
 * same clamp, so a rate stays between 1 and max_rate when max_rate is at least 1.
 */
#include "libs/veltrix/subdivision/internal/AdaptiveRates.h"

#include <cmath>

namespace veltrix::subdivision::internal {

int32_t clamp_rate(double segments, int32_t max_rate) {
    // NaN must be caught before the cast, which is undefined for it.
    if (std::isnan(segments) || segments < 1.0) return 1;
    if (segments >= static_cast<double>(max_rate)) return max_rate;
    return static_cast<int32_t>(segments);
}

int32_t chordal_rate_estimate(float deviation, float tolerance, int32_t max_rate) {
    if (!(tolerance < deviation)) return 1;
    // A chord's deviation falls with the square of the number of segments.
    return clamp_rate(std::ceil(std::sqrt(deviation / tolerance)), max_rate);
}

void edge_rates_from_length(std::span<const float> corners, uint32_t dimension, float edge_length, int32_t max_rate,
                            std::vector<int32_t>& rates) {
    const size_t n = corners.size() / dimension;
    rates.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const float* a = corners.data() + i * dimension;
        const float* b = corners.data() + ((i + 1) % n) * dimension;
        float squared = 0.0f;
        for (uint32_t k = 0; k < dimension; ++k)
            squared += (b[k] - a[k]) * (b[k] - a[k]);
        const double quotient = static_cast<double>(std::sqrt(squared) / edge_length);
        // An exact multiple still gets one more segment: length 3 over edge_length 1 gives 4.
        rates[i] = clamp_rate(std::trunc(quotient) + 1.0, max_rate);
    }
}

} // namespace veltrix::subdivision::internal
