/*
 * Adds readers, then writers, for the mesh formats to one registry, then sets how it replaces
 * files.
 */
#include "exchange/formats/MeshFormats.h"

#include "exchange/formats/MeshFileReaders.h"
#include "exchange/formats/MeshWriters.h"

namespace formats {

void registerMeshFormats(usd::FormatRegistry& registry) {
    registerMeshReaders(registry);
    registerMeshWriters(registry);
    useDurableReplace(registry);
}

} // namespace formats
