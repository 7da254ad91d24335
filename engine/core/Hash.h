#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvane {

/// MurmurHash3, x86 32-bit variant. A length of 2^31 or more is reported and gives 0.
uint32_t murmurHash3_x86_32(const void* data, uint64_t length, uint32_t seed = 0);

/// MurmurHash3, x86 32-bit variant, over data that arrives in pieces of whole four-byte blocks: `finish` gives what
/// `murmurHash3_x86_32` gives for the pieces one after the other, and a copy goes on from where the original stands.
class MurmurHash3Blocks {
public:
    explicit MurmurHash3Blocks(uint32_t seed = 0) : m_hash(seed) {}
    /// A length that is not a multiple of four is reported, and its last bytes are left out.
    MurmurHash3Blocks& add(const void* data, uint64_t length);
    uint32_t finish() const;

private:
    uint32_t m_hash;
    uint64_t m_length = 0;
};

/// 64-bit FNV-1a with A to Z folded to lower case, up to the first NUL. Bytes above 127 enter sign-extended.
uint64_t hashCaseInsensitive(std::string_view text);

/// The 64-bit finaliser of MurmurHash3, which spreads every bit of `value` over all of the result.
constexpr uint64_t murmurFinalize64(uint64_t value) {
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccd;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53;
    value ^= value >> 33;
    return value;
}

/// The hash of tool and widget identities, over at most 1024 characters.
constexpr uint32_t hashId(std::string_view text) {
    constexpr size_t kMaxLength = 1024;
    uint32_t hash = 5381;
    for (const char c : text.substr(0, kMaxLength))
        hash = hash * 33 + static_cast<uint32_t>(static_cast<signed char>(c));
    return hash;
}

/// A null text gives 0.
constexpr uint32_t hashId(const char* text) {
    return text ? hashId(std::string_view(text)) : 0;
}

/// An identity with `scope` in its high half and the hash of `text` in its low half.
constexpr uint64_t hashId(uint32_t scope, const char* text) {
    return uint64_t{scope} << 32 | hashId(text);
}

/// Mixes `value` into a running hash. For tables in memory, not for stored formats.
constexpr uint64_t hashCombine(uint64_t seed, uint64_t value) {
    constexpr uint64_t kGoldenRatio = 0x9e3779b97f4a7c15;
    const uint64_t mixed = (seed * kGoldenRatio + value + 1) * kGoldenRatio;
    return mixed ^ (mixed >> 32);
}

/// The 32-bit golden ratio, which also starts some chains of `hashCombine32`.
constexpr uint32_t kGoldenRatio32 = 0x9e3779b9;

/// Mixes `value` into a running 32-bit hash. Zone paths, gizmo handles and timer keys keep its exact results.
constexpr uint32_t hashCombine32(uint32_t seed, uint32_t value) {
    return seed ^ (value + kGoldenRatio32 + (seed << 6) + (seed >> 2));
}

/// The hash of maps keyed by names. With `std::equal_to<>` they are searched by `string_view` without a copy.
struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return murmurHash3_x86_32(text.data(), text.size()); }
};

} // namespace morvane
