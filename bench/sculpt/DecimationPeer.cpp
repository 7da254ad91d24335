/*
 * Times meshoptimizer as it reduces the welded body to a tenth, and measures how far its result
 * strays from the sphere. The timed loop and the distance both use one function, with the same
 * input and target.
 */
#include <meshoptimizer.h>

#include "bench/sculpt/Body.h"
#include "bench/sculpt/Decimation.h"

namespace morvane::bench {
namespace {

/// No error bound: the facet count alone stops the peer, as it stops our side.
constexpr float kUnboundedError = 1.0f;

std::vector<uint32_t> simplifyBody() {
    const BodyMesh& body = weldedBodyMesh();
    // The simplifier may write as many indices as it reads, so the buffer starts at full length
    // and is cut to the returned count.
    std::vector<uint32_t> result(body.indices.size());
    // The target counts indices, not triangles: 3000 indices give a target of 300, which is 100
    // triangles.
    const size_t count = meshopt_simplify(result.data(), body.indices.data(), body.indices.size(),
                                          body.positions.data(), body.positions.size() / 3, 3 * sizeof(float),
                                          body.indices.size() / 10, kUnboundedError, 0, nullptr);
    result.resize(count);
    return result;
}

void decimate(benchmark::State& state) {
    std::vector<uint32_t> result;
    for (auto _ : state) {
        state.PauseTiming();
        result = {};
        state.ResumeTiming();
        result = simplifyBody();
    }
    state.counters["triangles"] = double(result.size() / 3);
}
BENCHMARK(decimate)->Name("decimate/peer")->Apply(inRealTime);

} // namespace

SphereDistance peerDecimationDistance() {
    static const SphereDistance distance = sphereDistance(weldedBodyMesh().positions, simplifyBody());
    return distance;
}

} // namespace morvane::bench
