#pragma once

#include "engine/core/Result.h"
#include "engine/core/progress/Cancellable.h"
#include "engine/mesh/Mesh.h"
#include "engine/reflect/ArchiveFormat.h"
#include "engine/resource/ResTypeManager.h"

// The ".binmesh" format: a binary archive behind a compression tag.
namespace morvane {

/// The bytes of a file. A material that exists only in memory is stored as white, with a warning.
std::vector<uint8_t> encodeMeshFile(const MeshData& data);

/// Gives null, and logs why, for bytes that are damaged or older than `minimumVersion`.
std::unique_ptr<Mesh> decodeMeshFile(std::span<const uint8_t> file, int minimumVersion = kOldestArchiveVersion);

/// Meshes are not taken from the processed cache on load. What is kept there, or embedded, is always a current mesh
/// file, whatever the mesh was read from.
class MeshResourceManager : public ResTypeManager {
public:
    static Result writeMeshFile(const Mesh& mesh, const Path& path);
    /// These give null, and log why, for bytes that are damaged or older than `minimumVersion`. A load cancelled by
    /// the time the file has been read gives null and says nothing.
    static std::unique_ptr<Mesh> loadMeshFile(const Path& path, int minimumVersion = kOldestArchiveVersion,
                                              const Cancellable& cancellation = Cancellable::none());
    /// The archive alone, without the tag.
    static std::unique_ptr<Mesh> deserializeMesh(std::span<const std::byte> archive,
                                                 int minimumVersion = kOldestArchiveVersion);

    ResourceObject loadCache(const Path& cachePath) const override;
    void saveCache(const void* mesh, const Path& cachePath) const override;
    /// Loads the mesh on the calling thread if it is not loaded yet.
    std::optional<InlineAsset> inlineAssetData(const ResRefBase& resource) const override;
};

} // namespace morvane
