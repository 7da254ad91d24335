/*
 * Registers a stage writer for five mesh extensions and routes the registry's file replacement
 * through the engine's own. Both functions change nothing but the registry that they are given.
 */
#include "exchange/formats/MeshWriters.h"

#include "engine/core/PendingFile.h"
#include "exchange/formats/fbx/FbxWriter.h"
#include "exchange/formats/gltf/GltfWriter.h"
#include "exchange/formats/obj/ObjWriter.h"
#include "exchange/formats/stl/StlWriter.h"
#include "libs/usd/FileFormat.h"

namespace formats {
namespace {

using StageWriter = std::function<usd::Status(const usd::Stage&, const std::string&, const usd::WriteContext&)>;

void addWriter(usd::FormatRegistry& registry, const char* extension, StageWriter write) {
    usd::FileFormat format;
    // Starts from a copy of the entry already there, so that a reader registered earlier for the
    // extension is still present when the new entry is added.
    if (std::shared_ptr<const usd::FileFormat> existing = registry.find(extension)) format = *existing;
    format.extension = extension;
    format.write = std::move(write);
    registry.add(std::move(format));
}

} // namespace

void registerMeshWriters(usd::FormatRegistry& registry) {
    addWriter(registry, "fbx", writeFbxFile);
    addWriter(registry, "glb", writeGltfFile);
    addWriter(registry, "gltf", writeGltfFile);
    addWriter(registry, "obj", writeObjFile);
    addWriter(registry, "stl", writeStlFile);
}

void useDurableReplace(usd::FormatRegistry& registry) {
    registry.setReplaceFile([](const std::string& target, std::span<const std::byte> bytes) -> usd::Status {
        const morvane::Result replaced = morvane::replaceFile(morvane::Path::external(target), bytes);
        // An error that carries no id is reported under the general key, so the caller gets a
        // message either way.
        if (!replaced) return usd::Error{replaced.error().id() ? replaced.error().id() : "Error.CannotWrite_s"};
        return {};
    });
}

} // namespace formats
