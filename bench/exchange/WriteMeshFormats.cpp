/*
 * Times the mesh writers on the body at two sizes, and measures the bytes they return and the heap
 * they need. The body is decimated where asked, merged by position and given UVs, then set on an
 * in-memory stage and flattened into the scene that the writers take. Meshes and scenes are kept
 * in function statics that later workloads share, and they are fetched before the timed loop, so
 * that building them is not timed.
 */
#include "bench/exchange/WriteMeshFormats.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <cmath>
#include <numbers>

#include "bench/exchange/BodyMesh.h"
#include "bench/exchange/ExportMeshes.h"
#include "bench/exchange/HeapPeak.h"
#include "exchange/formats/fbx/FbxWriter.h"
#include "exchange/formats/gltf/GltfWriter.h"
#include "exchange/formats/obj/ObjWriter.h"
#include "exchange/formats/stl/StlWriter.h"
#include "libs/usd/schema/Geometry.h"
#include "libs/usd/schema/Primvars.h"

namespace morvane::bench {
namespace {

constexpr std::size_t decimationFactor = 10;

// Decimation runs before the vertex remap, so that the vertices it leaves without a triangle are
// dropped from the result.
WriterMesh makeWriterMesh(bool decimated) {
    const BodyMesh& body = bodyMesh();
    WriterMesh mesh;
    std::vector<unsigned> indices(body.faceVertexIndices.begin(), body.faceVertexIndices.end());
    std::vector<unsigned> remap(body.points.size());
    if (decimated) {
        // The simplifier may need room for the full index count, so the buffer starts at that size
        // and shrinks to the count returned.
        std::vector<unsigned> simplified(indices.size());
        float error = 0;
        // The target counts indices, not triangles: 7,500,000 indices give a target of 750,000,
        // which is 250,000 triangles. The simplifier can stop above the target.
        simplified.resize(meshopt_simplify(simplified.data(), indices.data(), indices.size(), body.points[0].data(),
                                           body.points.size(), sizeof(usd::Vec3f), indices.size() / decimationFactor,
                                           1.0f, 0, &error));
        indices = std::move(simplified);
    }
    // Only positions are compared, so vertices at one position merge even where their normals or
    // colours differ.
    const std::size_t vertices = meshopt_generateVertexRemap(
        remap.data(), indices.data(), indices.size(), body.points.data(), body.points.size(), sizeof(usd::Vec3f));
    meshopt_remapIndexBuffer(indices.data(), indices.data(), indices.size(), remap.data());
    mesh.points.resize(vertices);
    mesh.normals.resize(vertices);
    mesh.colors.resize(vertices);
    // Vertices that no triangle uses are marked ~0u and skipped. Where several share a slot, the
    // last one's normal and colour stay: if points 4 and 9 coincide, those of 9 are kept.
    for (std::size_t v = 0; v < body.points.size(); ++v)
        if (remap[v] != ~0u) {
            mesh.points[remap[v]] = body.points[v];
            mesh.normals[remap[v]] = body.normals[v];
            mesh.colors[remap[v]] = body.colors[v];
        }
    for (const usd::Vec3f& p : mesh.points) {
        const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        // Spherical UVs about the Z axis: a point on +X gets (0.5, 0.5), and one on +Z has v = 0.
        // The clamp keeps a rounded ratio just above 1 from making acos return NaN.
        mesh.uvs.push_back(
            {{static_cast<float>(std::atan2(p[1], p[0]) / (2 * std::numbers::pi) + 0.5),
              static_cast<float>(std::acos(std::clamp(p[2] / length, -1.0f, 1.0f)) / std::numbers::pi)}});
    }
    mesh.indices.assign(indices.begin(), indices.end());
    return mesh;
}

/// The writers' scene of the mesh, read from a stage of one Mesh prim as an export makes it.
formats::FlatScene writerScene(bool decimated) {
    const WriterMesh& mesh = writerMesh(decimated);
    auto stage = usd::Stage::createInMemory();
    usd::setStageMetersPerUnit(*stage, 0.01);
    usd::setStageUpAxis(*stage, usd::Token("Z"));
    usd::Mesh prim = usd::Mesh::define(*stage, usd::ScenePath("/Body"));
    (void)prim.createPoints()->set(usd::Value::array(mesh.points));
    (void)prim.createNormals()->set(usd::Value::array(mesh.normals));
    (void)prim.createFaceVertexCounts()->set(usd::Value::array(std::vector<std::int32_t>(mesh.indices.size() / 3, 3)));
    (void)prim.createFaceVertexIndices()->set(usd::Value::array(mesh.indices));
    // "vertex" interpolation needs one value for each point, which holds because the colours and
    // UVs are as many as the points.
    usd::PrimvarsApi primvars(prim.prim());
    (void)primvars.createPrimvar("displayColor", *usd::ValueTypeName::parse("color3f[]"), usd::Token("vertex"))
        ->set(usd::Value::array(mesh.colors));
    (void)primvars.createPrimvar("st", *usd::ValueTypeName::parse("texCoord2f[]"), usd::Token("vertex"))
        ->set(usd::Value::array(mesh.uvs));
    usd::Result<formats::FlatScene> scene = formats::flattenScene(*stage);
    // A stage that cannot be flattened gives an empty scene here, not an error.
    return scene ? std::move(*scene) : formats::FlatScene{};
}

// The first call builds both sizes, whichever is asked for.
const formats::FlatScene& cachedScene(bool decimated) {
    static const formats::FlatScene small = writerScene(true);
    static const formats::FlatScene raw = writerScene(false);
    return decimated ? small : raw;
}

// Write takes the scene and answers a result that holds the file's bytes or an error. A failed
// write in the loop skips the workload before any counter is set.
template <class Write>
void timeWriter(benchmark::State& state, bool decimated, Write write) {
    // The writers share the application's worker threads, which it starts with them.
    useAllCores();
    const formats::FlatScene& scene = cachedScene(decimated);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto written = write(scene);
        if (!written) {
            state.SkipWithError(written.error().c_str());
            return;
        }
        // The last iteration's size is the one reported.
        bytes = written->size();
        benchmark::DoNotOptimize(written);
    }
    state.counters["triangles"] = static_cast<double>(writerMesh(decimated).indices.size() / 3);
    state.counters["file bytes"] = static_cast<double>(bytes);
    // One more write, outside the timing: the most heap that it held at once beyond what was held before it.
    int64_t peak = 0;
    {
        // The tracker is made after the loop's results are gone, and its peak is read while the
        // new output is still held, so the output itself counts.
        const HeapPeak heap;
        auto written = write(scene);
        benchmark::DoNotOptimize(written);
        peak = heap.peakGrowth();
    }
    state.counters["bytes"] = static_cast<double>(peak);
    // A peak of 30 MB for a 10 MB file gives 3; with no bytes written the ratio is 0 instead of a
    // division by zero.
    state.counters["bytes per file byte"] = bytes ? static_cast<double>(peak) / static_cast<double>(bytes) : 0;
}

const auto glb = [](const formats::FlatScene& scene) { return formats::writeGltf(scene, true); };
const auto fbx = [](const formats::FlatScene& scene) { return formats::writeFbx(scene); };
const auto stl = [](const formats::FlatScene& scene) { return formats::writeStl(scene); };
// The OBJ writer answers several files, and only the last one's bytes are passed on, so the size
// counters cover that file alone. Its error is wrapped again to fit the result type that
// timeWriter expects.
const auto obj = [](const formats::FlatScene& scene) {
    auto files = formats::writeObj(scene, benchFile("body.obj"));
    return files ? usd::Result<std::vector<std::byte>>(std::move(files->back().bytes))
                 : usd::Result<std::vector<std::byte>>(usd::Error{files.error()});
};

void writeGlb(benchmark::State& state) {
    timeWriter(state, true, glb);
}
void writeGlbRaw(benchmark::State& state) {
    timeWriter(state, false, glb);
}
void writeFbx(benchmark::State& state) {
    timeWriter(state, true, fbx);
}
void writeObj(benchmark::State& state) {
    timeWriter(state, true, obj);
}
void writeStl(benchmark::State& state) {
    timeWriter(state, true, stl);
}
void writeStlRaw(benchmark::State& state) {
    timeWriter(state, false, stl);
}

BENCHMARK(writeGlb)->Name("writeglb/formwell")->Apply(inRealTime);
BENCHMARK(writeGlbRaw)->Name("writeglbraw/formwell")->Apply(inRealTime);
BENCHMARK(writeFbx)->Name("writefbx/formwell")->Apply(inRealTime);
BENCHMARK(writeObj)->Name("writeobj/formwell")->Apply(inRealTime);
BENCHMARK(writeStl)->Name("writestl/formwell")->Apply(inRealTime);
BENCHMARK(writeStlRaw)->Name("writestlraw/formwell")->Apply(inRealTime);

} // namespace

const WriterMesh& writerMesh(bool decimated) {
    static const WriterMesh small = makeWriterMesh(true);
    static const WriterMesh raw = makeWriterMesh(false);
    return decimated ? small : raw;
}

} // namespace morvane::bench
