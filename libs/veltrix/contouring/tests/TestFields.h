#pragma once

#include <cmath>
#include <span>

#include "libs/veltrix/contouring/ScalarField.h"

namespace veltrix::fixtures {

/// The signed distance from a sphere about the origin.
class Sphere : public contouring::ScalarFunction<float> {
public:
    explicit Sphere(float radius) : m_radius(radius) {}
    float operator()(const float& x, const float& y, const float& z) const override {
        return std::sqrt(x * x + y * y + z * z) - m_radius;
    }

private:
    float m_radius;
};

/// The same, a batch of points at a time.
class BatchedSphere : public contouring::BatchedFunction<float> {
public:
    explicit BatchedSphere(float radius) : m_radius(radius) {}
    void operator()(std::span<const float> p, std::span<float> values) const override {
        for (size_t i = 0; i < values.size(); ++i)
            values[i] =
                std::sqrt(p[3 * i] * p[3 * i] + p[3 * i + 1] * p[3 * i + 1] + p[3 * i + 2] * p[3 * i + 2]) - m_radius;
    }

private:
    float m_radius;
};

} // namespace veltrix::fixtures
