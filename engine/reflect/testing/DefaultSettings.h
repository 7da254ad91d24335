#pragma once

#include <any>
#include <initializer_list>
#include <span>

#include "engine/reflect/Property.h"

namespace morvane::test {

/// Gives each of the settings its default value, as a new process has it before it reads a settings file.
void resetToDefaults(std::span<BaseProperty* const> settings);
void resetToDefaults(std::initializer_list<BaseProperty*> settings);
/// Every setting of the kinds.
void resetToDefaults(std::initializer_list<PropertyKind> kinds);

/// Whether a setting of a plain type (bool, int or float) holds `value`, as `getAsAny` gives it; false for one of any
/// other type.
bool holdsValue(const BaseProperty& setting, const std::any& value);
bool holdsDefault(const BaseProperty& setting);

} // namespace morvane::test
