/*
 * Flattens a technique file and its includes into one text, with a map from each output line to
 * its source. The constructor does the whole run: it defines the given macros, then process()
 * walks the tokens of a file. Text goes through macro expansion to the output, while directives go
 * to the conditional groups first and to execute() if those don't claim them. An include calls
 * process() again with the same macros and output but with its own groups. Faults are logged and
 * the run goes on, but takeResult() then gives nothing.
 */
#include "engine/shader/preprocessor/Preprocessor.h"

#include <algorithm>
#include <array>

#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "engine/shader/ShaderDump.h"
#include "engine/shader/ShaderSettings.h"
#include "engine/shader/preprocessor/Condition.h"

namespace morvane::slpp {

namespace {

using Kind = SourceToken::Kind;

constexpr int kMaxIncludeDepth = 64;
constexpr std::string_view kPragmaOnce = "#pragma once";

/// The directives that reach the GLSL compiler, with their spelling there.
constexpr std::pair<std::string_view, std::string_view> kForwardedDirectives[] = {
    {"pragma", "#pragma"},  {"line", "#line"},        {"slpp_if", "#if"},       {"slpp_elif", "#elif"},
    {"slpp_else", "#else"}, {"slpp_ifdef", "#ifdef"}, {"slpp_endif", "#endif"}, {"slpp_define", "#define"}};

struct SourceFile {
    // The position of this file in both `m_files` and the map's `files`.
    size_t index = 0;
    bool pragmaOnce = false;
    std::string text;
    // These view `text`, so a loaded file has to stay where it is and keep its text unchanged.
    std::vector<SourceToken> tokens;
};

struct Directive {
    // Empty for a lone "#", which has no effect.
    std::string_view name;
    SourceTokens arguments;
    int line;
};

/// The `#if` groups that are open in one file.
class Conditionals {
public:
    // The innermost group is enough, because a group opened inside skipped text never becomes
    // active.
    bool isActive() const { return m_open.empty() || m_open.back().active; }
    /// The line of the innermost open group, or 0.
    int openLine() const { return m_open.empty() ? 0 : m_open.back().line; }

    /// False for a directive of another kind.
    bool handle(const Directive& directive, MacroTable& macros) {
        const std::string_view name = directive.name;
        if (name == "if" || name == "ifdef" || name == "ifndef") {
            // Inside skipped text the group starts as decided, so no arm is taken and no condition
            // evaluated. It is pushed before its condition is tested: if that throws, the group
            // stays open and its `#endif` still finds a partner.
            m_open.push_back({.line = directive.line, .decided = !isActive()});
        } else if (name != "elif" && name != "else" && name != "endif") {
            return false;
        } else if (m_open.empty()) {
            throw PreprocessorError(directive.line, fmt::format("#{} without #if", name));
        }

        if (name == "endif") {
            m_open.pop_back();
        } else {
            enterArm(m_open.back(), directive, macros);
        }
        return true;
    }

private:
    struct Group {
        int line = 0;
        bool decided = false; ///< No later arm can be taken.
        bool active = false;
        bool inElse = false;
    };

    static void enterArm(Group& group, const Directive& directive, MacroTable& macros) {
        if (group.inElse) throw PreprocessorError(directive.line, fmt::format("#{} after #else", directive.name));
        group.inElse = directive.name == "else";
        group.active = false;
        // Conditions after the taken arm are not evaluated. For `#if 0`, `#elif 1`, `#else`, the
        // second arm sets both flags and the third finds the group decided.
        if (!group.decided) group.decided = group.active = holds(directive, macros);
    }

    static bool holds(const Directive& directive, MacroTable& macros) {
        const auto& [name, arguments, line] = directive;
        if (name == "else") return true;
        if (name == "if" || name == "elif") return evaluateCondition(arguments, macros, line);
        if (arguments.empty()) throw PreprocessorError(line, fmt::format("#{} needs a macro name", name));
        // For `ifndef` the right side is false, so the arm holds when the macro is not defined.
        return macros.isDefined(arguments.front().text) == (name == "ifdef");
    }

    std::vector<Group> m_open;
};

SourceTokens firstLine(SourceTokens tokens) {
    const auto lineBreak = std::ranges::find(tokens, Kind::LineBreak, &SourceToken::kind);
    // Includes the line break, if there is one. A non-empty input gives a non-empty line, which
    // keeps the loops built on this moving.
    return {tokens.begin(), lineBreak == tokens.end() ? lineBreak : lineBreak + 1};
}

std::optional<Directive> asDirective(SourceTokens line) {
    line = trimSpace(line);
    if (line.empty() || !line.front().is("#")) return std::nullopt;
    const SourceTokens words = trimSpace(line.subspan(1));
    if (words.empty()) return Directive{.line = line.front().line};
    return Directive{words.front().text, trimSpace(words.subspan(1)), line.front().line};
}

/// The lines before the next directive.
SourceTokens leadingText(SourceTokens tokens) {
    // Neighbouring text lines are gathered into one piece, so that a macro call may span several
    // of them.
    size_t length = 0;
    while (length < tokens.size()) {
        const SourceTokens line = firstLine(tokens.subspan(length));
        if (asDirective(line)) break;
        length += line.size();
    }
    return tokens.first(length);
}

class Preprocessor {
public:
    Preprocessor(const Path& techniqueFile, const Defines& defines)
        : m_searchFolders{generatedIncludeFolder(), techniqueFile.parent(), shippedShaderFolder()} {
        for (const auto& [name, value] : defines)
            m_macros.predefine(name, value);
        process(openSourceFile(techniqueFile), 0);
    }

    /// What was written so far, faults or none.
    const std::string& text() const { return m_result.text; }
    // Moves the result out, so text() has to be read before this call.
    std::optional<PreprocessedText> takeResult() { return m_ok ? std::optional(std::move(m_result)) : std::nullopt; }

private:
    void reportPreprocessorError(const SourceFile& file, int line, std::string_view message) {
        m_ok = false;
        logSevere("{}({},0): Shader preprocessor error: {}", m_result.map.file(file.index), line, message);
    }

    const SourceFile& openSourceFile(const Path& path) {
        SourceFile& file = m_files.emplace_back();
        // Both lists grow together, and the path is entered before reading, so that a message
        // about an unreadable file can name it.
        file.index = m_result.map.files.size();
        m_result.map.files.push_back(path);

        const std::optional<std::string> raw = path.readAll();
        if (!raw) reportPreprocessorError(file, 0, "Cannot read the file");
        file.pragmaOnce = raw && raw->find(kPragmaOnce) != raw->npos;
        // Only the directive's text is removed. Its line break stays, so later line numbers don't
        // shift.
        file.text = replaceAll(replaceAll(raw.value_or(""), "\r\n", "\n"), kPragmaOnce, "");
        try {
            file.tokens = tokenizeSource(file.text);
        } catch (const PreprocessorError& error) {
            // The tokens stay empty after such a fault, so the file adds nothing to the output.
            reportPreprocessorError(file, error.line, error.what());
        }
        return file;
    }

    /// A fault spoils one directive or one run of text, so that a single pass reports them all.
    void process(const SourceFile& file, int depth) {
        Conditionals conditionals;
        for (SourceTokens rest = file.tokens; !rest.empty() && !m_abandoned;) {
            const std::optional<Directive> directive = asDirective(firstLine(rest));
            const SourceTokens piece = directive ? firstLine(rest) : leadingText(rest);
            // Advances before the piece is handled, so that a fault in it can't make the loop meet
            // it again.
            rest = rest.subspan(piece.size());
            try {
                if (!directive) {
                    // Skipped text is not expanded, so macro faults in it go unreported.
                    if (conditionals.isActive()) writeLines(file, m_macros.expand(piece));
                } else if (!conditionals.handle(*directive, m_macros) && conditionals.isActive()) {
                    execute(file, *directive, depth);
                }
            } catch (const PreprocessorError& error) {
                reportPreprocessorError(file, error.line, error.what());
            }
        }
        // A group must close in the file that opened it. After an abandoned run the rest was never
        // read, so an open group proves nothing.
        if (conditionals.openLine() && !m_abandoned)
            reportPreprocessorError(file, conditionals.openLine(), "#if without #endif");
    }

    void execute(const SourceFile& file, const Directive& directive, int depth) {
        const auto& [name, arguments, line] = directive;
        const auto forwarded = std::ranges::find(kForwardedDirectives, name, [](const auto& row) { return row.first; });
        if (forwarded != std::end(kForwardedDirectives)) {
            // Arguments are expanded on the way out: with X defined as 2, `#slpp_if X` is written
            // as "#if 2".
            const std::string rest = spellTokens(m_macros.expand(arguments));
            writeLine({file.index, line}, fmt::format("{}{}{}", forwarded->second, rest.empty() ? "" : " ", rest));
        } else if (name == "define") {
            // The body is stored unexpanded; its macros are looked up at each use.
            m_macros.define(arguments, line);
        } else if (name == "undef" && !arguments.empty()) {
            m_macros.undefine(arguments.front().text);
        } else if (name == "include") {
            include(resolveInclude(directive), line, depth);
        } else if (name == "extension") {
            throw PreprocessorError(line, "Don't use #extension, use a platform-specific %extension instead.");
        } else if (name == "error") {
            throw PreprocessorError(line, "#error " + spellTokens(arguments));
        } else if (!name.empty()) {
            throw PreprocessorError(line, fmt::format("Unknown directive #{}", name));
        }
    }

    Path resolveInclude(const Directive& directive) {
        const std::string written = spellTokens(directive.arguments);
        // Requires at least one character between the delimiters. Quotes and angle brackets search
        // the same folders.
        const bool isDelimited = written.size() > 2 && ((written.starts_with('"') && written.ends_with('"')) ||
                                                        (written.starts_with('<') && written.ends_with('>')));
        if (!isDelimited) throw PreprocessorError(directive.line, "#include needs a file name in quotes");

        const std::string name = written.substr(1, written.size() - 2);
        for (const Path& folder : m_searchFolders) {
            if (Path candidate = folder / name; candidate.isFile()) return candidate;
        }
        throw PreprocessorError(directive.line, fmt::format("Failed to find include: {}", name));
    }

    void include(const Path& path, int line, int depth) {
        const std::vector<Path>& loaded = m_result.map.files;
        const auto known = std::ranges::find(loaded, path);
        // A position in the map's `files` is also one in `m_files`.
        const SourceFile* file = known == loaded.end() ? nullptr : &m_files[known - loaded.begin()];
        if (file && file->pragmaOnce) return;
        if (depth == kMaxIncludeDepth) {
            // Going on would take exponential time in a file that includes itself twice.
            m_abandoned = true;
            throw PreprocessorError(line, fmt::format("Includes are nested too deeply at {}", path.filename()));
        }
        process(file ? *file : openSourceFile(path), depth + 1);
    }

    void writeLines(const SourceFile& file, SourceTokens tokens) {
        while (!tokens.empty()) {
            SourceTokens line = firstLine(tokens);
            tokens = tokens.subspan(line.size());
            const SourceTokens visible = trimSpace(line);
            // Expanded tokens carry the line of the macro's use, so the first visible one gives
            // the origin. A blank line uses its own first token.
            const int number = (visible.empty() ? line : visible).front().line;
            // writeLine() adds the line break itself.
            if (line.back().kind == Kind::LineBreak) line = line.first(line.size() - 1);
            writeLine({file.index, number}, spellTokens(line));
        }
    }

    void writeLine(SourceLocation origin, std::string_view text) {
        if (m_interleave) {
            m_result.text += fmt::format("#line {} {}\n", origin.line, origin.file);
            // The `#line` row is an output line too and needs its own entry, or the entries after
            // it would be off by one.
            m_result.map.lines.push_back(origin);
        }
        m_result.text.append(text).push_back('\n');
        // Keeps one entry per line break in the output. A text with two breaks inside takes three
        // entries, all with the same origin.
        m_result.map.lines.insert(m_result.map.lines.end(), 1 + std::ranges::count(text, '\n'), origin);
    }

    const std::array<Path, 3> m_searchFolders;
    const bool m_interleave = settings::interleaveShaderSourceLineNumbers.get();
    // A deque, because process() holds a reference to its file while nested includes append more.
    std::deque<SourceFile> m_files;
    MacroTable m_macros;
    PreprocessedText m_result;
    bool m_ok = true;
    // Ends the loops at all include levels, not just the one that hit the limit.
    bool m_abandoned = false;
};

} // namespace

Path generatedIncludeFolder() {
    return Path(PathRoot::TempDirectory, "shaders");
}

Path shippedShaderFolder() {
    return Path(PathRoot::DataDirectory, "shaders");
}

std::optional<PreprocessedText> preprocess(const Path& techniqueFile, const Defines& defines) {
    Preprocessor preprocessor(techniqueFile, defines);
    // Also after a fault, whose place the text shows.
    dumpShaderFile("tcpp-outputs", techniqueFile.filename(), preprocessor.text());
    return preprocessor.takeResult();
}

} // namespace morvane::slpp
