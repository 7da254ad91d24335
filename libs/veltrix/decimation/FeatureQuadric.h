#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace veltrix::decimation {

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
    /// double; `work` is scratch.
    void minimizer(std::vector<double>& x, std::vector<double>& work) const;
    /// Throws "Numerical issues", after an error line, when a coefficient is not finite.
    void validate() const;
};

/// The squared distance to the affine subspace through `p` spanned by the orthonormal `directions`, into `q`.
void subspace_quadric(std::span<const double> p, std::span<const std::vector<double>> directions, DynamicQuadric& q);
/// A point quadric at `p` into `q`: A = I, b = p, c = p·p.
void point_quadric(std::span<const double> p, DynamicQuadric& q);
/// Gram–Schmidt: `u` becomes unit length and `v` unit length and orthogonal to it; a zero vector stays zero.
void orthonormalize_pair(std::vector<double>& u, std::vector<double>& v);

/// One packed quadric per row: the upper triangle of A, then b, then c.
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
    /// Adds rows a and b into `q`.
    void get_sum(size_t a, size_t b, DynamicQuadric& q) const;
    void validate_row(size_t row) const;

private:
    double* row(size_t r) { return m_values.data() + r * m_row_size; }
    const double* row(size_t r) const { return m_values.data() + r * m_row_size; }
    void unpack(const double* packed, DynamicQuadric& q) const;

    size_t m_dimension = 0;
    size_t m_row_size = 0;
    std::vector<double> m_values;
};

} // namespace veltrix::decimation
