#include "exchange/formats/fbx/FbxWriter.h"

#include <assimp/scene.h>
#include <fmt/format.h>

#include <filesystem>
#include <iterator>
#include <set>

#include "engine/core/Log.h"
#include "exchange/formats/assimp/AssimpExport.h"
#include "exchange/formats/fbx/FbxContainer.h"
#include "exchange/formats/flatten/MeshCorners.h"
#include "exchange/formats/flatten/PaintTexture.h"

namespace formats {
namespace {

/// FBX measures in centimetres.
constexpr double centimetresPerMetre = 100;

/// The axes of FBX's global settings for a stage's up axis: up, front and coordinate axis with their signs.
struct FbxAxes {
    std::int32_t up, upSign, front, frontSign, coord, coordSign;
};
constexpr FbxAxes zUpAxes{2, 1, 1, -1, 0, 1};
constexpr FbxAxes yUpAxes{1, 1, 2, 1, 0, 1};

aiMatrix4x4 assimpMatrix(const usd::Matrix4d& m) {
    // USD's rows carry the translation; assimp's columns do.
    aiMatrix4x4 out;
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            out[r][c] = static_cast<ai_real>(m[static_cast<int>(c)][static_cast<std::size_t>(r)]);
    return out;
}

void setGlobalSettings(aiScene& scene, const FlatScene& flat) {
    const FbxAxes axes = flat.upAxis == 'Z' ? zUpAxes : yUpAxes;
    scene.mMetaData = new aiMetadata;
    aiMetadata& data = *scene.mMetaData;
    data.Add("UpAxis", axes.up);
    data.Add("UpAxisSign", axes.upSign);
    data.Add("FrontAxis", axes.front);
    data.Add("FrontAxisSign", axes.frontSign);
    data.Add("CoordAxis", axes.coord);
    data.Add("CoordAxisSign", axes.coordSign);
    data.Add("UnitScaleFactor", centimetresPerMetre * flat.metersPerUnit);
}

} // namespace

usd::Result<std::vector<std::byte>> writeAssimpFbx(const FlatScene& flat, const std::vector<std::string>& textures) {
    AssimpScene scene = makeAssimpScene("root");
    setGlobalSettings(*scene, flat);

    std::vector<aiMaterial*> materials;
    for (std::size_t m = 0; m < flat.materials.size(); ++m)
        materials.push_back(makeAssimpMaterial(materialAsShown(flat, m), m < textures.size() ? textures[m] : ""));
    const auto defaultMaterial = static_cast<unsigned>(materials.size());
    FlatMaterial fallback;
    fallback.name = "default";
    materials.push_back(makeAssimpMaterial(fallback, {}));
    scene->mNumMaterials = static_cast<unsigned>(materials.size());
    scene->mMaterials = new aiMaterial*[materials.size()];
    std::copy(materials.begin(), materials.end(), scene->mMaterials);

    scene->mNumMeshes = static_cast<unsigned>(flat.meshes.size());
    scene->mMeshes = new aiMesh* [flat.meshes.size()] {};
    for (std::size_t m = 0; m < flat.meshes.size(); ++m) {
        const FlatMesh& mesh = flat.meshes[m];
        // The writer gives normals, colours and UVs a value per corner and a vector of three or four.
        if (mesh.faceIndices.size() * 4 > maxFbxArrayElements)
            return writerError(tooLargeError, fmt::format("{} ({} corners)", mesh.primPath, mesh.faceIndices.size()));
        const unsigned material = mesh.material ? static_cast<unsigned>(*mesh.material) : defaultMaterial;
        scene->mMeshes[m] = makeAssimpMesh(splitVertices(mesh), mesh.name, material, false);
    }

    std::vector<aiNode*> nodes;
    for (const FlatNode& flatNode : foldedMeshNodes(flat.nodes, MeshFold::SharedMeshes)) {
        auto* node = new aiNode(flatNode.name);
        node->mTransformation = assimpMatrix(flatNode.local);
        if (flatNode.mesh) {
            node->mMeshes = new unsigned[1]{static_cast<unsigned>(*flatNode.mesh)};
            node->mNumMeshes = 1;
        }
        nodes.push_back(node);
        aiNode* parent = flatNode.parent ? nodes[*flatNode.parent] : scene->mRootNode;
        parent->addChildren(1, &node);
    }
    return exportToMemory(*scene, "fbx");
}

usd::Result<std::vector<std::byte>> writeFbx(const FlatScene& scene, const std::vector<std::string>& textures) {
    usd::Result<std::vector<std::byte>> fbx = writeAssimpFbx(scene, textures);
    if (!fbx) return fbx;
    // assimp writes a geometry for each mesh, in order.
    std::vector<MeshPoints> meshes;
    for (const FlatMesh& mesh : scene.meshes)
        meshes.push_back({mesh.points, mesh.faceIndices});
    return reframeFbx(*fbx, meshes);
}

usd::Status writeFbxFile(const usd::Stage& stage, const std::string& path, const usd::WriteContext& context) {
    usd::Result<FlatScene> scene = flattenScene(stage);
    if (!scene) return usd::Error{scene.error()};
    for (const std::string& warning : scene->warnings)
        morvane::logWarning("{}", warning);
    // The paint goes beside the file as textures, which readers show where they ignore the vertex colours; a
    // material's own texture is referred to where the export put it, or copied beside the file.
    const std::filesystem::path target(path);
    std::vector<std::optional<PaintTextureFile>> paint = paintTextureFiles(*scene, target.stem().string());
    TextureCopies copies;
    for (const std::optional<PaintTextureFile>& texture : paint)
        if (texture) copies.used.insert(texture->name);
    std::vector<std::string> textures;
    std::vector<MemoryFile> files;
    for (std::size_t m = 0; m < paint.size(); ++m) {
        std::optional<PaintTextureFile>& texture = paint[m];
        textures.push_back(texture ? texture->name
                                   : copies.copy(scene->materials[m].diffuseTexture, target.parent_path()));
        if (texture) files.push_back({(target.parent_path() / texture->name).string(), std::move(texture->bytes)});
    }
    for (const std::string& warning : copies.warnings)
        morvane::logWarning("{}", warning);
    usd::Result<std::vector<std::byte>> bytes = writeFbx(*scene, textures);
    if (!bytes) return usd::Error{bytes.error()};
    // The textures first, the FBX last: a failure on the way leaves the old FBX.
    std::move(copies.files.begin(), copies.files.end(), std::back_inserter(files));
    files.push_back({path, std::move(*bytes)});
    return replaceFiles(context, files);
}

} // namespace formats
