#pragma once

#include "engine/reflect/Property.h"

#include <span>

namespace zq {

/// The settings that the Preferences dialog notes when it opens, restores on cancel and resets to their defaults.
std::span<morvane::BaseProperty* const> preferenceSettings();

} // namespace zq
