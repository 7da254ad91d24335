/*
 * Splits a search text into words and tests each against a command's name or its keys. Matchers
 * upper-case their candidate once when built, and each word is upper-cased as it is compared.
 */
#include "editor/panels/shortcuts/ShortcutSearch.h"

#include <locale>

#include "engine/core/Utf8.h"

namespace zq {
namespace {

/// Upper-cases whole code points, beyond the ASCII letters too.
std::u32string upperCase(std::u32string_view text) {
    // Constructing a named locale throws where the system lacks it; the classic locale then keeps
    // the search working. The static makes this choice once.
    static const std::locale unicode = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }();
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(unicode);
    std::u32string upper(text);
    for (char32_t& c : upper)
        c = static_cast<char32_t>(ctype.toupper(static_cast<wchar_t>(c)));
    return upper;
}

// Only the token is converted here, so the first argument must already be upper case.
bool containsIgnoringCase(std::u32string_view upperText, std::u32string_view token) {
    return !token.empty() && upperText.find(upperCase(token)) != std::u32string_view::npos;
}

bool equalsIgnoringCase(std::u32string_view token, std::string_view word) {
    return upperCase(token) == upperCase(utf8ToUtf32(word));
}

} // namespace

IgnoreCaseSearchMatcher::IgnoreCaseSearchMatcher(std::string_view text) : m_text(upperCase(utf8ToUtf32(text))) {}

bool IgnoreCaseSearchMatcher::matches(std::u32string_view token) const {
    return containsIgnoringCase(m_text, token);
}

// The key's text is taken without modifiers, so they are matched only by their own names.
ShortcutMatcher::ShortcutMatcher(Shortcut shortcut)
    : m_shortcut(shortcut), m_keyText(upperCase(utf8ToUtf32(shortcutDisplayText({.key = shortcut.key}).text()))) {}

bool ShortcutMatcher::matches(std::u32string_view token) const {
    // A modifier's word is decided here and never tried against the key's name.
    for (const auto& [bit, fileName, textId] : modifierNames())
        if (equalsIgnoringCase(token, fileName) || equalsIgnoringCase(token, LocString(textId).text()))
            return hasAny(m_shortcut.modifiers, bit);
    return containsIgnoringCase(m_keyText, token);
}

bool matchAllTokens(std::string_view text, const CandidateMatcher& matcher, std::u32string_view separators) {
    const std::u32string codePoints = utf8ToUtf32(text);
    const std::u32string_view all = codePoints;
    for (size_t start = all.find_first_not_of(separators); start != std::u32string_view::npos;) {
        // The last word has no separator after it, so npos becomes the text's length: "a b" gives
        // 0 to 1, then 2 to 3.
        const size_t end = std::min(all.find_first_of(separators, start), all.size());
        if (!matcher.matches(all.substr(start, end - start))) return false;
        start = all.find_first_not_of(separators, end);
    }
    return true;
}

} // namespace zq
