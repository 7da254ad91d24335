#include "engine/entity/System.h"

#include <forward_list>

#include "engine/core/TypeName.h"
#include "engine/reflect/RTTIBuilder.h"

namespace morvane {

MORVANE_REFLECT(BaseSystem, "BaseSystem") {}

const RTTIClass& BaseSystem::registerSystemClass(const std::type_info& type, const RTTIClass& parent, Factory factory) {
    // Class nodes refer to their names, and are never destroyed.
    static auto& names = *new std::forward_list<std::string>;
    return RTTIRegistry::instance().add(
        {.name = names.emplace_front(systemTypeName(type)), .type = &type, .parent = &parent, .factory = factory});
}

std::string systemTypeName(TypeId type) {
    constexpr std::string_view kEngineNamespace = "morvane::";
    const std::string name = typeName(type.info());
    return name.starts_with(kEngineNamespace) ? name.substr(kEngineNamespace.size()) : name;
}

std::vector<SystemDependency>& systemDependencyDeclarations() {
    static std::vector<SystemDependency> declarations;
    return declarations;
}

} // namespace morvane
