#pragma once

#include <functional>
#include <string>
#include <typeindex>
#include <vector>

#include "engine/core/progress/Cancellable.h"
#include "engine/resource/ResTypeManager.h"

namespace morvane {

/// How files of one extension become resources. Either step fails by giving null.
struct ResourceLoader {
    std::string extension; ///< With its dot.
    std::function<ResourceObject(const Path&, const Cancellable&)> load;
    /// If present, `load` gives intermediate data and this makes the resource of it; after a background load it runs on
    /// the main thread.
    std::function<ResourceObject(void*)> finish;
};

struct ResourceTypeOptions {
    std::string name; ///< Archives store it.
    /// Whether a plain request loads in the background rather than on the asking thread.
    bool async = true;
    std::shared_ptr<const ResTypeManager> manager = std::make_shared<ResTypeManager>();
};

struct ResourceTypeEntry : ResourceTypeOptions {
    /// Appends one loader for each extension, in the order given, each with its own copy of the two steps.
    void addLoader(const std::vector<std::string>& extensions, const ResourceLoader& loader);

    std::type_index typeInfo;
    /// In order of preference.
    std::vector<ResourceLoader> loaders;
};

} // namespace morvane
