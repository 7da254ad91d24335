/*
 * Stores macros and expands token sequences by rescanning. A macro's replacement goes back onto
 * the `pending` stack, above an end marker, and is scanned together with the text that follows.
 * Until the marker comes up, `isExpanding` keeps the macro from expanding inside its own
 * replacement. Arguments are expanded by a recursive call before they are inserted. Tokens only
 * view their text, so spellings created here go into `m_ownedTexts`, a deque whose elements stay
 * in place as it grows.
 */
#include "engine/shader/preprocessor/MacroTable.h"

#include <algorithm>

#include <fmt/core.h>

#include "engine/core/Text.h"

namespace morvane::slpp {

namespace {

using Kind = SourceToken::Kind;

// Bounds the recursion between expand() and substitute(), which goes one level deeper for each
// call inside an argument, as in f(f(f(1))).
constexpr int kMaxArgumentNesting = 200;
constexpr std::string_view kVariadicParameter = "__VA_ARGS__";

/// Runs of space become one blank, and none is left around "##" or after "#".
std::vector<SourceToken> normalizeBody(SourceTokens tokens) {
    std::vector<SourceToken> body;
    for (const SourceToken& token : trimSpace(tokens)) {
        if (token.isSpace()) {
            // `body` has a token by now, because trimSpace() leaves no space in front.
            const SourceToken& last = body.back();
            if (!last.isSpace() && !last.is("##") && !last.is("#")) body.push_back({" ", token.line, Kind::Space});
            continue;
        }
        // With "a ## b" stored as three tokens, substitute() finds the operands directly beside
        // the "##".
        if (token.is("##") && !body.empty() && body.back().isSpace()) body.pop_back();
        body.push_back(token);
    }
    return body;
}

// Looks past end markers too, so a replacement can take its arguments from the text after it: with
// `g` defined as `f`, `g(1)` calls `f`.
bool argumentsFollow(const std::vector<SourceToken>& pending) {
    const auto next = std::find_if(pending.rbegin(), pending.rend(), [](const SourceToken& token) {
        return !token.isSpace() && token.kind != Kind::EndOfMacro;
    });
    return next != pending.rend() && next->is("(");
}

} // namespace

// Gives -1 for a token that is no parameter.
int MacroTable::Macro::parameterIndex(const SourceToken& token) const {
    const auto found = std::ranges::find(parameters, token.text);
    return found == parameters.end() ? -1 : static_cast<int>(found - parameters.begin());
}

void MacroTable::predefine(std::string_view name, std::string_view value) {
    // Both strings are copied, since the map key and the body tokens are views and the caller's
    // strings need not last.
    m_macros[own(std::string(name))] = {.body = normalizeBody(tokenizeSource(own(std::string(value))))};
}

void MacroTable::define(SourceTokens definition, int line) {
    if (definition.empty() || definition.front().kind != Kind::Word) {
        throw PreprocessorError(line, "#define needs a macro name");
    }
    const std::string_view name = definition.front().text;
    SourceTokens rest = definition.subspan(1);

    Macro macro;
    // Only a "(" directly after the name opens a parameter list. In `#define A (1)` a space comes
    // first, so "(1)" is the body.
    if (!rest.empty() && rest.front().is("(")) rest = readParameters(macro, rest.subspan(1), line);
    macro.body = normalizeBody(rest);
    // substitute() relies on this check: it reads the token after a "##" without testing for the
    // end.
    if (!macro.body.empty() && (macro.body.front().is("##") || macro.body.back().is("##"))) {
        throw PreprocessorError(line, fmt::format("Macro {} begins or ends with ##", name));
    }

    // Repeating the same definition is accepted. Bodies are compared after normalization, so the
    // amount of space between tokens makes no difference.
    const auto [known, isNew] = m_macros.try_emplace(name, macro);
    if (!isNew &&
        (known->second.takesArguments != macro.takesArguments || known->second.parameters != macro.parameters ||
         spellTokens(known->second.body) != spellTokens(macro.body))) {
        throw PreprocessorError(line, fmt::format("Macro {} is already defined differently", name));
    }
}

SourceTokens MacroTable::readParameters(Macro& macro, SourceTokens tokens, int line) {
    macro.takesArguments = true;
    // Alternates between expecting a name and expecting a comma or ")". "()" is accepted, "(a,)"
    // is not.
    bool wantsName = true;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const SourceToken& token = tokens[i];
        if (token.isSpace()) continue;
        if (token.is(")") && (!wantsName || macro.parameters.empty())) return tokens.subspan(i + 1);

        if (wantsName && (token.kind == Kind::Word || token.is("..."))) {
            // "..." is stored under the name that the body uses for it, so substitute() treats it
            // like any other parameter. Only ")" may follow it.
            macro.isVariadic = token.is("...");
            macro.parameters.push_back(macro.isVariadic ? kVariadicParameter : token.text);
        } else if (wantsName || macro.isVariadic || !token.is(",")) {
            break;
        }
        wantsName = !wantsName;
    }
    throw PreprocessorError(line, "Malformed macro parameter list");
}

std::vector<SourceToken> MacroTable::expand(SourceTokens tokens) {
    try {
        return expand(tokens, 0);
    } catch (const PreprocessorError&) {
        // A fault can leave macros marked as expanding. The table serves later lines as well,
        // where those macros would no longer be replaced.
        for (auto& [name, macro] : m_macros)
            macro.isExpanding = false;
        throw;
    }
}

MacroTable::Tokens MacroTable::expand(SourceTokens tokens, int depth) {
    Tokens result;
    result.reserve(tokens.size());
    // Reversed, so that taking the next token and pushing a replacement both work at the cheap end
    // of the vector.
    Tokens pending(tokens.rbegin(), tokens.rend());
    while (!pending.empty()) {
        SourceToken token = pending.back();
        pending.pop_back();
        if (leaveMacro(token)) continue;

        const auto found = token.kind == Kind::Word && !token.inert ? m_macros.find(token.text) : m_macros.end();
        Macro* macro = found == m_macros.end() ? nullptr : &found->second;
        // The mark stays with the token when it is copied into results and arguments, so later
        // rescans leave it alone too. With `x` defined as `x+1`, `x` gives `x+1` and stops there.
        if (macro && macro->isExpanding) token.inert = true;
        if (!macro || token.inert || (macro->takesArguments && !argumentsFollow(pending))) {
            result.push_back(token);
            continue;
        }

        if (depth > kMaxArgumentNesting) throw PreprocessorError(token.line, "Macro calls are nested too deeply");
        const auto arguments = macro->takesArguments ? takeArguments(*macro, token, pending) : std::vector<Tokens>{};
        Tokens replacement = substitute(*macro, arguments, depth);
        for (SourceToken& replaced : replacement)
            replaced.line = token.line;

        // Set only after substitute() has expanded the arguments, so the inner call in f(f(1)) is
        // still replaced.
        macro->isExpanding = true;
        pending.push_back({token.text, token.line, Kind::EndOfMacro});
        pending.insert(pending.end(), replacement.rbegin(), replacement.rend());
    }
    return result;
}

bool MacroTable::leaveMacro(const SourceToken& token) {
    if (token.kind != Kind::EndOfMacro) return false;
    m_macros.at(token.text).isExpanding = false;
    return true;
}

std::vector<MacroTable::Tokens> MacroTable::takeArguments(const Macro& macro, const SourceToken& name,
                                                          Tokens& pending) {
    std::vector<Tokens> arguments(1);
    for (int parentheses = 0;;) {
        if (pending.empty())
            throw PreprocessorError(name.line, fmt::format("Unterminated call of macro {}", name.text));
        const SourceToken token = pending.back();
        pending.pop_back();
        // A call may run past the end of the replacement that its name came from, and that macro
        // has to be released here.
        if (leaveMacro(token)) continue;
        if (parentheses == 0) {
            parentheses = token.is("(");
            continue;
        }

        parentheses += token.is("(") - token.is(")");
        if (parentheses == 0) break;
        const bool inVariadicTail = macro.isVariadic && arguments.size() == macro.parameters.size();
        // Only a comma outside inner parentheses separates arguments: f((a,b),c) has two. In the
        // variadic tail commas are kept as text.
        if (parentheses == 1 && token.is(",") && !inVariadicTail) {
            arguments.emplace_back();
        } else {
            arguments.back().push_back(token.isSpace() ? SourceToken{" ", token.line, Kind::Space} : token);
        }
    }

    // "f()" first yields one empty argument, which for a macro without parameters means none.
    if (macro.parameters.empty() && arguments.size() == 1 && trimSpace(arguments.front()).empty()) arguments.clear();
    // The variadic part may be left out entirely and then counts as empty.
    if (macro.isVariadic && arguments.size() + 1 == macro.parameters.size()) arguments.emplace_back();
    if (arguments.size() != macro.parameters.size()) {
        throw PreprocessorError(name.line, fmt::format("Macro {} takes {} arguments, not {}", name.text,
                                                       macro.parameters.size(), arguments.size()));
    }
    return arguments;
}

MacroTable::Tokens MacroTable::substitute(const Macro& macro, const std::vector<Tokens>& arguments, int depth) {
    const Tokens& body = macro.body;
    Tokens result;
    bool hasLeftOperand = false;
    for (size_t i = 0; i < body.size(); ++i) {
        const bool pastesLeft = body[i].is("##");
        if (pastesLeft) ++i;

        Tokens piece{body[i]};
        const bool isLast = i + 1 == body.size();
        if (body[i].is("#") && !isLast && macro.parameterIndex(body[i + 1]) >= 0) {
            // The increment steps over the parameter name, which "#" has used up. The argument is
            // spelled as written, not expanded.
            piece = {stringize(arguments[macro.parameterIndex(body[++i])])};
        } else if (const int parameter = macro.parameterIndex(body[i]); parameter >= 0) {
            const SourceTokens argument = trimSpace(arguments[parameter]);
            // An argument next to "##" is inserted as written; elsewhere it is fully expanded
            // first.
            const bool isPasted = pastesLeft || (!isLast && body[i + 1].is("##"));
            piece = isPasted ? Tokens(argument.begin(), argument.end()) : expand(argument, depth + 1);
        }

        if (pastesLeft && hasLeftOperand && !piece.empty()) {
            paste(result, piece);
        } else {
            result.insert(result.end(), piece.begin(), piece.end());
        }
        // An empty operand in a chain keeps the earlier left one. In `a ## x ## b` with an empty
        // `x`, `b` is still pasted onto `a`.
        hasLeftOperand = !piece.empty() || (pastesLeft && hasLeftOperand);
    }
    return result;
}

// Needs a token on both sides. Only the two that meet are joined and tokenized again; the rest of
// `right` follows unchanged.
void MacroTable::paste(Tokens& result, SourceTokens right) {
    const Tokens joined = tokenizeSource(own(std::string(result.back().text).append(right.front().text)));
    result.pop_back();
    result.insert(result.end(), joined.begin(), joined.end());
    result.insert(result.end(), right.begin() + 1, right.end());
    // A following "##" reads `result.back()`, so the result must not become empty.
    if (result.empty()) result.push_back({" ", 0, Kind::Space});
}

SourceToken MacroTable::stringize(SourceTokens argument) {
    // Backslashes are doubled first; the other order would also double those added before quotes.
    const std::string escaped = replaceAll(replaceAll(spellTokens(trimSpace(argument)), "\\", "\\\\"), "\"", "\\\"");
    return {own('"' + escaped + '"'), 0, Kind::String};
}

} // namespace morvane::slpp
