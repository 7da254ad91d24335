#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// Text is UTF-8. Case concerns the letters A to Z only; other bytes pass through.

namespace morvane {

/// Replaces the non-overlapping occurrences from left to right. An empty pattern occurs nowhere.
std::string replaceAll(std::string_view text, std::string_view pattern, std::string_view replacement);

/// The pieces between delimiters. A delimiter at the very end gives no empty last piece.
std::vector<std::string> splitString(std::string_view text, char delimiter);

std::string joinStrings(std::span<const std::string> pieces, std::string_view separator);

std::string trimWhitespace(std::string_view text);

constexpr char toLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char toUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);

/// -1, 0 or 1.
int compareIgnoreCase(std::string_view a, std::string_view b);

inline bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && compareIgnoreCase(a, b) == 0;
}

/// Whether `glob` matches the whole text, case included. It knows "*", "?", sets such as "[a-z]" and "[^0-9]", and "\"
/// before a literal character.
bool globMatch(std::string_view glob, std::string_view text);

} // namespace morvane
