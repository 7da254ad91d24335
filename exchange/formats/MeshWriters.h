#pragma once

namespace usd {
class FormatRegistry;
}

namespace formats {

/// Adds the writers of the mesh formats that other programs open (glb, gltf, fbx, obj, stl) to the registry,
/// keeping the reader that an entry of the same extension may already have. Called once at start-up.
void registerMeshWriters(usd::FormatRegistry& registry);

/// Makes every writer of the registry replace files durably: a synced sibling renamed over the target.
void useDurableReplace(usd::FormatRegistry& registry);

} // namespace formats
