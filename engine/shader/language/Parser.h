#pragma once

#include <stdexcept>

#include "engine/shader/language/GlslScanner.h"
#include "engine/shader/language/Processor.h"
#include "engine/shader/language/Scanner.h"

namespace morvane::slpp {

/// Parses the preprocessed text of one technique file into a `Processor`. Directives that declare GLSL become text in
/// the shared source. The first fault throws a `syntax_error`.
class Parser {
public:
    /// Thrown by the parser and the scanners it drives; nothing recovers within the file.
    struct syntax_error : std::runtime_error {
        syntax_error(const Location& location, const std::string& message)
            : std::runtime_error(message), location(location) {}
        Location location;
    };

    Parser(const PreprocessedText& input, Processor& processor);

    void parse();

    /// The `#extension` lines that every program of the file needs.
    const std::string& vulkanExtensions() const { return m_vulkanExtensions; }

private:
    void parseDirective(const Token& directive);
    void parseExtension(const Token& directive);
    void beginStageSection(const Token& directive, ShaderStage stage);
    void parseOutput(const Token& directive);
    void declareAttributes(const Token& directive);
    void parseInterfaceBlock(const Token& directive);
    void parseWorkgroupSize(const Token& directive);
    void parseSharedMemory(const Token& directive);

    Processor& m_processor;
    SymbolTable& m_symbols;
    SharedSource& m_sharedSource;
    TextCursor m_cursor;
    Scanner m_scanner;
    GlslScanner m_glsl;
    std::string m_vulkanExtensions;
};

} // namespace morvane::slpp
