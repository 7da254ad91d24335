/*
 * Times Assimp's exporters on the same two meshes that the project's own writers get. Each mesh is
 * copied into an aiScene once, before the timed loop, and every iteration exports that scene to a
 * blob in memory. The workload names differ from the other side's only after the slash, so that
 * results pair up.
 */
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <assimp/Exporter.hpp>

#include "bench/exchange/BodyMesh.h"
#include "bench/exchange/WriteMeshFormats.h"

namespace morvane::bench {
namespace {

// Everything is allocated with new or new[] because Assimp's scene types release their members
// with the matching delete.
aiScene* makePeerScene(bool decimated) {
    const WriterMesh& mesh = writerMesh(decimated);
    auto* scene = new aiScene;
    scene->mRootNode = new aiNode("root");
    scene->mRootNode->mMeshes = new unsigned[1]{0};
    scene->mRootNode->mNumMeshes = 1;
    // The mesh keeps its default material index of 0, so the scene needs one material for it to
    // refer to.
    scene->mMaterials = new aiMaterial*[1]{new aiMaterial};
    scene->mNumMaterials = 1;
    auto* out = new aiMesh;
    scene->mMeshes = new aiMesh*[1]{out};
    scene->mNumMeshes = 1;
    const auto vertices = static_cast<unsigned>(mesh.points.size());
    out->mNumVertices = vertices;
    out->mVertices = new aiVector3D[vertices];
    out->mNormals = new aiVector3D[vertices];
    out->mColors[0] = new aiColor4D[vertices];
    out->mTextureCoords[0] = new aiVector3D[vertices];
    // Texture coordinates are stored as 3D vectors; the 2 says that only the first two components
    // count.
    out->mNumUVComponents[0] = 2;
    for (unsigned v = 0; v < vertices; ++v) {
        out->mVertices[v] = {mesh.points[v][0], mesh.points[v][1], mesh.points[v][2]};
        out->mNormals[v] = {mesh.normals[v][0], mesh.normals[v][1], mesh.normals[v][2]};
        out->mColors[0][v] = {mesh.colors[v][0], mesh.colors[v][1], mesh.colors[v][2], 1};
        out->mTextureCoords[0][v] = {mesh.uvs[v][0], mesh.uvs[v][1], 0};
    }
    // The type is set by hand because no importer has run to fill it in.
    out->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    out->mNumFaces = static_cast<unsigned>(mesh.indices.size() / 3);
    out->mFaces = new aiFace[out->mNumFaces];
    for (unsigned f = 0; f < out->mNumFaces; ++f) {
        out->mFaces[f].mNumIndices = 3;
        // Each face owns its own index array, which makes one small allocation for each triangle.
        out->mFaces[f].mIndices = new unsigned[3];
        for (unsigned k = 0; k < 3; ++k)
            out->mFaces[f].mIndices[k] = static_cast<unsigned>(mesh.indices[3 * f + k]);
    }
    return scene;
}

void timePeer(benchmark::State& state, bool decimated, const char* format) {
    const aiScene& scene = peerScene(decimated);
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new exporter for each iteration puts its setup and teardown in the time. It also owns
        // the blob, so the size must be read before the iteration ends.
        Assimp::Exporter exporter;
        const aiExportDataBlob* blob = exporter.ExportToBlob(&scene, format);
        if (!blob) {
            state.SkipWithError(exporter.GetErrorString());
            return;
        }
        bytes = blob->size;
    }
    state.counters["triangles"] = static_cast<double>(writerMesh(decimated).indices.size() / 3);
    state.counters["file bytes"] = static_cast<double>(bytes);
}

void writeGlb(benchmark::State& state) {
    // These are Assimp's format ids: "glb2" is binary glTF 2 and "stlb" is binary STL.
    timePeer(state, true, "glb2");
}
void writeGlbRaw(benchmark::State& state) {
    timePeer(state, false, "glb2");
}
void writeFbx(benchmark::State& state) {
    timePeer(state, true, "fbx");
}
void writeObj(benchmark::State& state) {
    timePeer(state, true, "obj");
}
void writeStl(benchmark::State& state) {
    timePeer(state, true, "stlb");
}
void writeStlRaw(benchmark::State& state) {
    timePeer(state, false, "stlb");
}

BENCHMARK(writeGlb)->Name("writeglb/peer")->Apply(inRealTime);
BENCHMARK(writeGlbRaw)->Name("writeglbraw/peer")->Apply(inRealTime);
BENCHMARK(writeFbx)->Name("writefbx/peer")->Apply(inRealTime);
BENCHMARK(writeObj)->Name("writeobj/peer")->Apply(inRealTime);
BENCHMARK(writeStl)->Name("writestl/peer")->Apply(inRealTime);
BENCHMARK(writeStlRaw)->Name("writestlraw/peer")->Apply(inRealTime);

} // namespace

// Both scenes are built at the first call and live until the program ends, so the references stay
// valid.
const aiScene& peerScene(bool decimated) {
    static const aiScene* small = makePeerScene(true);
    static const aiScene* raw = makePeerScene(false);
    return decimated ? *small : *raw;
}

} // namespace morvane::bench
