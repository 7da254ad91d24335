#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace veltrix::subdivision::internal {

/// The largest rate of the edge-length rule, and without a target the bound on the levels: no cap of its own. A rate
/// past what one facet's points can number is refused when the facet is tessellated.
constexpr int32_t kUnboundedEdgeRate = std::numeric_limits<int32_t>::max();
/// The most segments that the chordal rule refines an edge to, so that a tolerance no chord meets ends in bounded
/// time; a quad facet then holds about a million points.
constexpr int32_t kMaxChordalRate = 1024;

/// How the edge-adaptive path chooses the segments of an edge; fixed for a whole call.
struct RateParameters {
    /// The longest tessellated edge under the edge-length rule.
    float edge_length = 1.0f;
    /// The most segments of one edge.
    int32_t max_rate = 1;
    /// When set, the chordal-deviation rule with this tolerance replaces the edge-length rule.
    std::optional<float> chordal_tolerance;
};

/// `segments` rounded into [1, max_rate]; a NaN count, from an edge that cannot be measured, is 1.
int32_t clamp_rate(double segments, int32_t max_rate);

/// The first rate that the chordal rule tries for an edge whose chord the curve leaves by `deviation`: 1 within the
/// tolerance, else ⌈√(deviation / tolerance)⌉ in single precision, at most `max_rate`.
int32_t chordal_rate_estimate(float deviation, float tolerance, int32_t max_rate);

/// The edge-length rule: edge i, from corner i to corner i + 1 of the `dimension`-wide corner positions, gets
/// trunc(length / edge_length) + 1 segments, at most `max_rate`.
void edge_rates_from_length(std::span<const float> corners, uint32_t dimension, float edge_length, int32_t max_rate,
                            std::vector<int32_t>& rates);

} // namespace veltrix::subdivision::internal
