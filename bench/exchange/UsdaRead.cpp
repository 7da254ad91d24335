/*
 * Times the reading of the body from a `.usda` file through the layer registry. Before the timed
 * loop, the file is read once and its size is compared with what the peer gets from its `.obj`
 * file, so that both sides work on the same amount of geometry.
 */
#include "bench/exchange/UsdaRead.h"

#include "bench/exchange/BodyMesh.h"
#include "libs/usd/FileFormat.h"
#include "libs/usd/Layer.h"

namespace morvane::bench {
namespace {

/// The body as a `.usda` file, written once through the registry as an export writes it.
const std::string& bodyUsdaFile() {
    static const std::string path = [] {
        const std::string file = benchFile("body.usda");
        if (!usd::writeLayerFile(bodyLayer(), file)) return std::string();
        return file;
    }();
    return path;
}

void usdaRead(benchmark::State& state) {
    const std::string& file = bodyUsdaFile();
    std::size_t corners = 0, triangles = 0;
    // If the layer cannot be read, both counts stay 0 and go into the comparison as they are.
    if (auto layer = usd::readLayerFile(file)) {
        const usd::Value indices = (*layer)->attribute(usd::ScenePath("/Body.faceVertexIndices")).defaultValue();
        const usd::Value counts = (*layer)->attribute(usd::ScenePath("/Body.faceVertexCounts")).defaultValue();
        // One index per face corner and one count per face: two triangles give 6 and 2.
        corners = indices.size();
        triangles = counts.size();
    }
    const PeerCounts peer = peerObjCounts();
    if (!checkSameCounts(state, corners, triangles, peer.corners, peer.triangles)) return;
    for (auto _ : state) {
        auto layer = usd::readLayerFile(file);
        benchmark::DoNotOptimize(layer);
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(usdaRead)->Name("usda-read/formwell")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
