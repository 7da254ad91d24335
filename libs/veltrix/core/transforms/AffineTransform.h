#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace veltrix {

/// An affine map of 3-D space as a 4 × 4 float matrix stored column by column: the upper-left 3 × 3 block is the
/// linear part and the fourth column the translation; the last row is not used.
struct AffineTransform {
    std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static AffineTransform scaling(float s) {
        AffineTransform t;
        for (int k = 0; k < 3; ++k)
            t.at(k, k) = s;
        return t;
    }
    float& at(int row, int col) { return matrix[size_t(col) * 4 + size_t(row)]; }
    float at(int row, int col) const { return matrix[size_t(col) * 4 + size_t(row)]; }
    std::array<float, 3> apply(std::span<const float> p) const {
        std::array<float, 3> q{};
        for (int r = 0; r < 3; ++r)
            q[r] = at(r, 0) * p[0] + at(r, 1) * p[1] + at(r, 2) * p[2] + at(r, 3);
        return q;
    }
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

} // namespace veltrix
