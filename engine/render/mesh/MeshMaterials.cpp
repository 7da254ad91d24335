/*
 * Keeps a table from mesh serials to material lists, guarded by one mutex, and ties an entry's
 * life to its mesh. loadBinmeshResource reads a mesh, builds materials for its inline images and
 * wraps both with withMeshMaterials, whose holder removes the entry when the last pointer goes.
 */
#include "engine/render/mesh/MeshMaterials.h"

#include <mutex>
#include <unordered_map>

#include "engine/mesh/MeshFile.h"
#include "engine/render/mesh/Material.h"

namespace morvane {
namespace {

/// A mesh's holder, which takes the mesh's materials away with it.
struct MeshWithMaterials {
    explicit MeshWithMaterials(std::shared_ptr<Mesh> mesh) : mesh(std::move(mesh)) {}
    // The body runs before the member is released, so the mesh is still alive when its serial is
    // read.
    ~MeshWithMaterials() { forgetMeshMaterials(*mesh); }
    MeshWithMaterials(const MeshWithMaterials&) = delete;
    MeshWithMaterials& operator=(const MeshWithMaterials&) = delete;

    std::shared_ptr<Mesh> mesh;
};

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
    // The pointer is copied under the lock, so the caller's list survives a later forget or
    // replacement.
    return found == known.materials.end() ? nullptr : found->second;
}

std::shared_ptr<Mesh> withMeshMaterials(std::shared_ptr<Mesh> mesh, MeshMaterialList materials) {
    if (!mesh) return nullptr;
    auto owner = std::make_shared<MeshWithMaterials>(std::move(mesh));
    setMeshMaterials(*owner->mesh, std::make_shared<const MeshMaterialList>(std::move(materials)));
    // Points at the mesh but shares ownership of the holder, so the last release runs the holder's
    // destructor.
    return std::shared_ptr<Mesh>(owner, owner->mesh.get());
}

MeshMaterialList inlineTextureMaterials(const Mesh& mesh) {
    MeshMaterialList materials;
    for (const Mesh::InlineTextureAsset& texture : mesh.inlineTextureAssets()) {
        // Resizing inside the loop leaves the list empty when there are no images. With three
        // slots and an image for slot 1, the result is empty, image, empty; an index past the
        // slots makes at throw.
        materials.resize(mesh.data().materials.size());
        materials.at(texture.materialIndex) = makeDiffuseTextureMaterial(texture.image);
    }
    return materials;
}

std::shared_ptr<Mesh> loadBinmeshResource(const Path& path, const Cancellable& cancellation) {
    std::shared_ptr<Mesh> mesh = MeshResourceManager::loadMeshFile(path, kOldestArchiveVersion, cancellation);
    if (!mesh || mesh->inlineTextureAssets().empty()) return mesh;
    // Built in a statement of its own, before the mesh is moved from.
    MeshMaterialList materials = inlineTextureMaterials(*mesh);
    return withMeshMaterials(std::move(mesh), std::move(materials));
}

} // namespace morvane
