#pragma once

#include <deque>
#include <unordered_map>

#include "engine/shader/preprocessor/SourceToken.h"

namespace morvane::slpp {

/// The macros of one preprocessing run, and their expansion as in C. Faults throw `PreprocessorError`. The text that
/// the given tokens view must outlive the table.
class MacroTable {
public:
    /// Replaces any macro of that name.
    void predefine(std::string_view name, std::string_view value);
    /// Takes what follows `#define`.
    void define(SourceTokens definition, int line);
    void undefine(std::string_view name) { m_macros.erase(name); }
    bool isDefined(std::string_view name) const { return m_macros.contains(name); }

    /// The tokens of an expansion carry the line of the macro's use.
    std::vector<SourceToken> expand(SourceTokens tokens);

private:
    using Tokens = std::vector<SourceToken>;

    struct Macro {
        bool takesArguments = false;
        bool isVariadic = false;
        bool isExpanding = false;
        std::vector<std::string_view> parameters;
        Tokens body;

        int parameterIndex(const SourceToken& token) const;
    };

    static SourceTokens readParameters(Macro& macro, SourceTokens tokens, int line);

    // `pending` holds the tokens that are still to be scanned, last first.
    Tokens expand(SourceTokens tokens, int depth);
    bool leaveMacro(const SourceToken& token);
    std::vector<Tokens> takeArguments(const Macro& macro, const SourceToken& name, Tokens& pending);
    Tokens substitute(const Macro& macro, const std::vector<Tokens>& arguments, int depth);
    void paste(Tokens& result, SourceTokens right);
    SourceToken stringize(SourceTokens argument);
    std::string_view own(std::string text) { return m_ownedTexts.emplace_back(std::move(text)); }

    std::unordered_map<std::string_view, Macro> m_macros;
    std::deque<std::string> m_ownedTexts;
};

} // namespace morvane::slpp
