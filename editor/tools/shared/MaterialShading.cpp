/*
 * Finds a material by its handle and copies its shading fields one by one into the sculpt
 * renderer's own struct.
 */
#include "editor/tools/shared/MaterialShading.h"

namespace zq {

std::optional<SculptMaterial> sculptMaterialOf(const MaterialList& materials, MaterialHandle handle) {
    const MaterialList::Entry* entry = materials.find(handle);
    if (!entry) return std::nullopt;
    // The pointer into the list is not kept past the call.
    return SculptMaterial{
        .ior = entry->ior,
        .metallic = entry->metallic,
        .diffuseColor = entry->diffuseColor,
        .vertexColorRole = entry->vertexColorRole,
        .emissiveColor = entry->emissiveColor,
        .roughness = entry->roughness,
    };
}

} // namespace zq
