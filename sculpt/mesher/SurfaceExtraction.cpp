/*
 * Extracts one level as coloured vertices through extractSurfaceMeshAs and moves both lists into
 * the result instead of copying them.
 */
#include "sculpt/mesher/SurfaceExtraction.h"

namespace morvane {

MeshPosColor extractSurfaceMesh(const SculptState& state, int level) {
    auto [vertices, indices] = extractSurfaceMeshAs<ColoredVertex>(
        state, level, [](const Vec3& position, uint32_t color) { return ColoredVertex{position, color}; });
    return {.vertices = std::move(vertices), .indices = std::move(indices)};
}

} // namespace morvane
