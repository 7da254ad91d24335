// formwell-meshread INPUT OUTPUT.usdz
//
// Reads a glTF, GLB, FBX, OBJ or STL file and writes it as a USD package: a crate root layer with an Xform per node,
// a Mesh per polygon mesh, preview-surface materials, and the images they show as members. Exit code 0 on success,
// 1 for a file that the reader refuses, 2 for a package that cannot be written; the reason goes to the error output,
// as its last line. Only the readers of the file's own format try it. Files that it names (buffers, material
// libraries, images) are read only when they are regular files inside its folder; data URIs are read from the file.
// Lines that begin with "meshread: warning: " tell of a file that reads, but not whole.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <assimp/BaseImporter.h>
#include <assimp/commonMetaData.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/DefaultLogger.hpp>
#include <assimp/Importer.hpp>
#include <assimp/Logger.hpp>

#include "apps/formwell-meshread/ConfinedIoSystem.h"
#include "apps/formwell-meshread/CornerJoin.h"
#include "apps/formwell-meshread/FileChecks.h"
#include "libs/usd/AssetResolver.h"
#include "libs/usd/Package.h"
#include "libs/usd/Usdc.h"
#include "libs/usd/schema/Geometry.h"
#include "libs/usd/schema/Primvars.h"
#include "libs/usd/schema/Shading.h"
#include "libs/usd/schema/Xformable.h"

namespace {

using usd::Role;
using usd::ValueKind;
using usd::ValueTypeName;

/// Images larger than this are left out of the package.
constexpr uint64_t kMaxImageBytes = uint64_t{256} << 20;

std::string lowerExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

/// Names handed out among the children of each prim.
class Names {
public:
    usd::Token unique(const usd::ScenePath& parent, std::string_view name) {
        std::string base = usd::makeValidIdentifier(name.empty() ? "Node" : name);
        auto& used = m_used[parent.text()];
        std::string candidate = base;
        for (int counter = 0; used.contains(candidate); ++counter)
            candidate = base + "_" + std::to_string(counter);
        used.insert(candidate);
        return usd::Token(candidate);
    }

private:
    std::map<std::string, std::unordered_set<std::string>> m_used;
};

/// An image that the package carries, by the member name it has there.
struct Image {
    std::string member;
    std::vector<std::byte> bytes;
};

/// What the package holds, once made from the scene, which it no longer needs.
struct ComposedPackage {
    std::shared_ptr<usd::Stage> stage;
    /// The member name of the root layer.
    std::string rootMember;
    std::vector<Image> images;
};

class PackageWriter {
public:
    /// `embeddedImages` names the scene's embedded textures, in their order, as the file's user knows them.
    PackageWriter(const aiScene& scene, std::string source, const ConfinedIoSystem& files,
                  std::vector<std::string> embeddedImages)
        : m_scene(scene), m_source(std::move(source)), m_files(files), m_embeddedImages(std::move(embeddedImages)) {}

    /// The stage and the images of the scene. The writer is spent afterwards.
    ComposedPackage compose();

private:
    /// The node under `parent`, its transform after `above`.
    void writeNode(const aiNode& node, const usd::ScenePath& parent, const aiMatrix4x4& above = {});
    /// The Mesh prim under `parent`, named `name` or after the mesh; bound to its material when `bind` is set.
    usd::ScenePath writeMesh(const aiMesh& mesh, const usd::ScenePath& parent, std::string_view name, bool bind);
    void bindMaterial(const usd::Prim& prim, unsigned materialIndex);
    void countUses(const aiNode& node);
    /// The inactive Xform that holds a mesh that several nodes show, made on first use.
    usd::ScenePath prototype(unsigned meshIndex);
    usd::ScenePath material(unsigned index);
    std::string image(const aiString& path);
    /// The embedded texture `embedded`, which the scene names `path`, as the user knows it.
    std::string embeddedImageName(const aiTexture& embedded, const std::string& path) const;

    const aiScene& m_scene;
    std::string m_source;
    const ConfinedIoSystem& m_files;
    std::vector<std::string> m_embeddedImages;
    std::shared_ptr<usd::Stage> m_stage = usd::Stage::createInMemory("meshread.usdc");
    Names m_names;
    usd::ScenePath m_root;
    usd::ScenePath m_looks;
    std::map<unsigned, usd::ScenePath> m_materials;
    std::map<unsigned, unsigned> m_uses;
    std::map<unsigned, usd::ScenePath> m_prototypes;
    usd::ScenePath m_prototypeScope;
    std::map<std::string, std::string> m_imageMembers;
    std::vector<Image> m_images;
};

usd::Matrix4d toUsd(const aiMatrix4x4& m) {
    // assimp's matrices act on column vectors; USD's rows are the basis vectors, its last row the translation.
    usd::Matrix4d result;
    const float rows[4][4] = {
        {m.a1, m.a2, m.a3, m.a4}, {m.b1, m.b2, m.b3, m.b4}, {m.c1, m.c2, m.c3, m.c4}, {m.d1, m.d2, m.d3, m.d4}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            result[r][c] = rows[c][r];
    return result;
}

bool isIdentity(const aiMatrix4x4& m) {
    return m.IsIdentity();
}

/// Whether the bytes begin as a PNG, JPEG or WebP file does, the formats that glTF images take.
bool isImageData(std::span<const std::byte> bytes) {
    const auto startsWith = [&](std::string_view magic, size_t at = 0) {
        return bytes.size() >= at + magic.size() &&
               std::equal(magic.begin(), magic.end(), bytes.begin() + ptrdiff_t(at),
                          [](char m, std::byte b) { return std::byte(m) == b; });
    };
    return startsWith("\x89PNG\r\n\x1a\n") || startsWith("\xff\xd8\xff") ||
           (startsWith("RIFF") && startsWith("WEBP", 8));
}

std::string PackageWriter::embeddedImageName(const aiTexture& embedded, const std::string& path) const {
    // The scene names an embedded texture "*N", by its place among them.
    size_t number = 0;
    const char* end = path.data() + path.size();
    if (path.starts_with('*') && std::from_chars(path.data() + 1, end, number).ptr == end &&
        number < m_embeddedImages.size())
        return m_embeddedImages[number];
    return fmt::format("image “{}”", embedded.mFilename.length ? embedded.mFilename.C_Str() : path);
}

std::string PackageWriter::image(const aiString& path) {
    const std::string text = path.C_Str();
    if (text.empty()) return {};
    if (auto known = m_imageMembers.find(text); known != m_imageMembers.end()) return known->second;
    std::vector<std::byte> bytes;
    std::string extension;
    if (const aiTexture* embedded = m_scene.GetEmbeddedTexture(text.c_str())) {
        if (embedded->mHeight != 0) {
            std::fprintf(stderr, "meshread: warning: the uncompressed embedded %s is left out\n",
                         embeddedImageName(*embedded, text).c_str());
            return {};
        }
        const auto* data = reinterpret_cast<const std::byte*>(embedded->pcData);
        bytes.assign(data, data + embedded->mWidth);
        // A glTF image whose data URI does not decode comes out of the reader as a few bytes of no format.
        if (m_files.namesByUri() && !isImageData(bytes)) {
            std::fprintf(stderr, "meshread: warning: the embedded %s holds no PNG or JPEG data, and is left out\n",
                         embeddedImageName(*embedded, text).c_str());
            return {};
        }
        extension = embedded->achFormatHint;
        extension = extension.empty() ? ".png" : "." + extension.substr(0, extension.find('\0'));
    } else {
        std::string portable = text;
        if (m_files.namesByUri()) {
            const std::optional<std::string> decoded = percentDecoded(uriPath(text));
            if (!decoded) {
                std::fprintf(stderr, "meshread: warning: the image name %s holds an encoded NUL, and is not read\n",
                             text.c_str());
                return {};
            }
            portable = *decoded;
        }
        std::ranges::replace(portable, '\\', '/');
        std::filesystem::path file(portable);
        if (file.is_relative()) file = std::filesystem::path(m_source).parent_path() / file;
        if (!m_files.admits(file.string(), "image")) return {};
        auto read = usd::readAsset(file.lexically_normal().string(), kMaxImageBytes);
        if (!read) {
            std::fprintf(stderr, "meshread: warning: the image %s could not be read, and is left out\n", text.c_str());
            return {};
        }
        bytes.assign(read->begin(), read->end());
        extension = lowerExtension(file.string());
    }
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::string member = "textures/image" + std::to_string(m_images.size()) + extension;
    m_images.push_back({member, std::move(bytes)});
    m_imageMembers[text] = member;
    return member;
}

usd::ScenePath PackageWriter::material(unsigned index) {
    if (auto known = m_materials.find(index); known != m_materials.end()) return known->second;
    if (index >= m_scene.mNumMaterials) return {};
    const aiMaterial& source = *m_scene.mMaterials[index];
    if (m_looks.empty())
        m_looks = m_stage->definePrim(m_root.appendChild(usd::Token("Looks")), usd::Token("Scope")).path();
    aiString name;
    source.Get(AI_MATKEY_NAME, name);
    const usd::ScenePath path = m_looks.appendChild(m_names.unique(m_looks, name.length ? name.C_Str() : "Material"));
    const usd::Material material = usd::Material::define(*m_stage, path);
    const usd::Shader surface = usd::Shader::define(*m_stage, path.appendChild(usd::Token("Surface")));
    (void)surface.setShaderId(usd::Token("UsdPreviewSurface"));
    const ValueTypeName color3f{ValueKind::Vec3f, Role::Color, false};
    const ValueTypeName floats{ValueKind::Float, Role::None, false};
    const ValueTypeName token{ValueKind::Token, Role::None, false};
    auto surfaceOut = surface.createOutput("surface", token);
    if (surfaceOut) (void)usd::connectToSource(*material.createSurfaceOutput(), *surfaceOut);

    aiString texturePath;
    const bool hasTexture = source.GetTexture(aiTextureType_BASE_COLOR, 0, &texturePath) == AI_SUCCESS ||
                            source.GetTexture(aiTextureType_DIFFUSE, 0, &texturePath) == AI_SUCCESS;
    const std::string member = hasTexture ? image(texturePath) : std::string();
    auto diffuse = surface.createInput("diffuseColor", color3f);
    if (!member.empty() && diffuse) {
        const usd::Shader reader = usd::Shader::define(*m_stage, path.appendChild(usd::Token("StReader")));
        (void)reader.setShaderId(usd::Token("UsdPrimvarReader_float2"));
        (void)reader.createInput("varname", {ValueKind::String, Role::None, false})->set(usd::Value(std::string("st")));
        auto stOut = reader.createOutput("result", {ValueKind::Vec2f, Role::None, false});
        const usd::Shader texture = usd::Shader::define(*m_stage, path.appendChild(usd::Token("DiffuseTexture")));
        (void)texture.setShaderId(usd::Token("UsdUVTexture"));
        (void)texture.createInput("file", {ValueKind::Asset, Role::None, false})
            ->set(usd::Value(usd::AssetPath{member, ""}));
        auto st = texture.createInput("st", {ValueKind::Vec2f, Role::None, false});
        if (st && stOut) (void)usd::connectToSource(*st, *stOut);
        auto rgb = texture.createOutput("rgb", {ValueKind::Vec3f, Role::None, false});
        if (rgb) (void)usd::connectToSource(*diffuse, *rgb);
    } else if (diffuse) {
        aiColor4D colour(1, 1, 1, 1);
        if (source.Get(AI_MATKEY_BASE_COLOR, colour) != AI_SUCCESS) source.Get(AI_MATKEY_COLOR_DIFFUSE, colour);
        (void)diffuse->set(usd::Value(usd::Vec3f{{colour.r, colour.g, colour.b}}));
    }
    aiColor3D emissive(0, 0, 0);
    if (source.Get(AI_MATKEY_COLOR_EMISSIVE, emissive) == AI_SUCCESS && (emissive.r || emissive.g || emissive.b))
        (void)surface.createInput("emissiveColor", color3f)
            ->set(usd::Value(usd::Vec3f{{emissive.r, emissive.g, emissive.b}}));
    float value = 0;
    if (source.Get(AI_MATKEY_METALLIC_FACTOR, value) == AI_SUCCESS)
        (void)surface.createInput("metallic", floats)->set(usd::Value(value));
    if (source.Get(AI_MATKEY_ROUGHNESS_FACTOR, value) == AI_SUCCESS)
        (void)surface.createInput("roughness", floats)->set(usd::Value(value));
    m_materials[index] = path;
    return path;
}

void PackageWriter::bindMaterial(const usd::Prim& prim, unsigned materialIndex) {
    const usd::ScenePath materialPath = material(materialIndex);
    if (materialPath.empty()) return;
    const usd::MaterialBinding binding(prim);
    (void)binding.apply();
    (void)binding.bind(usd::Material(m_stage->primAt(materialPath)));
}

usd::ScenePath PackageWriter::writeMesh(const aiMesh& mesh, const usd::ScenePath& parent, std::string_view name,
                                        bool bind) {
    std::vector<int32_t> counts, indices;
    size_t dropped = 0;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices < 3) {
            ++dropped;
            continue;
        }
        counts.push_back(static_cast<int32_t>(face.mNumIndices));
        for (unsigned k = 0; k < face.mNumIndices; ++k)
            indices.push_back(static_cast<int32_t>(face.mIndices[k]));
    }
    if (dropped)
        std::fprintf(stderr, "meshread: %zu points and lines of mesh %s dropped\n", dropped, mesh.mName.C_Str());
    if (counts.empty() || mesh.mNumVertices == 0) return {};

    if (name.empty()) name = mesh.mName.length ? mesh.mName.C_Str() : "Mesh";
    const usd::ScenePath path = parent.appendChild(m_names.unique(parent, name));
    const usd::Mesh prim = usd::Mesh::define(*m_stage, path);
    if (!prim.prim().valid()) return {};
    // The name as the file gives it, which the prim's own name may hold only in part.
    (void)prim.prim().setDisplayName(std::string(name));
    std::vector<usd::Vec3f> points(mesh.mNumVertices);
    for (unsigned v = 0; v < mesh.mNumVertices; ++v)
        points[v] = {{mesh.mVertices[v].x, mesh.mVertices[v].y, mesh.mVertices[v].z}};
    (void)prim.createExtent()->set(usd::Value::array(usd::computeExtent(points)));
    (void)prim.createPoints()->set(usd::Value::array(std::move(points)));
    (void)prim.createFaceVertexCounts()->set(usd::Value::array(std::move(counts)));
    (void)prim.createFaceVertexIndices()->set(usd::Value::array(std::move(indices)));
    if (mesh.mNormals) {
        std::vector<usd::Vec3f> normals(mesh.mNumVertices);
        for (unsigned v = 0; v < mesh.mNumVertices; ++v)
            normals[v] = {{mesh.mNormals[v].x, mesh.mNormals[v].y, mesh.mNormals[v].z}};
        (void)prim.createNormals()->set(usd::Value::array(std::move(normals)));
        (void)prim.setNormalsInterpolation(usd::Token("vertex"));
    }
    const usd::PrimvarsApi primvars(prim.prim());
    const usd::Token vertex("vertex");
    if (mesh.mTextureCoords[0]) {
        // assimp's texture coordinates start at the bottom left, as USD's do.
        std::vector<usd::Vec2f> st(mesh.mNumVertices);
        for (unsigned v = 0; v < mesh.mNumVertices; ++v)
            st[v] = {{mesh.mTextureCoords[0][v].x, mesh.mTextureCoords[0][v].y}};
        if (auto created = primvars.createPrimvar("st", {ValueKind::Vec2f, Role::TexCoord, true}, vertex))
            (void)created->set(usd::Value::array(std::move(st)));
    }
    if (mesh.mColors[0]) {
        std::vector<usd::Vec3f> colours(mesh.mNumVertices);
        std::vector<float> opacity(mesh.mNumVertices);
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            const aiColor4D& c = mesh.mColors[0][v];
            colours[v] = {{c.r, c.g, c.b}};
            opacity[v] = c.a;
        }
        if (auto created = primvars.createPrimvar("displayColor", {ValueKind::Vec3f, Role::Color, true}, vertex))
            (void)created->set(usd::Value::array(std::move(colours)));
        if (auto created = primvars.createPrimvar("displayOpacity", {ValueKind::Float, Role::None, true}, vertex))
            (void)created->set(usd::Value::array(std::move(opacity)));
    }
    if (bind) bindMaterial(prim.prim(), mesh.mMaterialIndex);
    return path;
}

void PackageWriter::countUses(const aiNode& node) {
    for (unsigned i = 0; i < node.mNumMeshes; ++i)
        ++m_uses[node.mMeshes[i]];
    for (unsigned i = 0; i < node.mNumChildren; ++i)
        countUses(*node.mChildren[i]);
}

usd::ScenePath PackageWriter::prototype(unsigned meshIndex) {
    if (auto known = m_prototypes.find(meshIndex); known != m_prototypes.end()) return known->second;
    if (m_prototypeScope.empty())
        m_prototypeScope =
            m_stage->definePrim(m_root.appendChild(usd::Token("Prototypes")), usd::Token("Scope")).path();
    const aiMesh& mesh = *m_scene.mMeshes[meshIndex];
    const usd::ScenePath path =
        m_prototypeScope.appendChild(m_names.unique(m_prototypeScope, mesh.mName.length ? mesh.mName.C_Str() : "Mesh"));
    const usd::Prim prim = m_stage->definePrim(path, usd::Token("Xform"));
    // Its material is bound on each instance instead: a binding inside would name a prim outside what the instances
    // reference, which their composition cannot carry over.
    writeMesh(mesh, path, {}, false);
    // Inactive only once written: the stage refuses edits below an inactive prim.
    (void)prim.setActive(false);
    m_prototypes[meshIndex] = path;
    return path;
}

void PackageWriter::writeNode(const aiNode& node, const usd::ScenePath& parent, const aiMatrix4x4& above) {
    const aiMatrix4x4 transformation = above * node.mTransformation;
    const auto place = [&](const usd::Prim& prim) {
        if (isIdentity(transformation)) return;
        auto op = usd::Xformable(prim).addTransformOp();
        if (op) (void)op->set(usd::Value(toUsd(transformation)));
    };
    // A node that shows one mesh of its own and holds nothing else is that mesh, placed: a Mesh prim transforms as an
    // Xform does, and a writer makes one node of it again, so that a file that goes out and in keeps its nodes.
    if (node.mNumMeshes == 1 && node.mNumChildren == 0 && node.mMeshes[0] < m_scene.mNumMeshes &&
        m_uses[node.mMeshes[0]] < 2) {
        const usd::ScenePath path = writeMesh(*m_scene.mMeshes[node.mMeshes[0]], parent, node.mName.C_Str(), true);
        if (!path.empty()) place(m_stage->primAt(path));
        return;
    }
    const usd::ScenePath path = parent.appendChild(m_names.unique(parent, node.mName.C_Str()));
    const usd::Prim prim = m_stage->definePrim(path, usd::Token("Xform"));
    if (node.mName.length) (void)prim.setDisplayName(node.mName.C_Str());
    place(prim);
    for (unsigned i = 0; i < node.mNumMeshes; ++i) {
        const unsigned index = node.mMeshes[i];
        if (index >= m_scene.mNumMeshes) continue;
        if (m_uses[index] < 2) {
            // A node that shows one mesh is an object of the file, and its mesh goes by the object's name.
            const std::string_view name = node.mNumMeshes == 1 ? std::string_view(node.mName.C_Str()) : "";
            writeMesh(*m_scene.mMeshes[index], path, name, true);
            continue;
        }
        // A mesh that several nodes show is written once, and each node refers to it through an instance.
        const usd::ScenePath target = prototype(index);
        const usd::Prim instance =
            m_stage->definePrim(path.appendChild(m_names.unique(path, target.name())), usd::Token("Xform"));
        (void)instance.setActive(true);
        (void)instance.setInstanceable(true);
        (void)instance.addReference(usd::Reference{"", target, {}, {}});
        bindMaterial(instance, m_scene.mMeshes[index]->mMaterialIndex);
    }
    for (unsigned i = 0; i < node.mNumChildren; ++i)
        writeNode(*node.mChildren[i], path);
}

/// The nodes that this program's own glTF export wraps its scene in: a root, a node named after the file, and one node
/// for each model, none of which shows a mesh. Gives the nodes below them that are the scene, placed by what the
/// wrappers held; for a file of one model, its node is unwrapped too, since an import makes a model of its own.
struct OwnScene {
    std::vector<const aiNode*> nodes;
    aiMatrix4x4 placement;
};

std::optional<OwnScene> unwrappedOwnScene(const aiScene& scene) {
    aiString generator;
    if (!scene.mMetaData || !scene.mMetaData->Get(AI_METADATA_SOURCE_GENERATOR, generator) ||
        std::string_view(generator.C_Str()) != "Formwell")
        return std::nullopt;
    const auto wrapper = [](const aiNode* node) {
        return node && node->mNumMeshes == 0 && node->mNumChildren == 1 ? node->mChildren[0] : nullptr;
    };
    const aiNode* root = scene.mRootNode;
    const aiNode* file = root && std::string_view(root->mName.C_Str()) == "root" ? wrapper(root) : nullptr;
    if (!file || file->mNumMeshes != 0) return std::nullopt;
    OwnScene own{.placement = root->mTransformation * file->mTransformation};
    if (const aiNode* model = wrapper(file); model && model->mNumMeshes == 0) {
        own.placement = own.placement * model->mTransformation;
        file = model;
    }
    own.nodes.assign(file->mChildren, file->mChildren + file->mNumChildren);
    return own;
}

ComposedPackage PackageWriter::compose() {
    const std::string extension = lowerExtension(m_source);
    double metres = 1.0;
    std::string up = extension == ".stl" ? "Z" : "Y";
    if (extension == ".fbx" && m_scene.mMetaData) {
        int32_t axis = 1;
        if (m_scene.mMetaData->Get("UpAxis", axis)) up = axis == 2 ? "Z" : axis == 0 ? "X" : "Y";
        double factor = 1.0;
        float singleFactor = 1.0f;
        if (m_scene.mMetaData->Get("UnitScaleFactor", factor))
            metres = factor * 0.01;
        else if (m_scene.mMetaData->Get("UnitScaleFactor", singleFactor))
            metres = double(singleFactor) * 0.01;
        else
            metres = 0.01;
    }
    usd::setStageUpAxis(*m_stage, usd::Token(up));
    usd::setStageMetersPerUnit(*m_stage, metres);

    const std::string stem = std::filesystem::path(m_source).stem().string();
    m_root = m_stage
                 ->definePrim(usd::ScenePath("/").appendChild(m_names.unique(usd::ScenePath("/"), stem)),
                              usd::Token("Xform"))
                 .path();
    m_stage->setDefaultPrim(m_stage->primAt(m_root));
    if (m_scene.mRootNode) {
        countUses(*m_scene.mRootNode);
        if (const std::optional<OwnScene> own = unwrappedOwnScene(m_scene))
            for (const aiNode* node : own->nodes)
                writeNode(*node, m_root, own->placement);
        else
            writeNode(*m_scene.mRootNode, m_root);
    }

    return {.stage = std::move(m_stage),
            .rootMember = stem.empty() ? "mesh.usdc" : usd::makeValidIdentifier(stem) + ".usdc",
            .images = std::move(m_images)};
}

/// Writes the package to `output`. Each form of the mesh is let go as soon as the next is made from it: the stage once
/// flattened, the crate's bytes once in the archive.
bool savePackage(ComposedPackage composed, const std::string& output) {
    usd::Result<std::vector<std::byte>> crate = [&] {
        const std::shared_ptr<usd::Layer> flat = composed.stage->flatten();
        composed.stage.reset();
        return usd::writeUsdc(*flat);
    }();
    if (!crate) {
        std::fprintf(stderr, "meshread: %s\n", crate.error().c_str());
        return false;
    }
    usd::ZipFileWriter package;
    bool ok = package.addBytes(composed.rootMember, *crate).ok();
    crate = std::vector<std::byte>();
    for (const Image& image : composed.images)
        ok = ok && package.addBytes(image.member, image.bytes).ok();
    composed.images.clear();
    auto saved = package.save(output);
    if (!ok || !saved) {
        std::fprintf(stderr, "meshread: the package %s could not be written\n", output.c_str());
        return false;
    }
    return true;
}

/// Leaves the importer only the readers that claim the file's extension, so that a file which its own format refuses
/// is not taken for another format. Gives the readers that it removed, which the importer no longer deletes.
std::vector<std::unique_ptr<Assimp::BaseImporter>> keepReadersOf(Assimp::Importer& importer, std::string extension) {
    if (!extension.empty()) extension.erase(0, 1);
    std::vector<Assimp::BaseImporter*> others;
    for (size_t i = 0; i < importer.GetImporterCount(); ++i) {
        Assimp::BaseImporter* reader = importer.GetImporter(i);
        std::set<std::string> extensions;
        reader->GetExtensionList(extensions);
        if (!extensions.contains(extension)) others.push_back(reader);
    }
    std::vector<std::unique_ptr<Assimp::BaseImporter>> removed;
    for (Assimp::BaseImporter* reader : others)
        if (importer.UnregisterLoader(reader) == AI_SUCCESS) removed.emplace_back(reader);
    return removed;
}

/// What a file that holds no mesh with faces is refused for.
constexpr std::string_view kNoMesh = "the file holds no mesh that can be read";

/// The reader's reason in the words that the user needs: its checks say in their own words that they found nothing to
/// read, and its check of face sizes calls a face's vertices faces.
std::string mendedReason(std::string reason) {
    // The reader's check of what it read finds no mesh, or one without faces or vertices, in its own words.
    constexpr std::string_view kFoundNothing[] = {"aiScene::mNumMeshes is 0", " contains no faces",
                                                  " contains no vertices"};
    if (reason.starts_with("Validation failed: ") &&
        std::ranges::any_of(kFoundNothing, [&](std::string_view words) { return reason.find(words) != reason.npos; }))
        return std::string(kNoMesh);
    // Its readers say so of an empty OBJ, of a glTF without a scene, and of meshes that its checks all left out.
    constexpr std::string_view kHoldsNothing[] = {"OBJ-file is too small.", "GLTF: No scene", "No meshes remaining"};
    if (std::ranges::find(kHoldsNothing, reason) != std::end(kHoldsNothing)) return std::string(kNoMesh);
    constexpr std::string_view kMisnamed = " has too many faces:";
    if (const size_t at = reason.find(kMisnamed);
        at != std::string::npos && reason.rfind("Face ", at) != std::string::npos)
        reason.replace(at, kMisnamed.size(), " has too many vertices:");
    return reason;
}

/// An ASCII STL as the reader must be given it where the file will not do: with its keywords in lower case, the only
/// way that the reader knows them, where some program wrote them in capitals ("SOLID", "FACET NORMAL"); and without
/// its solids that hold no facet, of which the reader would make meshes of no vertex and then refuse the whole file.
/// The text is read past a byte order mark before it, and is given without one.
/// Nothing for a binary STL and for one that needs neither, which is read from disk.
std::optional<std::string> stlTextForReader(const std::string& path) {
    static constexpr std::string_view kKeywords[] = {"solid",  "facet",   "normal",   "outer",   "loop",
                                                     "vertex", "endloop", "endfacet", "endsolid"};
    const auto lower = [](std::string_view word) {
        std::string text(word);
        std::ranges::transform(text, text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    };
    std::ifstream in(path, std::ios::binary);
    // A binary STL, whose header may begin with any text, is as long as its 84 bytes of header and count make it.
    constexpr size_t kHeaderAndCount = 84, kTriangleBytes = 50;
    char head[kHeaderAndCount] = {};
    in.read(head, sizeof(head));
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(path, error);
    uint32_t count = 0;
    std::memcpy(&count, head + kHeaderAndCount - sizeof(count), sizeof(count));
    if (!error && size == kHeaderAndCount + uint64_t(count) * kTriangleBytes) return std::nullopt;
    std::string_view start(head, size_t(in.gcount()));
    // The mark that an editor may have written before the text is no part of it.
    const size_t mark = start.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    start.remove_prefix(mark);
    start.remove_prefix(std::min(start.find_first_not_of(" \t\r\n"), start.size()));
    if (start.size() < 6 || !std::isspace((unsigned char)start[5]) || lower(start.substr(0, 5)) != "solid")
        return std::nullopt;
    const bool capitals = !start.starts_with("solid");
    // Read at its size in one piece, so that finding that nothing needs changing costs no more than the file.
    if (error) return std::nullopt;
    std::string text(size, '\0');
    in.clear();
    if (!in.seekg(0) || !in.read(text.data(), std::streamsize(size))) return std::nullopt;
    text.erase(0, mark);
    // Each empty solid, from its "solid" to the end of the line of its "endsolid".
    std::vector<std::pair<size_t, size_t>> emptySolids;
    size_t solidStart = std::string::npos;
    bool holdsFacets = false;
    for (size_t at = 0; at < text.size();) {
        const size_t begin = text.find_first_not_of(" \t\r\n", at);
        if (begin == std::string::npos) break;
        const size_t end = std::min(text.find_first_of(" \t\r\n", begin), text.size());
        at = end;
        const std::string word = lower(std::string_view(text).substr(begin, end - begin));
        if (std::ranges::find(kKeywords, word) == std::end(kKeywords)) continue;
        if (capitals) text.replace(begin, end - begin, word);
        if (word == "solid") {
            solidStart = begin;
            holdsFacets = false;
        } else if (word == "facet") {
            holdsFacets = true;
        } else if (word == "endsolid") {
            if (solidStart != std::string::npos && !holdsFacets) {
                const size_t lineEnd = text.find('\n', end);
                at = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
                emptySolids.emplace_back(solidStart, at);
            }
            solidStart = std::string::npos;
        }
    }
    if (!capitals && emptySolids.empty()) return std::nullopt;
    for (auto solid = emptySolids.rbegin(); solid != emptySolids.rend(); ++solid)
        text.erase(solid->first, solid->second - solid->first);
    return text;
}

/// Gives each coordinate of a position that is infinite or no number the largest magnitude a float has.
void putNonFinitePositionsBeyondReach(aiMesh& mesh) {
    constexpr float kFarthest = std::numeric_limits<float>::max();
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        aiVector3D& position = mesh.mVertices[v];
        for (float* coordinate : {&position.x, &position.y, &position.z})
            if (!std::isfinite(*coordinate)) *coordinate = std::signbit(*coordinate) ? -kFarthest : kFarthest;
    }
}

/// What the readers tell their log of the parts of a file that they leave out while reading the rest, which would
/// otherwise pass for the whole of it: objects of an FBX that could not be read, and faces of a glTF that do not fit
/// its points. Each becomes a note for the user, once.
class LeftOutParts : public Assimp::Logger {
public:
    LeftOutParts() : Assimp::Logger(Assimp::Logger::NORMAL) {}

    /// In the order found.
    const std::vector<std::string>& notes() const { return m_notes; }

private:
    void OnDebug(const char*) override {}
    void OnVerboseDebug(const char*) override {}
    void OnInfo(const char*) override {}
    void OnWarn(const char* message) override {
        const std::string_view text = message;
        // The FBX reader logs why it could not read an object just before the warning that lets the object go.
        const std::string reason = std::exchange(m_lastError, {});
        if (text.starts_with(kFbxDocumentWords) && text.find(kFbxLeftOutWords) != std::string_view::npos)
            note(reason.empty() ? "part of the file could not be read, and is left out"
                                : fmt::format("part of the file could not be read ({}), and is left out", reason));
        else if (text == kGltfFacesDropped)
            note("faces that name points the file does not hold were left out");
        else if (text == kGltfCornersDropped)
            note("corners that make no whole triangle were left out");
    }
    void OnError(const char* message) override { m_lastError = withoutContext(message); }
    bool attachStream(Assimp::LogStream*, unsigned) override { return false; }
    bool detachStream(Assimp::LogStream*, unsigned) override { return false; }

    void note(std::string text) {
        if (std::ranges::find(m_notes, text) == m_notes.end()) m_notes.push_back(std::move(text));
    }

    /// The reader's words without the place in the file that it puts before them, "FBX-Parser (TOK_KEY, offset
    /// 0x2071b) ", which names a token of the file's text form.
    static std::string withoutContext(std::string_view text) {
        if (text.starts_with("FBX-")) {
            const size_t space = text.find(' ');
            size_t start = space == std::string_view::npos ? 0 : space + 1;
            if (const size_t close = text.find(") ", start);
                start < text.size() && text[start] == '(' && close != std::string_view::npos)
                start = close + 2;
            text.remove_prefix(start);
        }
        if (text.starts_with(kInflateWords)) return "its compressed data do not inflate";
        return std::string(text);
    }

    static constexpr std::string_view kFbxDocumentWords = "FBX-DOM";
    static constexpr std::string_view kFbxLeftOutWords = "failed to read";
    static constexpr std::string_view kInflateWords = "CompressionFailure";
    static constexpr std::string_view kGltfFacesDropped =
        "Some faces had out-of-range indices. Those faces were dropped.";
    static constexpr std::string_view kGltfCornersDropped =
        "The number of vertices was not compatible with the TRIANGLES mode. Some vertices were dropped.";
    std::string m_lastError;
    std::vector<std::string> m_notes;
};

/// The readers' logger for as long as it lives; the library deletes it.
class InstalledLogger {
public:
    explicit InstalledLogger(Assimp::Logger* logger) { Assimp::DefaultLogger::set(logger); }
    ~InstalledLogger() { Assimp::DefaultLogger::kill(); }
    InstalledLogger(const InstalledLogger&) = delete;
    InstalledLogger& operator=(const InstalledLogger&) = delete;
};

/// Prints the reason as the last line and gives the code of a refused file.
int refuse(std::string_view reason) {
    std::fprintf(stderr, "meshread: %.*s\n", int(reason.size()), reason.data());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: formwell-meshread INPUT OUTPUT.usdz\n");
        return 2;
    }
    const std::string input = argv[1];
    const std::string extension = lowerExtension(input);
    std::error_code error;
    if (!std::filesystem::is_regular_file(input, error)) return refuse(input + " is no regular file");
    if (extension == ".gltf" || extension == ".glb")
        if (const std::optional<std::string> refusal = refusedGltf(input, extension == ".glb")) return refuse(*refusal);
    if (extension == ".fbx")
        if (const std::optional<std::string> refusal = refusedFbx(input)) return refuse(*refusal);

    // The logger outlives the importer, which logs as it is destroyed.
    auto* leftOutParts = new LeftOutParts;
    const InstalledLogger installed(leftOutParts);
    Assimp::Importer importer;
    const auto removedReaders = keepReadersOf(importer, extension);
    auto* files = new ConfinedIoSystem(input);
    importer.SetIOHandler(files);
    // A GLB and a binary FBX or STL begin with bytes of their own; any other file may be text that an editor marked.
    if (extension != ".glb")
        if (std::optional<std::string> text = withoutByteOrderMark(input)) files->replaceInput(std::move(*text));
    if (extension == ".stl")
        if (std::optional<std::string> binary = binaryStlWithPlainHeader(input))
            files->replaceInput(std::move(*binary));
    std::vector<std::string> embeddedImages;
    if (extension == ".gltf" || extension == ".glb")
        if (std::optional<GltfWithoutBrokenImages> mended = gltfWithoutBrokenImages(input, extension == ".glb")) {
            for (const std::string& image : mended->leftOut)
                std::fprintf(stderr,
                             "meshread: warning: the embedded %s is base64 of a length that no bytes give, and is "
                             "left out\n",
                             image.c_str());
            if (!mended->leftOut.empty()) files->replaceInput(std::move(mended->bytes));
            embeddedImages = std::move(mended->embedded);
        }
    // Points and lines are left out as the meshes are written; sorting by primitive type would instead cut an object
    // of triangles and quads in two. Readers that give every corner a vertex of its own, as FBX's does, get the
    // corners that agree in everything joined again, so that the package holds each vertex once. STL repeats a shared
    // corner bit for bit, so its corners are joined here on exact values, in a fraction of the post-process's memory.
    const bool exactCorners = extension == ".stl";
    // Whether the file was cut short is found before it is read, since finding it reads the whole file once more.
    const std::optional<std::string> cut = unfinishedRecord(input, extension);
    // The check of the data drops a whole mesh for one position that is no number, so such positions are first put
    // beyond reach, where the import zeroes them and says so, as it does for a stage that holds them.
    const unsigned readSteps = aiProcess_ValidateDataStructure;
    const unsigned laterSteps = aiProcess_FindInvalidData | (exactCorners ? 0 : aiProcess_JoinIdenticalVertices);
    const std::optional<std::string> lowered = extension == ".stl" ? stlTextForReader(input) : std::nullopt;
    // An STL whose solids all hold no facet leaves no text to read.
    if (lowered && lowered->find_first_not_of(" \t\r\n") == std::string::npos) return refuse(kNoMesh);
    const aiScene* scene = [&] {
        const aiScene* read = lowered ? importer.ReadFileFromMemory(lowered->data(), lowered->size(), readSteps, "stl")
                                      : importer.ReadFile(input, readSteps);
        if (!read) return read;
        for (unsigned i = 0; i < read->mNumMeshes; ++i)
            putNonFinitePositionsBeyondReach(*read->mMeshes[i]);
        return importer.ApplyPostProcessing(laterSteps);
    }();
    if (scene && exactCorners)
        for (unsigned i = 0; i < scene->mNumMeshes; ++i)
            meshread::joinEqualCorners(*scene->mMeshes[i]);
    const std::string name = std::filesystem::path(input).filename().string();
    if (scene && scene->mRootNode)
        if (const std::optional<std::string> refusal = refusedNodeTree(*scene->mRootNode)) return refuse(*refusal);
    if (!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !scene->mRootNode) {
        // A file that it needed and may not read, or the cut, is the reason rather than what the reader made of it; a
        // file that it could have done without, such as a missing material library, is not.
        const std::string reason = importer.GetErrorString();
        if (!files->refusal().empty() && (reason.empty() || reason.find(files->refusedName()) != std::string::npos))
            return refuse(files->refusal());
        if (cut) return refuse(fmt::format("{} ends {}: the file is cut short", name, *cut));
        if (const std::optional<std::string> broken = unreadableRecord(input, extension)) return refuse(*broken);
        return refuse(reason.empty() ? std::string(kNoMesh) : mendedReason(reason));
    }
    if (cut)
        std::fprintf(stderr, "meshread: warning: %s ends %s: only what comes before the cut is read\n", name.c_str(),
                     cut->c_str());
    for (const std::string& note : leftOutParts->notes())
        std::fprintf(stderr, "meshread: warning: %s\n", note.c_str());
    ComposedPackage composed = PackageWriter(*scene, input, *files, std::move(embeddedImages)).compose();
    importer.FreeScene();
    return savePackage(std::move(composed), argv[2]) ? 0 : 2;
}
