#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace morvane::analytics {

/// 16 bytes in the byte order of the text form.
struct Uuid {
    /// A new random identifier of version 4.
    Uuid() { generate(bytes.data()); }
    explicit Uuid(const std::array<std::uint8_t, 16>& value) : bytes(value) {}

    static void generate(std::uint8_t* destination);
    /// 36 characters: lower-case hexadecimal in groups of 8, 4, 4, 4 and 12 digits joined by "-".
    static std::string toString(const std::uint8_t* uuid);
    std::string toString() const { return toString(bytes.data()); }

    std::array<std::uint8_t, 16> bytes{};
};

} // namespace morvane::analytics
