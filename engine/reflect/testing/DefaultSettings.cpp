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

} // namespace morvane::test
