/*
 * Implements the string helpers and the glob matcher, all of which work byte by byte on views and
 * return new strings or plain results. `globMatch` handles the stars itself and leaves each other
 * element to `matchElement`, which asks `setContains` about bracketed sets.
 */
#include "engine/core/Text.h"

#include <algorithm>

namespace morvane {

namespace {

constexpr size_t kNone = std::string_view::npos;

/// `members` is what stands between the brackets. Sets hold ASCII characters only.
bool setContains(std::string_view members, char c) {
    // Turns away NUL and the bytes of multi-byte characters, which are negative as signed values,
    // even for a complement such as "[^0-9]".
    if (static_cast<signed char>(c) <= 0) return false;
    const bool complement = members.starts_with('^');
    members.remove_prefix(complement);
    bool listed = false;
    while (!members.empty()) {
        // A range needs all three characters, so the "-" in "a-" is a plain member. "a-c_" is read
        // as the range a to c, then "_".
        const bool isRange = members.size() >= 3 && members[1] == '-';
        listed |= c >= members[0] && c <= members[isRange ? 2 : 0];
        members.remove_prefix(isRange ? 3 : 1);
    }
    return listed != complement;
}

/// The length of the glob's first element if that matches `c`, else 0.
size_t matchElement(std::string_view glob, char c) {
    if (glob.empty()) return 0;
    // A lone backslash at the end of the glob matches nothing.
    if (glob[0] == '\\') return glob.size() > 1 && glob[1] == c ? 2 : 0;
    if (glob[0] == '[') {
        // The search starts at 2, so a "]" right after the bracket is a member: "[]]" is the set
        // holding "]". A set that is never closed matches nothing.
        const size_t close = glob.find(']', 2);
        return close != kNone && setContains(glob.substr(1, close - 1), c) ? close + 1 : 0;
    }
    return glob[0] == '?' || glob[0] == c ? 1 : 0;
}

std::string mapped(std::string_view text, char (*map)(char)) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), map);
    return result;
}

} // namespace

std::string replaceAll(std::string_view text, std::string_view pattern, std::string_view replacement) {
    std::string result;
    result.reserve(text.size());
    // An empty pattern would be found at 0 for ever without shortening the text. Replaced text is
    // not searched again: "aaa" with "aa" to "b" gives "ba".
    for (size_t found; !pattern.empty() && (found = text.find(pattern)) != kNone;) {
        result.append(text.substr(0, found)).append(replacement);
        text.remove_prefix(found + pattern.size());
    }
    result.append(text);
    return result;
}

std::vector<std::string> splitString(std::string_view text, char delimiter) {
    std::vector<std::string> pieces;
    while (!text.empty()) {
        // With no delimiter left, `find` gives `npos` and the piece is the whole rest; the minimum
        // below then keeps the removal within the text. "a,,b," gives "a", "" and "b", and an
        // empty text gives no pieces.
        const size_t length = pieces.emplace_back(text.substr(0, text.find(delimiter))).size();
        text.remove_prefix(std::min(length + 1, text.size()));
    }
    return pieces;
}

std::string joinStrings(std::span<const std::string> pieces, std::string_view separator) {
    std::string result;
    for (const std::string& piece : pieces) {
        // Comparing addresses finds the first piece, where a comparison of contents would also
        // skip the separator before an equal later one.
        if (&piece != pieces.data()) result += separator;
        result += piece;
    }
    return result;
}

std::string trimWhitespace(std::string_view text) {
    constexpr std::string_view kWhitespace = " \t\n\r\f\v";
    const size_t first = text.find_first_not_of(kWhitespace);
    // Past this test some other character exists, so the search from the back cannot fail.
    if (first == kNone) return {};
    return std::string(text.substr(first, text.find_last_not_of(kWhitespace) - first + 1));
}

std::string toLower(std::string_view text) {
    // The parameter type of `mapped` picks the overload for single characters.
    return mapped(text, toLower);
}

std::string toUpper(std::string_view text) {
    return mapped(text, toUpper);
}

int compareIgnoreCase(std::string_view a, std::string_view b) {
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not `char` is
    // signed.
    const auto folded = [](char c) { return static_cast<unsigned char>(toLower(c)); };
    const auto order = std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(),
                                                              [&](char x, char y) { return folded(x) <=> folded(y); });
    return (order > 0) - (order < 0);
}

bool globMatch(std::string_view glob, std::string_view text) {
    // After a mismatch only the latest star needs to take one more character.
    bool sawStar = false;
    std::string_view globAfterStar, textAfterStar;
    while (!text.empty()) {
        // Must come before `matchElement`, which would take the star for a literal.
        if (glob.starts_with('*')) {
            glob.remove_prefix(1);
            sawStar = true;
            globAfterStar = glob;
            textAfterStar = text;
        } else if (const size_t length = matchElement(glob, text[0])) {
            glob.remove_prefix(length);
            text.remove_prefix(1);
        } else if (sawStar) {
            // The star swallows one more character and matching resumes behind it. "*ab" on "aab"
            // fails at the second "a", then succeeds from there.
            textAfterStar.remove_prefix(1);
            glob = globAfterStar;
            text = textAfterStar;
        } else {
            return false;
        }
    }
    // The text is used up, so only stars, which can stand for nothing, may be left: "a*" matches
    // "a".
    return glob.find_first_not_of('*') == kNone;
}

} // namespace morvane
