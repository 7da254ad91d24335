/*
 * Converts text between UTF-8 and UTF-16 one scalar value at a time, rejecting ill-formed input
 * instead of replacing it. Towards UTF-16, decodeUtf8 validates a sequence and the loop writes one
 * unit or a surrogate pair. The other way, the loop joins pairs and encodeUtf8 writes one to four
 * bytes. Either loop throws at the first bad sequence, so no partial result is returned.
 */
#include "libs/ml/support/TextConversion.h"

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "libs/ml/support/MLCondition.h"

namespace nerisupport {
namespace {

constexpr char32_t kLastScalar = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
// High surrogates end just below this value, and low ones run from here to kLastSurrogate.
constexpr char32_t kFirstLowSurrogate = 0xDC00;
constexpr char32_t kLastSurrogate = 0xDFFF;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

/// The scalar value that starts at `text[at]`, advancing `at` past it; none for an ill-formed sequence.
std::optional<char32_t> decodeUtf8(std::string_view text, size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The masked lead byte selects the length, and the bits outside the mask are its payload.
    // smallest is the least value that needs this length, which exposes overlong forms.
    struct Form {
        unsigned char mask, bits;
        size_t length;
        char32_t smallest;
    };
    static constexpr Form kForms[] = {
        {0x80, 0x00, 1, 0x0}, {0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};
    for (const Form& form : kForms) {
        if ((lead & form.mask) != form.bits) continue;
        // This must come before the loop, which reads up to length - 1 bytes past the lead.
        if (text.size() - at < form.length) return std::nullopt;
        char32_t value = lead & static_cast<unsigned char>(~form.mask);
        for (size_t i = 1; i < form.length; ++i) {
            const auto byte = static_cast<unsigned char>(text[at + i]);
            if (!isContinuation(byte)) return std::nullopt;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            value = (value << 6) | (byte & 0x3F);
        }
        // Overlong forms, surrogates and values past the last scalar are not UTF-8.
        if (value < form.smallest || value > kLastScalar || (value >= kFirstSurrogate && value <= kLastSurrogate)) {
            return std::nullopt;
        }
        at += form.length;
        return value;
    }
    // A stray continuation byte or a byte from 0xF8 up matches no form.
    return std::nullopt;
}

// Checks nothing itself: the caller must pass a scalar value, with surrogates already joined or
// rejected.
void encodeUtf8(char32_t value, std::string& out) {
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

} // namespace

std::u16string windows_convert_utf8_to_wstring_utf16(const std::string& text) {
    const std::string_view input(text.c_str(), std::strlen(text.c_str()));
    std::u16string utf16_str;
    // Enough for any input, as no sequence yields more units than it has bytes.
    utf16_str.reserve(input.size());
    for (size_t at = 0; at < input.size();) {
        const std::optional<char32_t> value = decodeUtf8(input, at);
        if (!value)
            throw std::runtime_error("Failed to convert UTF-8 to UTF-16 WSTRING  : Invalid input UTF-8 string?");
        if (*value < 0x10000) {
            utf16_str += static_cast<char16_t>(*value);
        } else {
            // U+1F600 leaves the offset 0xF600, whose upper bits 0x3D and lower ten bits 0x200
            // give D83D DE00.
            const char32_t offset = *value - 0x10000;
            utf16_str += static_cast<char16_t>(kFirstSurrogate + (offset >> 10));
            utf16_str += static_cast<char16_t>(kFirstLowSurrogate + (offset & 0x3FF));
        }
    }
    return utf16_str;
}

std::string windows_convert_wstring_utf16_to_utf8(const std::u16string& text) {
    const std::u16string_view input(text.c_str());
    std::string utf8_str;
    // A single unit needs at most three bytes, and a pair needs four for its two units.
    utf8_str.reserve(input.size() * 3);
    for (size_t at = 0; at < input.size(); ++at) {
        const char32_t unit = input[at];
        char32_t value = unit;
        if (unit >= kFirstSurrogate && unit <= kLastSurrogate) {
            // A low surrogate in first place fails the first test, and the length test guards the
            // reads after it.
            const bool paired = unit < kFirstLowSurrogate && at + 1 < input.size() &&
                                input[at + 1] >= kFirstLowSurrogate && input[at + 1] <= kLastSurrogate;
            if (!paired)
                throw std::runtime_error("Failed to convert WSTRING UTF-16 to UTF-8: Invalid input UTF-16 wstring?");
            // The increment consumes the low surrogate, so the loop goes on after the pair. D83D
            // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            value = 0x10000 + ((unit - kFirstSurrogate) << 10) + (input[++at] - kFirstLowSurrogate);
        }
        encodeUtf8(value, utf8_str);
    }
    return utf8_str;
}

} // namespace nerisupport
