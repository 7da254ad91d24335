/*
 * Stores an entity handle in an archive as the entity's bare id and turns it back into a handle
 * through the current scene, for both the YAML and the binary format.
 */
#include "engine/entity/EntityPtrCodec.h"

#include "engine/entity/Entity.h"
#include "engine/entity/MorvaneScene.h"

namespace morvane {

namespace {

template <class Reader>
bool readEntity(Reader& archive, EntityPtr& entity) {
    EntityId id = kNoEntityId;
    if (!archive.read(id)) return false;
    MorvaneScene* scene = MorvaneScene::current();
    entity = scene ? scene->resolve(id) : EntityPtr();
    // An id whose entity is yet to be created still succeeds, as a handle that reads null until
    // then. Without a current scene the handle is null, and only the null id counts as read.
    return scene || id == kNoEntityId;
}

EntityId idOf(const EntityPtr& entity) {
    return entity ? entity->id() : kNoEntityId;
}

} // namespace

bool ValueCodec<EntityPtr>::read(YAMLArchiveReader& archive, EntityPtr& entity) {
    return readEntity(archive, entity);
}

bool ValueCodec<EntityPtr>::read(BinaryArchiveReader& archive, EntityPtr& entity) {
    return readEntity(archive, entity);
}

void ValueCodec<EntityPtr>::write(YAMLArchiveWriter& archive, const EntityPtr& entity) {
    archive.write(idOf(entity));
}

void ValueCodec<EntityPtr>::write(BinaryArchiveWriter& archive, const EntityPtr& entity) {
    archive.write(idOf(entity));
}

} // namespace morvane
