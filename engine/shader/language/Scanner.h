#pragma once

#include <optional>
#include <set>
#include <string>

#include "engine/shader/language/TextCursor.h"
#include "engine/shader/language/Vocabulary.h"

namespace morvane::slpp {

/// Splits the text inside directives into tokens. The parser says which vocabulary holds, and never reads past a
/// directive's last token. `#line` markers go straight to the shared source.
class Scanner {
public:
    Scanner(TextCursor& cursor, SharedSource& sharedSource) : m_cursor(cursor), m_sharedSource(sharedSource) {}

    Token next(const Vocabulary& vocabulary);

    /// The text of a block's body, up to its closing brace. Braces may nest one level deep within it.
    Token blockBody();
    /// The text up to the ";" on this line, as an identifier.
    Token propertyValue();
    /// The text up to the next "," or ")" that is outside parentheses.
    Token argument();

    /// Appends GLSL that fails to compile, with `message`, unless the macro `name` is defined. Without a message the
    /// compiler says which macro it expected.
    void requireDefined(std::string_view name, std::string_view message, int line);

    /// Appends GLSL that the parser wrote for the directive on `line` to the shared source.
    void appendShared(std::string_view text, int line) { m_sharedSource.appendGenerated(text, line); }

    /// A type that the file has declared with "%buffer_reference".
    void addBufferReferenceType(std::string name) { m_bufferReferenceTypes.insert(std::move(name)); }
    const std::set<std::string, std::less<>>& bufferReferenceTypes() const { return m_bufferReferenceTypes; }

private:
    void skipIgnored(const Vocabulary& vocabulary);
    Token word(const Vocabulary& vocabulary);
    const Keyword* findKeyword(const Vocabulary& vocabulary, std::string_view word) const;
    std::optional<Token> textureWord(std::string_view word);
    Token integer(const Vocabulary& vocabulary);
    Token real(size_t length);
    Token string();
    std::optional<char> escapedCharacter();
    Token character();
    Token lineEnd() const;

    TextCursor& m_cursor;
    SharedSource& m_sharedSource;
    std::set<std::string, std::less<>> m_bufferReferenceTypes;
};

/// A character's name in syntax errors.
std::string_view characterTokenName(char character);

} // namespace morvane::slpp
