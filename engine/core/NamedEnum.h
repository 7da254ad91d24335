#pragma once

#include "engine/core/EnumTable.h"

/// Declares an enumeration whose values 0, 1, 2... are stored and printed under their own identifiers.
#define MORVANE_NAMED_ENUM(Enum, Underlying, ...)                                               \
    enum class Enum : Underlying { __VA_ARGS__ };                                               \
    [[maybe_unused]] inline const ::morvane::EnumSerialization& enumTableOf(Enum) {             \
        static const auto& table = ::morvane::detail::newEnumTable(typeid(Enum), #__VA_ARGS__); \
        return table;                                                                           \
    }                                                                                           \
    static_assert(std::is_enum_v<Enum>)

namespace morvane::detail {

const EnumSerialization& newEnumTable(const std::type_info& type, std::string_view commaSeparatedNames);

} // namespace morvane::detail
