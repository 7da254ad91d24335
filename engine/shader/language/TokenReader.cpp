/*
 * Feeds the parser of a directive with tokens, holding at most one of them in m_lookAhead. peek()
 * fills that slot from the scanner, and taking a token empties it; expect() checks the peeked
 * token first and throws through reject() if it does not fit.
 */
#include "engine/shader/language/TokenReader.h"

#include "engine/shader/language/Parser.h"

namespace morvane::slpp {

const Token& TokenReader::peek() {
    if (!m_lookAhead) m_lookAhead = m_scanner.next(m_vocabulary);
    return *m_lookAhead;
}

Token TokenReader::take() {
    peek();
    return *std::exchange(m_lookAhead, std::nullopt);
}

bool TokenReader::accept(char character) {
    if (!peek().is(character)) return false;
    m_lookAhead.reset();
    return true;
}

Token TokenReader::expect(char character) {
    if (!peek().is(character)) reject(peek(), {characterTokenName(character)});
    return take();
}

Token TokenReader::expect(TokenKind kind) {
    if (peek().kind != kind) reject(peek(), namesOf(kind));
    return take();
}

Token TokenReader::rawAssignment() {
    expect('=');
    // The slot is empty here because expect() has just taken the '=', so the scanner stands right
    // behind it and can read raw text instead of vocabulary tokens.
    m_lookAhead = m_scanner.propertyValue();
    Token value = expect(TokenKind::Identifier);
    expect(';');
    return value;
}

void TokenReader::reject(const Token& token, const std::vector<std::string_view>& expected) {
    constexpr size_t kMaxListed = 4;
    std::string message = std::string("syntax error, unexpected ").append(token.name);
    // Two names give ", expecting READONLY or WRITEONLY". With no names, or more than four, the
    // message ends after the unexpected token.
    if (expected.size() <= kMaxListed) {
        for (size_t i = 0; i < expected.size(); ++i)
            message.append(i ? " or " : ", expecting ").append(expected[i]);
    }
    throw Parser::syntax_error(token.location, message);
}

std::vector<std::string_view> TokenReader::namesOf(TokenKind kind) const {
    switch (kind) {
        case TokenKind::String: return {"string"};
        case TokenKind::Identifier: return {"identifier"};
        case TokenKind::Integer: return {"integer"};
        case TokenKind::Boolean: return {"boolean"};
        case TokenKind::FormatQualifier: return {"format qualifier"};
        default: break;
    }
    // Other kinds are named by the matching keywords of this vocabulary, in table order; without a
    // match the list is empty.
    std::vector<std::string_view> names;
    for (const Keyword& keyword : m_vocabulary.keywords) {
        if (keyword.kind == kind) names.push_back(keyword.name);
    }
    return names;
}

} // namespace morvane::slpp
