/*
 * Decodes and encodes UTF-8, and judges text by a round trip: it is decoded leniently, encoded
 * again and compared with the input. The iterator reads and steps by the length that a lead byte
 * declares, and the encoder writes one code point at a time into a caller's buffer. The string
 * conversions are built on these two.
 */
#include "engine/core/Utf8.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "engine/core/Assert.h"

namespace morvane {

namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr size_t kLongestSequence = 4;
constexpr int kPayloadBits = 6;
constexpr uint8_t kPayloadMask = 0x3F;
constexpr uint8_t kContinuationMark = 0x80;

size_t leadingOnes(char byte) {
    return static_cast<size_t>(std::countl_one(static_cast<uint8_t>(byte)));
}

/// A byte that starts no longer sequence stands alone.
size_t declaredLength(char lead) {
    // The count of leading ones is the sequence length: 0xC3 gives 2 and 0xE2 gives 3. A
    // continuation byte has a single one.
    const size_t ones = leadingOnes(lead);
    return ones >= 2 && ones <= kLongestSequence ? ones : 1;
}

size_t encodedLength(char32_t codePoint) {
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

bool isScalarValue(char32_t codePoint) {
    const bool isSurrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    return !isSurrogate && codePoint <= kLastCodePoint;
}

} // namespace

char32_t CodePointIterator::operator*() const {
    if (!MORVANE_VERIFY(m_offset < m_text.size(), "Dereference past end")) return 0;
    const char lead = m_text[m_offset];
    if (leadingOnes(lead) == 0) return static_cast<char32_t>(lead);
    const size_t length = declaredLength(lead);
    // Either a byte that cannot lead, or a sequence cut off by the end of the text.
    if (length == 1 || length > m_text.size() - m_offset) return kReplacementCharacter;

    // The mask drops the length marker from the lead byte: for length 3 it is 0x0F, so 0xE2 leaves
    // 2.
    char32_t codePoint = static_cast<uint8_t>(lead) & (0x7Fu >> length);
    for (const char byte : m_text.substr(m_offset + 1, length - 1)) {
        if (leadingOnes(byte) != 1) return kReplacementCharacter;
        codePoint = codePoint << kPayloadBits | (static_cast<uint8_t>(byte) & kPayloadMask);
    }
    return codePoint;
}

CodePointIterator& CodePointIterator::operator++() {
    if (MORVANE_VERIFY(m_offset < m_text.size(), "Iterate past end"))
        m_offset = std::min(m_offset + declaredLength(m_text[m_offset]), m_text.size());
    return *this;
}

char* utf8Encode(char32_t codePoint, char* position, char* end) {
    if (position >= end) return nullptr;
    const size_t length = encodedLength(codePoint);
    // Strictly greater, because the NUL needs a byte too.
    if (codePoint <= kLastCodePoint && static_cast<size_t>(end - position) > length) {
        // Fills from the last byte backwards, so that the bits left over belong to the lead byte.
        // U+20AC gives 0xAC, then 0x82, and leaves 2 for a lead of 0xE2.
        for (size_t i = length - 1; i > 0; --i, codePoint >>= kPayloadBits)
            position[i] = static_cast<char>(kContinuationMark | (codePoint & kPayloadMask));
        const uint32_t leadMark = length == 1 ? 0 : 0xFF00u >> length;
        position[0] = static_cast<char>(leadMark | codePoint);
        position += length;
    }
    *position = '\0';
    return position;
}

namespace {

std::u32string decode(std::string_view text) {
    std::u32string decoded;
    // Compares offsets rather than asking `atEnd`, which would stop at a NUL within the text.
    for (CodePointIterator it(text); it.offset() < text.size(); ++it)
        decoded += *it;
    return decoded;
}

} // namespace

std::u32string utf8ToUtf32(std::string_view text) {
    std::u32string decoded = decode(text);
    // A malformed sequence was decoded as U+FFFD, which encodes to other bytes than the input had.
    // A U+FFFD that is properly encoded in the input passes.
    return utf32ToUtf8(decoded) == text ? decoded : U"Error";
}

bool isWellFormedUtf8(std::string_view text) {
    // Only well-formed text comes back unchanged: that rules out overlong forms and surrogates as well.
    return utf32ToUtf8(decode(text)) == text;
}

std::string utf32ToUtf8(std::u32string_view text) {
    std::string encoded;
    for (const char32_t codePoint : text) {
        if (!isScalarValue(codePoint)) return "Error!";
        char bytes[kLongestSequence + 1];
        // `utf8Encode` returns the position of its NUL, so the NUL is not appended.
        encoded.append(bytes, utf8Encode(codePoint, bytes, std::end(bytes)));
    }
    return encoded;
}

std::string_view utf8Prefix(std::string_view text, size_t bytes) {
    if (text.size() <= bytes) return text;
    size_t end = bytes;
    // `text[end]` is the first byte left out. While it is a continuation byte, the cut lies within
    // a character: "é" cut to 1 byte gives an empty view.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace morvane
