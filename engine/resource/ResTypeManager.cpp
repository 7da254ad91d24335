/*
 * Supplies the defaults of a resource type: cache steps that only report failure, the choice of a
 * cache file, and the source file's bytes as an inline asset.
 */
#include "engine/resource/ResTypeManager.h"

#include "engine/core/Assert.h"
#include "engine/resource/ResRef.h"
#include "engine/resource/ResourceRecord.h"

namespace morvane {

// A type whose `usesProcessedCache` gives true has to override this and `saveCache`.
ResourceObject ResTypeManager::loadCache(const Path&) const {
    MORVANE_FAIL("loadCache unimplemented");
    return nullptr;
}

void ResTypeManager::saveCache(const void*, const Path&) const {
    MORVANE_FAIL("saveCache unimplemented");
}

Path ResTypeManager::cachePath(const Path& source) const {
    // The suffix follows the whole name, so `a.png` and `a.tga` get separate files, `a.png.cache`
    // and `a.tga.cache`.
    const std::string name = source.relative() + ".cache";
    const Path installed(PathRoot::InstalledCacheDirectory, name);
    const Path writable(PathRoot::WritableCacheDirectory, name);
    // Equal times choose the writable file.
    return installed.lastWriteTime() > writable.lastWriteTime() ? installed : writable;
}

std::optional<InlineAsset> ResTypeManager::inlineAssetData(const ResRefBase& resource) const {
    const auto source = resource.empty() ? std::nullopt : resource.record()->findLoader();
    auto bytes = source ? source->path.readAll() : std::nullopt;
    if (!bytes) return std::nullopt;
    // The extension is that of the file found, which may differ from the path asked for.
    return InlineAsset{source->path.extensionWithoutDot(), std::move(*bytes)};
}

} // namespace morvane
