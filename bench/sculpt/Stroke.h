#pragma once

#include "bench/sculpt/Body.h"

namespace morvane::bench {

inline constexpr int kStrokeDabs = 200;
inline constexpr float kDabRadius = 32;

/// Along the body's equator.
inline Vec3 dabCentre(int dab) {
    constexpr float kSpacing = 8;
    const float angle = static_cast<float>(dab) * kSpacing / kBodyRadius;
    return Vec3(std::cos(angle), std::sin(angle), 0) * kBodyRadius;
}

/// The peer's volume of the body after the stroke.
double peerStrokeVolume();

} // namespace morvane::bench
