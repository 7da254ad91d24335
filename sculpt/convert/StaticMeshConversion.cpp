#include "sculpt/convert/StaticMeshConversion.h"

#include <cmath>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "sculpt/convert/MeshToSdf.h"

namespace morvane {

std::unique_ptr<CompactLevelSet> convertStaticMeshToSculpt(std::vector<MeshPosColor>& meshes, Vec3i size) {
    const Stopwatch watch;
    Aabb3f box;
    for (const MeshPosColor& mesh : meshes)
        for (const ColoredVertex& vertex : mesh.vertices)
            box.extend(vertex.position);
    if (box.isEmpty()) return nullptr;

    // The tightest axis sets the scale; an axis without extent gives no bound and does not take part.
    const Vec3 extent = box.max - box.min;
    const Vec3 room = Vec3(size - Vec3i(1));
    float scale = std::numeric_limits<float>::infinity();
    for (int axis = 0; axis < 3; ++axis)
        if (extent[axis] > 0) scale = std::min(scale, room[axis] / extent[axis]);
    if (!std::isfinite(scale)) return nullptr;

    const Vec3 sourceCentre = (box.min + box.max) * 0.5f;
    const Vec3 targetCentre = room * 0.5f;
    std::vector<MeshPosColor*> pointers;
    for (MeshPosColor& mesh : meshes) {
        for (ColoredVertex& vertex : mesh.vertices)
            vertex.position = (vertex.position - sourceCentre) * scale + targetCentre;
        pointers.push_back(&mesh);
    }
    logInfo(" Converting from Static -> Sculpt mesh: {:4.1f}ms", watch.milliseconds());

    std::unique_ptr<CompactLevelSet> levelSet = CompactLevelSet::make(size);
    if (!levelSet || !meshToSdf(*levelSet, pointers)) return nullptr;
    return levelSet;
}

} // namespace morvane
