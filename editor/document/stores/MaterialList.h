#pragma once

#include "engine/core/LocId.h"
#include "engine/core/Namespaces.h"
#include "engine/core/containers/Cow.h"
#include "engine/math/Color.h"
#include "sculpt/ops/brush/VertexColorRole.h"

#include <optional>
#include <vector>

namespace zq {

/// Names a material of a `MaterialList` until it is deleted.
struct MaterialHandle {
    /// The slot's index plus one; 0 is no material.
    uint16_t slotNumber = 0;
    uint16_t generation = 0;

    explicit operator bool() const { return slotNumber != 0; }
    size_t index() const { return slotNumber - size_t{1}; }
    bool operator==(const MaterialHandle&) const = default;
};

/// From the handles of a list to those of its compacted copy.
struct MaterialRemap {
    /// By slot number.
    std::vector<MaterialHandle> handles;

    MaterialHandle remap(MaterialHandle old) const;
};

/// The materials of a document. A deleted material leaves a free slot, which the next new one takes.
class MaterialList {
public:
    static constexpr size_t kMaxSlots = UINT16_MAX;

    /// The list that `holder` points to, copied first if a snapshot shares it.
    static MaterialList& makeWritable(cow<MaterialList>& holder) { return holder.write(); }

    /// Colours are linear.
    struct Entry {
        LocString name;
        /// The material's number in documents and exports; unique among the used slots.
        uint32_t exportId = 0;
        VertexColorRole vertexColorRole = VertexColorRole::Diffuse;
        color3 diffuseColor{1, 0, 1};
        float ior = 1.3f;
        float metallic = 0;
        float roughness = 0.618f;
        color3 emissiveColor{0, 0, 0};
        bool free = false;
        uint16_t generation = 0;
    };

    /// Holds one default material.
    MaterialList() { addDefaultMaterial(); }
    explicit MaterialList(std::vector<Entry> slots) : m_slots(std::move(slots)) {}

    const std::vector<Entry>& slots() const { return m_slots; }
    /// Null unless the handle names a material.
    const Entry* find(MaterialHandle handle) const;
    Entry* find(MaterialHandle handle);

    /// None for a free slot.
    MaterialHandle getHandle(size_t index) const;
    std::vector<MaterialHandle> getUsedHandles() const;
    /// None when all slots are free.
    MaterialHandle firstUsedHandle() const;
    /// Another material to take the place of this one, or none.
    MaterialHandle findReplacement(MaterialHandle handle) const;
    bool allFree() const { return !firstUsedHandle(); }
    uint32_t nextExportId() const;

    /// These give none when the list is full.
    MaterialHandle addDefaultMaterial();
    /// The copy gets an export id and a generation of its own.
    MaterialHandle addMaterial(Entry entry);
    /// The caller has moved the material's nodes to another one.
    void remove(MaterialHandle handle);

    /// A list of the used slots only.
    std::pair<MaterialList, MaterialRemap> densify() const;
    /// Gives every material a new generation, which invalidates all handles.
    void regenerate();

private:
    std::vector<Entry> m_slots;
};

} // namespace zq
