#include "engine/reflect/RTTIRegistry.h"

#include "engine/core/Assert.h"

namespace morvane {

RTTIRegistry& RTTIRegistry::instance() {
    static RTTIRegistry* const registry = new RTTIRegistry;
    return *registry;
}

const RTTIClass& RTTIRegistry::add(RTTIClassDescription description) {
    const std::scoped_lock lock(m_mutex);
    RTTIClass* node = m_classes.emplace_back(new RTTIClass(std::move(description))).get();
    if (node->parent()) m_byType.at(node->parent()->type())->m_derived.push_back(node);
    m_byType[node->type()] = node;
    m_byName[node->name()] = node;
    return *node;
}

void RTTIRegistry::addAlias(std::string_view className, std::string_view alias) {
    const std::scoped_lock lock(m_mutex);
    const auto found = m_byName.find(className);
    if (!MORVANE_VERIFY(found != m_byName.end(), "No class {} to call {}", className, alias)) return;
    RTTIClass* node = found->second;
    m_byName[node->m_aliases.emplace_back(alias)] = node;
}

const RTTIClass* RTTIRegistry::findByName(std::string_view name) const {
    const std::scoped_lock lock(m_mutex);
    const auto found = m_byName.find(name);
    return found == m_byName.end() ? nullptr : found->second;
}

const RTTIClass* RTTIRegistry::findByType(const std::type_info& type) const {
    const std::scoped_lock lock(m_mutex);
    const auto found = m_byType.find(type);
    return found == m_byType.end() ? nullptr : found->second;
}

std::vector<const RTTIClass*> RTTIRegistry::classes() const {
    const std::scoped_lock lock(m_mutex);
    std::vector<const RTTIClass*> nodes;
    for (const auto& node : m_classes)
        nodes.push_back(node.get());
    return nodes;
}

} // namespace morvane
