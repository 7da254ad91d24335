#pragma once

#include "engine/entity/EntityPtr.h"
#include "engine/reflect/ValueCodec.h"

namespace morvane {

/// Archives hold the entity's id, which is resolved against the reading thread's current scene.
template <>
struct ValueCodec<EntityPtr> {
    static bool read(YAMLArchiveReader& archive, EntityPtr& entity);
    static bool read(BinaryArchiveReader& archive, EntityPtr& entity);
    static void write(YAMLArchiveWriter& archive, const EntityPtr& entity);
    static void write(BinaryArchiveWriter& archive, const EntityPtr& entity);
};

} // namespace morvane
