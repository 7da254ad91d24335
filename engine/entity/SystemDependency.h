#pragma once

#include <typeinfo>
#include <vector>

namespace morvane {

/// A type's identity as a value. Unlike `std::type_index` it leads back to the `std::type_info`.
class TypeId {
public:
    TypeId(const std::type_info& info) : m_info(&info) {}

    const std::type_info& info() const { return *m_info; }
    bool operator==(const TypeId& other) const { return info() == other.info(); }

private:
    const std::type_info* m_info;
};

enum class DependencyEdgeType {
    ToSystem,
    ToObject, ///< The target is a plain object, which passes its own dependencies on to the system that owns it.
};

struct SystemDependency {
    TypeId system; ///< The declaring type; usually a system, but any type will do.
    TypeId dependency;
    bool strong; ///< The dependency starts first. Otherwise it only has to be in the composition.
    DependencyEdgeType edgeType;

    bool operator==(const SystemDependency&) const = default;
};

/// Everything that the program declares. Static initialisers append to it; nothing else changes it.
std::vector<SystemDependency>& systemDependencyDeclarations();

} // namespace morvane
