/*
 * Cuts source text into tokens that view it, and joins tokens back into text. tokenizeSource eats
 * the text from the front: it deals with continuations and comments itself and leaves the rest to
 * classify, which gives a kind and a length. The tokens point into the source, so the source must
 * outlive them. appendToken relies on those pointers to tell whether two tokens already stood side
 * by side.
 */
#include "engine/shader/preprocessor/SourceToken.h"

#include <algorithm>
#include <tuple>

#include "engine/shader/preprocessor/Characters.h"

namespace morvane::slpp {

namespace {

using Kind = SourceToken::Kind;

constexpr std::string_view kContinuation = "\\\n";

size_t lineCommentLength(std::string_view text) {
    size_t end = text.find('\n');
    // A backslash before the break carries the comment on to the next line. The text starts with
    // "//", so there is always a character before the break. The final break is not counted, and
    // becomes a token of its own.
    while (end != text.npos && text[end - 1] == '\\')
        end = text.find('\n', end + 1);
    return std::min(end, text.size());
}

size_t blockCommentLength(std::string_view text, int line) {
    const size_t end = text.find("*/", 2);
    if (end == text.npos) throw PreprocessorError(line, "Unterminated comment");
    return end + 2;
}

/// An unterminated string ends with its line, and is left for the scanner to report.
size_t stringLength(std::string_view text) {
    // An escape counts as two characters, so that an escaped quote does not end the string. A
    // backslash at the very end takes the length one past the text, and the min below cuts it
    // back.
    size_t length = 1;
    while (length < text.size() && text[length] != '"' && text[length] != '\n')
        length += text[length] == '\\' ? 2 : 1;
    return std::min(length < text.size() && text[length] == '"' ? length + 1 : length, text.size());
}

size_t numberLength(std::string_view text) {
    size_t length = 1;
    while (length < text.size() && (isWordCharacter(text[length]) || text[length] == '.'))
        ++length;
    return length;
}

std::pair<Kind, size_t> classify(std::string_view text) {
    const char first = text.front();
    if (first == '\n') return {Kind::LineBreak, 1};
    if (isBlank(first)) return {Kind::Space, leadingRun(text, isBlank).size()};
    if (isWordStart(first)) return {Kind::Word, leadingWord(text).size()};
    if (isDigit(first)) return {Kind::Number, numberLength(text)};
    if (first == '"') return {Kind::String, stringLength(text)};
    for (const std::string_view punctuation : {"##", "..."}) {
        if (text.starts_with(punctuation)) return {Kind::Punctuation, punctuation.size()};
    }
    return {Kind::Punctuation, 1};
}

bool wouldFuse(char left, char right) {
    // Any two of these get a blank, even a pair such as "*+" that forms no operator. Too many
    // blanks do no harm, but "-" beside "-" would turn into "--".
    constexpr std::string_view kOperators = "+-*/&|^<>=";
    const auto isOperator = [&](char c) { return kOperators.find(c) != kOperators.npos; };
    return (isWordCharacter(left) && isWordCharacter(right)) || (isOperator(left) && isOperator(right));
}

} // namespace

std::vector<SourceToken> tokenizeSource(std::string_view text) {
    std::vector<SourceToken> tokens;
    int line = 1;
    while (!text.empty()) {
        size_t length = 0;
        if (text.starts_with(kContinuation)) {
            length = kContinuation.size();
        } else if (text.starts_with("//")) {
            length = lineCommentLength(text);
        } else if (text.starts_with("/*")) {
            length = blockCommentLength(text, line);
            // This text is a literal outside the source, so its address never adjoins that of a
            // neighbour.
            tokens.push_back({" ", line, Kind::Space});
        } else {
            Kind kind;
            std::tie(kind, length) = classify(text);
            tokens.push_back({text.substr(0, length), line, kind});
        }
        // Counted after the token is stored, so that a token carries the line on which it starts.
        // Continuations and comments count too, though they leave no line break behind.
        line += static_cast<int>(std::ranges::count(text.substr(0, length), '\n'));
        text.remove_prefix(length);
    }
    return tokens;
}

SourceTokens trimSpace(SourceTokens tokens) {
    while (!tokens.empty() && tokens.front().isSpace())
        tokens = tokens.subspan(1);
    while (!tokens.empty() && tokens.back().isSpace())
        tokens = tokens.first(tokens.size() - 1);
    return tokens;
}

void appendToken(std::string& text, const SourceToken* previous, const SourceToken& token) {
    // Tokens that touch in the source stay as they are: "==" is two tokens and is spelled without
    // a blank.
    const bool broughtTogether = previous && previous->text.data() + previous->text.size() != token.text.data();
    if (broughtTogether && wouldFuse(previous->text.back(), token.text.front())) text += ' ';
    text += token.text;
}

std::string spellTokens(SourceTokens tokens) {
    std::string text;
    for (size_t i = 0; i < tokens.size(); ++i)
        appendToken(text, i ? &tokens[i - 1] : nullptr, tokens[i]);
    return text;
}

} // namespace morvane::slpp
