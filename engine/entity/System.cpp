#include "engine/entity/System.h"

#include <forward_list>

#include "engine/core/TypeName.h"
#include "engine/reflect/RTTIBuilder.h"

namespace morvane {

MORVANE_REFLECT(BaseSystem, "BaseSystem") {}

namespace {

/// What the systems share; it holds nothing yet, and lives as long as the process.
struct SharedSystemState {};

} // namespace

BaseSystem::BaseSystem() {
    static SharedSystemState state{};
    m_sharedState = &state;
}

const RTTIClass& BaseSystem::registerSystemClass(const std::type_info& type, const RTTIClass& parent, Factory factory,
                                                 std::string_view name) {
    // Class nodes refer to their names, and are never destroyed.
    static auto& names = *new std::forward_list<std::string>;
    return RTTIRegistry::instance().add(
        {.name = names.emplace_front(name.empty() ? systemTypeName(type) : std::string(name)),
         .type = &type,
         .parent = &parent,
         .factory = factory});
}

std::string systemTypeName(TypeId type) {
    // A system class that names its own class node is known by that name everywhere.
    if (const RTTIClass* record = RTTIRegistry::instance().findByType(type.info());
        record && record->isA(BaseSystem::rttiClass()))
        return std::string(record->name());
    constexpr std::string_view kEngineNamespace = "morvane::";
    const std::string name = typeName(type.info());
    return name.starts_with(kEngineNamespace) ? name.substr(kEngineNamespace.size()) : name;
}

std::vector<SystemDependency>& systemDependencyDeclarations() {
    static std::vector<SystemDependency> declarations;
    return declarations;
}

} // namespace morvane
