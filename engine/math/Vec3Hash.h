#pragma once

#include "engine/math/Vec.h"

#include <bit>

namespace morvane {

/// For maps keyed by exact positions. The two zeros compare equal, so they hash alike.
struct Vec3Hash {
    constexpr uint64_t operator()(Vec3 point) const {
        return hashComponent(point.x) ^ (hashComponent(point.y) ^ hashComponent(point.z) << 1) << 1;
    }

private:
    /// 64-bit FNV-1a.
    static constexpr uint64_t hashComponent(float value) {
        const uint32_t bits = value == 0 ? 0 : std::bit_cast<uint32_t>(value);
        uint64_t hash = 0xCBF29CE484222325;
        for (int shift = 0; shift < 32; shift += 8)
            hash = (hash ^ (bits >> shift & 0xFF)) * 0x100000001B3;
        return hash;
    }
};

} // namespace morvane
