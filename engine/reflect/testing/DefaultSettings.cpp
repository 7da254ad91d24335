/*
 * Resets settings to their defaults, from a list or by walking the registry of a kind, and
 * compares the value a setting holds with a given one.
 */
#include "engine/reflect/testing/DefaultSettings.h"

namespace morvane::test {

void resetToDefaults(std::span<BaseProperty* const> settings) {
    for (BaseProperty* setting : settings)
        setting->setFromAny(setting->getDefaultAsAny());
}

void resetToDefaults(std::initializer_list<BaseProperty*> settings) {
    resetToDefaults(std::span<BaseProperty* const>(settings.begin(), settings.size()));
}

void resetToDefaults(std::initializer_list<PropertyKind> kinds) {
    for (const PropertyKind kind : kinds)
        for (const auto& [name, setting] : propertyRegistry(kind))
            setting->setFromAny(setting->getDefaultAsAny());
}

// The pointer form of any_cast gives null for another type, so both sides must hold the same one:
// an int 1 does not match a float 1. Nothing is converted.
bool holdsValue(const BaseProperty& setting, const std::any& value) {
    const std::any held = setting.getAsAny();
    const auto equal = [&]<class T>() {
        const T* mine = std::any_cast<T>(&held);
        const T* given = std::any_cast<T>(&value);
        return mine && given && *mine == *given;
    };
    return equal.operator()<bool>() || equal.operator()<float>() || equal.operator()<int>();
}

bool holdsDefault(const BaseProperty& setting) {
    return holdsValue(setting, setting.getDefaultAsAny());
}

} // namespace morvane::test
