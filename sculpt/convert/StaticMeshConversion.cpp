/*
 * Turns static meshes into level sets by three routes. One keeps the model's own size: it builds
 * posed meshes, moves them to the corner of their voxel bounds and returns that corner as the
 * offset. The other two first scale and centre the caller's meshes within a given size. Plain
 * coloured meshes go through `meshToSdf`, textured ones through the conversion that accepts open
 * meshes.
 */
#include "sculpt/convert/StaticMeshConversion.h"

#include <cmath>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "sculpt/convert/MeshToSdf.h"
#include "sculpt/convert/MeshToSdfProfile.h"

namespace morvane {
namespace {

/// Moves the meshes so that their box fits `size` (see `convertStaticMeshToSculpt`). False when they have no extent.
template <class Mesh>
bool fitToGrid(std::vector<Mesh>& meshes, Vec3i size) {
    Aabb3f box;
    for (const Mesh& mesh : meshes)
        for (const auto& vertex : mesh.vertices)
            box.extend(vertex.position);
    if (box.isEmpty()) return false;

    // The tightest axis sets the scale; an axis without extent gives no bound and does not take part.
    const Vec3 extent = box.max - box.min;
    // Voxel centres run from 0 to size - 1. For a size of 64 and extents of 2, 1 and 0, the room
    // is 63 and the scale min(31.5, 63) = 31.5: x fills 0 to 63, y runs from 15.75 to 47.25 and z
    // lies at 31.5.
    const Vec3 room = Vec3(size - Vec3i(1));
    float scale = std::numeric_limits<float>::infinity();
    for (int axis = 0; axis < 3; ++axis)
        if (extent[axis] > 0) scale = std::min(scale, room[axis] / extent[axis]);
    // Still infinite when all vertices share one point.
    if (!std::isfinite(scale)) return false;

    const Vec3 sourceCentre = (box.min + box.max) * 0.5f;
    const Vec3 targetCentre = room * 0.5f;
    for (Mesh& mesh : meshes)
        for (auto& vertex : mesh.vertices)
            vertex.position = (vertex.position - sourceCentre) * scale + targetCentre;
    return true;
}

/// How long the meshes took to make and to place before their conversion.
void logPreparation(Clock::time_point started) {
    logInfo(" Converting from Static -> Sculpt mesh: {:4.1f}ms", Clock::secondsSince(started) * 1000);
}

// The pointers refer to the vector's own elements, so the vector must outlive them and must not
// grow meanwhile.
template <class Mesh>
std::vector<Mesh*> pointersTo(std::vector<Mesh>& meshes) {
    std::vector<Mesh*> pointers;
    for (Mesh& mesh : meshes)
        pointers.push_back(&mesh);
    return pointers;
}

template <class Mesh>
std::vector<const Mesh*> constPointersTo(const std::vector<Mesh>& meshes) {
    std::vector<const Mesh*> pointers;
    for (const Mesh& mesh : meshes)
        pointers.push_back(&mesh);
    return pointers;
}

} // namespace

PlacedCompactLevelSet convertStaticMeshToPlacedSculpt(const MeshData& model, MaterialTextures textures,
                                                      const Pose& pose, ConversionErrorPolicy policy) {
    const Clock::time_point started = Clock::now();
    std::vector<MeshPosColorUVWithTexture> meshes = buildTexturedSculptMeshes(model, textures, pose);
    if (meshToSdfProfiling) logPreparation(started);

    // One NaN or infinite coordinate would leave the voxel bounds without meaning, so the whole
    // model is refused before they are computed.
    for (const MeshPosColorUVWithTexture& mesh : meshes)
        for (const TexturedVertex& vertex : mesh.vertices)
            if (!isFinite(vertex.position)) return {};
    const VoxelBox bounds = computeMeshVoxelBounds(constPointersTo(meshes));
    const std::vector<MeshPosColorUVWithTexture*> pointers = pointersTo(meshes);
    // From here on the vertices are in the level set's frame, whose voxel 0 is `bounds.min` on the
    // layer; returning the same corner as the offset keeps the model in place.
    translateMeshes(pointers, bounds.min);
    std::unique_ptr<CompactLevelSet> levelSet = CompactLevelSet::make(bounds.size());
    if (!levelSet ||
        !CompactLevelSetDetails::CompactLevelSetInternal::convertNonwatertightMeshesToSDF(*levelSet, pointers, policy))
        return {};
    return {std::move(levelSet), bounds.min};
}

std::unique_ptr<CompactLevelSet> convertStaticMeshToSculpt(Clock::time_point started, std::vector<MeshPosColor>& meshes,
                                                           Vec3i size) {
    if (!fitToGrid(meshes, size)) return nullptr;
    // Logged whether or not profiling is on; the time includes the fitting but not the conversion.
    logPreparation(started);
    std::unique_ptr<CompactLevelSet> levelSet = CompactLevelSet::make(size);
    if (!levelSet || !meshToSdf(*levelSet, pointersTo(meshes))) return nullptr;
    return levelSet;
}

std::unique_ptr<CompactLevelSet> convertTexturedStaticMeshToSculpt(Clock::time_point started,
                                                                   std::vector<MeshPosColorUVWithTexture>& meshes,
                                                                   Vec3i size) {
    if (!fitToGrid(meshes, size)) return nullptr;
    logPreparation(started);
    std::unique_ptr<CompactLevelSet> levelSet = CompactLevelSet::make(size);
    // The policy is fixed here, while the placed route leaves it to its caller.
    if (!levelSet || !CompactLevelSetDetails::CompactLevelSetInternal::convertNonwatertightMeshesToSDF(
                         *levelSet, pointersTo(meshes), ConversionErrorPolicy::Ignore))
        return nullptr;
    return levelSet;
}

} // namespace morvane
