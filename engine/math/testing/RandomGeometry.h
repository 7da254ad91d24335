#pragma once

#include <random>

#include "engine/math/Pose.h"

namespace morvane {

/// The same values in every run.
class RandomGeometry {
public:
    float between(float low, float high) { return std::uniform_real_distribution<float>(low, high)(m_engine); }
    uint32_t word() { return uint32_t(m_engine()); }

    /// In the cube from -extent to extent.
    Vec3 point(float extent = 1) { return Vec3{between(-1, 1), between(-1, 1), between(-1, 1)} * extent; }
    Vec3 direction() { return normalize(point()); }
    Quat rotation() { return normalize(Quat{between(-1, 1), point()}); }
    Pose pose(float extent = 1) { return {rotation(), point(extent), between(0.5f, 2)}; }

private:
    std::mt19937 m_engine{1};
};

} // namespace morvane
