#pragma once

#include "editor/document/checkpoint/NodeGraphCheckpoint.h"

#include <string>
#include <string_view>

// The layout of a scene document: which subfiles it holds and the numbers that say who can read it.

namespace zq {

/// The layout that this program writes. Older ones are upgraded as they are read.
inline constexpr int kDocumentSchema = 20;
/// The version of the binary data inside the subfiles: that of the layer files, and the archives of meshes.
inline constexpr int kInternalSchema = 1021;
/// What a document that does not say was written with, and the oldest binary data that a document holds: a mesh
/// archive that says it is older is refused.
inline constexpr int kOldestInternalSchema = 1020;

inline constexpr std::string_view kMetadataSubfile = "metadata.json";
inline constexpr std::string_view kSceneSubfile = "scene.json";
inline constexpr std::string_view kMaterialsSubfile = "materials.json";
inline constexpr std::string_view kAutosaveSubfile = "autosave_meta.yaml";

inline constexpr std::string_view kZipExtension = ".zelt";
inline constexpr std::string_view kFolderExtension = ".vrio";

std::string layerSubfileName(uint32_t form);
std::string usdModelSubfileName(uint32_t model);
std::string meshModelSubfileName(uint32_t model);
/// `extension` with its dot, in its own case.
std::string refArtSubfileName(int32_t id, std::string_view extension);

} // namespace zq
