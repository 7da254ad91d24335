#include "engine/core/NamedEnum.h"

#include "engine/core/Text.h"

namespace morvane::detail {

const EnumSerialization& newEnumTable(const std::type_info& type, std::string_view commaSeparatedNames) {
    const std::vector<std::string> names = splitString(commaSeparatedNames, ',');
    auto& table = *new EnumSerialization(type, names.size());
    for (size_t value = 0; value < names.size(); ++value)
        table.add(trimWhitespace(names[value]), static_cast<int32_t>(value));
    return table;
}

} // namespace morvane::detail
