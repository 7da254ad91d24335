#pragma once

#include "engine/reflect/ArchiveFormat.h"
#include "engine/reflect/RTTIClass.h"
#include "engine/resource/ResMan.h"

namespace morvane {

/// The manager of a resource type whose files each hold one reflected object in YAML. It keeps no processed cache.
class RTTIResourceManagerBase : public ResTypeManager {
public:
    /// Reads a YAML file that holds one object of `baseClass` or of a class derived from it, as an archive of
    /// `archiveVersion`. Null on any failure.
    static std::unique_ptr<RTTIObject> loadObject(const RTTIClass& baseClass, const Path& path,
                                                  const Cancellable& cancellable,
                                                  int archiveVersion = kCurrentArchiveVersion);
};

/// The manager of the files of `T`, each an archive of `archiveVersion` that holds a `T` or an object derived from it.
template <class T, int archiveVersion>
class RTTIResourceManager final : public RTTIResourceManagerBase {
public:
    static std::unique_ptr<T> load(const Path& path, const Cancellable& cancellable) {
        return std::unique_ptr<T>(
            static_cast<T*>(loadObject(T::rttiClass(), path, cancellable, archiveVersion).release()));
    }
};

/// Makes such files a resource type, named after the class and loaded on the asking thread.
template <class T>
void registerReflectedResourceType(ResMan& resources, const std::string& extension) {
    using Manager = RTTIResourceManager<T, kCurrentArchiveVersion>;
    resources.registerResourceType<T>(
        {.name = std::string(T::rttiClass().name()), .async = false, .manager = std::make_shared<Manager>()},
        {extension}, Manager::load);
}

} // namespace morvane
