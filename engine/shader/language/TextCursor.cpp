/*
 * Walks through preprocessed text while counting lines and columns, and cuts tokens from it. All
 * movement goes through advance(), which keeps the remaining text and the position in step; take()
 * and copyLineMarker() build on it.
 */
#include "engine/shader/language/TextCursor.h"

#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "engine/shader/language/Parser.h"

namespace morvane::slpp {

bool TextCursor::lookingAt(std::string_view textInAnyCase) const {
    return equalsIgnoreCase(m_rest.substr(0, textInAnyCase.size()), textInAnyCase);
}

std::string_view TextCursor::advance(size_t length) {
    // substr() shortens a length that runs past the end, so npos takes all that is left.
    // remove_prefix() has no such check, hence the use of passed.size() below.
    const std::string_view passed = m_rest.substr(0, length);
    for (const char c : passed) {
        m_position = c == '\n' ? Position{m_position.line + 1, 1} : Position{m_position.line, m_position.column + 1};
    }
    m_rest.remove_prefix(passed.size());
    return passed;
}

Token TextCursor::take(size_t length, TokenKind kind, std::string_view name, int value) {
    const Position begin = m_position;
    const std::string_view text = advance(length);
    return {.kind = kind, .name = name, .text = std::string(text), .value = value, .location = {begin, m_position}};
}

Token TextCursor::take(const Keyword& keyword) {
    return take(keyword.spelling.size(), keyword.kind, keyword.name, keyword.value);
}

bool TextCursor::copyLineMarker(SharedSource& target) {
    if (peek() != '#' || !lookingAt("#line")) return false;
    // Read before advance(), which moves the position past the marker.
    const int line = m_position.line;
    const size_t lineBreak = m_rest.find('\n');
    target.appendLineMarker(advance(lineBreak == m_rest.npos ? lineBreak : lineBreak + 1), line);
    return true;
}

void TextCursor::rejectEmptyBraces() const {
    if (m_rest.starts_with("{}")) reportError(2, "{} is forbidden in shaders due to fmt::format");
}

void TextCursor::reportError(size_t length, const std::string& message) const {
    // The log names the original file and line, while the exception carries the position in the
    // preprocessed text.
    const SourceLocation origin = m_map.locate(m_position.line);
    logSevere("ERROR: at {}:{}, {}", m_map.file(origin.file).filename(), origin.line, message);
    throw Parser::syntax_error({m_position, {m_position.line, m_position.column + static_cast<int>(length)}}, message);
}

} // namespace morvane::slpp
