#include "engine/reflect/RTTIClass.h"

#include "engine/reflect/ArchiveFormat.h"

#include <algorithm>

namespace morvane {

RTTIClass::RTTIClass(RTTIClassDescription description) : m_description(std::move(description)) {
    if (parent()) m_attributes = parent()->m_attributes;
    for (const auto& attribute : m_description.ownAttributes) {
        attribute->m_owner = this;
        m_attributes.push_back(attribute.get());
    }
    for (const RTTIAttribute* attribute : m_attributes)
        m_attributeIndex[attribute->name()] = attribute;
}

bool RTTIClass::isA(const RTTIClass& base) const {
    return this == &base || (parent() && parent()->isA(base));
}

bool RTTIClass::acceptsStoredName(std::string_view storedName) const {
    return storedName == name() || storedName == kNullTypeName ||
           std::ranges::find(aliases(), storedName) != aliases().end();
}

const RTTIAttribute* RTTIClass::findAttribute(std::string_view name) const {
    const auto found = m_attributeIndex.find(name);
    return found == m_attributeIndex.end() ? nullptr : found->second;
}

std::unique_ptr<RTTIObject> RTTIClass::create() const {
    return std::unique_ptr<RTTIObject>(hasFactory() ? m_description.factory() : nullptr);
}

} // namespace morvane
