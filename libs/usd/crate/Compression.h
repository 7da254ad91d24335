#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace usd::crate {

/// No buffer that a crate file decompresses grows past this, whatever its header says: a hostile file cannot ask for
/// more memory than this per section or array.
inline constexpr std::uint64_t maxDecompressedBytes = std::uint64_t{1} << 30;
/// LZ4 expands a block at most this many times.
inline constexpr std::uint64_t maxCompressionRatio = 255;

/// The most bytes that `compressed` bytes may stand for: their size times LZ4's ratio, within the absolute cap.
std::uint64_t decompressedBound(std::uint64_t compressedSize);

/// LZ4 blocks with a leading chunk count, as crate sections store them: count 0 is one block of the whole input;
/// otherwise each chunk is a 32-bit compressed size and its block.
std::vector<std::byte> compressBlocks(std::span<const std::byte> input);
/// Decompresses into at most `capacity` bytes and returns how many were written. Throws `CrateFault` for a damaged
/// stream or one that would pass `capacity`.
std::size_t decompressBlocks(std::span<const std::byte> input, std::span<std::byte> output);

/// Integers as crate files pack them before LZ4: the most common difference between neighbours, two bits per integer
/// saying whether its difference is that one or takes a small, middle or full width, and the differences that are not
/// the common one. `Int` is `std::int32_t` or `std::int64_t`; unsigned ones are coded through their signed twins.
template <class Int>
std::vector<std::byte> compressIntegers(std::span<const Int> values);
/// Fills `values` from a compressed stream of exactly that many integers. Throws `CrateFault` when the stream is
/// damaged, too short, or `values` is larger than the stream can hold.
template <class Int>
void decompressIntegers(std::span<const std::byte> compressed, std::span<Int> values);

/// The most and the fewest bytes that the packed (not yet LZ4-compressed) form of `count` integers takes: every
/// difference at full width, or every one the common one.
template <class Int>
std::uint64_t packedIntegersBound(std::uint64_t count);
template <class Int>
std::uint64_t packedIntegersMinimum(std::uint64_t count);

} // namespace usd::crate
