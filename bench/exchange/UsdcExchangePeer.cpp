/*
 * Times the same two workloads for the peer, with tinygltf writing the body as a GLB file and
 * assimp reading one back. `bodyModel` turns the body's arrays into a glTF model, which serves
 * both the write benchmark and the file that the reads use. That file is written on first use and
 * is also the source of the counts given to the other side.
 */
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <cstring>

#include <tiny_gltf.h>

#include "bench/exchange/BodyMesh.h"
#include "bench/exchange/UsdcExchange.h"

namespace morvane::bench {
namespace {

constexpr int kFloatComponent = TINYGLTF_COMPONENT_TYPE_FLOAT;
// The indices are stored as signed 32-bit values but declared unsigned; for non-negative indices
// the bytes are the same.
constexpr int kIndexComponent = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;

/// The body's arrays in one buffer, a view and an accessor each, and one triangle primitive that uses them.
tinygltf::Model bodyModel(const BodyMesh& body) {
    tinygltf::Model model;
    tinygltf::Buffer& buffer = model.buffers.emplace_back();
    // Appends one array to the shared buffer and returns the number of its view. The offset is
    // taken before the resize: with 10 vertices, the points start at 0, the normals at 120, the
    // colours at 240 and the indices at 360. The copy goes through `buffer.data.data()` afresh
    // each time, because the resize may move the storage.
    const auto addView = [&](const void* data, std::size_t bytes, int target) {
        const std::size_t offset = buffer.data.size();
        buffer.data.resize(offset + bytes);
        std::memcpy(buffer.data.data() + offset, data, bytes);
        tinygltf::BufferView& view = model.bufferViews.emplace_back();
        view.buffer = 0;
        view.byteOffset = offset;
        view.byteLength = bytes;
        view.target = target;
        return static_cast<int>(model.bufferViews.size() - 1);
    };
    // Returns the accessor's number, which is how the primitive refers to it.
    const auto addAccessor = [&](int view, int component, int type, std::size_t count) {
        tinygltf::Accessor& accessor = model.accessors.emplace_back();
        accessor.bufferView = view;
        accessor.componentType = component;
        accessor.type = type;
        accessor.count = count;
        return static_cast<int>(model.accessors.size() - 1);
    };
    const std::size_t vertices = body.points.size();
    // The count is that of the points for each attribute, since glTF needs all attributes of a
    // primitive to be equally long. Normals and colours must therefore have one entry per point.
    const auto addVec3 = [&](const std::vector<usd::Vec3f>& values) {
        const int view = addView(values.data(), values.size() * sizeof(usd::Vec3f), TINYGLTF_TARGET_ARRAY_BUFFER);
        return addAccessor(view, kFloatComponent, TINYGLTF_TYPE_VEC3, vertices);
    };

    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    primitive.attributes["POSITION"] = addVec3(body.points);
    // glTF requires bounds on the position accessor, but not on the normals or colours, so they
    // are set here and not in `addAccessor`.
    model.accessors[static_cast<std::size_t>(primitive.attributes["POSITION"])].minValues = {-256, -256, -256};
    model.accessors[static_cast<std::size_t>(primitive.attributes["POSITION"])].maxValues = {256, 256, 256};
    primitive.attributes["NORMAL"] = addVec3(body.normals);
    primitive.attributes["COLOR_0"] = addVec3(body.colors);
    const int indexView = addView(body.faceVertexIndices.data(), body.faceVertexIndices.size() * sizeof(std::int32_t),
                                  TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    primitive.indices = addAccessor(indexView, kIndexComponent, TINYGLTF_TYPE_SCALAR, body.faceVertexIndices.size());

    // Mesh, node and scene are each the first of their kind, so the links between them are all 0.
    model.meshes.emplace_back().primitives.push_back(primitive);
    model.nodes.emplace_back().mesh = 0;
    model.scenes.emplace_back().nodes.push_back(0);
    model.defaultScene = 0;
    model.asset.version = "2.0";
    return model;
}

bool writeGlb(tinygltf::Model& model, const std::string& file) {
    tinygltf::TinyGLTF writer;
    return writer.WriteGltfSceneToFile(&model, file, /*embedImages=*/false, /*embedBuffers=*/true,
                                       /*prettyPrint=*/false, /*writeBinary=*/true);
}

// The peer is handed its model ready, so it is timed on the write alone.
void usdcWrite(benchmark::State& state) {
    // Built once before the loop, which leaves the serializing and the file output to be timed.
    tinygltf::Model model = bodyModel(bodyMesh());
    const std::string file = benchFile("body-write.glb");
    for (auto _ : state)
        if (!writeGlb(model, file)) state.SkipWithError("the .glb file was not written");
}
BENCHMARK(usdcWrite)->Name("usdc-write/peer")->Apply(inRealTime);

const aiScene* readGlb(Assimp::Importer& importer) {
    // Validation is the only post-processing step asked for, so assimp neither joins vertices nor
    // computes normals here.
    return importer.ReadFile(bodyGlbFile(), aiProcess_ValidateDataStructure);
}

void usdcRead(benchmark::State& state) {
    // Has the file written before timing begins; later calls only return its path.
    bodyGlbFile();
    for (auto _ : state) {
        Assimp::Importer importer;
        benchmark::DoNotOptimize(readGlb(importer));
    }
}
BENCHMARK(usdcRead)->Name("usdc-read/peer")->Apply(inRealTime);

} // namespace

const std::string& bodyGlbFile() {
    static const std::string path = [] {
        tinygltf::Model model = bodyModel(bodyMesh());
        const std::string file = benchFile("body.glb");
        return writeGlb(model, file) ? file : std::string();
    }();
    return path;
}

GlbCounts peerGlbCounts() {
    Assimp::Importer importer;
    const aiScene* scene = readGlb(importer);
    GlbCounts counts;
    // The null check is part of the loop condition, so a failed read gives zero counts. Otherwise
    // the counts are summed over the meshes of the scene.
    for (unsigned i = 0; scene && i < scene->mNumMeshes; ++i) {
        counts.vertices += scene->mMeshes[i]->mNumVertices;
        counts.triangles += scene->mMeshes[i]->mNumFaces;
    }
    return counts;
}

} // namespace morvane::bench
