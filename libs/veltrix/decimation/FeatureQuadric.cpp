/*
 * Builds, stores, evaluates and minimises quadric error functions over feature points, which are
 * positions extended by attribute values. The facet, boundary and point terms are written into a
 * DynamicQuadric that the caller has sized; sums of them are kept either as packed rows or in the
 * fixed five-feature form. All forms share the convention E(x) = xᵀAx − 2bᵀx + c, so adding
 * coefficients adds errors, and minimising means solving Ax = b. Coefficients that are not finite
 * end in an exception from the validate functions.
 */
#include "libs/veltrix/decimation/FeatureQuadric.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <new>
#include <numeric>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <Eigen/Cholesky>
#include <Eigen/Core>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/decimation/Quadric.h"

namespace veltrix::decimation {

namespace {

// The length comes from `a`; `b` must be at least as long.
double dot(std::span<const double> a, std::span<const double> b) {
    return std::inner_product(a.begin(), a.end(), b.begin(), 0.0);
}

/// xᵀAx − 2bᵀx + c for a symmetric n × n A.
double evaluate_quadric(std::span<const double> A, std::span<const double> b, double c, std::span<const double> x) {
    const size_t n = b.size();
    double quadratic = 0;
    for (size_t j = 0; j < n; ++j) {
        double ax = 0;
        for (size_t i = 0; i < n; ++i)
            ax += A[j * n + i] * x[i];
        quadratic += x[j] * ax;
    }
    // With one feature, A = 1, b = 3 and c = 9, the point x = 5 gives 25 − 30 + 9 = 4, the squared
    // distance from 3.
    return quadratic - 2 * dot(b, x) + c;
}

// Multiplies the error by `s` at every point, so a nonzero factor leaves the minimiser where it
// was.
void scale_quadric(std::span<double> A, std::span<double> b, double& c, double s) {
    for (double& a : A)
        a *= s;
    for (double& x : b)
        x *= s;
    c *= s;
}

/// `a` × `b` + `c` elements; a count beyond a signed 64-bit size is refused as an allocation that cannot succeed,
/// before it wraps round to a smaller one.
size_t element_count(size_t a, size_t b, size_t c = 0) {
    size_t product = 0;
    if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &product) ||
        product > size_t(std::numeric_limits<ptrdiff_t>::max()))
        throw std::bad_alloc();
    return product;
}

/// Throws "Numerical issues", after an error line, when a coefficient is not finite.
void validate_quadric(std::span<const double> A, std::span<const double> b, double c) {
    const auto finite = [](double v) { return std::isfinite(v); };
    if (std::all_of(A.begin(), A.end(), finite) && std::all_of(b.begin(), b.end(), finite) && std::isfinite(c)) return;
    logger().error("Invalid quadric:\n{}\n\n{}\n\n{}\n\n", matrix_text(A.data(), b.size(), b.size(), true),
                   matrix_text(b.data(), b.size(), 1, true), c);
    throw std::runtime_error("Numerical issues");
}

/// The solution of Ax = b by the linear-algebra library's LDLT factorisation: each pivot is the largest of the diagonal
/// entries not yet taken, and the solve takes 0 for a component whose pivot is not above the smallest normal double.
/// A `kSize` other than 0 fixes n, so that the factorisation needs no heap.
template <int kSize>
void solve_ldlt_of_size(size_t n, const double* A, const double* b, double* x) {
    if constexpr (kSize != 0) {
        using Matrix = Eigen::Matrix<double, kSize, kSize>;
        using Vector = Eigen::Matrix<double, kSize, 1>;
        // The factorisation works from the lower triangle of A. Quadrics unpacked from the upper
        // triangle must therefore be mirrored first, as add_packed() does.
        const Eigen::LDLT<Matrix> ldlt{Eigen::Map<const Matrix>(A)};
        Eigen::Map<Vector> solution(x);
        solution = ldlt.solve(Eigen::Map<const Vector>(b));
    } else {
        // Kept per thread, so that factorisations of one size reuse its storage.
        thread_local Eigen::LDLT<Eigen::MatrixXd> ldlt;
        const auto size = Eigen::Index(n);
        // Replaces the factorisation left by this thread's previous call, so nothing carries over
        // except the storage.
        ldlt.compute(Eigen::Map<const Eigen::MatrixXd>(A, size, size));
        Eigen::Map<Eigen::VectorXd> solution(x, size);
        solution = ldlt.solve(Eigen::Map<const Eigen::VectorXd>(b, size));
    }
}

/// Solves Ax = b for a symmetric A (n × n, column-major).
void solve_pivoted_ldlt(size_t n, const double* A, const double* b, double* x) {
    // The policies' feature spaces: position and UV, position and normal, position, normal and colour.
    switch (n) {
        case 5: return solve_ldlt_of_size<5>(n, A, b, x);
        case 6: return solve_ldlt_of_size<6>(n, A, b, x);
        case 9: return solve_ldlt_of_size<9>(n, A, b, x);
        case 10: return solve_ldlt_of_size<10>(n, A, b, x);
        // Any other n, such as 3 or 8, is passed at run time to the version with dynamic storage.
        default: return solve_ldlt_of_size<0>(n, A, b, x);
    }
}

} // namespace

// Formats every value first, because the common column width is known only after the last one.
std::string matrix_text(const double* values, size_t rows, size_t cols, bool column_major) {
    std::vector<std::string> texts(rows * cols);
    size_t width = 0;
    for (size_t r = 0; r < rows; ++r)
        for (size_t k = 0; k < cols; ++k) {
            std::string& text = texts[r * cols + k];
            // In a 2 × 3 matrix, row 1 and column 1 is values[1 · 2 + 1] = values[3] when
            // column-major and values[1 · 3 + 1] = values[4] when row-major.
            text = fmt::format("{:.6g}", values[column_major ? k * rows + r : r * cols + k]);
            width = std::max(width, text.size());
        }
    std::string text;
    for (size_t r = 0; r < rows; ++r) {
        if (r) text += '\n';
        for (size_t k = 0; k < cols; ++k)
            fmt::format_to(std::back_inserter(text), "{}{:>{}}", k ? " " : "", texts[r * cols + k], width);
    }
    return text;
}

void DynamicQuadric::resize(size_t dimension) {
    // Called only for its exception: a dimension whose square is too large is refused before any
    // member changes.
    element_count(dimension, dimension);
    n = dimension;
    A.assign(n * n, 0);
    b.assign(n, 0);
    c = 0;
}

// Keeps n and the storage, unlike resize(), so it is the cheap way to reuse a quadric of the same
// dimension.
void DynamicQuadric::set_zero() {
    std::fill(A.begin(), A.end(), 0);
    std::fill(b.begin(), b.end(), 0);
    c = 0;
}

void DynamicQuadric::scale(double s) {
    scale_quadric(A, b, c, s);
}

double DynamicQuadric::operator()(std::span<const double> x) const {
    return evaluate_quadric(A, b, c, x);
}

// The gradient of E is 2Ax − 2b, which vanishes where Ax = b; c has no influence on the place,
// only on the error there.
void DynamicQuadric::minimizer(std::vector<double>& x) const {
    x.resize(n);
    solve_pivoted_ldlt(n, A.data(), b.data(), x.data());
}

void DynamicQuadric::validate() const {
    validate_quadric(A, b, c);
}

// Starts from the squared distance to the point `p` and takes away the part along each direction:
// A = I − Σeeᵀ, b = p − Σ(e·p)e, c = p·p − Σ(e·p)². For p = (1, 2, 3) and the x and y axes, this
// leaves b = (0, 0, 3) and c = 14 − 1 − 4 = 9, so E = (z − 3)². `q.A` is written by index and must
// already hold n × n values.
void subspace_quadric(std::span<const double> p, std::span<const std::vector<double>> directions, DynamicQuadric& q) {
    const size_t n = p.size();
    q.b.assign(p.begin(), p.end());
    q.c = dot(p, p);
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i < n; ++i)
            q.A[j * n + i] = i == j ? 1 : 0;
    // The directions must be orthogonal to each other and of unit length, or zero. A zero
    // direction subtracts nothing; a longer one would take away more than its share.
    for (const std::vector<double>& e : directions) {
        const double along = dot(e, p);
        for (size_t j = 0; j < n; ++j)
            for (size_t i = 0; i < n; ++i)
                q.A[j * n + i] -= e[i] * e[j];
        for (size_t i = 0; i < n; ++i)
            q.b[i] -= along * e[i];
        q.c -= along * along;
    }
}

// Without directions nothing is subtracted, which leaves the squared distance to `p`. As above,
// `q` must be sized beforehand.
void point_quadric(std::span<const double> p, DynamicQuadric& q) {
    subspace_quadric(p, {}, q);
}

// For u = (2, 0) and v = (3, 4), u becomes (1, 0), the part of v along it is 3, and v becomes (0,
// 4) and then (0, 1).
void orthonormalize_pair(std::vector<double>& u, std::vector<double>& v) {
    const double uu = dot(u, u);
    // Skips the division for a zero vector, which would otherwise turn into NaN.
    if (uu > 0) {
        const double length = std::sqrt(uu);
        for (double& x : u)
            x /= length;
    }
    const double along = dot(u, v);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] -= along * u[i];
    const double vv = dot(v, v);
    if (vv > 0) {
        const double length = std::sqrt(vv);
        for (double& x : v)
            x /= length;
    }
}

// Five features take 15 + 5 + 1 = 21 doubles per row, against 31 in full. Both counts are checked
// before the members change. Earlier contents are lost, as every value is set to zero.
void CompactQuadricMatrix::resize(size_t num_rows, size_t dimension) {
    // n(n + 1)/2 coefficients of A, then b and c.
    const size_t row_size =
        dimension ? element_count(1, element_count(dimension, dimension, dimension) / 2, element_count(dimension, 1, 1))
                  : 0;
    const size_t size = element_count(num_rows, row_size);
    m_dimension = dimension;
    m_row_size = row_size;
    m_values.assign(size, 0);
}

// Adds to the row rather than replacing it. `q` must have the matrix's dimension, and its lower
// triangle is never read, since it is taken to equal the upper one.
void CompactQuadricMatrix::add_quadric(size_t r, const DynamicQuadric& q) {
    const size_t n = m_dimension;
    double* packed = row(r);
    // For two features the order is A00, A01, A11, b0, b1, c. add_packed() walks the row in the
    // same order, so the two must change together.
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i <= j; ++i)
            *packed++ += q.A[j * n + i];
    for (size_t i = 0; i < n; ++i)
        *packed++ += q.b[i];
    *packed += q.c;
}

// Packing keeps every coefficient in a fixed slot, so adding slot by slot adds the quadrics
// without unpacking them.
void CompactQuadricMatrix::add_row(size_t a, size_t b) {
    double* into = row(a);
    const double* from = row(b);
    for (size_t i = 0; i < m_row_size; ++i)
        into[i] += from[i];
}

// Adds to what `q` already holds, which lets get_sum() call it twice. The callers see to it that
// `q` has the right dimension and starts at zero.
void CompactQuadricMatrix::add_packed(size_t r, DynamicQuadric& q) const {
    const size_t n = m_dimension;
    const double* packed = row(r);
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i <= j; ++i, ++packed) {
            q.A[j * n + i] += *packed;
            // Mirrors the entry into the lower triangle. The diagonal is left out, or it would be
            // counted twice.
            if (i != j) q.A[i * n + j] += *packed;
        }
    for (size_t i = 0; i < n; ++i)
        q.b[i] += *packed++;
    q.c += *packed;
}

// Overwrites `q`. Storage is sized again only when the dimension differs, so a scratch quadric can
// serve many rows without allocating.
void CompactQuadricMatrix::get_quadric(size_t r, DynamicQuadric& q) const {
    if (q.n != m_dimension) q.resize(m_dimension);
    q.set_zero();
    add_packed(r, q);
}

// Leaves both rows unchanged, so the sum can be priced before anything is merged.
void CompactQuadricMatrix::get_sum(size_t a, size_t b, DynamicQuadric& q) const {
    if (q.n != m_dimension) q.resize(m_dimension);
    q.set_zero();
    add_packed(a, q);
    add_packed(b, q);
}

void CompactQuadricMatrix::scale_row(size_t r, double s) {
    double* values = row(r);
    for (size_t i = 0; i < m_row_size; ++i)
        values[i] *= s;
}

void CompactQuadricMatrix::validate_row(size_t r) const {
    const double* values = row(r);
    if (std::all_of(values, values + m_row_size, [](double v) { return std::isfinite(v); })) return;
    logger().error("Invalid compact quadric:\n{}", matrix_text(values, 1, m_row_size, false));
    throw std::runtime_error("Numerical issues");
}

namespace {

double distance(std::span<const double> a, std::span<const double> b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum);
}

/// A unit vector orthogonal to the unit (or zero) vector `t`: `d` less its part along `t` when that is not zero,
/// else the first axis that is not along `t`.
std::vector<double> in_plane_normal(const std::vector<double>& t, std::vector<double> d) {
    std::vector<double> u = t;
    orthonormalize_pair(u, d);
    // After orthonormalize_pair() the squared length is either 0 or about 1, so 0.5 tells the two
    // apart despite rounding.
    if (dot(d, d) > 0.5) return d;
    // Reached when `d` is zero or lies along `t`. A zero `t` accepts the first axis; if `t` is the
    // first axis, the second is returned.
    for (size_t axis = 0; axis < t.size(); ++axis) {
        std::vector<double> e(t.size(), 0);
        e[axis] = 1;
        std::vector<double> v = t;
        orthonormalize_pair(v, e);
        if (dot(e, e) > 0.5) return e;
    }
    // Left for spaces without a second direction, such as a single feature with a nonzero `t`.
    return std::vector<double>(t.size(), 0);
}

} // namespace

void facet_feature_quadric(const std::vector<double>& f0, const std::vector<double>& f1, const std::vector<double>& f2,
                           bool area_weighted, DynamicQuadric& q) {
    // Kept per thread, so that the copies below reuse the storage of earlier calls.
    thread_local std::vector<std::vector<double>> directions(2);
    directions[0] = f1;
    directions[1] = f2;
    for (size_t j = 0; j < f0.size(); ++j) {
        directions[0][j] -= f0[j];
        directions[1][j] -= f0[j];
    }
    orthonormalize_pair(directions[0], directions[1]);
    // The area comes from the three side lengths because a cross product is not available in an
    // arbitrary number of features.
    const double area = triangle_area_from_lengths(distance(f0, f1), distance(f1, f2), distance(f2, f0));
    // Points without an area define no plane and contribute nothing. A NaN area compares unequal
    // to 0 and so takes this branch, on to the check at the end.
    if (area != 0) {
        subspace_quadric(f0, directions, q);
        if (area_weighted) q.scale(area);
    } else {
        q.set_zero();
    }
    q.validate();
}

void boundary_feature_quadric(const std::vector<double>& f0, const std::vector<double>& f1,
                              const std::vector<double>& fw, bool area_weighted, DynamicQuadric& q) {
    std::vector<double> t = f1, d = fw;
    for (size_t j = 0; j < f0.size(); ++j) {
        t[j] -= f0[j];
        d[j] -= f0[j];
    }
    // Paired with a zero vector, orthonormalize_pair() merely scales the edge direction to unit
    // length.
    std::vector<double> unit_t = t;
    std::vector<double> none(t.size(), 0);
    orthonormalize_pair(unit_t, none);
    // The constraint keeps only the distance along the facet's in-plane normal to the edge: the subspace through
    // f0 spanned by every direction but that one.
    const std::vector<double> across = in_plane_normal(unit_t, d);
    const double area = triangle_area_from_lengths(distance(f1, f0), distance(fw, f1), distance(f0, fw));
    if (area != 0) {
        const size_t n = f0.size();
        // With f0 = (0, 3), f1 = (1, 3) and fw = (0, 5), `across` is (0, 1) and `along` is 3, so b
        // = (0, 3), c = 9 and E = (y − 3)²: sliding along the edge costs nothing. The sign of
        // `across` cancels out in all three coefficients.
        const double along = dot(across, f0);
        for (size_t j = 0; j < n; ++j)
            for (size_t i = 0; i < n; ++i)
                q.A[j * n + i] = across[i] * across[j];
        for (size_t i = 0; i < n; ++i)
            q.b[i] = along * across[i];
        q.c = along * along;
        if (area_weighted) q.scale(area);
    } else {
        q.set_zero();
    }
    q.validate();
}

// Both sides store A in full and column-major, so the values are copied straight across once the
// dimension has been asserted.
Quadric5 Quadric5::from(const DynamicQuadric& q) {
    VELTRIX_ASSERT(q.n == kDimension);
    Quadric5 result;
    std::copy(q.A.begin(), q.A.end(), result.A.begin());
    std::copy(q.b.begin(), q.b.end(), result.b.begin());
    result.c = q.c;
    return result;
}

Quadric5& Quadric5::operator+=(const Quadric5& o) {
    for (size_t i = 0; i < A.size(); ++i)
        A[i] += o.A[i];
    for (size_t i = 0; i < kDimension; ++i)
        b[i] += o.b[i];
    c += o.c;
    return *this;
}

void Quadric5::scale(double s) {
    scale_quadric(A, b, c, s);
}

double Quadric5::operator()(const Vector& x) const {
    return evaluate_quadric(A, b, c, x);
}

// Dimension 5 selects a fixed-size factorisation, so nothing is allocated here.
Quadric5::Vector Quadric5::minimizer() const {
    Vector x{};
    solve_pivoted_ldlt(kDimension, A.data(), b.data(), x.data());
    return x;
}

void Quadric5::validate() const {
    validate_quadric(A, b, c);
}

} // namespace veltrix::decimation
