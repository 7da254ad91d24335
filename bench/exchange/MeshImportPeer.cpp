#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include "bench/exchange/BodyMesh.h"
#include "bench/exchange/UsdcExchange.h"

namespace morvane::bench {
namespace {

// The peer's mesh import: the body's `.glb` read with triangulation, joined vertices and smooth normals.
void meshImport(benchmark::State& state) {
    bodyGlbFile();
    for (auto _ : state) {
        Assimp::Importer importer;
        benchmark::DoNotOptimize(importer.ReadFile(
            bodyGlbFile(), aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GenSmoothNormals));
    }
}
BENCHMARK(meshImport)->Name("import/peer")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
