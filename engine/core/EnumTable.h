#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include <fmt/core.h>

/// Names the values 0, 1, 2... of an enumeration. It stands in the enumeration's namespace, after it. To keep the names
/// out of a header, or to register aliases, declare `const EnumSerialization& enumTableOf(Enum);` there instead.
#define MORVANE_ENUM_NAMES(Enum, ...)                                                              \
    [[maybe_unused]] inline const ::morvane::EnumSerialization& enumTableOf(Enum) {                \
        static const auto& table = *new ::morvane::EnumSerialization(typeid(Enum), {__VA_ARGS__}); \
        return table;                                                                              \
    }                                                                                              \
    static_assert(std::is_enum_v<Enum>)

namespace morvane {

/// The names under which the values 0 to N - 1 of one enumeration are stored and printed. Read-only once it is filled.
/// Tables are never destroyed, so that settings can be written while the process ends.
class EnumSerialization {
public:
    /// `count` values without names.
    EnumSerialization(const std::type_info& type, size_t count);
    /// One name for each value, in order, registered as `add` does by default. An empty name leaves its value
    /// unnamed.
    EnumSerialization(const std::type_info& type, std::initializer_list<std::string_view> names);
    EnumSerialization(EnumSerialization&&) noexcept;
    ~EnumSerialization();

    /// A value is written under its latest name and read under all of them. `strict` reports a second use of a name or
    /// a value instead.
    void add(std::string_view name, int32_t value, bool strict = false);

    /// Empty for an unnamed value. A value out of range is reported and gives "<INVALID>".
    const std::string& toString(int32_t value) const;

    /// Names are matched exactly.
    std::optional<int32_t> find(std::string_view name) const;
    int32_t fromString(std::string_view name, int32_t fallback) const { return find(name).value_or(fallback); }

    const std::type_info& type() const;
    const std::string& typeName() const;
    std::span<const std::string> names() const;
    size_t size() const { return names().size(); }

private:
    struct Data;
    std::unique_ptr<Data> m_data;
};

/// A set of flags by name, as in "{A,C}": bit n stands for value n. Bits beyond the table appear in hexadecimal.
std::string formatEnumFlags(uint64_t bits, const EnumSerialization& table);

template <class Enum>
concept NamedEnum = std::is_enum_v<Enum> && requires(Enum value) { enumTableOf(value); };

template <NamedEnum Enum>
const EnumSerialization& enumTable() {
    return enumTableOf(Enum{});
}

template <NamedEnum Enum>
const std::string& enumName(Enum value) {
    return enumTable<Enum>().toString(static_cast<int32_t>(value));
}

template <NamedEnum Enum>
std::optional<Enum> enumFromName(std::string_view name) {
    const std::optional<int32_t> value = enumTable<Enum>().find(name);
    return value ? std::optional(static_cast<Enum>(*value)) : std::nullopt;
}

namespace detail {
fmt::appender formatEnumValue(fmt::appender out, const EnumSerialization& table, int32_t value);
} // namespace detail

} // namespace morvane

/// Prints the value's name, nothing for a value of the table that has none, or "INVALID(n)" for one beyond the table.
template <morvane::NamedEnum Enum>
struct fmt::formatter<Enum, char> {
    constexpr auto parse(format_parse_context& context) { return context.begin(); }
    format_context::iterator format(Enum value, format_context& context) const {
        return morvane::detail::formatEnumValue(context.out(), morvane::enumTable<Enum>(), static_cast<int32_t>(value));
    }
};
