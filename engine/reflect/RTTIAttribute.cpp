#include "engine/reflect/RTTIAttribute.h"

#include "engine/core/Assert.h"
#include "engine/core/TypeName.h"
#include "engine/reflect/RTTIClass.h"
#include "engine/reflect/ValueCodec.h"

#include <algorithm>
#include <stdexcept>

namespace morvane {
namespace {

constexpr uint32_t kWithoutValue = AttributeFlag::SetOnly | AttributeFlag::Removed;
constexpr uint32_t kNeverWritten = kWithoutValue | AttributeFlag::NotSaved;
constexpr uint32_t kNeverCopied = kWithoutValue | AttributeFlag::NotCopied;

} // namespace

void RTTIAttribute::copyValue(const RTTIStruct& from, RTTIStruct& to) const {
    if (!hasAnyFlag(kNeverCopied)) assign(from, to);
}

bool RTTIAttribute::isOmitted(const RTTIStruct& object) const {
    return hasAnyFlag(AttributeFlag::OmitIfDefault) && holdsDefault(object);
}

void RTTIAttribute::writeYamlNamed(YAMLArchiveWriter& writer, const RTTIStruct& object) const {
    if (isOmitted(object)) return;
    writer.writeKey(m_name);
    writeYamlValue(writer, object);
}

void RTTIAttribute::writeBinaryNamed(BinaryArchiveWriter& writer, const RTTIStruct& object) const {
    if (isOmitted(object)) return;
    writer.beginEntry();
    writer.writeString(m_name);
    writeBinaryValue(writer, object);
}

void RTTIAttribute::throwImmutable() {
    throw std::runtime_error("Attempted to call getMutableValue on an immutable attribute.");
}

void RTTIAttribute::throwNotCopyable(std::string_view operation, const std::type_info& type) {
    throw std::runtime_error(fmt::format("Can't call {} for non-copyable type {}", operation, typeName(type)));
}

void RTTIAttribute::reportRemoved() {
    MORVANE_FAIL("Cannot get value of removed attribute.");
}

void writeAttributesYaml(YAMLArchiveWriter& writer, const RTTIClass& type, const RTTIStruct& object) {
    for (const RTTIAttribute* attribute : type.attributes()) {
        if (!attribute->hasAnyFlag(kNeverWritten)) attribute->writeYamlNamed(writer, object);
    }
}

void writeAttributesBinary(BinaryArchiveWriter& writer, const RTTIClass& type, const RTTIStruct& object) {
    for (const RTTIAttribute* attribute : type.attributes()) {
        if (!attribute->hasAnyFlag(kNeverWritten)) attribute->writeBinaryNamed(writer, object);
    }
}

bool attributesEqual(const RTTIClass& type, const RTTIStruct& a, const RTTIStruct& b) {
    return std::ranges::all_of(type.attributes(), [&](const RTTIAttribute* attribute) {
        return attribute->hasAnyFlag(kWithoutValue) || attribute->valuesEqual(a, b);
    });
}

} // namespace morvane
