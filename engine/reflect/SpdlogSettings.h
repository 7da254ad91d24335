#pragma once

#include "engine/core/EnumTable.h"
#include "engine/reflect/Property.h"

#include <spdlog/fwd.h>

namespace spdlog::level {
const morvane::EnumSerialization& enumTableOf(level_enum);
}

namespace morvane::settings {

/// The levels of spdlog's default logger and of the geometry library's. A change counts once they are applied again.
extern ConfigProperty<spdlog::level::level_enum> spdlogGlobalLevel;
extern ConfigProperty<spdlog::level::level_enum> spdlogVeltrixLevel;

} // namespace morvane::settings
