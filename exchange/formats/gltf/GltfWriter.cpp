#include "exchange/formats/gltf/GltfWriter.h"

#include <fmt/format.h>
#include <tiny_gltf.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <sstream>

#include "engine/core/Log.h"
#include "exchange/formats/assimp/AssimpExport.h"
#include "exchange/formats/flatten/MeshCorners.h"
#include "libs/usd/AssetResolver.h"

namespace formats {
namespace {

constexpr std::uint64_t chunkHeaderBytes = 8;
constexpr std::uint64_t glbHeaderBytes = 12;

/// Room kept beyond the buffer, where a GLB's header and JSON go in front of it without moving it elsewhere.
constexpr std::size_t glbFrontRoom = 64 << 10;

std::uint64_t padded(std::uint64_t bytes) {
    return (bytes + 3) / 4 * 4;
}

/// Builds the model and its single buffer, a view per array. The buffer is held apart from the model, in the bytes
/// that become a GLB's binary chunk.
class GltfModelBuilder {
public:
    GltfModelBuilder(const FlatScene& scene, std::vector<std::byte>& buffer) : m_scene(scene), m_buffer(buffer) {}

    usd::Result<tinygltf::Model> build() {
        m_model.asset.version = "2.0";
        m_model.asset.generator = "Formwell";
        for (std::size_t m = 0; m < m_scene.materials.size(); ++m)
            addMaterial(m);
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
        return std::move(m_model);
    }

private:
    /// A view of `count` values of `T` appended to the buffer, each written by `valueOf(i)`, which gives false to
    /// stop.
    template <class T, class ValueOf>
    std::optional<int> addComputedView(std::size_t count, int target, ValueOf valueOf) {
        const std::size_t offset = m_buffer.size();
        const std::size_t bytes = count * sizeof(T);
        m_buffer.resize(padded(offset + bytes));
        for (std::size_t i = 0; i < count; ++i) {
            T value{};
            if (!valueOf(i, value)) return std::nullopt;
            std::memcpy(m_buffer.data() + offset + i * sizeof(T), &value, sizeof(T));
        }
        tinygltf::BufferView& view = m_model.bufferViews.emplace_back();
        view.buffer = 0;
        view.byteOffset = offset;
        view.byteLength = bytes;
        view.target = target;
        return static_cast<int>(m_model.bufferViews.size() - 1);
    }

    int addView(const void* data, std::size_t bytes, int target) {
        const std::size_t offset = m_buffer.size();
        m_buffer.resize(padded(offset + bytes));
        std::memcpy(m_buffer.data() + offset, data, bytes);
        tinygltf::BufferView& view = m_model.bufferViews.emplace_back();
        view.buffer = 0;
        view.byteOffset = offset;
        view.byteLength = bytes;
        view.target = target;
        return static_cast<int>(m_model.bufferViews.size() - 1);
    }

    int addAccessor(int view, std::size_t count, int componentType, int type) {
        tinygltf::Accessor& accessor = m_model.accessors.emplace_back();
        accessor.bufferView = view;
        accessor.componentType = componentType;
        accessor.type = type;
        accessor.count = count;
        return static_cast<int>(m_model.accessors.size() - 1);
    }

    /// The vertices as the writer reads them: a split copy, or the flat mesh's own points, each vertex then taking
    /// the attributes of its first corner.
    struct VertexView {
        std::span<const usd::Vec3f> positions;
        /// Each empty, or as long as the positions, or as long as the corners when `firstCorner` is given.
        std::span<const usd::Vec3f> normals;
        std::span<const usd::Vec3f> colors;
        std::span<const usd::Vec2f> uvs;
        std::span<const std::uint32_t> firstCorner;
        std::span<const std::int32_t> faceCounts;
        std::span<const std::uint32_t> faceIndices;

        template <class T>
        const T& of(std::span<const T> values, std::size_t vertex) const {
            return values[firstCorner.empty() ? vertex : firstCorner[vertex]];
        }
    };

    /// Vertex colours tint the base colour in every reader. Those of a material that glows in its paint are no tint,
    /// and colours that repeat the material's own colour at every corner would square it.
    bool colorsMisleadBaseColor(const FlatMesh& flat) const {
        if (!flat.material || flat.cornerColors.empty()) return false;
        const FlatMaterial& material = m_scene.materials[*flat.material];
        if (material.diffuseFromColor) return false;
        if (material.emissiveFromColor) return true;
        return std::ranges::all_of(flat.cornerColors, [&](const usd::Vec3f& colour) {
            return std::abs(colour[0] - material.diffuse[0]) <= 1e-6f &&
                   std::abs(colour[1] - material.diffuse[1]) <= 1e-6f &&
                   std::abs(colour[2] - material.diffuse[2]) <= 1e-6f;
        });
    }

    usd::Status addMesh(const FlatMesh& flat) {
        // Points whose corners agree are written straight from the flat mesh: the heap then holds the buffer alone.
        const std::optional<std::vector<std::uint32_t>> firstCorner = pointFirstCorners(flat);
        VertexMesh split;
        VertexView mesh;
        if (firstCorner) {
            // The flat mesh's indices were checked against its points, so none is negative.
            mesh = {flat.points,
                    flat.cornerNormals,
                    flat.cornerColors,
                    flat.cornerUvs,
                    *firstCorner,
                    flat.faceCounts,
                    {reinterpret_cast<const std::uint32_t*>(flat.faceIndices.data()), flat.faceIndices.size()}};
        } else {
            split = splitVertices(flat);
            mesh = {split.positions, split.normals, split.colors, split.uvs, {}, split.faceCounts, split.faceIndices};
        }
        if (colorsMisleadBaseColor(flat)) mesh.colors = {};
        const std::size_t vertices = mesh.positions.size();
        if (vertices > 0xFFFF'FFFFull) return writerError(tooLargeError, flat.primPath);
        std::size_t triangles = 0;
        for (const std::int32_t count : mesh.faceCounts)
            triangles += count >= 3 ? static_cast<std::size_t>(count - 2) : 0;

        m_buffer.reserve(m_buffer.size() + padded(vertices * sizeof(usd::Vec3f)) +
                         (mesh.normals.empty() ? 0 : padded(vertices * sizeof(usd::Vec3f))) +
                         (mesh.colors.empty() ? 0 : padded(vertices * sizeof(usd::Vec3f))) +
                         (mesh.uvs.empty() ? 0 : padded(vertices * sizeof(usd::Vec2f))) +
                         padded(triangles * 3 * sizeof(std::uint32_t)) + glbFrontRoom);
        tinygltf::Primitive primitive;
        primitive.mode = TINYGLTF_MODE_TRIANGLES;

        usd::Vec3f min{{INFINITY, INFINITY, INFINITY}}, max{{-INFINITY, -INFINITY, -INFINITY}};
        const int positionView =
            *addComputedView<usd::Vec3f>(vertices, TINYGLTF_TARGET_ARRAY_BUFFER, [&](std::size_t v, usd::Vec3f& out) {
                out = mesh.positions[v];
                for (int k = 0; k < 3; ++k)
                    min[k] = std::min(min[k], out[k]), max[k] = std::max(max[k], out[k]);
                return true;
            });
        const int position = addAccessor(positionView, vertices, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3);
        if (vertices) {
            m_model.accessors[static_cast<std::size_t>(position)].minValues = {min[0], min[1], min[2]};
            m_model.accessors[static_cast<std::size_t>(position)].maxValues = {max[0], max[1], max[2]};
        }
        primitive.attributes["POSITION"] = position;

        if (!mesh.normals.empty()) {
            double badLength = 0;
            const std::optional<int> view = addComputedView<usd::Vec3f>(
                vertices, TINYGLTF_TARGET_ARRAY_BUFFER, [&](std::size_t v, usd::Vec3f& out) {
                    const usd::Vec3f& n = mesh.of(mesh.normals, v);
                    const double length = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
                    if (!(length > 0) || !std::isfinite(length)) {
                        badLength = length;
                        return false;
                    }
                    for (int k = 0; k < 3; ++k)
                        out[k] = static_cast<float>(n[k] / length);
                    return true;
                });
            if (!view)
                return writerError(exportError, fmt::format("{} (a normal of length {})", flat.primPath, badLength));
            primitive.attributes["NORMAL"] =
                addAccessor(*view, vertices, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3);
        }
        if (!mesh.colors.empty()) {
            const int view = *addComputedView<usd::Vec3f>(vertices, TINYGLTF_TARGET_ARRAY_BUFFER,
                                                          [&](std::size_t v, usd::Vec3f& out) {
                                                              out = mesh.of(mesh.colors, v);
                                                              if (m_scene.srgbColors)
                                                                  for (int k = 0; k < 3; ++k)
                                                                      out[k] = decodeSrgb(out[k]);
                                                              return true;
                                                          });
            primitive.attributes["COLOR_0"] =
                addAccessor(view, vertices, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3);
        }
        if (!mesh.uvs.empty()) {
            const int view = *addComputedView<usd::Vec2f>(vertices, TINYGLTF_TARGET_ARRAY_BUFFER,
                                                          [&](std::size_t v, usd::Vec2f& out) {
                                                              out = mesh.of(mesh.uvs, v);
                                                              out[1] = 1 - out[1];
                                                              return true;
                                                          });
            primitive.attributes["TEXCOORD_0"] =
                addAccessor(view, vertices, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2);
        }

        // Triangles go straight in; larger faces are cut into n - 2 triangles, their corners in face order.
        std::vector<usd::Vec3f> polygon;
        std::vector<std::array<std::uint32_t, 3>> cut;
        std::size_t first = 0, face = 0, written = 0;
        const std::optional<int> indexView = addComputedView<std::array<std::uint32_t, 3>>(
            triangles, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER, [&](std::size_t, std::array<std::uint32_t, 3>& out) {
                while (written == cut.size()) {
                    if (face == mesh.faceCounts.size()) return false;
                    const auto count = static_cast<std::size_t>(mesh.faceCounts[face++]);
                    const auto corners = mesh.faceIndices.subspan(first, count);
                    first += count;
                    cut.clear();
                    written = 0;
                    if (count == 3) {
                        cut.push_back({corners[0], corners[1], corners[2]});
                    } else if (count > 3) {
                        polygon.clear();
                        for (const std::uint32_t v : corners)
                            polygon.push_back(mesh.positions[v]);
                        triangulatePolygon(polygon, cut);
                        for (auto& t : cut)
                            for (std::uint32_t& k : t)
                                k = corners[k];
                    }
                }
                out = cut[written++];
                return true;
            });
        if (!indexView) return writerError(exportError, fmt::format("{} (its faces)", flat.primPath));
        primitive.indices =
            addAccessor(*indexView, triangles * 3, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR);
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

    void addMaterial(std::size_t index) {
        const FlatMaterial& flat = m_scene.materials[index];
        tinygltf::Material& material = m_model.materials.emplace_back();
        material.name = flat.name;
        auto& pbr = material.pbrMetallicRoughness;
        pbr.baseColorFactor = flat.diffuseFromColor ? std::vector<double>{1, 1, 1} : linearColor(flat.diffuse);
        pbr.baseColorFactor.push_back(std::clamp(flat.opacity, 0.0f, 1.0f));
        pbr.metallicFactor = std::clamp(flat.metallic, 0.0f, 1.0f);
        pbr.roughnessFactor = std::clamp(flat.roughness, 0.0f, 1.0f);
        // No vertex colour reaches the emission: a painted one glows in its mean paint.
        material.emissiveFactor = linearColor(materialAsShown(m_scene, index).emissive);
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
    std::vector<std::byte>& m_buffer;
};

/// Appends what a stream writes to a byte vector. The library serialises the whole model, and encodes its buffer,
/// before it writes the first byte; from then on the model's own buffer is one copy too many, so it goes at that first
/// byte.
class ByteSink final : public std::streambuf {
public:
    ByteSink(std::vector<std::byte>& bytes, tinygltf::Model& model, std::size_t expectedBytes)
        : m_bytes(bytes), m_model(model), m_expectedBytes(expectedBytes) {}

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char byte = traits_type::to_char_type(c);
            xsputn(&byte, 1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        if (!m_begun) {
            m_begun = true;
            for (tinygltf::Buffer& buffer : m_model.buffers)
                std::vector<unsigned char>().swap(buffer.data);
            m_bytes.reserve(m_expectedBytes);
        }
        const auto* first = reinterpret_cast<const std::byte*>(data);
        m_bytes.insert(m_bytes.end(), first, first + count);
        return count;
    }

private:
    std::vector<std::byte>& m_bytes;
    tinygltf::Model& m_model;
    std::size_t m_expectedBytes;
    bool m_begun = false;
};

/// Room for the JSON beside the encoded buffer.
constexpr std::size_t jsonReserve = 1 << 20;

/// The model's JSON as the library writes it, without line breaks.
usd::Result<std::string> gltfJson(const tinygltf::Model& model) {
    std::ostringstream stream;
    tinygltf::TinyGLTF writer;
    // Its writers report success whatever the stream did; the stream's state tells.
    writer.WriteGltfSceneToStream(&model, stream, false, false);
    if (!stream) return writerError(exportError, "glTF stream");
    return std::move(stream).str();
}

void putLittleEndian(std::byte* out, std::uint32_t value) {
    for (int k = 0; k < 4; ++k)
        out[k] = std::byte((value >> (8 * k)) & 0xFF);
}

/// The GLB of a model whose binary chunk is `buffer`, made in `buffer`'s own bytes. The library writes the JSON; its
/// binary writer would hold two more copies of the buffer (its own and the file), which this does without: the
/// header and the JSON chunk go in front of the buffer where it lies.
usd::Result<std::vector<std::byte>> writeGlb(tinygltf::Model& model, std::vector<std::byte>&& buffer) {
    const std::uint64_t binaryBytes = buffer.size();
    // The JSON is far smaller than the buffer; refuse before writing when the buffer alone passes the limit.
    if (glbLength(0, binaryBytes) > maxGlbBytes)
        return writerError(tooLargeError, fmt::format("a GLB of {} bytes", glbLength(0, binaryBytes)));
    usd::Result<std::string> written = gltfJson(model);
    if (!written) return usd::Error{written.error()};
    // The library names the buffers it holds; this one it never sees, so its entry joins the JSON here.
    nlohmann::json json = nlohmann::json::parse(*written, nullptr, false);
    if (!json.is_object()) return writerError(exportError, "glTF JSON");
    if (binaryBytes) json["buffers"] = nlohmann::json::array({{{"byteLength", binaryBytes}}});
    std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text.resize(padded(text.size()), ' ');
    const std::uint64_t length = glbLength(text.size(), binaryBytes);
    if (length > maxGlbBytes) return writerError(tooLargeError, fmt::format("a GLB of {} bytes", length));

    const std::size_t front = glbHeaderBytes + chunkHeaderBytes + text.size() + (binaryBytes ? chunkHeaderBytes : 0);
    std::vector<std::byte> bytes = std::move(buffer);
    bytes.insert(bytes.begin(), front, std::byte{0});
    std::byte* out = bytes.data();
    std::memcpy(out, "glTF", 4);
    putLittleEndian(out + 4, 2);
    putLittleEndian(out + 8, static_cast<std::uint32_t>(length));
    putLittleEndian(out + 12, static_cast<std::uint32_t>(text.size()));
    std::memcpy(out + 16, "JSON", 4);
    std::memcpy(out + 20, text.data(), text.size());
    if (binaryBytes) {
        putLittleEndian(out + 20 + text.size(), static_cast<std::uint32_t>(binaryBytes));
        std::memcpy(out + 24 + text.size(), "BIN\0", 4);
    }
    return bytes;
}

} // namespace

std::uint64_t glbLength(std::uint64_t jsonBytes, std::uint64_t binaryBytes) {
    return glbHeaderBytes + chunkHeaderBytes + padded(jsonBytes) +
           (binaryBytes ? chunkHeaderBytes + padded(binaryBytes) : 0);
}

usd::Result<std::vector<std::byte>> writeGltf(const FlatScene& scene, bool binary) {
    std::vector<std::byte> buffer;
    usd::Result<tinygltf::Model> model = GltfModelBuilder(scene, buffer).build();
    if (!model) return usd::Error{model.error()};
    if (binary) return writeGlb(*model, std::move(buffer));

    // A .gltf embeds its buffer as a data URI, which the library encodes from a buffer of its own model.
    if (!buffer.empty()) {
        tinygltf::Buffer& embedded = model->buffers.emplace_back();
        embedded.data.resize(buffer.size());
        std::memcpy(embedded.data.data(), buffer.data(), buffer.size());
        std::vector<std::byte>().swap(buffer);
    }
    const std::size_t encodedBytes = model->buffers.empty() ? 0 : model->buffers.front().data.size() / 3 * 4 + 4;
    std::vector<std::byte> bytes;
    ByteSink sink(bytes, *model, encodedBytes + jsonReserve);
    std::ostream stream(&sink);
    tinygltf::TinyGLTF writer;
    // Its writers report success whatever the stream did; the stream's state tells.
    writer.WriteGltfSceneToStream(&*model, stream, true, false);
    if (!stream) return writerError(exportError, "glTF stream");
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
