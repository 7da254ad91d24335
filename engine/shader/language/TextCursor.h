#pragma once

#include "engine/shader/language/SharedSource.h"
#include "engine/shader/language/Token.h"
#include "engine/shader/preprocessor/PreprocessedText.h"

namespace morvane::slpp {

/// The read position in a preprocessed text, which the scanner of directives and the scanner of GLSL share.
class TextCursor {
public:
    explicit TextCursor(const PreprocessedText& input) : m_map(input.map), m_rest(input.text) {}

    std::string_view rest() const { return m_rest; }
    bool atEnd() const { return m_rest.empty(); }
    /// 0 beyond the end.
    char peek(size_t offset = 0) const { return offset < m_rest.size() ? m_rest[offset] : '\0'; }
    bool lookingAt(std::string_view textInAnyCase) const;
    Position position() const { return m_position; }

    /// Moves past `length` characters and gives them.
    std::string_view advance(size_t length);
    /// Makes a token of the next `length` characters.
    Token take(size_t length, TokenKind kind, std::string_view name, int value = 0);
    Token take(const Keyword& keyword);

    /// Moves a `#line` marker at the cursor to `target`. False when there is none.
    bool copyLineMarker(SharedSource& target);
    /// Throws when the cursor is at "{}".
    void rejectEmptyBraces() const;
    /// Logs and throws a `Parser::syntax_error` about the next `length` characters.
    [[noreturn]] void reportError(size_t length, const std::string& message) const;

private:
    const SourceMap& m_map;
    std::string_view m_rest;
    Position m_position;
};

} // namespace morvane::slpp
