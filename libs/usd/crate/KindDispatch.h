/*
 * Turns a ValueKind known at run time into a C++ type known at compile time, and sorts such types
 * by shape so that templates can choose a branch with if constexpr. The isPlainData constant marks
 * the types that may be copied to and from a file byte for byte.
 */
#pragma once

#include <type_traits>
#include <utility>

#include "libs/usd/Value.h"

namespace usd::crate {

/// Calls `visit(std::type_identity<T>{})` with the C++ type of `kind`; returns `otherwise()` for Empty.
template <class Visit, class Otherwise>
decltype(auto) withKindType(ValueKind kind, Visit&& visit, Otherwise&& otherwise) {
    // The visitor is instantiated for each kind in the list, so it must compile for all their
    // types and return the same type for each.
    switch (kind) {
#define USD_CRATE_KIND_CASE(kindName, type, name) \
    case ValueKind::kindName: return visit(std::type_identity<type>{});
        USD_VALUE_KINDS(USD_CRATE_KIND_CASE)
#undef USD_CRATE_KIND_CASE
        default: return otherwise();
    }
}

template <class T>
struct IsListOp : std::false_type {};
template <class T>
struct IsListOp<ListOp<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
struct IsVec : std::false_type {};
template <class T, int N>
struct IsVec<Vec<T, N>> : std::true_type {};

template <class T>
struct IsMatrix : std::false_type {};
template <int N>
struct IsMatrix<Matrix<N>> : std::true_type {};

template <class T>
struct IsQuat : std::false_type {};
template <class T>
struct IsQuat<Quat<T>> : std::true_type {};

/// Types whose bytes in a crate file are their bytes in memory.
template <class T>
inline constexpr bool isPlainData = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;
// Class types are not arithmetic, so those with a fixed layout are admitted one by one.
template <>
inline constexpr bool isPlainData<Half> = true;
template <>
inline constexpr bool isPlainData<TimeCode> = true;
template <class T, int N>
inline constexpr bool isPlainData<Vec<T, N>> = true;
template <int N>
inline constexpr bool isPlainData<Matrix<N>> = true;
template <class T>
inline constexpr bool isPlainData<Quat<T>> = true;

// Padding would break the byte copies: a Vec3h must be exactly 3 * 2 = 6 bytes.
static_assert(sizeof(Half) == 2 && sizeof(Vec3h) == 6 && sizeof(Quath) == 8 && sizeof(Quatd) == 32 &&
                  sizeof(Matrix4d) == 128 && sizeof(TimeCode) == 8,
              "plain crate types have the layout of the file");

} // namespace usd::crate
