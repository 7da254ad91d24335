/*
 * Classifies single characters by ASCII range, independent of locale, and cuts runs of one class
 * off the front of a text as views into the caller's string.
 */
#pragma once

#include <string_view>

namespace morvane::slpp {

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool isWordStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

constexpr bool isWordCharacter(char c) {
    return isWordStart(c) || isDigit(c);
}

constexpr bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

constexpr bool isLineBreak(char c) {
    return c == '\n' || c == '\r';
}

constexpr bool isSpace(char c) {
    return isBlank(c) || isLineBreak(c);
}

/// The longest prefix whose characters all pass `test`.
constexpr std::string_view leadingRun(std::string_view text, bool (*test)(char)) {
    size_t length = 0;
    while (length < text.size() && test(text[length]))
        ++length;
    return text.substr(0, length);
}

/// The identifier that `text` starts with, or nothing.
constexpr std::string_view leadingWord(std::string_view text) {
    // A digit may continue a word but not begin it: "a1+b" gives "a1", while "1a" gives an empty
    // view.
    return !text.empty() && isWordStart(text.front()) ? leadingRun(text, isWordCharacter) : text.substr(0, 0);
}

} // namespace morvane::slpp
