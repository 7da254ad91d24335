#pragma once

#include "engine/reflect/RTTIClass.h"

#include <mutex>
#include <typeindex>

namespace morvane {

/// All reflected classes of the process, by type and by name. Safe on any thread.
class RTTIRegistry {
public:
    /// Never destroyed, so that class nodes outlive every static object.
    static RTTIRegistry& instance();

    /// A later class takes over a name that an earlier one has.
    const RTTIClass& add(RTTIClassDescription description);

    /// Lets `alias` find the class registered as `className` too. The class must be registered.
    void addAlias(std::string_view className, std::string_view alias);

    /// Finds class names and aliases alike.
    const RTTIClass* findByName(std::string_view name) const;
    const RTTIClass* findByType(const std::type_info& type) const;

    /// In the order of registration.
    std::vector<const RTTIClass*> classes() const;

private:
    RTTIRegistry() = default;

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<RTTIClass>> m_classes;
    std::unordered_map<std::type_index, RTTIClass*> m_byType;
    std::unordered_map<std::string_view, RTTIClass*> m_byName;
};

} // namespace morvane
