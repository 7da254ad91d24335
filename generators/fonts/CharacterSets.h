#pragma once

#include <initializer_list>
#include <set>
#include <string>

namespace morvane::glyphs {

using CharacterSet = std::set<char32_t>;

/// Both ends belong to it.
struct CodeRange {
    char32_t first, last;
};

CharacterSet charactersIn(std::initializer_list<CodeRange> ranges);
/// The characters of a range of two-byte codes in a national encoding. Those put their common characters first.
CharacterSet charactersEncodedAs(const char* encoding, CodeRange codes);
/// Those of all the UTF-8 files in the folder.
CharacterSet charactersOfTexts(const std::string& folder);

CharacterSet operator+(CharacterSet a, const CharacterSet& b);
CharacterSet operator-(CharacterSet a, const CharacterSet& b);

} // namespace morvane::glyphs
