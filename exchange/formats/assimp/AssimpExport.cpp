/*
 * Turns flat meshes and materials into Assimp objects, exports an Assimp scene into memory and
 * replaces the target files with the finished bytes. The exporter opens its outputs through a file
 * system that keeps them as a list, so their bytes are complete before replaceFiles touches a
 * target. A caller attaches its meshes and materials to the scene from makeAssimpScene, exports it
 * and passes the list on. Texture copies are gathered in memory too, and remembered by source, so
 * that materials sharing an image share one file.
 */
#include "exchange/formats/assimp/AssimpExport.h"

#include <assimp/scene.h>
#include <fmt/format.h>
#include <assimp/Exporter.hpp>
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>

#include <cstring>
#include <map>

#include "exchange/formats/flatten/FlatScene.h"
#include "libs/usd/AssetResolver.h"

namespace formats {
namespace {

/// A file that an exporter writes into memory; its bytes reach the system's table when it closes.
class MemoryStream : public Assimp::IOStream {
public:
    explicit MemoryStream(std::vector<std::byte>& bytes) : m_bytes(bytes) {}

    // Reports no data, as these streams are for output: Open refuses a mode without 'w'.
    size_t Read(void*, size_t, size_t) override { return 0; }
    size_t Write(const void* buffer, size_t size, size_t count) override {
        const std::size_t length = size * count;
        const auto* bytes = static_cast<const std::byte*>(buffer);
        // At the end the bytes are appended, which spares zero-filling room for them first.
        // Elsewhere they overwrite what is there, as when an exporter goes back to fill in a
        // header: with 10 bytes held, 4 bytes written at position 8 grow the file to 12 and
        // replace bytes 8 to 11.
        if (m_position == m_bytes.size()) {
            m_bytes.insert(m_bytes.end(), bytes, bytes + length);
        } else {
            if (m_position + length > m_bytes.size()) m_bytes.resize(m_position + length);
            std::memcpy(m_bytes.data() + m_position, bytes, length);
        }
        m_position += length;
        return count;
    }
    aiReturn Seek(size_t offset, aiOrigin origin) override {
        const std::size_t base = origin == aiOrigin_SET ? 0 : origin == aiOrigin_CUR ? m_position : m_bytes.size();
        // A position past the end is accepted and leaves the size alone; a later write there fills
        // the gap with zeros.
        m_position = base + offset;
        return aiReturn_SUCCESS;
    }
    size_t Tell() const override { return m_position; }
    size_t FileSize() const override { return m_bytes.size(); }
    void Flush() override {}

private:
    std::vector<std::byte>& m_bytes;
    std::size_t m_position = 0;
};

/// Gives the exporter files in memory under the names it asks for, which keep their order of opening.
class MemoryFileSystem : public Assimp::IOSystem {
public:
    bool Exists(const char* path) const override { return m_indexOf.contains(path); }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* path, const char* mode) override {
        if (!mode || std::strchr(mode, 'w') == nullptr) return nullptr;
        // A new name takes the next index and a known one keeps its own, so a file opened twice
        // stays one entry at its first place. Its bytes are cleared below, as mode 'w' truncates.
        auto [found, added] = m_indexOf.try_emplace(path, files.size());
        if (added) files.push_back({path, {}});
        files[found->second].bytes.clear();
        return new MemoryStream(files[found->second].bytes);
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }

    std::vector<MemoryFile> files;

private:
    std::map<std::string, std::size_t> m_indexOf;
};

} // namespace

// The scene's destructor also frees the nodes, meshes and materials attached to it, so those must
// come from new and have no other owner.
void AssimpSceneDeleter::operator()(aiScene* scene) const {
    delete scene;
}

AssimpScene makeAssimpScene(const std::string& rootName) {
    AssimpScene scene(new aiScene);
    scene->mRootNode = new aiNode(rootName);
    return scene;
}

usd::Result<std::vector<std::byte>> exportToMemory(const aiScene& scene, const char* formatId) {
    // Straight into the file's bytes: a blob would be one more copy of the whole file.
    usd::Result<std::vector<MemoryFile>> files = exportFilesToMemory(scene, formatId, "file");
    if (!files) return usd::Error{files.error()};
    // The name "file" above is just a label in memory. A format that also writes a companion, such
    // as a material library, yields two files and is refused here, since the caller gets the bytes
    // of one.
    if (files->size() != 1) return writerError(exportError, fmt::format("{} ({} files)", formatId, files->size()));
    return std::move(files->front().bytes);
}

usd::Result<std::vector<MemoryFile>> exportFilesToMemory(const aiScene& scene, const char* formatId,
                                                         const std::string& destination) {
    Assimp::Exporter exporter;
    // The exporter takes ownership of the handler and deletes it with itself, so it is not deleted
    // here, and the files are moved out while the exporter still lives.
    auto* files = new MemoryFileSystem;
    exporter.SetIOHandler(files);
    if (exporter.Export(&scene, formatId, destination) != aiReturn_SUCCESS)
        return writerError(exportError, fmt::format("{} ({})", destination, exporter.GetErrorString()));
    return std::move(files->files);
}

// Replaces the files in list order and stops at the first failure; those replaced before it keep
// their new contents. The context's own replacement goes first when it is set.
usd::Status replaceFiles(const usd::WriteContext& context, const std::vector<MemoryFile>& files) {
    for (const MemoryFile& file : files) {
        usd::Status replaced = context.replaceFile ? context.replaceFile(file.path, file.bytes)
                                                   : usd::replaceFileBySibling(file.path, file.bytes);
        if (!replaced) return writerError(cannotWriteError, fmt::format("{} ({})", file.path, replaced.error()));
    }
    return {};
}

} // namespace formats

#include <assimp/material.h>

#include "exchange/formats/flatten/MeshCorners.h"

#include <algorithm>
#include <cmath>

namespace formats {

// Roughness 0 gives 100, 0.5 gives 25 and 1 gives 0; values outside 0 to 1 are clamped first, as
// squaring would otherwise make a roughness of 2 shiny again.
float shininessOfRoughness(float roughness) {
    const float gloss = 10 * (1 - std::clamp(roughness, 0.0f, 1.0f));
    return gloss * gloss;
}

// Averages the corner colours of the material's meshes by face area, so that finely divided
// regions do not outweigh large faces. A red face of area 3 and a blue one of area 1 give (0.75,
// 0, 0.25). Meshes without corner colours are left out, and the result is nothing when the counted
// area is zero.
std::optional<usd::Vec3f> meanPaint(const FlatScene& scene, std::size_t material) {
    double weight = 0;
    std::array<double, 3> sum{};
    for (const FlatMesh& mesh : scene.meshes) {
        if (mesh.material != material || mesh.cornerColors.empty()) continue;
        std::size_t first = 0;
        for (const std::int32_t count : mesh.faceCounts) {
            // The face's area as a fan from its first corner, shared out over its corners.
            const usd::Vec3f& origin = mesh.points[std::size_t(mesh.faceIndices[first])];
            double area = 0;
            for (std::int32_t k = 1; k + 1 < count; ++k) {
                const usd::Vec3f& b = mesh.points[std::size_t(mesh.faceIndices[first + std::size_t(k)])];
                const usd::Vec3f& c = mesh.points[std::size_t(mesh.faceIndices[first + std::size_t(k) + 1])];
                const std::array<double, 3> u{b[0] - origin[0], b[1] - origin[1], b[2] - origin[2]};
                const std::array<double, 3> v{c[0] - origin[0], c[1] - origin[1], c[2] - origin[2]};
                // Half the length of the cross product is the triangle's area: edges (2, 0, 0) and
                // (0, 3, 0) give (0, 0, 6) and so 3.
                area +=
                    0.5 * std::hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]);
            }
            // Colours are stored per corner in the order of faceIndices, so the same offset serves
            // both. A quad of area 8 adds 2 times each corner's colour, and the shares add up to
            // the face's area in the weight.
            for (std::int32_t k = 0; k < count; ++k) {
                const usd::Vec3f& colour = mesh.cornerColors[first + std::size_t(k)];
                for (int c = 0; c < 3; ++c)
                    sum[std::size_t(c)] += area / count * colour[std::size_t(c)];
            }
            weight += area;
            first += std::size_t(count);
        }
    }
    if (weight <= 0) return std::nullopt;
    return usd::Vec3f{{float(sum[0] / weight), float(sum[1] / weight), float(sum[2] / weight)}};
}

// Gives a copy of the material with its mean paint in place of the colours taken from the mesh,
// for output that cannot carry colours per corner. Clearing the flags makes makeAssimpMaterial
// write that mean rather than white. Without paint the flags stay set.
FlatMaterial materialAsShown(const FlatScene& scene, std::size_t index) {
    FlatMaterial shown = scene.materials[index];
    if (!shown.diffuseFromColor && !shown.emissiveFromColor) return shown;
    const std::optional<usd::Vec3f> paint = meanPaint(scene, index);
    if (!paint) return shown;
    if (shown.diffuseFromColor) shown.diffuse = *paint;
    if (shown.emissiveFromColor) shown.emissive = *paint;
    shown.diffuseFromColor = shown.emissiveFromColor = false;
    return shown;
}

// The caller owns the result until it is attached to a scene. Normals, colours and texture
// coordinates may be empty, but otherwise need one element for each position, as they are read by
// vertex number.
aiMesh* makeAssimpMesh(const VertexMesh& mesh, const std::string& name, unsigned materialIndex, bool mirrored) {
    auto* out = new aiMesh;
    out->mName = aiString(name);
    out->mMaterialIndex = materialIndex;
    out->mNumVertices = static_cast<unsigned>(mesh.positions.size());
    out->mVertices = new aiVector3D[out->mNumVertices];
    for (unsigned v = 0; v < out->mNumVertices; ++v)
        out->mVertices[v] = {mesh.positions[v][0], mesh.positions[v][1], mesh.positions[v][2]};
    if (!mesh.normals.empty()) {
        out->mNormals = new aiVector3D[out->mNumVertices];
        for (unsigned v = 0; v < out->mNumVertices; ++v)
            out->mNormals[v] = {mesh.normals[v][0], mesh.normals[v][1], mesh.normals[v][2]};
    }
    if (!mesh.colors.empty()) {
        out->mColors[0] = new aiColor4D[out->mNumVertices];
        for (unsigned v = 0; v < out->mNumVertices; ++v)
            out->mColors[0][v] = {mesh.colors[v][0], mesh.colors[v][1], mesh.colors[v][2], 1};
    }
    if (!mesh.uvs.empty()) {
        out->mTextureCoords[0] = new aiVector3D[out->mNumVertices];
        // Two components are declared, so the zero stored as the third coordinate carries no
        // meaning.
        out->mNumUVComponents[0] = 2;
        for (unsigned v = 0; v < out->mNumVertices; ++v)
            out->mTextureCoords[0][v] = {mesh.uvs[v][0], mesh.uvs[v][1], 0};
    }
    out->mNumFaces = static_cast<unsigned>(mesh.faceCounts.size());
    out->mFaces = new aiFace[out->mNumFaces];
    std::size_t first = 0;
    unsigned types = 0;
    for (unsigned f = 0; f < out->mNumFaces; ++f) {
        const auto count = static_cast<unsigned>(mesh.faceCounts[f]);
        aiFace& face = out->mFaces[f];
        face.mNumIndices = count;
        face.mIndices = new unsigned[count];
        // A mirrored mesh has its corners listed backwards, 0 1 2 3 as 3 2 1 0, which turns the
        // winding round. The vertices themselves keep their order.
        for (unsigned k = 0; k < count; ++k)
            face.mIndices[k] = mesh.faceIndices[first + (mirrored ? count - 1 - k : k)];
        first += count;
        // The flags add up over the faces, so a mesh of triangles and quads is marked as both.
        types |= count == 3 ? aiPrimitiveType_TRIANGLE : aiPrimitiveType_POLYGON;
    }
    out->mPrimitiveTypes = types;
    return out;
}

aiMaterial* makeAssimpMaterial(const FlatMaterial& material, const std::string& texture) {
    auto* out = new aiMaterial;
    const aiString name(material.name);
    out->AddProperty(&name, AI_MATKEY_NAME);
    const auto color = [](const usd::Vec3f& c, bool white) {
        // White stands in where the colour comes from the mesh, so that a program multiplying the
        // two shows the mesh's colours unchanged.
        return white ? aiColor3D(1, 1, 1) : aiColor3D(c[0], c[1], c[2]);
    };
    const aiColor3D diffuse = color(material.diffuse, material.diffuseFromColor);
    const aiColor3D emissive = color(material.emissive, material.emissiveFromColor);
    out->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    out->AddProperty(&emissive, 1, AI_MATKEY_COLOR_EMISSIVE);
    out->AddProperty(&material.metallic, 1, AI_MATKEY_METALLIC_FACTOR);
    out->AddProperty(&material.roughness, 1, AI_MATKEY_ROUGHNESS_FACTOR);
    // Shininess and reflectivity repeat roughness and metallic for formats that lack the metallic
    // and roughness model.
    const float shininess = shininessOfRoughness(material.roughness);
    out->AddProperty(&shininess, 1, AI_MATKEY_SHININESS);
    out->AddProperty(&material.metallic, 1, AI_MATKEY_REFLECTIVITY);
    out->AddProperty(&material.opacity, 1, AI_MATKEY_OPACITY);
    // An empty name, which TextureCopies::copy gives for an unreadable image, leaves the material
    // without a texture.
    if (!texture.empty()) {
        const aiString file(texture);
        out->AddProperty(&file, AI_MATKEY_TEXTURE_DIFFUSE(0));
    }
    return out;
}

std::string TextureCopies::copy(const std::string& source, const std::filesystem::path& folder) {
    if (source.empty()) return {};
    if (auto found = m_pathOf.find(source); found != m_pathOf.end()) return found->second;
    std::error_code error;
    if (usd::isAssetFile(source)) {
        // A file already inside the folder is named where it lies instead of being copied: for the
        // folder /out, /out/tex/a.png becomes tex/a.png. A relative path that begins with ".."
        // leads outside and goes on to the copy below.
        const std::filesystem::path inside = std::filesystem::weakly_canonical(source, error)
                                                 .lexically_relative(std::filesystem::weakly_canonical(folder, error));
        if (!error && !inside.empty() && *inside.begin() != "..") return m_pathOf[source] = inside.generic_string();
    }
    usd::Result<usd::Bytes> bytes = usd::readAsset(source);
    if (!bytes) {
        warnings.push_back(fmt::format("The texture {} cannot be read and is left out: {}", source, bytes.error()));
        // Remembering the empty name keeps a second use of the source from reading it again and
        // repeating the warning.
        return m_pathOf[source] = std::string();
    }
    // A package's member is named by the path between the brackets.
    std::string inner = source;
    if (const std::size_t open = source.rfind('['); open != std::string::npos && source.ends_with(']'))
        inner = source.substr(open + 1, source.size() - open - 2);
    const std::filesystem::path path(inner);
    const std::string name = path.stem().string();
    std::string file = name + path.extension().string();
    // Different sources may share a file name: the first wood.png keeps it, and the next become
    // wood_1.png and wood_2.png.
    for (int n = 1; !used.insert(file).second; ++n)
        file = fmt::format("{}_{}{}", name, n, path.extension().string());
    // The bytes wait in the list under the full path, while the material gets the name relative to
    // the folder.
    files.push_back({(folder / file).string(), std::vector<std::byte>(bytes->begin(), bytes->end())});
    return m_pathOf[source] = file;
}

} // namespace formats
