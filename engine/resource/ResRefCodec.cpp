/*
 * Carries resource references in and out of archives. A YAML archive stores just the path; a
 * binary one gives back either an inline path or an entry of a table of references. Paths are
 * bound through the resource manager, while a table entry already has its record and is copied.
 * The readers return false when what was stored cannot become a reference, but a stored empty
 * reference is a valid value and succeeds.
 */
#include "engine/resource/ResRefCodec.h"

#include "engine/core/Log.h"
#include "engine/resource/ResMan.h"
#include "engine/resource/ResourceRecord.h"

namespace morvane {

namespace {

bool bindPath(const std::type_info& type, const Path& path, ResRefBase& reference) {
    ResMan* manager = ResMan::instance();
    if (manager) manager->bindRef(type, path, reference);
    return manager != nullptr;
}

bool bindTableEntry(const std::type_info& type, const StoredResource& stored, ResRefBase& reference) {
    // Entries are looked up as plain `ResRefBase`, the type that `restoreContext` stores, so both
    // places must change together.
    const ResRefBase* entry = stored.reference ? stored.reference->tryGet<ResRefBase>() : nullptr;
    if (!entry || entry->empty()) {
        const ResMan::TypePtr expected = ResMan::instance() ? ResMan::instance()->findType(type) : nullptr;
        Logger::log(LogLevel::Fatal, "Failed to get ResRef {} of type {}", stored.index,
                    expected ? expected->name : "");
        return false;
    }
    // `ResRef::get` casts the object to its class without a check, so a record of another type
    // must not get in.
    if (entry->record()->type().typeInfo != type) return false;
    reference = *entry;
    return true;
}

} // namespace

bool readResRef(YAMLArchiveReader& archive, const std::type_info& type, ResRefBase& reference) {
    // Cleared first, so that an absent path or a failed read does not leave the old resource in
    // place.
    reference = {};
    std::optional<Path> path;
    if (!archive.readResourcePath(path)) return false;
    return !path || bindPath(type, *path, reference);
}

bool readResRef(BinaryArchiveReader& archive, const std::type_info& type, ResRefBase& reference) {
    StoredResource stored;
    if (!archive.readResource(stored)) return false;
    if (stored.kind == StoredResource::Kind::Inline) return bindPath(type, stored.path, reference);
    if (stored.kind == StoredResource::Kind::Table) return bindTableEntry(type, stored, reference);
    reference = {};
    return true;
}

void writeResRef(YAMLArchiveWriter& archive, const ResRefBase& reference) {
    archive.writeResourcePath(reference.empty() ? nullptr : &reference.path());
}

void writeResRef(BinaryArchiveWriter& archive, const ResRefBase& reference) {
    if (reference.empty()) {
        archive.writeEmptyResource();
    } else {
        const ResourceRecord& record = *reference.record();
        // The copy is a plain `ResRefBase`, which holds no use even when `reference` does.
        archive.writeResource(record.path(), &record, record.isBorrowed(), ResRefBase(reference));
    }
}

} // namespace morvane
