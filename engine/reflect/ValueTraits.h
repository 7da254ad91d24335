#pragma once

#include <concepts>
#include <type_traits>

// The standard containers claim to be copyable and comparable whatever they hold, so these traits look inside them.

namespace morvane {

template <class T>
concept HoldsMappedValues = requires { typename T::mapped_type; };

template <class T>
concept HoldsValues = !std::is_same_v<typename T::value_type, T>;

template <class T>
consteval bool isCopyable() {
    if constexpr (HoldsMappedValues<T>)
        return isCopyable<typename T::mapped_type>();
    else if constexpr (HoldsValues<T>)
        return std::is_copy_constructible_v<T> && isCopyable<typename T::value_type>();
    else
        return std::is_copy_constructible_v<T>;
}

template <class T>
consteval bool isComparable() {
    if constexpr (HoldsMappedValues<T>)
        return isComparable<typename T::mapped_type>();
    else if constexpr (HoldsValues<T>)
        return std::equality_comparable<T> && isComparable<typename T::value_type>();
    else
        return std::equality_comparable<T>;
}

} // namespace morvane
