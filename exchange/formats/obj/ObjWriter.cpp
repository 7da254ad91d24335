#include "exchange/formats/obj/ObjWriter.h"

#include <assimp/scene.h>
#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <set>

#include "engine/core/Log.h"
#include "exchange/formats/flatten/MeshCorners.h"
#include "exchange/formats/flatten/PaintTexture.h"
#include "libs/usd/schema/MatrixMath.h"

namespace formats {
namespace {

/// The placed mesh in world space: points moved, normals turned.
VertexMesh bakedMesh(const FlatMesh& mesh, const usd::Matrix4d& world) {
    VertexMesh baked = splitVertices(mesh);
    const usd::Matrix4d inverse = usd::inverse(world);
    for (usd::Vec3f& p : baked.positions)
        p = transformed(p, world);
    for (usd::Vec3f& n : baked.normals)
        n = transformedNormal(n, inverse);
    return baked;
}

std::string uniqueName(const std::string& name, std::set<std::string>& used) {
    std::string candidate = name;
    for (int n = 1; !used.insert(candidate).second; ++n)
        candidate = fmt::format("{}_{}", name, n);
    return candidate;
}

/// The roughness and metalness of each material by its name in the MTL.
using PbrValues = std::map<std::string, std::pair<float, float>>;

/// The MTL with each material's roughness and metalness as "Pr" and "Pm" after its "newmtl" line: the physically based
/// terms that readers of MTL take, which assimp's writer leaves out.
std::vector<std::byte> withPbrTerms(const std::vector<std::byte>& mtl, const PbrValues& values) {
    std::string text(reinterpret_cast<const char*>(mtl.data()), mtl.size());
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line = std::string_view(text).substr(at, end - at);
        out += line;
        constexpr std::string_view newMaterial = "newmtl ";
        if (line.starts_with(newMaterial)) {
            std::string_view name = line.substr(newMaterial.size());
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
                name.remove_suffix(1);
            if (auto found = values.find(std::string(name)); found != values.end()) {
                if (!out.ends_with('\n')) out += '\n';
                out += fmt::format("Pr {}\nPm {}\n", found->second.first, found->second.second);
            }
        }
        at = end;
    }
    const auto* bytes = reinterpret_cast<const std::byte*>(out.data());
    return {bytes, bytes + out.size()};
}

/// The OBJ with an object line before each mesh's group line, both of its name: readers make one object of each,
/// where they would make one object of a file of groups. OBJ has no hierarchy, so the objects stand side by side.
std::vector<std::byte> withObjects(const std::vector<std::byte>& obj) {
    const std::string_view text(reinterpret_cast<const char*>(obj.data()), obj.size());
    std::string out;
    out.reserve(text.size() + text.size() / 64);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(at, end - at);
        if (line.starts_with("g ")) {
            out += 'o';
            out += line.substr(1);
        }
        out += line;
        at = end;
    }
    const auto* bytes = reinterpret_cast<const std::byte*>(out.data());
    return {bytes, bytes + out.size()};
}

} // namespace

usd::Result<std::vector<MemoryFile>> writeObj(const FlatScene& scene, const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    AssimpScene out = makeAssimpScene("root");
    TextureCopies textures;
    std::vector<aiMaterial*> materials;
    std::set<std::string> materialNames;
    PbrValues pbr;
    // The paint as textures beside the OBJ, which readers show where they ignore the vertex colours.
    std::vector<std::optional<PaintTextureFile>> paint =
        paintTextureFiles(scene, std::filesystem::path(path).stem().string());
    for (std::size_t m = 0; m < scene.materials.size(); ++m) {
        FlatMaterial named = materialAsShown(scene, m);
        named.name = uniqueName(named.name, materialNames);
        pbr[named.name] = {named.roughness, named.metallic};
        std::string texture = textures.copy(named.diffuseTexture, folder);
        if (paint[m] && textures.used.insert(paint[m]->name).second) {
            texture = paint[m]->name;
            textures.files.push_back({(folder / texture).string(), std::move(paint[m]->bytes)});
        }
        materials.push_back(makeAssimpMaterial(named, texture));
    }
    const auto defaultMaterial = static_cast<unsigned>(materials.size());
    bool usesDefault = false, anyColors = false;
    for (const FlatNode& node : scene.nodes)
        if (node.mesh) {
            usesDefault |= !scene.meshes[*node.mesh].material.has_value();
            anyColors |= !scene.meshes[*node.mesh].cornerColors.empty();
        }
    if (usesDefault || materials.empty()) {
        FlatMaterial fallback;
        fallback.name = uniqueName("default", materialNames);
        pbr[fallback.name] = {fallback.roughness, fallback.metallic};
        materials.push_back(makeAssimpMaterial(fallback, {}));
    }

    std::vector<aiMesh*> meshes;
    std::vector<aiNode*> nodes;
    std::set<std::string> groupNames;
    for (const FlatNode& node : foldedMeshNodes(scene.nodes, MeshFold::SharedMeshesAndTransforms)) {
        if (!node.mesh) continue;
        const FlatMesh& mesh = scene.meshes[*node.mesh];
        const std::string name = uniqueName(node.name, groupNames);
        const unsigned material = mesh.material ? static_cast<unsigned>(*mesh.material) : defaultMaterial;
        VertexMesh baked = bakedMesh(mesh, node.world);
        // The OBJ gives every point a colour once any has one: white leaves the uncoloured meshes as they were.
        if (anyColors && baked.colors.empty()) baked.colors.assign(baked.positions.size(), usd::Vec3f{{1, 1, 1}});
        meshes.push_back(makeAssimpMesh(baked, name, material, linearDeterminant(node.world) < 0));
        auto* child = new aiNode(name);
        child->mParent = out->mRootNode;
        child->mMeshes = new unsigned[1]{static_cast<unsigned>(meshes.size() - 1)};
        child->mNumMeshes = 1;
        nodes.push_back(child);
    }
    out->mNumMaterials = static_cast<unsigned>(materials.size());
    out->mMaterials = new aiMaterial*[materials.size()];
    std::copy(materials.begin(), materials.end(), out->mMaterials);
    out->mNumMeshes = static_cast<unsigned>(meshes.size());
    out->mMeshes = new aiMesh*[meshes.size()];
    std::copy(meshes.begin(), meshes.end(), out->mMeshes);
    out->mRootNode->addChildren(static_cast<unsigned>(nodes.size()), nodes.data());

    usd::Result<std::vector<MemoryFile>> written = exportFilesToMemory(*out, "obj", path);
    if (!written) return written;
    for (const std::string& warning : textures.warnings)
        morvane::logWarning("{}", warning);
    // Side files first, the OBJ last: a failure on the way leaves the old OBJ.
    std::vector<MemoryFile> files = std::move(textures.files);
    MemoryFile target;
    for (MemoryFile& file : *written) {
        if (file.path.ends_with(".mtl")) file.bytes = withPbrTerms(file.bytes, pbr);
        if (file.path == path) file.bytes = withObjects(file.bytes);
        (file.path == path ? target : files.emplace_back()) = std::move(file);
    }
    if (target.path.empty()) return writerError(exportError, path);
    files.push_back(std::move(target));
    return files;
}

usd::Status writeObjFile(const usd::Stage& stage, const std::string& path, const usd::WriteContext& context) {
    usd::Result<FlatScene> scene = flattenScene(stage);
    if (!scene) return usd::Error{scene.error()};
    for (const std::string& warning : scene->warnings)
        morvane::logWarning("{}", warning);
    usd::Result<std::vector<MemoryFile>> files = writeObj(*scene, path);
    if (!files) return usd::Error{files.error()};
    return replaceFiles(context, *files);
}

} // namespace formats
