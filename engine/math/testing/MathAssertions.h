/*
 * Lets googletest print vectors and compare vectors, matrices, quaternions and poses within a
 * tolerance. The overloads for larger types break their values down into vectors and hand those to
 * the vector one, whose failure carries both values; the matrix and pose ones add where the
 * mismatch lies.
 */
#pragma once

#include "engine/math/Pose.h"

#include <gtest/gtest.h>

#include <ostream>

namespace morvane {

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// vectors.
template <class T, int N>
void PrintTo(const tVec<T, N>& v, std::ostream* out) {
    for (int i = 0; i < N; ++i)
        *out << (i == 0 ? "(" : ", ") << v[i];
    *out << ")";
}

// The tolerance is converted to T, so for integer vectors the default becomes 0.
template <class T, int N>
::testing::AssertionResult isNear(tVec<T, N> actual, tVec<T, N> expected, double tolerance = 1e-5) {
    if (nearlyEqual(actual, expected, T(tolerance))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ::testing::PrintToString(actual) << " is not within " << tolerance << " of "
                                         << ::testing::PrintToString(expected);
}

template <class T, int N>
::testing::AssertionResult isNear(const tMat<T, N>& actual, const tMat<T, N>& expected, double tolerance = 1e-5) {
    for (int i = 0; i < N; ++i)
        if (auto result = isNear(actual[i], expected[i], tolerance); !result) return result << " in column " << i;
    return ::testing::AssertionSuccess();
}

/// Compares rotations, so a quaternion is near its negation.
inline ::testing::AssertionResult isNear(Quat actual, Quat expected, double tolerance = 1e-5) {
    const Quat q = alignHemisphere(actual, expected);
    return isNear(Vec4(q.w, q.x, q.y, q.z), Vec4(expected.w, expected.x, expected.y, expected.z), tolerance);
}

inline ::testing::AssertionResult isNear(const Pose& actual, const Pose& expected, double tolerance = 1e-5) {
    if (auto result = isNear(actual.rotation, expected.rotation, tolerance); !result)
        return result << " in the rotation";
    // The text is appended to a success too, where EXPECT_TRUE doesn't show it.
    return isNear(Vec4(actual.position, actual.scale), Vec4(expected.position, expected.scale), tolerance)
           << " in the position and scale";
}

} // namespace morvane
