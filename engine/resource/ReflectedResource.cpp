/*
 * Loads one reflected object from a YAML file, whose content decides the concrete class.
 */
#include "engine/resource/ReflectedResource.h"

#include "engine/reflect/ValueCodec.h"

namespace morvane {

std::unique_ptr<RTTIObject> RTTIResourceManagerBase::loadObject(const RTTIClass& baseClass, const Path& path,
                                                                const Cancellable& cancellable, int archiveVersion) {
    const std::optional<std::string> text = path.readAll();
    if (!text || cancellable.isCancelled()) return nullptr;

    YAMLArchiveReader reader(*text, YamlMode::Object, archiveVersion);
    std::unique_ptr<RTTIObject> object;
    // Whatever object a failed read has left behind is destroyed here and not returned.
    return reader.readPolymorphic(baseClass, object) ? std::move(object) : nullptr;
}

} // namespace morvane
