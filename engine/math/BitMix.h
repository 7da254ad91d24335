#pragma once

#include <cstdint>

namespace morvane {

/// The 64-bit finaliser of MurmurHash3: every input bit affects every output bit.
constexpr uint64_t fmix64(uint64_t bits) {
    bits = (bits ^ bits >> 33) * 0xFF51AFD7ED558CCD;
    bits = (bits ^ bits >> 33) * 0xC4CEB9FE1A85EC53;
    return bits ^ bits >> 33;
}

constexpr uint32_t fmix32(uint32_t bits) {
    bits = (bits ^ (bits >> 16)) * 0x85ebca6b;
    bits = (bits ^ (bits >> 13)) * 0xc2b2ae35;
    return bits ^ (bits >> 16);
}

} // namespace morvane
