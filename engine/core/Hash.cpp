#include "engine/core/Hash.h"

#include <bit>
#include <cstring>
#include <limits>

#include "engine/core/Assert.h"
#include "engine/core/Text.h"

// MurmurHash3 is Austin Appleby's and FNV-1a is Fowler, Noll and Vo's; the constants are those of their descriptions.

namespace morvane {

namespace {

static_assert(std::endian::native == std::endian::little, "Blocks are read in the machine's byte order");

uint32_t scrambledBlock(const std::byte* bytes, size_t count) {
    uint32_t block = 0;
    std::memcpy(&block, bytes, count);
    return std::rotl(block * 0xcc9e2d51u, 15) * 0x1b873593u;
}

constexpr size_t kBlockBytes = sizeof(uint32_t);

/// The running hash with one whole block of `bytes` mixed in.
uint32_t mixedBlock(uint32_t hash, const std::byte* bytes) {
    return std::rotl(hash ^ scrambledBlock(bytes, kBlockBytes), 13) * 5 + 0xe6546b64u;
}

uint32_t avalanche(uint32_t hash) {
    hash = (hash ^ (hash >> 16)) * 0x85ebca6bu;
    hash = (hash ^ (hash >> 13)) * 0xc2b2ae35u;
    return hash ^ (hash >> 16);
}

} // namespace

uint32_t murmurHash3_x86_32(const void* data, uint64_t length, uint32_t seed) {
    if (length > std::numeric_limits<int32_t>::max()) {
        MORVANE_FAIL("Unsupported len");
        return 0;
    }
    const auto* bytes = static_cast<const std::byte*>(data);
    uint32_t hash = seed;
    size_t rest = length;
    for (; rest >= kBlockBytes; rest -= kBlockBytes, bytes += kBlockBytes)
        hash = mixedBlock(hash, bytes);
    if (rest > 0) hash ^= scrambledBlock(bytes, rest);
    return avalanche(hash ^ static_cast<uint32_t>(length));
}

MurmurHash3Blocks& MurmurHash3Blocks::add(const void* data, uint64_t length) {
    MORVANE_ASSERT(length % kBlockBytes == 0, "Not whole blocks");
    const auto* bytes = static_cast<const std::byte*>(data);
    for (uint64_t block = 0; block < length / kBlockBytes; ++block, bytes += kBlockBytes)
        m_hash = mixedBlock(m_hash, bytes);
    m_length += length - length % kBlockBytes;
    return *this;
}

uint32_t MurmurHash3Blocks::finish() const {
    if (m_length > std::numeric_limits<int32_t>::max()) {
        MORVANE_FAIL("Unsupported len");
        return 0;
    }
    return avalanche(m_hash ^ static_cast<uint32_t>(m_length));
}

uint64_t hashCaseInsensitive(std::string_view text) {
    constexpr uint64_t kOffsetBasis = 0xcbf29ce484222325;
    constexpr uint64_t kPrime = 0x100000001b3;
    uint64_t hash = kOffsetBasis;
    // The hash ends at a NUL, as it does for the same path held as a C string.
    for (const char c : text.substr(0, text.find('\0')))
        hash = (hash ^ static_cast<uint64_t>(static_cast<signed char>(toLower(c)))) * kPrime;
    return hash;
}

} // namespace morvane
