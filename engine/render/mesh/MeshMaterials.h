#pragma once

#include <memory>
#include <vector>

#include "engine/core/progress/Cancellable.h"
#include "engine/resource/ResRef.h"

namespace morvane {

class Material;
class Mesh;

using MeshMaterialList = std::vector<ResRef<Material>>;

/// The materials of meshes read from files, known by the mesh. A file's materials live in memory only, so the paths of
/// a mesh's slots cannot name them; whoever holds such a mesh finds them here. Any thread.
///
/// `setMeshMaterials` gives a mesh its materials, in the order of its slots, until `forgetMeshMaterials`; whoever
/// owns the mesh forgets them before it goes.
void setMeshMaterials(const Mesh& mesh, std::shared_ptr<const MeshMaterialList> materials);
void forgetMeshMaterials(const Mesh& mesh);
/// Null for a mesh that was given none.
std::shared_ptr<const MeshMaterialList> meshMaterials(const Mesh& mesh);

/// The mesh, given `materials` until its last holder lets it go.
std::shared_ptr<Mesh> withMeshMaterials(std::shared_ptr<Mesh> mesh, MeshMaterialList materials);
/// For each slot of the mesh that its file gave an image, a white material that shows the image; the other slots are
/// empty, drawn with what the mesh's own list names. Empty when the mesh has no such image.
MeshMaterialList inlineTextureMaterials(const Mesh& mesh);
/// The resource loader of ".binmesh" files, with the materials of their images.
std::shared_ptr<Mesh> loadBinmeshResource(const Path& path, const Cancellable& cancellation);

} // namespace morvane
