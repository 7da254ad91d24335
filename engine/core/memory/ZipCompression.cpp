/*
 * Wraps LZ4 blocks in a small format whose first byte says whether the data is compressed or
 * stored as it is. compressWithHeader falls back to storing whenever compress declines, so even
 * tiny or incompressible input gives a block. decompressWithHeader reads that byte and checks the
 * size field before it unpacks.
 */
#include "engine/core/memory/ZipCompression.h"

#include "engine/core/Log.h"

#include <climits>

#include <lz4.h>

namespace morvane::ZipCompression {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kStored = 0x00;
constexpr std::uint8_t kCompressed = 0x80;
constexpr std::size_t kSizeFieldBytes = 4;
constexpr std::size_t kLargestStoredSize = 4096;
constexpr std::size_t kWorthwhilePercent = 85;
/// One byte of an LZ4 block stands for at most this many.
constexpr std::size_t kMaxExpansion = 255;

std::optional<Bytes> decompressSized(std::span<const std::uint8_t> block) {
    if (block.size() < kSizeFieldBytes || block.size() > INT_MAX) return std::nullopt;
    std::size_t size = 0;
    for (std::size_t i = 0; i < kSizeFieldBytes; ++i)
        size |= std::size_t{block[i]} << (CHAR_BIT * i);
    const auto payload = block.subspan(kSizeFieldBytes);
    // Tested before the buffer is allocated, so a damaged size cannot ask for much: 10 payload
    // bytes allow at most 2550.
    if (size > INT_MAX || size > payload.size() * kMaxExpansion) return std::nullopt;

    Bytes bytes(size);
    const int written =
        LZ4_decompress_safe(reinterpret_cast<const char*>(payload.data()), reinterpret_cast<char*>(bytes.data()),
                            static_cast<int>(payload.size()), static_cast<int>(size));
    // A negative result means a malformed block, a smaller one that the size field does not match.
    if (written != static_cast<int>(size)) return std::nullopt;
    return bytes;
}

} // namespace

std::optional<Bytes> compress(std::span<const std::uint8_t> source) {
    if (source.size() > INT_MAX) {
        logWarning("ZipCompression is janky and doesn't support compressing > 2^31 bytes");
        return std::nullopt;
    }
    if (source.size() <= kLargestStoredSize) return std::nullopt;

    // LZ4 gives 0 when its output does not fit, so the buffer's size is itself the test for 85 %.
    // The source is rounded to whole hundreds first: 10000 bytes allow 8500, and 4150 allow 3570.
    Bytes block((source.size() + 50) / 100 * kWorthwhilePercent);
    const int written =
        LZ4_compress_default(reinterpret_cast<const char*>(source.data()), reinterpret_cast<char*>(block.data()),
                             static_cast<int>(source.size()), static_cast<int>(block.size()));
    if (written <= 0) return std::nullopt;
    block.resize(static_cast<std::size_t>(written));
    return block;
}

Bytes compressWithHeader(std::span<const std::uint8_t> source) {
    const std::optional<Bytes> compressed = compress(source);
    Bytes block{compressed ? kCompressed : kStored};
    // A size of 5000 is written as 88 13 00 00 in hexadecimal. Four bytes are enough, as compress
    // refuses more than INT_MAX.
    for (std::size_t i = 0; compressed && i < kSizeFieldBytes; ++i)
        block.push_back(static_cast<std::uint8_t>(source.size() >> (CHAR_BIT * i)));
    const std::span<const std::uint8_t> payload = compressed ? std::span(*compressed) : source;
    block.insert(block.end(), payload.begin(), payload.end());
    return block;
}

std::optional<Bytes> decompressWithHeader(std::span<const std::uint8_t> block) {
    if (block.empty()) return std::nullopt;
    if (block.front() == kStored) return Bytes(block.begin() + 1, block.end());
    return block.front() == kCompressed ? decompressSized(block.subspan(1)) : std::nullopt;
}

} // namespace morvane::ZipCompression
