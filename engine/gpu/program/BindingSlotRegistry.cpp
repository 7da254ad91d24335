/*
 * Hands out consecutive slot numbers by name, with a separate table per kind and one mutex around
 * lookup and insertion, so that racing threads get the same slot for a new name. Snapshots copy
 * the tables under that mutex and can be searched without it.
 */
#include "engine/gpu/program/BindingSlotRegistry.h"

#include <algorithm>

namespace morvane {

std::string BindingSlotRegistry::Snapshot::nameOf(BindingKind kind, std::int32_t slot) const {
    for (const auto& [name, range] : table(kind).slots) {
        // Ranges are half open: first 4 and count 3 own slots 4, 5 and 6.
        if (slot >= range.first && slot < range.first + range.count) return name;
    }
    return {};
}

std::int32_t BindingSlotRegistry::textureSlot(std::string_view name, std::int32_t arraySize) {
    return slot(BindingKind::Texture, name, std::max(arraySize, 1));
}

std::int32_t BindingSlotRegistry::uniformBufferSlot(std::string_view name) {
    return slot(BindingKind::UniformBuffer, name, 1);
}

std::int32_t BindingSlotRegistry::storageBufferSlot(std::string_view name) {
    return slot(BindingKind::StorageBuffer, name, 1);
}

std::int32_t BindingSlotRegistry::accelStructSlot(std::string_view name) {
    return slot(BindingKind::AccelerationStructure, name, 1);
}

BindingSlotRegistry::Snapshot BindingSlotRegistry::snapshot() const {
    const std::scoped_lock lock(m_mutex);
    return m_state;
}

std::int32_t BindingSlotRegistry::slot(BindingKind kind, std::string_view name, std::int32_t count) {
    const std::scoped_lock lock(m_mutex);
    Table& table = m_state.tables[static_cast<std::size_t>(kind)];
    // A known name returns its first slot whatever count is passed, so a range never grows.
    if (const auto known = table.slots.find(name); known != table.slots.end()) return known->second.first;

    const SlotRange range{.first = table.nextFree, .count = count};
    table.slots.emplace(name, range);
    table.nextFree += count;
    return range.first;
}

} // namespace morvane
