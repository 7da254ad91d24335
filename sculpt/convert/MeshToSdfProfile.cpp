/*
 * Holds the switch for conversion timings and logs them, as one line or as a breakdown depending
 * on the total.
 */
#include "sculpt/convert/MeshToSdfProfile.h"

#include "engine/core/Log.h"

namespace morvane {

std::atomic<bool> meshToSdfProfiling = false;

void MeshToSdfProfile::log() const {
    if (!meshToSdfProfiling) return;
    // A quick conversion is not worth the breakdown.
    constexpr double kDetailedFromMilliseconds = 10;
    // The limit itself gets the breakdown: 9.9 ms logs one line, 10 ms logs five.
    if (total < kDetailedFromMilliseconds) {
        logInfo("CompactLevelSet Mesh->SDF Total time: {:4.1f} ms", total);
        return;
    }
    logInfo("---------- Mesh->SDF Profiling (CompactLevelSet) ----------");
    logInfo("Total time:           {:4.1f} ms", total);
    logInfo("    gen_spans         {:4.1f}", genSpans);
    logInfo("    gen_tri_distances {:4.1f}", genTriDistances);
    logInfo("    unswizzle_spans   {:4.1f}", unswizzleSpans);
}

} // namespace morvane
