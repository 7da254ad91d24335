/*
 * Keeps materials in slots that are reused after deletion, and names them by handles of slot
 * number and generation. A lookup rebuilds the slot's current handle and compares it with the one
 * given, so a handle to a deleted or replaced material finds nothing. Export ids are separate from
 * slots: a new material takes the smallest number not in use.
 */
#include "editor/document/stores/MaterialList.h"

#include "engine/core/Assert.h"

#include <algorithm>
#include <utility>

namespace zq {
namespace {

/// sRGB. Successive new materials take these in turn.
constexpr uint8_t kPalette[][3] = {
    {128, 89, 70},  {196, 166, 0},  {15, 121, 125}, {155, 64, 0},   {81, 81, 211},   {188, 28, 116},
    {55, 153, 71},  {162, 40, 173}, {115, 181, 58}, {255, 226, 46}, {111, 56, 177},  {38, 192, 199},
    {88, 224, 111}, {226, 73, 157}, {207, 62, 220}, {155, 236, 84}, {157, 100, 225}, {144, 144, 250},
};

/// Shared by all lists, so that a handle of one is unlikely to be valid in another.
uint16_t takeGeneration() {
    static uint16_t next = 0;
    return next++;
}

} // namespace

MaterialHandle MaterialRemap::remap(MaterialHandle old) const {
    // Entry 0 is the null handle, so none maps to none. The generation is not compared: `old` must
    // be a current handle of the list that was compacted.
    if (old.slotNumber < handles.size()) return handles[old.slotNumber];
    MORVANE_FAIL("Invalid input handle (OOB) {}", old.slotNumber);
    return {};
}

const MaterialList::Entry* MaterialList::find(MaterialHandle handle) const {
    // The null test comes first because `index()` of a null handle wraps around, and the bounds
    // test precedes `getHandle`, which reports an index out of range. A free slot yields a null
    // handle, which never equals `handle`.
    const bool isValid = handle && handle.index() < m_slots.size() && getHandle(handle.index()) == handle;
    return isValid ? &m_slots[handle.index()] : nullptr;
}

MaterialList::Entry* MaterialList::find(MaterialHandle handle) {
    // `as_const` selects the const overload; without it this function would call itself without
    // end.
    return const_cast<Entry*>(std::as_const(*this).find(handle));
}

MaterialHandle MaterialList::getHandle(size_t index) const {
    if (!MORVANE_VERIFY(index < m_slots.size(), "Invalid pointer") || m_slots[index].free) return {};
    return {uint16_t(index + 1), m_slots[index].generation};
}

std::vector<MaterialHandle> MaterialList::getUsedHandles() const {
    std::vector<MaterialHandle> handles;
    for (size_t index = 0; index < m_slots.size(); ++index)
        if (!m_slots[index].free) handles.push_back(getHandle(index));
    return handles;
}

MaterialHandle MaterialList::firstUsedHandle() const {
    const auto used = std::find_if(m_slots.begin(), m_slots.end(), [](const Entry& slot) { return !slot.free; });
    return used == m_slots.end() ? MaterialHandle{} : getHandle(used - m_slots.begin());
}

MaterialHandle MaterialList::findReplacement(MaterialHandle handle) const {
    if (!find(handle)) return {};
    for (const MaterialHandle other : getUsedHandles())
        if (other != handle) return other;
    return {};
}

// The smallest unused number: ids 0, 1 and 3 give 2, and an empty list gives 0.
uint32_t MaterialList::nextExportId() const {
    std::vector<uint32_t> ids;
    for (const Entry& slot : m_slots)
        if (!slot.free) ids.push_back(slot.exportId);
    std::sort(ids.begin(), ids.end());

    uint32_t candidate = 0;
    for (const uint32_t id : ids) {
        // The ids are sorted, so the first one above the candidate proves a gap there.
        if (id > candidate) break;
        if (MORVANE_VERIFY(id == candidate, "duplicate export id detected")) ++candidate;
    }
    return candidate;
}

MaterialHandle MaterialList::addDefaultMaterial() {
    const MaterialHandle handle = addMaterial({});
    if (Entry* entry = find(handle)) {
        // The export id is known only once `addMaterial` has assigned it. The palette has 18
        // colours, so id 18 starts again at the first.
        const auto [red, green, blue] = kPalette[entry->exportId % std::size(kPalette)];
        entry->name = LocId::format("Label.MaterialDefaultName_i", entry->exportId);
        entry->diffuseColor = srgbToLinear(color3::fromBytes(red, green, blue));
    }
    return handle;
}

MaterialHandle MaterialList::addMaterial(Entry entry) {
    // Recursion ends after one step, since the default entry is not marked free.
    if (entry.free) return addDefaultMaterial();
    const auto freeSlot = std::find_if(m_slots.begin(), m_slots.end(), [](const Entry& slot) { return slot.free; });
    // Without a free slot the search ends at `end()`, and the index is that of a new slot at the
    // back.
    const size_t index = freeSlot - m_slots.begin();
    if (index >= kMaxSlots) return {};

    entry.exportId = nextExportId();
    entry.generation = takeGeneration();
    // `max` keeps a reused slot in the middle from truncating the list. Growth may move the
    // entries, so pointers from `find` must not be kept across this call.
    m_slots.resize(std::max(m_slots.size(), index + 1));
    m_slots[index] = std::move(entry);
    return getHandle(index);
}

void MaterialList::remove(MaterialHandle handle) {
    if (Entry* entry = find(handle)) entry->free = true;
}

std::pair<MaterialList, MaterialRemap> MaterialList::densify() const {
    MaterialList dense{std::vector<Entry>()};
    // The leading null handle stands for slot number 0. Slots used, free, used give the handles
    // none, 1, none, 2; the copies keep their generations.
    MaterialRemap remap{.handles = {MaterialHandle{}}};
    for (const Entry& slot : m_slots) {
        if (!slot.free) dense.m_slots.push_back(slot);
        remap.handles.push_back(slot.free ? MaterialHandle{} : dense.getHandle(dense.m_slots.size() - 1));
    }
    return {std::move(dense), std::move(remap)};
}

void MaterialList::regenerate() {
    for (Entry& slot : m_slots)
        if (!slot.free) slot.generation = takeGeneration();
}

} // namespace zq
