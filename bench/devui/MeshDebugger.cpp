#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "editor/host/SculptMeshDebuggerWindow.h"
#include "engine/core/Log.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/platform/Thread.h"
#include "sculpt/convert/HalfEdgeAnalysis.h"
#include "sculpt/convert/SculptMeshExtraction.h"
#include "sculpt/mesher/SculptSurfaceGenerator.h"
#include "sculpt/ops/brush/BooleanStamping.h"
#include "sculpt/volume/SculptLevelSet.h"
#include "sculpt/volume/SculptState.h"

// The sculpt-mesh debugger's "Decimate" on the body, a sphere of radius 256 voxels: the surface extracted as one mesh,
// repaired, and its half-edges counted into the valence histogram, against the extraction alone.
namespace zq::bench {
namespace {

constexpr float kBodyRadius = 256;

void inMilliseconds(benchmark::internal::Benchmark* entry) {
    entry->UseRealTime()->Unit(benchmark::kMillisecond);
}

/// Made once, meshed at every level of detail as the application meshes it. Both sides run on the workers, as they do
/// in the application.
const cow<SculptState>& meshedBody() {
    static const morvane::RealtimePoolScope workers(std::max<uint32_t>(morvane::hardwareThreadCount(), 2) - 1);
    static const cow<SculptState> state = [] {
        morvane::Logger::setThreshold(morvane::LogLevel::Warning);
        SculptLevelSet levelSet(cow<SculptState>::make(std::make_shared<SculptAllocator>(), 1.0f),
                                &SculptSurfaceGenerator::withoutUploads());
        applySdFunction(levelSet, SdFunction::makeSphere(kBodyRadius), Pose(), {}, BrushColor{{0.75f, 0.44f, 0.25f}},
                        BooleanOperator::Union);
        levelSet.markAllBlocksDirty();
        levelSet.updateSurface();
        return levelSet.state();
    }();
    return state;
}

void meshDebugger(benchmark::State& state, bool decimate) {
    const SculptState& body = *meshedBody();
    size_t triangles = 0;
    for (auto _ : state) {
        if (decimate) {
            const MeshPosNormalColor mesh = SculptMeshDebuggerWindow::repairedMesh(body);
            benchmark::DoNotOptimize(computeVertexValenceHistogram(mesh));
            triangles = mesh.indices.size() / 3;
        } else {
            const std::vector<MeshPosNormalColor> meshes = SculptMesh::extract({&body}, 0, false, {false});
            triangles = meshes.empty() ? 0 : meshes.front().indices.size() / 3;
        }
    }
    if (triangles == 0) return state.SkipWithError("the body has no surface");
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK_CAPTURE(meshDebugger, decimate, true)->Name("meshdebug/formwell")->Apply(inMilliseconds);
BENCHMARK_CAPTURE(meshDebugger, extract, false)->Name("meshdebug/direct")->Apply(inMilliseconds);

} // namespace
} // namespace zq::bench
