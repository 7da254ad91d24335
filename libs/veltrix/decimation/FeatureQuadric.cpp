#include "libs/veltrix/decimation/FeatureQuadric.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"

namespace veltrix::decimation {

namespace {

double dot(std::span<const double> a, std::span<const double> b) {
    return std::inner_product(a.begin(), a.end(), b.begin(), 0.0);
}

/// Rows on separate lines, values separated by blanks.
std::string matrix_text(const double* values, size_t rows, size_t cols, bool column_major) {
    std::string text;
    for (size_t r = 0; r < rows; ++r) {
        for (size_t k = 0; k < cols; ++k)
            text += fmt::format("{}{}", k ? " " : "", values[column_major ? k * rows + r : r * cols + k]);
        if (r + 1 < rows) text += "\n";
    }
    return text;
}

} // namespace

void DynamicQuadric::resize(size_t dimension) {
    n = dimension;
    A.assign(n * n, 0);
    b.assign(n, 0);
    c = 0;
}

void DynamicQuadric::set_zero() {
    std::fill(A.begin(), A.end(), 0);
    std::fill(b.begin(), b.end(), 0);
    c = 0;
}

void DynamicQuadric::scale(double s) {
    for (double& a : A)
        a *= s;
    for (double& x : b)
        x *= s;
    c *= s;
}

double DynamicQuadric::operator()(std::span<const double> x) const {
    double quadratic = 0;
    for (size_t j = 0; j < n; ++j) {
        double ax = 0;
        for (size_t i = 0; i < n; ++i)
            ax += A[j * n + i] * x[i];
        quadratic += x[j] * ax;
    }
    return quadratic - 2 * dot(b, x) + c;
}

void DynamicQuadric::minimizer(std::vector<double>& x, std::vector<double>& work) const {
    // `work` holds the factor, n × n column-major, with the trailing block kept symmetric in full so that pivoting
    // may swap any rows and columns; then the pivot order and the permuted solution.
    work.assign(A.begin(), A.end());
    work.resize(n * n + 2 * n);
    double* L = work.data();
    double* order = L + n * n;
    double* permuted = order + n;
    const auto at = [&](size_t r, size_t col) -> double& { return L[col * n + r]; };
    const auto usable = [](double d) { return std::abs(d) > std::numeric_limits<double>::min(); };
    for (size_t k = 0; k < n; ++k)
        order[k] = double(k);
    for (size_t k = 0; k < n; ++k) {
        size_t pivot = k;
        for (size_t i = k + 1; i < n; ++i)
            if (std::abs(at(i, i)) > std::abs(at(pivot, pivot))) pivot = i;
        if (pivot != k) {
            std::swap(order[k], order[pivot]);
            for (size_t i = 0; i < n; ++i)
                std::swap(at(k, i), at(pivot, i));
            for (size_t i = 0; i < n; ++i)
                std::swap(at(i, k), at(i, pivot));
        }
        const double d = at(k, k);
        for (size_t i = k + 1; i < n; ++i)
            at(i, k) = usable(d) ? at(i, k) / d : 0;
        for (size_t j = k + 1; j < n; ++j)
            for (size_t i = k + 1; i < n; ++i)
                at(i, j) -= at(i, k) * d * at(j, k);
    }
    for (size_t k = 0; k < n; ++k)
        permuted[k] = b[size_t(order[k])];
    for (size_t k = 0; k < n; ++k)
        for (size_t i = k + 1; i < n; ++i)
            permuted[i] -= at(i, k) * permuted[k];
    for (size_t k = 0; k < n; ++k)
        permuted[k] = usable(at(k, k)) ? permuted[k] / at(k, k) : 0;
    for (size_t k = n; k-- > 0;)
        for (size_t i = k + 1; i < n; ++i)
            permuted[k] -= at(i, k) * permuted[i];
    x.resize(n);
    for (size_t k = 0; k < n; ++k)
        x[size_t(order[k])] = permuted[k];
}

void DynamicQuadric::validate() const {
    const auto finite = [](double v) { return std::isfinite(v); };
    if (std::all_of(A.begin(), A.end(), finite) && std::all_of(b.begin(), b.end(), finite) && std::isfinite(c)) return;
    logger().error("Invalid quadric:\n{}\n\n{}\n\n{}\n\n", matrix_text(A.data(), n, n, true),
                   matrix_text(b.data(), n, 1, true), c);
    throw Error("Numerical issues");
}

void subspace_quadric(std::span<const double> p, std::span<const std::vector<double>> directions, DynamicQuadric& q) {
    const size_t n = p.size();
    q.b.assign(p.begin(), p.end());
    q.c = dot(p, p);
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i < n; ++i)
            q.A[j * n + i] = i == j ? 1 : 0;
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

void point_quadric(std::span<const double> p, DynamicQuadric& q) {
    subspace_quadric(p, {}, q);
}

void orthonormalize_pair(std::vector<double>& u, std::vector<double>& v) {
    const double uu = dot(u, u);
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

void CompactQuadricMatrix::resize(size_t num_rows, size_t dimension) {
    m_dimension = dimension;
    m_row_size = dimension * (dimension + 1) / 2 + dimension + 1;
    m_values.assign(num_rows * m_row_size, 0);
}

void CompactQuadricMatrix::add_quadric(size_t r, const DynamicQuadric& q) {
    double* packed = row(r);
    const size_t n = m_dimension;
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i <= j; ++i)
            *packed++ += q.A[j * n + i];
    for (size_t i = 0; i < n; ++i)
        *packed++ += q.b[i];
    *packed += q.c;
}

void CompactQuadricMatrix::unpack(const double* packed, DynamicQuadric& q) const {
    const size_t n = m_dimension;
    if (q.n != n) q.resize(n);
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i <= j; ++i) {
            q.A[j * n + i] = *packed;
            q.A[i * n + j] = *packed++;
        }
    for (size_t i = 0; i < n; ++i)
        q.b[i] = *packed++;
    q.c = *packed;
}

void CompactQuadricMatrix::get_quadric(size_t r, DynamicQuadric& q) const {
    unpack(row(r), q);
}

void CompactQuadricMatrix::get_sum(size_t a, size_t b, DynamicQuadric& q) const {
    thread_local std::vector<double> sum;
    sum.resize(m_row_size);
    const double* ra = row(a);
    const double* rb = row(b);
    for (size_t i = 0; i < m_row_size; ++i)
        sum[i] = ra[i] + rb[i];
    unpack(sum.data(), q);
}

void CompactQuadricMatrix::add_row(size_t a, size_t b) {
    double* ra = row(a);
    const double* rb = row(b);
    for (size_t i = 0; i < m_row_size; ++i)
        ra[i] += rb[i];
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
    throw Error("Numerical issues");
}

} // namespace veltrix::decimation
