/*
 * Makes material swatches for buttons. The shading and the button's reference must use the same
 * key, since that is what ties the ball to its material.
 */
#include "editor/panels/materials/MaterialButton.h"

#include "editor/tools/shared/MaterialShading.h"
#include "ui/render/MaterialSphereRenderer.h"

namespace zq {

// Slot 5 of generation 2 gives 0x20005.
uint64_t materialSwatchKey(MaterialHandle handle) {
    return uint64_t{handle.slotNumber} | uint64_t{handle.generation} << 16;
}

zgui::CustomButton makeMaterialButton(const MaterialList& materials, MaterialHandle handle,
                                      MaterialSphereRenderer* spheres) {
    if (spheres) {
        spheres->materials[materialSwatchKey(handle)] = makeSculptMaterialParams(sculptMaterialOf(materials, handle));
    }
    return zgui::CustomButton{.type = zgui::CustomButtonType::Material, .reference = materialSwatchKey(handle)};
}

// An `n` of 0 takes the fallback too, so an empty list is not indexed, and a negative `n` is
// rejected before the cast.
zgui::CustomButton makeMaterialButtonAt(const MaterialList& materials, int32_t n, MaterialSphereRenderer* spheres) {
    const std::vector<MaterialHandle> used = materials.getUsedHandles();
    const bool inUse = n >= 1 && static_cast<size_t>(n) < used.size();
    return makeMaterialButton(materials, inUse ? used[static_cast<size_t>(n)] : materials.firstUsedHandle(), spheres);
}

} // namespace zq
