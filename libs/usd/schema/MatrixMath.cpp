/*
 * Implements the 4x4 matrix and box arithmetic that the geometry code uses, with points as row
 * vectors and translation in the last row. The inverse is built from cofactors, each the signed
 * determinant of a 3x3 minor, and the determinant uses the same cofactors. transformRange sends
 * box corners through transformPoint and collects them with extendBy. The functions share no
 * state.
 */
#include "libs/usd/schema/MatrixMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace usd {

Matrix4d multiply(const Matrix4d& a, const Matrix4d& b) {
    Matrix4d result;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            // The order of the arguments matters: a translation by 1 along X times a scale by 2
            // sends the origin to x = 2, while the scale times the translation sends it to x = 1.
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[row][k] * b[k][column];
            result[row][column] = sum;
        }
    return result;
}

namespace {

double minor3(const Matrix4d& m, int skipRow, int skipColumn) {
    double cells[3][3];
    // `r` and `c` count only the rows and columns that are kept, so the nine remaining cells pack
    // tightly: skipping row 1 puts rows 0, 2 and 3 into 0, 1 and 2.
    for (int row = 0, r = 0; row < 4; ++row) {
        if (row == skipRow) continue;
        for (int column = 0, c = 0; column < 4; ++column) {
            if (column == skipColumn) continue;
            cells[r][c++] = m[row][column];
        }
        ++r;
    }
    return cells[0][0] * (cells[1][1] * cells[2][2] - cells[1][2] * cells[2][1]) -
           cells[0][1] * (cells[1][0] * cells[2][2] - cells[1][2] * cells[2][0]) +
           cells[0][2] * (cells[1][0] * cells[2][1] - cells[1][1] * cells[2][0]);
}

double cofactor(const Matrix4d& m, int row, int column) {
    const double sign = (row + column) % 2 == 0 ? 1.0 : -1.0;
    return sign * minor3(m, row, column);
}

} // namespace

double determinant(const Matrix4d& m) {
    double sum = 0;
    for (int column = 0; column < 4; ++column)
        sum += m[0][column] * cofactor(m, 0, column);
    return sum;
}

Matrix4d inverse(const Matrix4d& m) {
    const double det = determinant(m);
    // Returning here keeps the division below from producing infinities or NaNs. Only an exact
    // zero is caught: a uniform scale by 0.001 has a determinant of about 1e-9 and is still
    // inverted.
    if (det == 0 || !std::isfinite(det)) return Matrix4d::identity();
    Matrix4d result;
    // The indices are swapped on writing because the inverse is the transposed cofactor matrix
    // over the determinant.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            result[column][row] = cofactor(m, row, column) / det;
    return result;
}

Vec3d transformPoint(const Vec3d& point, const Matrix4d& m) {
    Vec3d result;
    // For an affine matrix, whose last column is 0, 0, 0, 1, `w` stays 1 and no division takes
    // place. A `w` of zero also leaves the sums undivided.
    double w = m[3][3];
    for (int k = 0; k < 3; ++k)
        w += point[k] * m[k][3];
    for (int column = 0; column < 3; ++column) {
        double sum = m[3][column];
        for (int k = 0; k < 3; ++k)
            sum += point[k] * m[k][column];
        result[column] = w != 0 && w != 1 ? sum / w : sum;
    }
    return result;
}

Matrix4d translationMatrix(const Vec3d& offset) {
    Matrix4d result = Matrix4d::identity();
    for (int k = 0; k < 3; ++k)
        result[3][k] = offset[k];
    return result;
}

Matrix4d scaleMatrix(const Vec3d& factors) {
    Matrix4d result = Matrix4d::identity();
    for (int k = 0; k < 3; ++k)
        result[k][k] = factors[k];
    return result;
}

Matrix4d axisRotationMatrix(int axis, double degrees) {
    const double radians = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    // The other two axes are taken in cyclic order, which keeps the direction of turn the same for
    // each axis. For Z, `u` is X and `v` is Y, so 90 degrees sends (1, 0, 0) to (0, 1, 0).
    const int u = (axis + 1) % 3;
    const int v = (axis + 2) % 3;
    Matrix4d result = Matrix4d::identity();
    result[u][u] = c;
    result[u][v] = s;
    result[v][u] = -s;
    result[v][v] = c;
    return result;
}

Matrix4d quaternionMatrix(const Quatd& rotation) {
    double w = rotation.real;
    double x = rotation.imaginary[0];
    double y = rotation.imaginary[1];
    double z = rotation.imaginary[2];
    const double length = std::sqrt(w * w + x * x + y * y + z * z);
    // A zero quaternion is left as it is, and the formulas below then give the identity.
    if (length > 0) {
        w /= length;
        x /= length;
        y /= length;
        z /= length;
    }
    // The transpose of the column-vector rotation, since points are rows here.
    Matrix4d result = Matrix4d::identity();
    result[0][0] = 1 - 2 * (y * y + z * z);
    result[0][1] = 2 * (x * y + z * w);
    result[0][2] = 2 * (x * z - y * w);
    result[1][0] = 2 * (x * y - z * w);
    result[1][1] = 1 - 2 * (x * x + z * z);
    result[1][2] = 2 * (y * z + x * w);
    result[2][0] = 2 * (x * z + y * w);
    result[2][1] = 2 * (y * z - x * w);
    result[2][2] = 1 - 2 * (x * x + y * y);
    return result;
}

void Range3d::extendBy(const Vec3d& point) {
    for (int k = 0; k < 3; ++k) {
        // The initial limits are inverted, so the first point replaces both: after (2, 3, 4), min
        // and max are each (2, 3, 4).
        min[k] = std::min(min[k], point[k]);
        max[k] = std::max(max[k], point[k]);
    }
}

void Range3d::extendBy(const Range3d& other) {
    // Adding the inverted limits of an empty box as points would stretch this one to 1e300 both
    // ways.
    if (other.isEmpty()) return;
    extendBy(other.min);
    extendBy(other.max);
}

Vec3d Range3d::size() const {
    if (isEmpty()) return {};
    return Vec3d{{max[0] - min[0], max[1] - min[1], max[2] - min[2]}};
}

Range3d transformRange(const Range3d& range, const Matrix4d& m) {
    Range3d result;
    // The corners of an empty range are its inverted limits, which would come out as a huge box
    // that is not empty.
    if (range.isEmpty()) return result;
    // Bits 0, 1 and 2 of `corner` choose max over min for X, Y and Z: corner 5 is max X, min Y,
    // max Z. All eight are needed, since a rotation can make any of them the extreme.
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3d point{{corner & 1 ? range.max[0] : range.min[0], corner & 2 ? range.max[1] : range.min[1],
                           corner & 4 ? range.max[2] : range.min[2]}};
        result.extendBy(transformPoint(point, m));
    }
    return result;
}

} // namespace usd
