#pragma once

#include <cstdint>

#include "engine/core/Namespaces.h"
#include "engine/core/containers/OpenAddressingMap.h"

namespace zq {

/// Object identities, hashed by 64-bit FNV-1a over their eight bytes, lowest first. Zero is no identity.
struct PointerKeys {
    static constexpr uint64_t kEmpty = 0;
    static constexpr size_t hash(uint64_t key) {
        constexpr uint64_t kOffsetBasis = 0xcbf29ce484222325, kPrime = 0x100000001b3;
        uint64_t hash = kOffsetBasis;
        for (int byte = 0; byte < 8; ++byte)
            hash = (hash ^ ((key >> (8 * byte)) & 0xff)) * kPrime;
        return static_cast<size_t>(hash);
    }
};

/// A set of identities, at most half full; it doubles before it would pass half.
using PointerSet = OpenAddressingSet<uint64_t, PointerKeys>;

/// The identity of an object, as a `PointerSet` holds it.
inline uint64_t pointerKey(const void* object) {
    return reinterpret_cast<uintptr_t>(object);
}

} // namespace zq
