#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "libs/usd/FileFormat.h"
#include "libs/usd/Result.h"
#include "libs/usd/Types.h"

struct aiScene;

namespace formats {

/// A file that a writer made in memory.
struct MemoryFile {
    std::string path;
    std::vector<std::byte> bytes;
};

/// The textures that a mesh file refers to, each once, by a path beside it.
struct TextureCopies {
    /// The copies to write beside the mesh file.
    std::vector<MemoryFile> files;
    /// The file names taken beside the mesh file.
    std::set<std::string> used;
    std::vector<std::string> warnings;

    /// The path, relative to the mesh file's `folder`, by which it refers to the texture at `source` (a resolved file,
    /// or a package's member: "a.usdz[textures/wood.png]"). A file inside the folder, such as a texture that the
    /// export put below it, keeps its place; any other is read once and copied beside the mesh file under a name of
    /// its own. Empty, with a warning, when it cannot be read.
    std::string copy(const std::string& source, const std::filesystem::path& folder);

private:
    std::map<std::string, std::string> m_pathOf;
};

/// A scene for assimp's exporters, which owns its meshes, materials and nodes as assimp's own scenes do.
struct AssimpSceneDeleter {
    void operator()(aiScene* scene) const;
};
using AssimpScene = std::unique_ptr<aiScene, AssimpSceneDeleter>;

/// An empty scene with a root node of that name.
AssimpScene makeAssimpScene(const std::string& rootName);

/// Exports the scene with the exporter of `formatId` ("stlb", "fbx") as one file in memory.
usd::Result<std::vector<std::byte>> exportToMemory(const aiScene& scene, const char* formatId);

/// Exports the scene with the exporter of `formatId` as if to `destination`, capturing every file the exporter opens
/// (an OBJ's MTL beside it) under its own name instead of writing it.
usd::Result<std::vector<MemoryFile>> exportFilesToMemory(const aiScene& scene, const char* formatId,
                                                         const std::string& destination);

/// Writes the files through the context's durable replace in order, the target last, so that a failure leaves the
/// target as it was. A failure gives "Error.CannotWrite_s" with the file.
usd::Status replaceFiles(const usd::WriteContext& context, const std::vector<MemoryFile>& files);

} // namespace formats

struct aiMesh;
struct aiMaterial;

namespace formats {

struct VertexMesh;
struct FlatMaterial;

/// An assimp mesh of the vertices and faces, polygons kept; with `mirrored`, every face's corners run backwards.
aiMesh* makeAssimpMesh(const VertexMesh& mesh, const std::string& name, unsigned materialIndex, bool mirrored);

/// An assimp material of the preview surface; `texture` names the diffuse texture as the file should refer to it. The
/// roughness also goes in as the Phong shininess that reads back as it, and the metalness as the reflection factor.
aiMaterial* makeAssimpMaterial(const FlatMaterial& material, const std::string& texture);

struct FlatScene;

/// The mean colour of the meshes bound to the material, weighted by area, in the stage's colour encoding; none when
/// those meshes carry no colours.
std::optional<usd::Vec3f> meanPaint(const FlatScene& scene, std::size_t material);

/// The scene's material as formats show it whose readers link no vertex colour to a material: a diffuse or emissive
/// input that reads the painted colour takes the mean paint of the meshes bound to it in place of white.
FlatMaterial materialAsShown(const FlatScene& scene, std::size_t index);

/// The Phong exponent whose usual conversion, 1 - sqrt(exponent) / 10, gives the roughness back.
float shininessOfRoughness(float roughness);

} // namespace formats
