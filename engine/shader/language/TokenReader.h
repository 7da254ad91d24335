#pragma once

#include <vector>

#include "engine/shader/language/Scanner.h"

namespace morvane::slpp {

/// Reads the tokens of one directive in one vocabulary. It looks ahead only when asked what comes next, so the GLSL
/// after the directive's last token stays untouched. Whatever it cannot accept throws a `Parser::syntax_error`.
class TokenReader {
public:
    TokenReader(Scanner& scanner, const Vocabulary& vocabulary) : m_scanner(scanner), m_vocabulary(vocabulary) {}

    const Token& peek();
    Token take();
    /// Takes the character if it comes next.
    bool accept(char character);
    Token expect(char character);
    Token expect(TokenKind kind);
    std::string identifier() { return expect(TokenKind::Identifier).text; }

    /// Reads "= text;", where the text is anything on one line.
    Token rawAssignment();

    /// Rejects `token`, naming what was expected instead if that is short to say.
    [[noreturn]] static void reject(const Token& token, const std::vector<std::string_view>& expected = {});

private:
    std::vector<std::string_view> namesOf(TokenKind kind) const;

    Scanner& m_scanner;
    const Vocabulary& m_vocabulary;
    std::optional<Token> m_lookAhead;
};

} // namespace morvane::slpp
