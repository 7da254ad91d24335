#pragma once

#include <set>

#include "engine/shader/language/SymbolTable.h"
#include "engine/shader/language/TextCursor.h"

namespace morvane::slpp {

/// Copies the GLSL between directives to the shared source. On the way it enters functions and what they use in the
/// symbol table, and lists those dependencies in comments after each body.
class GlslScanner {
public:
    /// Locals of the types in `bufferReferenceTypes`, which the directives declare as the text goes, are told apart
    /// from the functions that a body calls.
    GlslScanner(TextCursor& cursor, SymbolTable& symbols, SharedSource& target,
                const std::set<std::string, std::less<>>& bufferReferenceTypes)
        : m_cursor(cursor), m_symbols(symbols), m_target(target), m_bufferReferenceTypes(bufferReferenceTypes) {}

    /// Copies up to the next directive, the end of the current stage section, or the end of the file, and gives that.
    Token nextDirective();

    /// What follows is a stage section, up to the brace that matches its first.
    void enterStageSection() { m_inStageSection = true; }

private:
    const Keyword* directiveAtCursor() const;
    /// False when the brace closes the section.
    bool passStageBrace();
    void passWord();
    void passFunctionBody(std::string_view function);
    void passWordInFunction(std::string_view function, std::set<std::string_view>& bufferReferenceLocals);
    void appendDependencies(std::string_view function, const std::set<std::string_view>& bufferReferenceLocals);
    bool passLineMarker();

    // Text is passed over first, and copied in one piece when something else must be appended.
    void beginRun();
    void flushRun();

    TextCursor& m_cursor;
    SymbolTable& m_symbols;
    SharedSource& m_target;
    std::string_view m_run;
    int m_runLine = 1;
    bool m_inStageSection = false;
    int m_stageBraceDepth = 0;
    const std::set<std::string, std::less<>>& m_bufferReferenceTypes;
};

} // namespace morvane::slpp
