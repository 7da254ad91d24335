#pragma once

#include <string>
#include <string_view>

namespace morvane {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

/// Walks UTF-8 text by code point. A malformed sequence reads as U+FFFD and is as long as its first byte claims.
class CodePointIterator {
public:
    explicit CodePointIterator(std::string_view text) : m_text(text) {}

    /// True at the end of the text or at a NUL.
    bool atEnd() const { return m_offset >= m_text.size() || m_text[m_offset] == '\0'; }
    /// Where the current code point starts, in bytes.
    size_t offset() const { return m_offset; }

    char32_t operator*() const;
    CodePointIterator& operator++();

private:
    std::string_view m_text;
    size_t m_offset = 0;
};

/// Writes the code point and a NUL, or only the NUL when both do not fit or the code point is above U+10FFFF. Returns
/// the position of that NUL, or null when there is no room at all.
char* utf8Encode(char32_t codePoint, char* position, char* end);

/// Ill-formed input gives the text "Error".
std::u32string utf8ToUtf32(std::string_view text);
/// Whether the text is UTF-8 without malformed sequences, overlong forms or surrogates.
bool isWellFormedUtf8(std::string_view text);
/// A surrogate or a value above U+10FFFF gives the text "Error!".
std::string utf32ToUtf8(std::u32string_view text);
/// The longest start of the text that takes at most `bytes` bytes and does not end within a character.
std::string_view utf8Prefix(std::string_view text, size_t bytes);

} // namespace morvane
