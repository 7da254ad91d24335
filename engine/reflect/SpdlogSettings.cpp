/*
 * Gives spdlog's level type a name table and property support, and defines the two settings that
 * use them.
 */
#include "engine/reflect/SpdlogSettings.h"

#include "engine/reflect/PropertyDefinition.h"

#include <spdlog/common.h>

const morvane::EnumSerialization& spdlog::level::enumTableOf(level_enum) {
    // The names carry no numbers, so they follow the order of spdlog's enumerators from trace, 0,
    // to off, 6. The table is never deleted and so outlives static destruction.
    static const auto& table = *new morvane::EnumSerialization(
        typeid(level_enum), {"trace", "debug", "info", "warn", "err", "critical", "off"});
    return table;
}

// Emits the property's members here, where PropertyDefinition.h and the complete enumeration are
// included.
template class morvane::DeclaredProperty<spdlog::level::level_enum>;

namespace morvane::settings {

ConfigProperty<spdlog::level::level_enum> spdlogGlobalLevel{"debug.spdlog.global", spdlog::level::off};
ConfigProperty<spdlog::level::level_enum> spdlogVeltrixLevel{"debug.spdlog.veltrix", spdlog::level::off};

} // namespace morvane::settings
