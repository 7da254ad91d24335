/*
 * Keeps a reference and its use count in step with the record it shares. A reference without a
 * record is accepted throughout and acts as one that names nothing. Whether a use is held belongs
 * to the reference and does not travel with the record, so an assignment drops the uses held on
 * both sides and then acquires anew only if the target holds uses.
 */
#include "engine/resource/ResRef.h"

#include "engine/resource/ResMan.h"
#include "engine/resource/ResourceRecord.h"

namespace morvane {

ResRefBase::ResRefBase(const std::type_info& type, const Path& path, bool refCounted) {
    if (ResMan* manager = ResMan::instance()) m_record = manager->getRecord(manager->findType(type), path, refCounted);
}

ResRefBase& ResRefBase::operator=(const ResRefBase& other) {
    // The same record leaves the use count alone. Otherwise the temporary, which holds no use
    // itself, goes through the move assignment below.
    return m_record == other.m_record ? *this : *this = ResRefBase(other);
}

ResRefBase& ResRefBase::operator=(ResRefBase&& other) noexcept {
    if (this == &other) return *this;
    std::shared_ptr<ResourceRecord> record = other.takeRecord();
    // Has to come before `m_record` is replaced, because `release` acts on whichever record is
    // there.
    takeRecord();
    m_record = std::move(record);
    if (m_holdsUse) acquire();
    return *this;
}

bool ResRefBase::hasFailed() const {
    return m_record && m_record->hasFailed();
}

const Path& ResRefBase::path() const {
    static const Path kNoResource(PathRoot::RawAssetsDirectory);
    return m_record ? m_record->path() : kNoResource;
}

void ResRefBase::holdUse() {
    m_holdsUse = true;
    acquire();
}

void* ResRefBase::object() const {
    return m_record ? m_record->object() : nullptr;
}

Subscription ResRefBase::subscribeToObject(std::function<void(const void*)> callback) const {
    // The subscription follows this record, not the reference, so assigning another record later
    // does not move it.
    if (!m_record) return {};
    // The record owns the subject, so the plain pointer is valid whenever that notifies.
    return m_record->changedSubject().subscribe(
        [record = m_record.get(), callback = std::move(callback)](const Unit&) { callback(record->object()); });
}

void ResRefBase::acquire() {
    if (m_record && m_record->manager()) m_record->manager()->acquire(m_record);
}

void ResRefBase::release() {
    if (m_record && m_record->manager()) m_record->manager()->release(m_record);
}

} // namespace morvane
