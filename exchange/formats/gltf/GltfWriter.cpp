#include "exchange/formats/gltf/GltfWriter.h"

#include <fmt/format.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "engine/core/Log.h"
#include "exchange/formats/assimp/AssimpExport.h"
#include "exchange/formats/flatten/MeshCorners.h"
#include "libs/usd/AssetResolver.h"

namespace formats {
namespace {

constexpr std::uint64_t chunkHeaderBytes = 8;
constexpr std::uint64_t glbHeaderBytes = 12;

std::uint64_t padded(std::uint64_t bytes) {
    return (bytes + 3) / 4 * 4;
}

/// Builds the model's single buffer, a view per array.
class GltfModelBuilder {
public:
    explicit GltfModelBuilder(const FlatScene& scene) : m_scene(scene) {}

    usd::Result<tinygltf::Model> build() {
        m_model.asset.version = "2.0";
        m_model.asset.generator = "Formwell";
        for (const FlatMaterial& material : m_scene.materials)
            addMaterial(material);
        for (const FlatMesh& mesh : m_scene.meshes)
            if (usd::Status added = addMesh(mesh); !added) return usd::Error{added.error()};

        tinygltf::Node& root = m_model.nodes.emplace_back();
        root.name = "root";
        if (m_scene.metersPerUnit != 1) root.scale.assign(3, m_scene.metersPerUnit);
        for (std::size_t n = 0; n < m_scene.nodes.size(); ++n) {
            const FlatNode& flat = m_scene.nodes[n];
            tinygltf::Node node;
            node.name = flat.name;
            if (flat.local != usd::Matrix4d::identity())
                for (const auto& row : flat.local.m)
                    node.matrix.insert(node.matrix.end(), row.begin(), row.end());
            if (flat.mesh) node.mesh = static_cast<int>(*flat.mesh);
            m_model.nodes.push_back(std::move(node));
            const int parent = flat.parent ? static_cast<int>(*flat.parent) + 1 : 0;
            m_model.nodes[static_cast<std::size_t>(parent)].children.push_back(static_cast<int>(n + 1));
        }
        m_model.scenes.emplace_back().nodes.push_back(0);
        m_model.defaultScene = 0;
        if (!m_buffer.data.empty()) m_model.buffers.push_back(std::move(m_buffer));
        return std::move(m_model);
    }

private:
    template <class T>
    static void release(std::vector<T>& values) {
        std::vector<T>().swap(values);
    }

    int addView(const void* data, std::size_t bytes, int target) {
        const std::size_t offset = m_buffer.data.size();
        m_buffer.data.resize(padded(offset + bytes));
        std::memcpy(m_buffer.data.data() + offset, data, bytes);
        tinygltf::BufferView& view = m_model.bufferViews.emplace_back();
        view.buffer = 0;
        view.byteOffset = offset;
        view.byteLength = bytes;
        view.target = target;
        return static_cast<int>(m_model.bufferViews.size() - 1);
    }

    template <class T>
    int addAttribute(const std::vector<T>& values, int type) {
        tinygltf::Accessor& accessor = m_model.accessors.emplace_back();
        accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        accessor.type = type;
        accessor.count = values.size();
        const auto index = static_cast<int>(m_model.accessors.size() - 1);
        const int view = addView(values.data(), values.size() * sizeof(T), TINYGLTF_TARGET_ARRAY_BUFFER);
        m_model.accessors[static_cast<std::size_t>(index)].bufferView = view;
        return index;
    }

    usd::Status addMesh(const FlatMesh& flat) {
        VertexMesh mesh = splitVertices(flat);
        if (mesh.positions.size() > 0xFFFF'FFFFull) return writerError(tooLargeError, flat.primPath);
        for (usd::Vec3f& n : mesh.normals) {
            const double length = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
            if (!(length > 0) || !std::isfinite(length))
                return writerError(exportError, fmt::format("{} (a normal of length {})", flat.primPath, length));
            for (int k = 0; k < 3; ++k)
                n[k] = static_cast<float>(n[k] / length);
        }
        if (m_scene.srgbColors)
            for (usd::Vec3f& c : mesh.colors)
                for (int k = 0; k < 3; ++k)
                    c[k] = decodeSrgb(c[k]);
        for (usd::Vec2f& uv : mesh.uvs)
            uv[1] = 1 - uv[1];

        std::vector<std::uint32_t> indices;
        indices.reserve(mesh.faceIndices.size() * 3 / 2);
        std::vector<usd::Vec3f> polygon;
        std::vector<std::array<std::uint32_t, 3>> triangles;
        std::size_t first = 0;
        for (const std::int32_t count : mesh.faceCounts) {
            const auto corners = std::span(mesh.faceIndices).subspan(first, static_cast<std::size_t>(count));
            first += static_cast<std::size_t>(count);
            if (count == 3) {
                indices.insert(indices.end(), corners.begin(), corners.end());
                continue;
            }
            polygon.clear();
            triangles.clear();
            for (const std::uint32_t v : corners)
                polygon.push_back(mesh.positions[v]);
            triangulatePolygon(polygon, triangles);
            for (const auto& t : triangles)
                for (const std::uint32_t k : t)
                    indices.push_back(corners[k]);
        }

        // The heap at its highest holds the model's buffer and the file: each piece goes once it is in the buffer.
        release(mesh.faceIndices);
        release(mesh.faceCounts);
        m_buffer.data.reserve(
            m_buffer.data.size() + padded(mesh.positions.size() * sizeof(usd::Vec3f)) +
            padded(mesh.normals.size() * sizeof(usd::Vec3f)) + padded(mesh.colors.size() * sizeof(usd::Vec3f)) +
            padded(mesh.uvs.size() * sizeof(usd::Vec2f)) + padded(indices.size() * sizeof(std::uint32_t)));
        tinygltf::Primitive primitive;
        primitive.mode = TINYGLTF_MODE_TRIANGLES;
        const int position = addAttribute(mesh.positions, TINYGLTF_TYPE_VEC3);
        usd::Vec3f min{{INFINITY, INFINITY, INFINITY}}, max{{-INFINITY, -INFINITY, -INFINITY}};
        for (const usd::Vec3f& p : mesh.positions)
            for (int k = 0; k < 3; ++k)
                min[k] = std::min(min[k], p[k]), max[k] = std::max(max[k], p[k]);
        auto& accessor = m_model.accessors[static_cast<std::size_t>(position)];
        if (!mesh.positions.empty()) {
            accessor.minValues = {min[0], min[1], min[2]};
            accessor.maxValues = {max[0], max[1], max[2]};
        }
        primitive.attributes["POSITION"] = position;
        release(mesh.positions);
        if (!mesh.normals.empty()) primitive.attributes["NORMAL"] = addAttribute(mesh.normals, TINYGLTF_TYPE_VEC3);
        release(mesh.normals);
        if (!mesh.colors.empty()) primitive.attributes["COLOR_0"] = addAttribute(mesh.colors, TINYGLTF_TYPE_VEC3);
        release(mesh.colors);
        if (!mesh.uvs.empty()) primitive.attributes["TEXCOORD_0"] = addAttribute(mesh.uvs, TINYGLTF_TYPE_VEC2);
        release(mesh.uvs);
        tinygltf::Accessor& index = m_model.accessors.emplace_back();
        index.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
        index.type = TINYGLTF_TYPE_SCALAR;
        index.count = indices.size();
        primitive.indices = static_cast<int>(m_model.accessors.size() - 1);
        const int view =
            addView(indices.data(), indices.size() * sizeof(std::uint32_t), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
        m_model.accessors[static_cast<std::size_t>(primitive.indices)].bufferView = view;
        if (flat.material) primitive.material = static_cast<int>(*flat.material);

        tinygltf::Mesh& out = m_model.meshes.emplace_back();
        out.name = flat.name;
        out.primitives.push_back(std::move(primitive));
        return {};
    }

    std::vector<double> linearColor(const usd::Vec3f& color) const {
        std::vector<double> out;
        for (int k = 0; k < 3; ++k)
            out.push_back(std::clamp(m_scene.srgbColors ? decodeSrgb(color[k]) : color[k], 0.0f, 1.0f));
        return out;
    }

    void addMaterial(const FlatMaterial& flat) {
        tinygltf::Material& material = m_model.materials.emplace_back();
        material.name = flat.name;
        auto& pbr = material.pbrMetallicRoughness;
        pbr.baseColorFactor = flat.diffuseFromColor ? std::vector<double>{1, 1, 1} : linearColor(flat.diffuse);
        pbr.baseColorFactor.push_back(std::clamp(flat.opacity, 0.0f, 1.0f));
        pbr.metallicFactor = std::clamp(flat.metallic, 0.0f, 1.0f);
        pbr.roughnessFactor = std::clamp(flat.roughness, 0.0f, 1.0f);
        material.emissiveFactor = flat.emissiveFromColor ? std::vector<double>{1, 1, 1} : linearColor(flat.emissive);
        if (flat.opacity < 1) material.alphaMode = "BLEND";
        if (const int texture = addTexture(flat.diffuseTexture); texture >= 0) pbr.baseColorTexture.index = texture;
    }

    int addTexture(const std::string& file) {
        if (file.empty()) return -1;
        std::string extension = std::filesystem::path(file).extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        const char* mime = extension == ".png"                           ? "image/png"
                           : extension == ".jpg" || extension == ".jpeg" ? "image/jpeg"
                                                                         : nullptr;
        if (!mime) {
            morvane::logWarning("The texture {} is neither PNG nor JPEG and is left out", file);
            return -1;
        }
        usd::Result<usd::Bytes> bytes = usd::readAsset(file);
        if (!bytes) {
            morvane::logWarning("The texture {} cannot be read and is left out: {}", file, bytes.error());
            return -1;
        }
        tinygltf::Image& image = m_model.images.emplace_back();
        image.name = cleanNameOf(file);
        image.mimeType = mime;
        image.bufferView = addView(bytes->data(), bytes->size(), 0);
        m_model.bufferViews.back().target = 0;
        tinygltf::Texture& texture = m_model.textures.emplace_back();
        texture.source = static_cast<int>(m_model.images.size() - 1);
        return static_cast<int>(m_model.textures.size() - 1);
    }

    static std::string cleanNameOf(const std::string& file) { return std::filesystem::path(file).stem().string(); }

    const FlatScene& m_scene;
    tinygltf::Model m_model;
    tinygltf::Buffer m_buffer;
};

/// Appends what a stream writes to a byte vector.
class ByteSink final : public std::streambuf {
public:
    explicit ByteSink(std::vector<std::byte>& bytes) : m_bytes(bytes) {}

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            m_bytes.push_back(std::byte(traits_type::to_char_type(c)));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        const auto* begin = reinterpret_cast<const std::byte*>(data);
        m_bytes.insert(m_bytes.end(), begin, begin + count);
        return count;
    }

private:
    std::vector<std::byte>& m_bytes;
};

/// Room for the JSON and the chunk headers beside the binary chunk.
constexpr std::size_t jsonReserve = 1 << 20;

} // namespace

std::uint64_t glbLength(std::uint64_t jsonBytes, std::uint64_t binaryBytes) {
    return glbHeaderBytes + chunkHeaderBytes + padded(jsonBytes) +
           (binaryBytes ? chunkHeaderBytes + padded(binaryBytes) : 0);
}

usd::Result<std::vector<std::byte>> writeGltf(const FlatScene& scene, bool binary) {
    usd::Result<tinygltf::Model> model = GltfModelBuilder(scene).build();
    if (!model) return usd::Error{model.error()};
    const std::uint64_t binaryBytes = model->buffers.empty() ? 0 : model->buffers.front().data.size();
    // The JSON is far smaller than the buffer; refuse before writing when the buffer alone passes the limit.
    if (binary && glbLength(0, binaryBytes) > maxGlbBytes)
        return writerError(tooLargeError, fmt::format("a GLB of {} bytes", glbLength(0, binaryBytes)));
    // The file goes straight into its bytes, which the binary chunk nearly fills: no text in between, no doubling.
    std::vector<std::byte> bytes;
    bytes.reserve(binaryBytes + jsonReserve);
    ByteSink sink(bytes);
    std::ostream stream(&sink);
    tinygltf::TinyGLTF writer;
    // Its writers report success whatever the stream did; the stream's state tells.
    writer.WriteGltfSceneToStream(&*model, stream, !binary, binary);
    if (!stream) return writerError(exportError, "glTF stream");
    if (binary && bytes.size() > maxGlbBytes)
        return writerError(tooLargeError, fmt::format("a GLB of {} bytes", bytes.size()));
    return bytes;
}

usd::Status writeGltfFile(const usd::Stage& stage, const std::string& path, const usd::WriteContext& context) {
    usd::Result<FlatScene> scene = flattenScene(stage);
    if (!scene) return usd::Error{scene.error()};
    for (const std::string& warning : scene->warnings)
        morvane::logWarning("{}", warning);
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    usd::Result<std::vector<std::byte>> bytes = writeGltf(*scene, extension == ".glb");
    if (!bytes) return usd::Error{bytes.error()};
    return replaceFiles(context, {{path, std::move(*bytes)}});
}

} // namespace formats
