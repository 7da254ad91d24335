#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace veltrix::decimation {

/// A matrix as the logs show it: a line per row, each value with six significant digits, right-aligned to the
/// widest and separated by a blank.
std::string matrix_text(const double* values, size_t rows, size_t cols, bool column_major);

/// The error function E(x) = xᵀAx − 2bᵀx + c over n features, with a symmetric n × n matrix A stored in full,
/// column-major. A scratch object: it keeps its storage between uses.
struct DynamicQuadric {
    size_t n = 0;
    std::vector<double> A;
    std::vector<double> b;
    double c = 0;

    void resize(size_t dimension);
    void set_zero();
    void scale(double s);
    double operator()(std::span<const double> x) const;
    /// Solves Ax = b by LDLᵀ with diagonal pivoting, taking 0 for a pivot that is not above the smallest normal
    /// double.
    void minimizer(std::vector<double>& x) const;
    /// Throws `std::runtime_error` "Numerical issues", after an error line, when a coefficient is not finite.
    void validate() const;
};

/// The squared distance to the affine subspace through `p` spanned by the orthonormal `directions`, into `q`.
void subspace_quadric(std::span<const double> p, std::span<const std::vector<double>> directions, DynamicQuadric& q);
/// A point quadric at `p` into `q`: A = I, b = p, c = p·p.
void point_quadric(std::span<const double> p, DynamicQuadric& q);
/// Gram–Schmidt: `u` becomes unit length and `v` unit length and orthogonal to it; a zero vector stays zero.
void orthonormalize_pair(std::vector<double>& u, std::vector<double>& v);

/// The facet term of feature-space pricing: the squared distance to the plane of the three feature points, times the
/// points' triangle area when `area_weighted`; zero for a triangle without area. `q` must be sized to the dimension.
void facet_feature_quadric(const std::vector<double>& f0, const std::vector<double>& f1, const std::vector<double>& f2,
                           bool area_weighted, DynamicQuadric& q);
/// The boundary term of the edge from `f0` to `f1` in the facet with third point `fw`: the squared distance along
/// the facet's in-plane direction across the edge, weighted as the facet term.
void boundary_feature_quadric(const std::vector<double>& f0, const std::vector<double>& f1,
                              const std::vector<double>& fw, bool area_weighted, DynamicQuadric& q);

/// The error function of five features (a position and a texture coordinate), with fixed storage, so that pricing
/// by it allocates nothing.
struct Quadric5 {
    static constexpr size_t kDimension = 5;
    using Vector = std::array<double, kDimension>;

    /// Column-major and symmetric.
    std::array<double, kDimension * kDimension> A{};
    Vector b{};
    double c = 0;

    static Quadric5 from(const DynamicQuadric& q);
    Quadric5& operator+=(const Quadric5& o);
    friend Quadric5 operator+(Quadric5 a, const Quadric5& o) { return a += o; }
    void scale(double s);
    double operator()(const Vector& x) const;
    Vector minimizer() const;
    /// Throws `std::runtime_error` "Numerical issues", after an error line, when a coefficient is not finite.
    void validate() const;
};

/// One quadric per row: the upper triangle of A, column by column, then b and c, n(n + 1)/2 + n + 1 doubles for n
/// features. Quadrics go in and come out in full.
class CompactQuadricMatrix {
public:
    void resize(size_t num_rows, size_t dimension);
    size_t dimension() const { return m_dimension; }
    size_t row_size() const { return m_row_size; }
    void add_quadric(size_t row, const DynamicQuadric& q);
    void get_quadric(size_t row, DynamicQuadric& q) const;
    /// Row a += row b.
    void add_row(size_t a, size_t b);
    void scale_row(size_t row, double s);
    /// The sum of rows a and b, into `q`.
    void get_sum(size_t a, size_t b, DynamicQuadric& q) const;
    /// Throws `std::runtime_error` "Numerical issues", after an error line, when a value of the row is not finite.
    void validate_row(size_t row) const;
    /// Asks the caches for every line of a row that is about to be read; it changes nothing.
    void prefetch_row(size_t r) const {
        const char* first = reinterpret_cast<const char*>(row(r));
        const char* last = reinterpret_cast<const char*>(row(r) + m_row_size) - 1;
        for (const char* line = first; line <= last; line += kLineBytes)
            __builtin_prefetch(line);
        __builtin_prefetch(last);
    }

private:
    static constexpr size_t kLineBytes = 64;

    double* row(size_t r) { return m_values.data() + r * m_row_size; }
    const double* row(size_t r) const { return m_values.data() + r * m_row_size; }
    /// Adds row r into `q`, both triangles of A.
    void add_packed(size_t r, DynamicQuadric& q) const;

    size_t m_dimension = 0;
    size_t m_row_size = 0;
    std::vector<double> m_values;
};

} // namespace veltrix::decimation
