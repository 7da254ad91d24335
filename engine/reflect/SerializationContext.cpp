#include "engine/reflect/SerializationContext.h"

#include "engine/core/Assert.h"
#include "engine/reflect/RTTIRegistry.h"
#include "engine/reflect/SerializationContextPacket.h"

namespace morvane {
namespace {

constexpr uint16_t kEnumCapacity = 0xFFFF;

Any restoreResource(const ResourceType& entry, const SerializationContext::ResourceResolver& resolve) {
    const RTTIClass* type = RTTIRegistry::instance().findByName(entry.typeName);
    const std::string_view typeName = type ? type->name() : entry.typeName;
    Any reference = resolve(typeName, entry);
    if (reference.empty() && entry.isInline)
        MORVANE_FAIL("No in-memory path bound for inline asset of type {}", typeName);
    else if (reference.empty())
        MORVANE_FAIL("Serialized asset does not exist:  {} ({})", entry.path, typeName);
    return reference;
}

} // namespace

void SerializationContext::restore(const SerializationContextPacket& packet, const ResourceResolver& resolve) {
    for (const StringTableEntry& entry : packet.stringTableEntries)
        strings<char>().append(entry.value, entry.id);
    for (const U16stringTableEntry& entry : packet.wStringTableEntries)
        strings<char16_t>().append(entry.value, entry.id);
    for (const ResourceType& entry : packet.resourceTypes)
        m_resources.push_back(restoreResource(entry, resolve));
    for (const EnumValueEntry& entry : packet.enumValueEntries)
        m_enums.push_back({entry.typeName, entry.valueName, entry.value});
}

uint16_t SerializationContext::internEnum(std::string_view typeName, std::string_view valueName, int32_t value) {
    std::pair key{std::string(typeName), value};
    if (const auto found = m_enumIndices.find(key); found != m_enumIndices.end()) return found->second;
    if (!MORVANE_VERIFY(m_enums.size() < kEnumCapacity, "Too many enumeration values in one archive"))
        return kEnumCapacity;
    const auto index = static_cast<uint16_t>(m_enums.size());
    m_enums.push_back({key.first, std::string(valueName), value});
    m_enumIndices.emplace(std::move(key), index);
    return index;
}

std::optional<int32_t> SerializationContext::enumValueAt(uint16_t index) const {
    return index < m_enums.size() ? std::optional(m_enums[index].value) : std::nullopt;
}

int32_t SerializationContext::internResource(const void* record, Any reference) {
    const auto [entry, added] = m_resourceIndices.emplace(record, static_cast<int32_t>(m_resources.size()));
    if (added) m_resources.push_back(std::move(reference));
    return entry->second;
}

const Any* SerializationContext::resourceAt(int32_t index) const {
    return static_cast<size_t>(index) < m_resources.size() ? &m_resources[index] : nullptr;
}

} // namespace morvane
