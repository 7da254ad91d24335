/*
 * Makes random UUIDs in a caller's buffer, which must hold 16 bytes, and formats 16 bytes as 36
 * lower-case characters.
 */
#include "engine/analytics/Uuid.h"

#include <fmt/format.h>

#include <random>

namespace morvane::analytics {

void Uuid::generate(std::uint8_t* destination) {
    // The device reads the kernel's random source; a generator seeded from it would repeat across forks.
    thread_local std::random_device device;
    // Four 32-bit draws fill the 16 bytes, lowest byte first.
    for (int word = 0; word < 4; ++word) {
        const std::uint32_t value = device();
        for (int i = 0; i < 4; ++i)
            destination[word * 4 + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    // Must follow the fill: these set version 4 and the standard variant, turning 0xab into 0x4b
    // and 0xff into 0xbf.
    destination[6] = static_cast<std::uint8_t>((destination[6] & 0x0f) | 0x40);
    destination[8] = static_cast<std::uint8_t>((destination[8] & 0x3f) | 0x80);
}

std::string Uuid::toString(const std::uint8_t* b) {
    return fmt::format(
        "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}", b[0],
        b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

} // namespace morvane::analytics
