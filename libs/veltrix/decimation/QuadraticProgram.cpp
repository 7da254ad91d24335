#include "libs/veltrix/decimation/QuadraticProgram.h"

#include <algorithm>
#include <cmath>

#include "libs/veltrix/core/Logger.h"

namespace veltrix::decimation {

namespace {

/// Bounds closer than this make a row an equality.
constexpr double kEqualityGap = 1e-12;
/// A row counts as violated when it leaves its bound by more than this, relative to the bound's size.
constexpr double kFeasibilityTolerance = 1e-12;
/// A pivot below this, relative to the largest entry of the system, makes it singular.
constexpr double kSingularPivot = 1e-13;

constexpr size_t kMaxRows = QuadraticProgram::kMaxRows;
constexpr size_t kMaxSystem = QuadraticProgram::kMaxVariables + QuadraticProgram::kMaxRows;

/// Solves the dense system K y = r of size `n` in place by elimination with partial pivoting; false when singular.
bool solve_dense(size_t n, std::array<double, kMaxSystem * kMaxSystem>& K, std::array<double, kMaxSystem>& r) {
    const auto at = [&](size_t row, size_t col) -> double& { return K[row * kMaxSystem + col]; };
    double largest = 0;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            largest = std::max(largest, std::abs(at(i, j)));
    if (!(largest > 0) || !std::isfinite(largest)) return false;
    for (size_t k = 0; k < n; ++k) {
        size_t pivot = k;
        for (size_t i = k + 1; i < n; ++i)
            if (std::abs(at(i, k)) > std::abs(at(pivot, k))) pivot = i;
        if (!(std::abs(at(pivot, k)) > kSingularPivot * largest)) return false;
        if (pivot != k) {
            for (size_t j = 0; j < n; ++j)
                std::swap(at(k, j), at(pivot, j));
            std::swap(r[k], r[pivot]);
        }
        for (size_t i = k + 1; i < n; ++i) {
            const double factor = at(i, k) / at(k, k);
            if (factor == 0) continue;
            for (size_t j = k; j < n; ++j)
                at(i, j) -= factor * at(k, j);
            r[i] -= factor * r[k];
        }
    }
    for (size_t k = n; k-- > 0;) {
        double sum = r[k];
        for (size_t j = k + 1; j < n; ++j)
            sum -= at(k, j) * r[j];
        r[k] = sum / at(k, k);
    }
    return true;
}

} // namespace

void QuadraticProgram::reset(size_t variables, size_t rows) {
    VELTRIX_ASSERT(variables <= kMaxVariables && rows <= kMaxRows);
    num_variables = variables;
    num_rows = rows;
    Q.fill(0);
    A.fill(0);
    h.fill(0);
    lower.fill(0);
    upper.fill(0);
    c = 0;
    for (size_t i = 0; i < variables; ++i)
        q(i, i) = 1;
}

double QuadraticProgram::objective(const double* x) const {
    const size_t n = num_variables;
    double value = c;
    for (size_t j = 0; j < n; ++j) {
        value += Q[j * n + j] * x[j] * x[j] + 2 * h[j] * x[j];
        for (size_t i = j + 1; i < n; ++i)
            value += 2 * Q[j * n + i] * x[i] * x[j];
    }
    return value;
}

QuadraticProgram::Status QuadraticProgram::solve(double* x) const {
    const size_t n = num_variables;
    const size_t m = num_rows;
    // Each row is inactive (0), held at its lower bound (-1) or at its upper bound (+1); equalities are always held.
    std::array<int, kMaxRows> held{};
    for (size_t r = 0; r < m; ++r)
        if (std::abs(lower[r] - upper[r]) <= kEqualityGap) held[r] = -1;
    const auto row_value = [&](size_t r) {
        double value = 0;
        for (size_t j = 0; j < n; ++j)
            value += A[j * m + r] * x[j];
        return value;
    };
    // The range rows are convex constraints, so the minimum with a violated bound lies on that bound: every pass
    // either ends or holds one more row.
    for (size_t pass = 0; pass <= m; ++pass) {
        std::array<double, kMaxSystem * kMaxSystem> K{};
        std::array<double, kMaxSystem> rhs{};
        const auto at = [&](size_t row, size_t col) -> double& { return K[row * kMaxSystem + col]; };
        for (size_t j = 0; j < n; ++j) {
            for (size_t i = j; i < n; ++i)
                at(i, j) = at(j, i) = Q[j * n + i];
            rhs[j] = -h[j];
        }
        size_t size = n;
        for (size_t r = 0; r < m; ++r) {
            if (held[r] == 0) continue;
            for (size_t j = 0; j < n; ++j)
                at(size, j) = at(j, size) = A[j * m + r];
            rhs[size] = held[r] < 0 ? lower[r] : upper[r];
            ++size;
        }
        if (!solve_dense(size, K, rhs)) return RankDeficient;
        std::copy(rhs.begin(), rhs.begin() + ptrdiff_t(n), x);

        size_t worst = m;
        double worst_excess = 0;
        for (size_t r = 0; r < m; ++r) {
            if (held[r] != 0) continue;
            const double value = row_value(r);
            const double below = (lower[r] - value) / (1 + std::abs(lower[r]));
            const double above = (value - upper[r]) / (1 + std::abs(upper[r]));
            const double excess = std::max(below, above);
            if (excess > kFeasibilityTolerance && excess > worst_excess) {
                worst = r;
                worst_excess = excess;
            }
        }
        if (worst == m) return Solved;
        held[worst] = row_value(worst) < lower[worst] ? -1 : 1;
    }
    return Infeasible;
}

void add_seam_line(QuadraticProgram& program, std::span<const SeamSide> sides, size_t first_uv) {
    const size_t rows = 2 * sides.size();
    VELTRIX_ASSERT(rows <= program.num_rows);
    std::array<double, kMaxRows> a{}, d{}, dir{};
    for (size_t s = 0; s < sides.size(); ++s)
        for (size_t j = 0; j < 2; ++j) {
            a[2 * s + j] = sides[s][0][j];
            d[2 * s + j] = sides[s][1][j];
            dir[2 * s + j] = d[2 * s + j] - a[2 * s + j];
        }
    // The pivot is the row that runs furthest; the first of equals.
    size_t pivot = 0;
    for (size_t r = 1; r < rows; ++r)
        if (std::abs(dir[r]) > std::abs(dir[pivot])) pivot = r;
    // Every other row loses the common parameter to the pivot row, which leaves dir_p·uv_r − dir_r·uv_p fixed and
    // keeps the row in its place; the pivot row then changes places with the last one and bounds its own variable.
    const size_t last = rows - 1;
    for (size_t r = 0; r < rows; ++r) {
        if (r == pivot) continue;
        const size_t row = r == last ? pivot : r;
        program.a(row, first_uv + r) = dir[pivot];
        program.a(row, first_uv + pivot) = -dir[r];
        program.lower[row] = program.upper[row] = dir[pivot] * a[r] - dir[r] * a[pivot];
    }
    const double sign = dir[pivot] >= 0 ? 1 : -1;
    program.a(last, first_uv + pivot) = sign;
    program.lower[last] = sign * a[pivot];
    program.upper[last] = sign * d[pivot];
}

} // namespace veltrix::decimation
