#pragma once

#include "engine/reflect/RTTIClass.h"
#include "engine/resource/ResMan.h"

namespace morvane {

/// The manager of a resource type whose files each hold one reflected object in YAML. It keeps no processed cache.
class RTTIResourceManagerBase : public ResTypeManager {
public:
    /// Reads a YAML file that holds one object of `baseClass` or of a class derived from it. Null on any failure.
    static std::unique_ptr<RTTIObject> loadObject(const RTTIClass& baseClass, const Path& path,
                                                  const Cancellable& cancellable);
};

/// Makes such files a resource type, named after the class and loaded on the asking thread.
template <class T>
void registerReflectedResourceType(ResMan& resources, const std::string& extension) {
    const auto load = [](const Path& path, const Cancellable& cancellable) {
        return std::unique_ptr<T>(
            static_cast<T*>(RTTIResourceManagerBase::loadObject(T::rttiClass(), path, cancellable).release()));
    };
    resources.registerResourceType<T>({.name = std::string(T::rttiClass().name()),
                                       .async = false,
                                       .manager = std::make_shared<RTTIResourceManagerBase>()},
                                      {extension}, load);
}

} // namespace morvane
