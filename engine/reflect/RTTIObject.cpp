#include "engine/reflect/RTTIObject.h"

#include "engine/core/Assert.h"
#include "engine/reflect/RTTIRegistry.h"

namespace morvane {
namespace {

const RTTIClass& registerRoot(std::string_view name, const std::type_info& type) {
    return RTTIRegistry::instance().add({.name = name, .type = &type, .labelPattern = "Entity"});
}

[[maybe_unused]] const RTTIClass* const kRoots[] = {&RTTIStruct::rttiClass(), &RTTIObject::rttiClass()};

} // namespace

const RTTIClass& RTTIStruct::rttiClass() {
    static const RTTIClass& node = registerRoot("RTTIStruct", typeid(RTTIStruct));
    return node;
}

const RTTIClass& RTTIObject::rttiClass() {
    static const RTTIClass& node = registerRoot("RTTIObject", typeid(RTTIObject));
    return node;
}

std::unique_ptr<RTTIObject> RTTIObject::clone() const {
    const RTTIClass& type = getRTTIClass();
    std::unique_ptr<RTTIObject> copy = type.create();
    if (!MORVANE_VERIFY(copy != nullptr, "Cannot clone a {}: the class has no factory", type.name())) return nullptr;
    for (const RTTIAttribute* attribute : type.attributes())
        attribute->copyValue(*this, *copy);
    return copy;
}

bool RttiObjectWithCompare::operator==(const RttiObjectWithCompare& other) const {
    return &getRTTIClass() == &other.getRTTIClass() && attributesEqual(getRTTIClass(), *this, other);
}

} // namespace morvane
