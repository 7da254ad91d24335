/*
 * Times writing and reading the body as a `.usdc` file through the layer registry. The read side
 * first checks its vertex and triangle counts against those that the peer finds in its `.glb`
 * file, and starts the timed loop only if that check passes.
 */
#include "bench/exchange/UsdcExchange.h"

#include "bench/exchange/BodyMesh.h"
#include "libs/usd/FileFormat.h"
#include "libs/usd/Layer.h"

namespace morvane::bench {
namespace {

// Our side of both crate workloads: the layer's crate file written through the registry as an export writes it, and
// read back as an import opens it.

void usdcWrite(benchmark::State& state) {
    // The layer is fetched before the loop, so each round times only the write. Every round writes
    // to the same path.
    const usd::Layer& layer = bodyLayer();
    const std::string file = benchFile("body-write.usdc");
    for (auto _ : state)
        if (!usd::writeLayerFile(layer, file)) state.SkipWithError("the crate file was not written");
    state.counters["triangles"] = static_cast<double>(bodyMesh().triangleCount());
}
BENCHMARK(usdcWrite)->Name("usdc-write/formwell")->Apply(inRealTime);

// A separate file from the one that the write benchmark keeps replacing, so the reads do not
// depend on whether that benchmark ran.
const std::string& bodyUsdcFile() {
    static const std::string path = [] {
        const std::string file = benchFile("body.usdc");
        return usd::writeLayerFile(bodyLayer(), file) ? file : std::string();
    }();
    return path;
}

void usdcRead(benchmark::State& state) {
    const std::string& file = bodyUsdcFile();
    std::size_t vertices = 0, triangles = 0;
    if (auto layer = usd::readLayerFile(file)) {
        // Vertices are counted from the points, and triangles from the per-face counts, which have
        // one entry for each face.
        vertices = (*layer)->attribute(usd::ScenePath("/Body.points")).defaultValue().size();
        triangles = (*layer)->attribute(usd::ScenePath("/Body.faceVertexCounts")).defaultValue().size();
    }
    const GlbCounts peer = peerGlbCounts();
    if (!checkSameCounts(state, vertices, triangles, peer.vertices, peer.triangles)) return;
    for (auto _ : state) {
        auto layer = usd::readLayerFile(file);
        benchmark::DoNotOptimize(layer);
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(usdcRead)->Name("usdc-read/formwell")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
