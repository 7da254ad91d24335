#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::slpp {

/// The preprocessor's unit of text. It views a source file, or text that the macro table owns.
struct SourceToken {
    enum class Kind : unsigned char { Space, LineBreak, Word, Number, String, Punctuation, EndOfMacro };

    std::string_view text;
    int line = 0;
    Kind kind = Kind::Space;
    /// A macro's name met inside that macro's own expansion, which is never expanded again.
    bool inert = false;

    bool is(std::string_view punctuation) const { return kind == Kind::Punctuation && text == punctuation; }
    bool isSpace() const { return kind == Kind::Space || kind == Kind::LineBreak; }
};

using SourceTokens = std::span<const SourceToken>;

/// A fault at a line of the file that is being preprocessed.
struct PreprocessorError : std::runtime_error {
    PreprocessorError(int line, const std::string& message) : std::runtime_error(message), line(line) {}
    int line;
};

/// A comment becomes one space, and continued lines are joined. Punctuation is single characters, but for "##" and
/// "...".
std::vector<SourceToken> tokenizeSource(std::string_view text);

SourceTokens trimSpace(SourceTokens tokens);

/// Appends the text of `token`, after a blank if a macro has put it beside a `previous` that it would fuse with.
void appendToken(std::string& text, const SourceToken* previous, const SourceToken& token);

std::string spellTokens(SourceTokens tokens);

} // namespace morvane::slpp
