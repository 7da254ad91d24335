/*
 * Passes over the GLSL between directives and copies it to the shared source in runs.
 * nextDirective() moves the cursor on to a directive, the closing brace of a stage section or the
 * end of the file; on the way a word may start a function header, whose body is then walked to
 * record what it uses. Text between the start of the run and the cursor is not copied yet, so
 * whatever appends something else must flush first, or the output falls out of order.
 */
#include "engine/shader/language/GlslScanner.h"

#include "engine/shader/language/Parser.h"
#include "engine/shader/language/Vocabulary.h"
#include "engine/shader/preprocessor/Characters.h"

namespace morvane::slpp {

namespace {

struct FunctionHeader {
    std::string_view name;
    size_t length = 0;
    bool isPrototype = false;
};

/// Recognises `type name([qualifier] type[<argument>] name[[size]], ...)`.
class HeaderMatcher {
public:
    explicit HeaderMatcher(std::string_view text) : m_text(text), m_rest(text) {}

    // For "float f(vec2 p) {" the length is 15, up to the closing bracket; the length of a
    // prototype takes in its ';'. The matcher works on its own view, so a failed match leaves the
    // scanner's cursor where it was.
    std::optional<FunctionHeader> match() {
        if (!word() || !skip(isSpace)) return std::nullopt;
        const std::string_view name = leadingWord(m_rest);
        if (!word()) return std::nullopt;
        skip(isSpace);
        if (!accept('(') || !parameters()) return std::nullopt;

        if (m_rest.size() > 1 && isSpace(m_rest[0]) && m_rest[1] == ';') m_rest.remove_prefix(1);
        const bool isPrototype = accept(';');
        return FunctionHeader{name, m_text.size() - m_rest.size(), isPrototype};
    }

private:
    bool skip(bool (*test)(char)) {
        const size_t length = leadingRun(m_rest, test).size();
        m_rest.remove_prefix(length);
        return length > 0;
    }

    bool word() { return !leadingWord(m_rest).empty() && skip(isWordCharacter); }

    bool accept(char c) {
        if (!m_rest.starts_with(c)) return false;
        m_rest.remove_prefix(1);
        return true;
    }

    /// True when the brackets are absent or well formed.
    bool optionalBrackets(char open, bool (*content)(char), char close) {
        if (!accept(open)) return true;
        skip(isBlank);
        // Brackets need content: "a[4]" and "a[ 4 ]" pass, while "a[]" makes the whole header
        // fail.
        if (!skip(content)) return false;
        skip(isBlank);
        return accept(close);
    }

    bool parameter() {
        int words = 0;
        while (word()) {
            ++words;
            if (!optionalBrackets('<', isWordCharacter, '>') || !optionalBrackets('[', isDigit, ']')) return false;
            skip(isSpace);
        }
        // A type and a name, with at most one qualifier: "in vec3 p" counts three. The single
        // words in a call's argument list fail here.
        return words == 2 || words == 3;
    }

    bool parameters() {
        skip(isSpace);
        if (accept(')')) return true;
        do {
            skip(isSpace);
            if (!parameter()) return false;
        } while (accept(','));
        return accept(')');
    }

    std::string_view m_text;
    std::string_view m_rest;
};

} // namespace

Token GlslScanner::nextDirective() {
    beginRun();
    while (!m_cursor.atEnd()) {
        m_cursor.rejectEmptyBraces();
        const char next = m_cursor.peek();
        if (const Keyword* directive = directiveAtCursor()) {
            // A run ends at the cursor, so it is flushed while that still stands before the
            // directive. The next call starts a new run behind whatever the parser has read by
            // then.
            flushRun();
            return m_cursor.take(*directive);
        } else if (m_inStageSection && (next == '{' || next == '}')) {
            if (!passStageBrace())
                return m_cursor.take({"}", "shader branch end", TokenKind::Directive, Directive::StageEnd});
        } else if (isWordStart(next)) {
            passWord();
        } else if (!passLineMarker()) {
            m_cursor.advance(1);
        }
    }
    flushRun();

    const Location end{m_cursor.position(), m_cursor.position()};
    // The parser has opened an #if for the section, and writes the #endif only when it gets the
    // StageEnd token.
    if (m_inStageSection)
        throw Parser::syntax_error(end, "syntax error, unexpected end of file, expecting shader branch end");
    return {.location = end};
}

const Keyword* GlslScanner::directiveAtCursor() const {
    if (m_cursor.peek() != '%') return nullptr;
    for (const Keyword& directive : m_inStageSection ? vocabulary::kStageDirectives : vocabulary::kFileDirectives) {
        if (m_cursor.lookingAt(directive.spelling)) return &directive;
    }
    return nullptr;
}

bool GlslScanner::passStageBrace() {
    const bool opens = m_cursor.peek() == '{';
    // passFunctionBody() counts the braces of functions itself, so this depth sees only the
    // others: a section that holds one struct goes 1, 2, 1, 0.
    m_stageBraceDepth += opens ? 1 : -1;
    if (m_stageBraceDepth < 1) {
        flushRun();
        m_stageBraceDepth = 0;
        m_inStageSection = false;
        return false;
    }

    const bool opensSection = opens && m_stageBraceDepth == 1;
    if (opensSection) flushRun();
    m_cursor.advance(1);
    // The new run starts behind the section's first brace, which is thus left out of the GLSL.
    if (opensSection) beginRun();
    return true;
}

void GlslScanner::passWord() {
    const std::optional<FunctionHeader> header = HeaderMatcher(m_cursor.rest()).match();
    m_cursor.advance(header ? header->length : leadingWord(m_cursor.rest()).size());
    if (!header) return;
    m_symbols.insert({.isFunction = true, .name = std::string(header->name)});
    if (!header->isPrototype) passFunctionBody(header->name);
}

void GlslScanner::passFunctionBody(std::string_view function) {
    std::set<std::string_view> bufferReferenceLocals;
    for (int depth = 0; !m_cursor.atEnd();) {
        m_cursor.rejectEmptyBraces();
        const char next = m_cursor.peek();
        if (isWordStart(next)) {
            passWordInFunction(function, bufferReferenceLocals);
        } else if (!passLineMarker()) {
            m_cursor.advance(1);
            if (next == '{') ++depth;
            // A header that match() did not take for a prototype, as with two blanks before the
            // ';', ends here without dependency comments.
            if (next == ';' && depth == 0) return;
            if (next == '}' && --depth < 1) return appendDependencies(function, bufferReferenceLocals);
        }
    }
}

void GlslScanner::passWordInFunction(std::string_view function, std::set<std::string_view>& bufferReferenceLocals) {
    const std::string_view first = m_cursor.advance(leadingWord(m_cursor.rest()).size());
    const std::string_view second = isSpace(m_cursor.peek()) ? leadingWord(m_cursor.rest().substr(1)) : "";
    const bool declaresLocal = !second.empty() && isSpace(m_cursor.peek(second.size() + 1));
    if (!declaresLocal) return m_symbols.reference(function, first);

    // The two extra characters are the blanks on either side of the name. In "Node n = p" the type
    // is Node and the local is n, which is kept only if Node is a buffer reference type.
    m_cursor.advance(second.size() + 2);
    if (m_bufferReferenceTypes.contains(first)) bufferReferenceLocals.insert(second);
}

void GlslScanner::appendDependencies(std::string_view function,
                                     const std::set<std::string_view>& bufferReferenceLocals) {
    std::string comments;
    for (const auto& [name, symbol] : m_symbols.scope(function)) {
        comments.append(symbol->isVariable ? "\n//variable dependency: " : "\n//function dependency: ").append(name);
    }
    for (const std::string_view name : bufferReferenceLocals)
        comments.append("\n//buffer reference: ").append(name);

    flushRun();
    // The line break at the end keeps the GLSL after the body out of the last comment.
    m_target.appendGenerated(comments + '\n', m_cursor.position().line);
}

bool GlslScanner::passLineMarker() {
    if (m_cursor.peek() != '#') return false;
    flushRun();
    const bool copied = m_cursor.copyLineMarker(m_target);
    // Starting over here keeps a copied marker from being copied again with the next run.
    beginRun();
    return copied;
}

void GlslScanner::beginRun() {
    m_run = m_cursor.rest();
    m_runLine = m_cursor.position().line;
}

void GlslScanner::flushRun() {
    // Both views end where the input ends, so the difference of their sizes is what was passed:
    // 100 bytes at the start and 60 left make a run of 40.
    m_target.appendCopied(m_run.substr(0, m_run.size() - m_cursor.rest().size()), m_runLine);
    beginRun();
}

} // namespace morvane::slpp
