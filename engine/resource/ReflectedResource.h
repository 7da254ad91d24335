#pragma once

#include "engine/reflect/RTTIClass.h"
#include "engine/resource/ResMan.h"

namespace morvane {

/// Reads a YAML file that holds one object of `baseClass` or of a class derived from it. Null on any failure.
std::unique_ptr<RTTIObject> loadObject(const RTTIClass& baseClass, const Path& path, const Cancellable& cancellable);

/// Makes such files a resource type, named after the class and loaded on the asking thread.
template <class T>
void registerReflectedResourceType(ResMan& resources, const std::string& extension) {
    const auto load = [](const Path& path, const Cancellable& cancellable) {
        return std::unique_ptr<T>(static_cast<T*>(loadObject(T::rttiClass(), path, cancellable).release()));
    };
    resources.registerResourceType<T>({.name = std::string(T::rttiClass().name()), .async = false}, {extension}, load);
}

} // namespace morvane
