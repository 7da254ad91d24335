/*
 * Converts between UTF-8 and UTF-16 by way of UTF-32, so malformed UTF-8 and code points that
 * cannot be encoded are dealt with in the UTF-8 code. What remains here is to split code points
 * into surrogate pairs and to join them again.
 */
#include "engine/core/Utf16.h"

#include "engine/core/Utf8.h"

namespace morvane {
namespace {

constexpr char32_t kFirstSupplementary = 0x10000;
constexpr char32_t kHighSurrogate = 0xD800;
constexpr char32_t kLowSurrogate = 0xDC00;
constexpr int kSurrogateBits = 10;
constexpr char32_t kSurrogateMask = (1 << kSurrogateBits) - 1;

bool isSurrogate(char32_t unit, char32_t kind) {
    return (unit & ~kSurrogateMask) == kind;
}

} // namespace

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string units;
    for (const char32_t codePoint : utf8ToUtf32(text)) {
        if (codePoint < kFirstSupplementary) {
            units += static_cast<char16_t>(codePoint);
        } else {
            // U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give 0xD83D, its lower ten bits
            // 0x200 give 0xDE00.
            units += static_cast<char16_t>(kHighSurrogate | (codePoint - kFirstSupplementary) >> kSurrogateBits);
            units += static_cast<char16_t>(kLowSurrogate | (codePoint & kSurrogateMask));
        }
    }
    return units;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::u32string codePoints;
    for (const char32_t unit : text) {
        // An unpaired surrogate stays as it is, which makes `utf32ToUtf8` answer with its error
        // text.
        if (isSurrogate(unit, kLowSurrogate) && !codePoints.empty() && isSurrogate(codePoints.back(), kHighSurrogate)) {
            const char32_t highBits = (codePoints.back() & kSurrogateMask) << kSurrogateBits;
            codePoints.back() = kFirstSupplementary + (highBits | (unit & kSurrogateMask));
        } else {
            codePoints += unit;
        }
    }
    return utf32ToUtf8(codePoints);
}

} // namespace morvane
