#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

/// LZ4 block compression for data that is worth it.
namespace morvane::ZipCompression {

/// A bare LZ4 block. None for 4096 bytes or fewer, and for data that does not shrink to 85 %.
std::optional<std::vector<std::uint8_t>> compress(std::span<const std::uint8_t> source);

/// Either 0x80, the size (32 bits, little-endian) and an LZ4 block; or 0x00 and the bytes as they are.
std::vector<std::uint8_t> compressWithHeader(std::span<const std::uint8_t> source);

/// None when the block is damaged.
std::optional<std::vector<std::uint8_t>> decompressWithHeader(std::span<const std::uint8_t> block);

} // namespace morvane::ZipCompression
