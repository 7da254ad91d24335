#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace veltrix::decimation {

/// Minimises xᵀQx + 2hᵀx + c over at most seven variables under at most four rows lower ≤ Ax ≤ upper; a row whose
/// bounds lie within 1e-12 of each other is an equality. Storage is fixed, so a program is set up and solved again
/// without allocating. It serves the seam-aware policy, whose programs have one range row beside their equalities.
struct QuadraticProgram {
    static constexpr size_t kMaxVariables = 7;
    static constexpr size_t kMaxRows = 4;

    /// What `solve` reports.
    enum Status : int32_t {
        Solved = 0,
        /// The equalities and the active bounds leave the objective without a unique minimum.
        RankDeficient = 1,
        /// No point satisfies every row.
        Infeasible = 2,
    };

    size_t num_variables = 0;
    size_t num_rows = 0;
    /// Column-major, num_variables × num_variables; only the lower triangle and the diagonal are read.
    std::array<double, kMaxVariables * kMaxVariables> Q{};
    /// Column-major, num_rows × num_variables.
    std::array<double, kMaxRows * kMaxVariables> A{};
    std::array<double, kMaxVariables> h{};
    std::array<double, kMaxRows> lower{};
    std::array<double, kMaxRows> upper{};
    double c = 0;

    /// Sizes the program and makes Q the identity, everything else zero. Refuses sizes beyond the storage.
    void reset(size_t variables, size_t rows);
    double& q(size_t row, size_t col) { return Q[col * num_variables + row]; }
    double& a(size_t row, size_t col) { return A[col * num_rows + row]; }
    /// The objective at `x`, with Q taken symmetric from its lower triangle.
    double objective(const double* x) const;
    /// Writes the minimiser into `x` (num_variables entries) when it returns `Solved`; otherwise `x` is unspecified.
    Status solve(double* x) const;
};

/// A seam's ends a and d, in feature space, on one side of it.
using SeamSide = std::array<std::array<double, 2>, 2>;

/// Keeps the program's UV points on their sides' lines through a and d, at one common parameter, and between a and d
/// along the axis on which the sides run furthest: equalities for all rows but the last, a range for the last. The
/// UV variables start at `first_uv`, side by side; the rows are those of the program, two per side.
void add_seam_line(QuadraticProgram& program, std::span<const SeamSide> sides, size_t first_uv);

} // namespace veltrix::decimation
