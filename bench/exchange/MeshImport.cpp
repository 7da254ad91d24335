#include <string>

#include "bench/exchange/BodyMesh.h"
#include "engine/platform/SystemInfo.h"
#include "engine/resource/ResMan.h"
#include "exchange/meshio/MeshFromUsdStage.h"
#include "libs/usd/FileFormat.h"
#include "libs/usd/stage/Stage.h"

namespace morvane::bench {
namespace {

// Our side of the mesh import: the body's crate file opened as a stage and converted into one engine mesh (unified,
// triangulated, with normals and vertex records). The counter `bytes` is the import's peak resident growth over the
// bytes of the mesh that it makes.
void meshImport(benchmark::State& state) {
    static ResMan resources;
    static const std::string file = [] {
        const std::string path = benchFile("body-import.usdc");
        return usd::writeLayerFile(bodyLayer(), path) ? path : std::string();
    }();
    double growth = 0, meshBytes = 0;
    for (auto _ : state) {
        platform::resetPeakResident();
        const double before = double(platform::processMemory().value_or(platform::ProcessMemory{}).resident);
        auto stage = usd::Stage::open(file);
        if (!stage) {
            state.SkipWithError("the crate file did not open");
            return;
        }
        std::shared_ptr<ProgressTracker> tracker;
        auto imported = meshio::meshFromUsdStage(*stage, {}, tracker);
        if (!imported.ok()) {
            state.SkipWithError("the body did not import");
            return;
        }
        const MeshData& data = imported->mesh->data();
        meshBytes = double(data.vertices.size() * sizeof(RigidVertex) + data.indices.size() * sizeof(uint32_t));
        growth = std::max(growth,
                          double(platform::processMemory().value_or(platform::ProcessMemory{}).peakResident) - before);
        benchmark::DoNotOptimize(imported);
    }
    state.counters["bytes"] = meshBytes > 0 ? growth / meshBytes : 0;
    state.counters["triangles"] = static_cast<double>(bodyMesh().triangleCount());
}
BENCHMARK(meshImport)->Name("import/formwell")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
