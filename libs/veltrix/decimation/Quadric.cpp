// Quadric error metrics: Garland and Heckbert, "Surface simplification using quadric error metrics", 1997.
// Probabilistic quadrics: Trettner and Kobbelt, "Fast and robust QEF minimization using probabilistic quadrics", 2020.

#include "libs/veltrix/decimation/Quadric.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Logger.h"

namespace veltrix::decimation {

namespace {

/// A = n nᵀ, b = d n, c = d².
Quadric outer(const Vector3d& n, double d) {
    // Expands (n·x − d)² into the coefficients of E, storing the upper triangle of n nᵀ only
    // because it is symmetric. `n` is used as given, so a normal of length k scales the whole
    // error by k².
    return {.a00 = n[0] * n[0],
            .a01 = n[0] * n[1],
            .a02 = n[0] * n[2],
            .a11 = n[1] * n[1],
            .a12 = n[1] * n[2],
            .a22 = n[2] * n[2],
            .b0 = d * n[0],
            .b1 = d * n[1],
            .b2 = d * n[2],
            .c = d * d};
}

} // namespace

std::string to_string(QuadricType type) {
    static const std::map<std::string, QuadricType> names{{"PQ_PLANE", QuadricType::PQ_PLANE},
                                                          {"PQ_TRIANGLE", QuadricType::PQ_TRIANGLE},
                                                          {"Q_PLANE", QuadricType::Q_PLANE},
                                                          {"Q_TRIANGLE", QuadricType::Q_TRIANGLE}};
    // The map is keyed by name, so the lookup by value walks its entries; a value that matches
    // none falls through to the throw.
    for (const auto& [name, value] : names)
        if (value == type) return name;
    throw std::runtime_error("Invalid quadric type");
}

// With n = (0, 0, 1) and d = 2, a22 = 1, b2 = 2 and c = 4, so a point at z = 5 gives 25 − 20 + 4 =
// 9, its squared distance to the plane.
double Quadric::operator()(const Vector3d& x) const {
    const double ax0 = a00 * x[0] + a01 * x[1] + a02 * x[2];
    const double ax1 = a01 * x[0] + a11 * x[1] + a12 * x[2];
    const double ax2 = a02 * x[0] + a12 * x[1] + a22 * x[2];
    return x[0] * ax0 + x[1] * ax1 + x[2] * ax2 - 2 * (b0 * x[0] + b1 * x[1] + b2 * x[2]) + c;
}

// Eliminates x, then y, and substitutes back from z; `s`, `t1` and `t2` are the negated
// multipliers, reused on the way back. For a00 = a11 = 2, a01 = a22 = 1, a02 = a12 = 0 and b = (3,
// 3, 1), the reduced a11p and b1p are both 1.5, so z = 1, y = 1 and x = −0.5 + 1.5 = 1.
Vector3d Quadric::minimizer() const {
    const double r0 = 1 / a00;
    const double t1 = -r0 * a01;
    const double t2 = -r0 * a02;
    const double a12p = std::fma(a02, t1, a12);
    const double a11p = std::fma(a01, t1, a11);
    const double b1p = std::fma(t1, b0, b1);
    const double a22p = std::fma(a02, t2, a22);
    const double s = -(1 / a11p) * a12p;
    const double a22pp = std::fma(a12p, s, a22p);
    const double z = (1 / a22pp) * std::fma(s, b1p, std::fma(t2, b0, b2));
    const double y = std::fma(s, z, (1 / a11p) * b1p);
    const double x = std::fma(t1, y, std::fma(t2, z, r0 * b0));
    return {x, y, z};
}

void Quadric::validate() const {
    for (const double v : {a00, a01, a02, a11, a12, a22, b0, b1, b2, c}) {
        if (std::isfinite(v)) continue;
        logger().error("Invalid quadric: {}", to_string());
        throw std::runtime_error("Numerical issues");
    }
}

std::string Quadric::to_string() const {
    return fmt::format("A={} {} {} {} {} {}, b={} {} {}, c={}", a00, a01, a02, a11, a12, a22, b0, b1, b2, c);
}

// `c` is scaled with the rest so that the error as a whole is multiplied; a nonzero factor leaves
// the minimiser where it was, up to rounding.
Quadric& Quadric::operator*=(double s) {
    for (double* v : {&a00, &a01, &a02, &a11, &a12, &a22, &b0, &b1, &b2, &c})
        *v *= s;
    return *this;
}

// The error is weight · |x − p|². Its matrix is a multiple of the identity, so adding it with a
// positive weight makes a singular sum of plane quadrics solvable.
Quadric point_quadric(const Vector3d& p, double weight) {
    const double zero = weight * 0;
    return {.a00 = weight,
            .a01 = zero,
            .a02 = zero,
            .a11 = weight,
            .a12 = zero,
            .a22 = weight,
            .b0 = weight * p[0],
            .b1 = weight * p[1],
            .b2 = weight * p[2],
            .c = weight * dot(p, p)};
}

Quadric plane_quadric(const Vector3d& p, const Vector3d& n) {
    return outer(n, dot(n, p));
}

Quadric probabilistic_plane_quadric(const Vector3d& p, const Vector3d& n, double sigma_p, double sigma_n) {
    const double sn = sigma_n * sigma_n;
    const double sp = sigma_p * sigma_p;
    const double d = dot(n, p);
    Quadric q = outer(n, d);
    // A positive `sn` on the diagonal makes A positive definite, so even a single plane has a
    // unique minimiser. That is `p` itself, since A p = d n + sn p = b; for a unit normal the
    // error left there is sp + 3·sp·sn.
    q.a00 += sn;
    q.a11 += sn;
    q.a22 += sn;
    q.b0 = sn * p[0] + q.b0;
    q.b1 = sn * p[1] + q.b1;
    q.b2 = sn * p[2] + q.b2;
    // Summed in the order of the expectation's terms: sn·|p|² + d² + sp·|n|² + 3·sp·sn.
    q.c = sn * dot(p, p) + q.c + sp * dot(n, n) + 3 * sp * sn;
    return q;
}

Quadric triangle_quadric(const Vector3d& p, const Vector3d& q, const Vector3d& r) {
    const Vector3d pq = cross(p, q);
    const Vector3d qr = cross(q, r);
    const Vector3d rp = cross(r, p);
    // The three cross products add up to (q − p) × (r − p), whose length is twice the area. The
    // offset r · (p × q) equals n · p, so nothing is divided and a triangle without area gives a
    // quadric near zero instead of NaN.
    const Vector3d n{pq[0] + qr[0] + rp[0], pq[1] + qr[1] + rp[1], pq[2] + qr[2] + rp[2]};
    return outer(n, dot(r, pq));
}

// When all three vertices coincide at `p`, the sides and cross products vanish, leaving 6s² |x −
// p|² + 6s³: the minimiser is still `p`, thanks to the 6s² on the diagonal.
Quadric probabilistic_triangle_quadric(const Vector3d& p, const Vector3d& q, const Vector3d& r, double sigma) {
    const double s = sigma * sigma;
    const double s2 = s * s;
    const double s3 = s2 * s;
    const Vector3d pq = cross(p, q);
    const Vector3d qr = cross(q, r);
    const Vector3d rp = cross(r, p);
    // Every coefficient is the expectation's terms summed in order: the triangle quadric, then the s terms, then the
    // higher powers of s. M(v) = |v|² I − v vᵀ is summed over the three sides before it is scaled.
    const Vector3d sides[3] = {sub(q, r), sub(p, q), sub(r, p)};
    const auto side_sum = [&](auto term) { return term(sides[0]) + term(sides[1]) + term(sides[2]); };
    const auto diagonal = [&](int i) {
        return side_sum([i](const Vector3d& v) { return dot(v, v) - v[size_t(i)] * v[size_t(i)]; });
    };
    // Off the diagonal the identity adds nothing to M(v), which leaves −vᵢvⱼ.
    const auto off_diagonal = [&](int i, int j) {
        return side_sum([i, j](const Vector3d& v) { return -(v[size_t(i)] * v[size_t(j)]); });
    };
    Quadric result = triangle_quadric(p, q, r);
    result.a00 = result.a00 + s * diagonal(0) + 6 * s2;
    result.a01 = result.a01 + s * off_diagonal(0, 1);
    result.a02 = result.a02 + s * off_diagonal(0, 2);
    result.a11 = result.a11 + s * diagonal(1) + 6 * s2;
    result.a12 = result.a12 + s * off_diagonal(1, 2);
    result.a22 = result.a22 + s * diagonal(2) + 6 * s2;
    const Vector3d t0 = cross(sub(p, q), pq);
    const Vector3d t1 = cross(sub(q, r), qr);
    const Vector3d t2 = cross(sub(r, p), rp);
    result.b0 = result.b0 - s * (t0[0] + t1[0] + t2[0]) + 2 * s2 * (p[0] + q[0] + r[0]);
    result.b1 = result.b1 - s * (t0[1] + t1[1] + t2[1]) + 2 * s2 * (p[1] + q[1] + r[1]);
    result.b2 = result.b2 - s * (t0[2] + t1[2] + t2[2]) + 2 * s2 * (p[2] + q[2] + r[2]);
    result.c = result.c + s * (dot(pq, pq) + dot(qr, qr) + dot(rp, rp)) + 2 * s2 * (dot(p, p) + dot(q, q) + dot(r, r)) +
               6 * s3;
    return result;
}

double triangle_area_from_lengths(double a, double b, double c) {
    // The swaps sort to a ≥ b ≥ c, which the formula needs, and its parentheses must stay because
    // they take the differences before rounding can swamp them. Lengths 3, 4, 5 become a = 5, b =
    // 4, c = 3; the product is 12 · 2 · 4 · 6 = 576 and the area 0.25 · 24 = 6.
    if (b > a) std::swap(a, b);
    if (c > a) std::swap(a, c);
    if (c > b) std::swap(b, c);
    double product = ((b + c) + a) * (c - (a - b)) * ((a - b) + c) * ((b - c) + a);
    // The negated test catches NaN as well as a negative product: lengths 3, 1, 1 give 5 · (−1) ·
    // 3 · 3 = −45, hence area 0.
    if (!(product >= 0)) product = 0;
    return 0.25 * std::sqrt(product);
}

} // namespace veltrix::decimation
