#pragma once

#include "engine/core/Result.h"
#include "engine/mesh/Mesh.h"
#include "engine/reflect/ArchiveFormat.h"

// The ".binmesh" format: a binary archive behind a compression tag. It is also the loader of the resource type "Mesh".
namespace morvane {

/// The bytes of a file. A material that exists only in memory is stored as white, with a warning.
std::vector<uint8_t> encodeMeshFile(const MeshData& data);
Result writeMeshFile(const Mesh& mesh, const Path& path);

/// These give null, and log why, for bytes that are damaged or older than `minimumVersion`.
std::unique_ptr<Mesh> decodeMeshFile(std::span<const uint8_t> file, int minimumVersion = kOldestArchiveVersion);
std::unique_ptr<Mesh> loadMeshFile(const Path& path, int minimumVersion = kOldestArchiveVersion);
/// The archive alone, without the tag.
std::unique_ptr<Mesh> deserializeMesh(std::span<const std::byte> archive, int minimumVersion = kOldestArchiveVersion);

} // namespace morvane
