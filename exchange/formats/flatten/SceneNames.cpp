/*
 * Rewrites a name byte by byte into single-line UTF-8: cleanName copies ASCII itself and asks
 * utf8SequenceLength about anything higher, putting "_" for each byte it refuses.
 */
#include "exchange/formats/flatten/SceneNames.h"

namespace formats {
namespace {

/// The length of the UTF-8 sequence at `at`, or 0 when the bytes there are no valid, shortest-form sequence of a
/// scalar value.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t value = 0;
    // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only start overlong ones, so
    // none may lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0u) != 0x80u) return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC.
        value = (value << 6) | (byte(at + i) & 0x3Fu);
    }
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    const bool control = value >= 0x80 && value < 0xA0;
    // U+2028 and U+2029 are well formed but separate lines, so they are refused too.
    if (overlong || surrogate || value > 0x10FFFF || control || value == 0x2028 || value == 0x2029) return 0;
    return length;
}

} // namespace

std::string cleanName(std::string_view name, std::string_view fallback) {
    std::string clean;
    clean.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (byte < 0x80) {
            clean += byte < 0x20 || byte == 0x7F ? '_' : static_cast<char>(byte);
            ++at;
        } else if (const std::size_t length = utf8SequenceLength(name, at)) {
            clean.append(name.substr(at, length));
            at += length;
        } else {
            clean += '_';
            // Stepping one byte lets a valid character right after a bad byte survive; a refused
            // three-byte sequence becomes three "_".
            ++at;
        }
    }
    return clean.empty() ? std::string(fallback) : clean;
}

} // namespace formats
