/*
 * Rebuilds a serialization context from its packet, with the manager's records behind the
 * resources it lists.
 */
#include "engine/resource/RestoreContext.h"

#include "engine/reflect/SerializationContext.h"
#include "engine/reflect/SerializationContextPacket.h"
#include "engine/resource/ResMan.h"
#include "engine/resource/ResourceRecord.h"

namespace morvane {

std::shared_ptr<SerializationContext> restoreContext(const SerializationContextPacket& packet, ResMan& resources) {
    auto context = std::make_shared<SerializationContext>();
    context->restore(packet, [&](std::string_view typeName, const ResourceType& entry) {
        const ResMan::TypePtr type = resources.findTypeByName(typeName);
        const ResMan::RecordPtr record = type ? resources.getRecord(type, entry.path, entry.refCounted) : nullptr;
        // An unknown type name, or a record for which no file is found, gives an empty value, so
        // the gap shows up when a reference to that entry is read.
        return record && record->findLoader() ? Any(ResRefBase(record)) : Any();
    });
    return context;
}

} // namespace morvane
