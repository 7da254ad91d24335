#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/core/Path.h"

namespace morvane {

class ResRefBase;

/// A resource, or the intermediate data of one, of whichever class. It carries its own deleter.
using ResourceObject = std::shared_ptr<void>;

/// A resource as the content of one self-contained file.
struct InlineAsset {
    std::string extension; ///< Without the dot.
    std::string bytes;
};

/// What a resource type does beyond loading. The defaults serve a type that has no processed cache.
class ResTypeManager {
public:
    virtual ~ResTypeManager() = default;

    /// Whether sources below the raw assets are first looked for in the processed cache.
    virtual bool usesProcessedCache() const { return false; }
    /// Gives what the type's load functions give, or null. Runs where they run.
    virtual ResourceObject loadCache(const Path& cachePath) const;
    /// Runs on a worker thread.
    virtual void saveCache(const void* object, const Path& cachePath) const;
    /// By default the newer of the installed and the writable cache file.
    virtual Path cachePath(const Path& source) const;

    /// By default the content of the file that the resource loads from.
    virtual std::optional<InlineAsset> inlineAssetData(const ResRefBase& resource) const;
};

} // namespace morvane
