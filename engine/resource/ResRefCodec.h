/*
 * Hooks typed references into the value codecs by passing the identity of `T` to functions that
 * are not templates over it, with the overload chosen by the kind of archive.
 */
#pragma once

#include "engine/reflect/ValueCodec.h"
#include "engine/resource/ResRef.h"

namespace morvane {

// References in archives. `type` comes from `resourceTypeId`; reading asks the resource manager for the resource.

bool readResRef(YAMLArchiveReader& archive, const std::type_info& type, ResRefBase& reference);
bool readResRef(BinaryArchiveReader& archive, const std::type_info& type, ResRefBase& reference);
void writeResRef(YAMLArchiveWriter& archive, const ResRefBase& reference);
void writeResRef(BinaryArchiveWriter& archive, const ResRefBase& reference);

template <class T>
struct ValueCodec<ResRef<T>> {
    template <class Reader>
    static bool read(Reader& archive, ResRef<T>& reference) {
        return readResRef(archive, resourceTypeId<T>(), reference);
    }
    template <class Writer>
    static void write(Writer& archive, const ResRef<T>& reference) {
        writeResRef(archive, reference);
    }
};

// Inheriting is enough, because the flag for holding a use sits in `ResRefBase` and assignment
// through the base still honours it.
template <class T>
struct ValueCodec<RefCountedResRef<T>> : ValueCodec<ResRef<T>> {};

} // namespace morvane
