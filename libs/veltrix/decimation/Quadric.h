#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace veltrix::decimation {

using Vector3d = std::array<double, 3>;

inline double dot(const Vector3d& a, const Vector3d& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline Vector3d cross(const Vector3d& a, const Vector3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

inline Vector3d sub(const Vector3d& a, const Vector3d& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

/// The kind of facet quadric that the three-dimensional policy builds.
enum class QuadricType : int32_t { PQ_PLANE = 0, PQ_TRIANGLE = 1, Q_PLANE = 2, Q_TRIANGLE = 3 };

/// The name of a kind; throws `std::runtime_error` "Invalid quadric type" for a value outside the enumeration.
std::string to_string(QuadricType type);

/// The error function E(x) = xᵀAx − 2bᵀx + c of a symmetric 3 × 3 matrix A, in double precision. Quadrics add up:
/// the sum of two measures both errors at once.
struct Quadric {
    double a00 = 0, a01 = 0, a02 = 0, a11 = 0, a12 = 0, a22 = 0;
    double b0 = 0, b1 = 0, b2 = 0;
    double c = 0;

    double operator()(const Vector3d& x) const;
    /// The solution of Ax = b by elimination without pivoting; a singular A gives non-finite coordinates.
    Vector3d minimizer() const;
    /// Throws `std::runtime_error` "Numerical issues", after an error line, when a coefficient is not finite.
    void validate() const;
    std::string to_string() const;

    Quadric& operator+=(const Quadric& o) {
        a00 += o.a00;
        a01 += o.a01;
        a02 += o.a02;
        a11 += o.a11;
        a12 += o.a12;
        a22 += o.a22;
        b0 += o.b0;
        b1 += o.b1;
        b2 += o.b2;
        c += o.c;
        return *this;
    }
    Quadric& operator*=(double s);
    friend Quadric operator+(Quadric a, const Quadric& b) { return a += b; }
    friend Quadric operator*(Quadric q, double s) { return q *= s; }
};
static_assert(sizeof(Quadric) == 80, "ten doubles per vertex");

Quadric point_quadric(const Vector3d& p, double weight);
/// Squared distance to the plane through `p` with unit normal `n`.
Quadric plane_quadric(const Vector3d& p, const Vector3d& n);
/// The expected plane quadric when the point and the normal vary with standard deviations `sigma_p` and `sigma_n`.
Quadric probabilistic_plane_quadric(const Vector3d& p, const Vector3d& n, double sigma_p, double sigma_n);
/// The triangle's plane quadric times the square of twice its area.
Quadric triangle_quadric(const Vector3d& p, const Vector3d& q, const Vector3d& r);
/// The expected triangle quadric when every vertex varies with standard deviation `sigma`.
Quadric probabilistic_triangle_quadric(const Vector3d& p, const Vector3d& q, const Vector3d& r, double sigma);

/// The area of a triangle from its side lengths, stable for needles; 0 for lengths that make no triangle.
double triangle_area_from_lengths(double a, double b, double c);

} // namespace veltrix::decimation
