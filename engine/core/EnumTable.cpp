#include "engine/core/EnumTable.h"

#include <bit>
#include <vector>

#include <fmt/format.h>

#include "engine/core/Assert.h"
#include "engine/core/StringMap.h"
#include "engine/core/TypeName.h"

namespace morvane {

struct EnumSerialization::Data {
    const std::type_info& type;
    std::string typeName;
    std::vector<std::string> names;
    StringMap<int32_t> values;
};

namespace {

bool inRange(const EnumSerialization& table, int32_t value) {
    return value >= 0 && static_cast<size_t>(value) < table.size();
}

} // namespace

EnumSerialization::EnumSerialization(const std::type_info& type, size_t count)
    : m_data(new Data{type, morvane::typeName(type), std::vector<std::string>(count), {}}) {}

EnumSerialization::EnumSerialization(const std::type_info& type, std::initializer_list<std::string_view> names)
    : EnumSerialization(type, names.size()) {
    for (int32_t value = 0; const std::string_view name : names) {
        if (!name.empty()) add(name, value);
        ++value;
    }
}

EnumSerialization::EnumSerialization(EnumSerialization&&) noexcept = default;
EnumSerialization::~EnumSerialization() = default;

void EnumSerialization::add(std::string_view name, int32_t value, bool strict) {
    if (!MORVANE_VERIFY(inRange(*this, value), "{}::{} : OOB {}", typeName(), name, value)) return;

    const auto [entry, isNewName] = m_data->values.emplace(name, value);
    if (!strict)
        entry->second = value;
    else if (!isNewName)
        MORVANE_FAIL("{}::{} : duplicate values {} {}", typeName(), name, entry->second, value);

    std::string& written = m_data->names[value];
    if (!strict || written.empty())
        written = name;
    else
        MORVANE_FAIL("{}[{}] : duplicate names {} {}", typeName(), value, written, name);
}

const std::string& EnumSerialization::toString(int32_t value) const {
    static const std::string kInvalid = "<INVALID>";
    if (!MORVANE_VERIFY(inRange(*this, value), "Invalid {} value {}", typeName(), value)) return kInvalid;
    return m_data->names[value];
}

std::optional<int32_t> EnumSerialization::find(std::string_view name) const {
    const auto entry = m_data->values.find(name);
    return entry != m_data->values.end() ? std::optional(entry->second) : std::nullopt;
}

const std::type_info& EnumSerialization::type() const {
    return m_data->type;
}

const std::string& EnumSerialization::typeName() const {
    return m_data->typeName;
}

std::span<const std::string> EnumSerialization::names() const {
    return m_data->names;
}

std::string formatEnumFlags(uint64_t bits, const EnumSerialization& table) {
    std::vector<std::string> flags;
    for (; bits != 0 && inRange(table, std::countr_zero(bits)); bits &= bits - 1)
        flags.push_back(table.toString(std::countr_zero(bits)));
    if (bits != 0) flags.push_back(fmt::format("{:#x}", bits));
    return fmt::format("{{{}}}", fmt::join(flags, ","));
}

fmt::appender detail::formatEnumValue(fmt::appender out, const EnumSerialization& table, int32_t value) {
    if (inRange(table, value)) return fmt::format_to(out, "{}", table.toString(value));
    return fmt::format_to(out, "INVALID({})", value);
}

} // namespace morvane
