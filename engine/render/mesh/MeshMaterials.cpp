#include "engine/render/mesh/MeshMaterials.h"

#include <mutex>
#include <unordered_map>

#include "engine/mesh/Mesh.h"
#include "engine/render/mesh/Material.h"

namespace morvane {
namespace {

struct MeshMaterialTable {
    std::mutex mutex;
    /// By the meshes' serials, which no two meshes of the process share.
    std::unordered_map<uint64_t, std::shared_ptr<const MeshMaterialList>> materials;
};

MeshMaterialTable& table() {
    static MeshMaterialTable instance;
    return instance;
}

} // namespace

void setMeshMaterials(const Mesh& mesh, std::shared_ptr<const MeshMaterialList> materials) {
    MeshMaterialTable& known = table();
    const std::lock_guard lock(known.mutex);
    if (materials)
        known.materials[mesh.serial()] = std::move(materials);
    else
        known.materials.erase(mesh.serial());
}

void forgetMeshMaterials(const Mesh& mesh) {
    setMeshMaterials(mesh, nullptr);
}

std::shared_ptr<const MeshMaterialList> meshMaterials(const Mesh& mesh) {
    MeshMaterialTable& known = table();
    const std::lock_guard lock(known.mutex);
    const auto found = known.materials.find(mesh.serial());
    return found == known.materials.end() ? nullptr : found->second;
}

} // namespace morvane
