#pragma once

#include "engine/reflect/RTTIAttribute.h"

#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace morvane {

/// What a class says about itself. All texts are static.
struct RTTIClassDescription {
    std::string_view name;
    const std::type_info* type = nullptr;
    const RTTIClass* parent = nullptr;
    std::string_view labelPattern = "{name}";
    std::vector<std::unique_ptr<RTTIAttribute>> ownAttributes;
    RTTIObject* (*factory)() = nullptr;
    bool lenientRead = false;
};

/// The node of one reflected class. The registry owns it; it does not change after start-up, so reading takes no lock.
class RTTIClass {
public:
    RTTIClass(const RTTIClass&) = delete;
    RTTIClass& operator=(const RTTIClass&) = delete;

    /// Archives store this name.
    std::string_view name() const { return m_description.name; }
    std::string_view labelPattern() const { return m_description.labelPattern; }
    /// Further names that find the class, added by `RTTIRegistry::addAlias`.
    const std::deque<std::string>& aliases() const { return m_aliases; }
    const std::type_info& type() const { return *m_description.type; }

    /// Null for the two roots.
    const RTTIClass* parent() const { return m_description.parent; }
    std::span<const RTTIClass* const> derived() const { return m_derived; }

    /// Whether this is `base` or derives from it.
    bool isA(const RTTIClass& base) const;

    /// Whether an object stored under `storedName` may be read into an instance: the name, an alias or "null".
    bool acceptsStoredName(std::string_view storedName) const;

    /// Whether YAML reading skips unknown attributes and bad values with a warning instead of failing.
    bool lenientRead() const { return m_description.lenientRead; }

    /// The parent's attributes, then the class's own in the order of declaration.
    std::span<const RTTIAttribute* const> attributes() const { return m_attributes; }
    const RTTIAttribute* findAttribute(std::string_view name) const;

    bool hasFactory() const { return m_description.factory != nullptr; }

    /// A default instance, or null without a factory or while the factory can make none.
    std::unique_ptr<RTTIObject> create() const;

private:
    friend class RTTIRegistry;

    explicit RTTIClass(RTTIClassDescription description);

    RTTIClassDescription m_description;
    std::vector<const RTTIAttribute*> m_attributes;
    std::unordered_map<std::string_view, const RTTIAttribute*> m_attributeIndex;
    std::vector<const RTTIClass*> m_derived;
    /// A deque keeps each name in place, as the registry's index refers to it.
    std::deque<std::string> m_aliases;
};

} // namespace morvane
