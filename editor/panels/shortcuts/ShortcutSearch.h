#pragma once

#include <string>
#include <string_view>

#include "editor/input/Shortcut.h"

// The search of the shortcut editor: by words of the command's name, or by the words of its keys.

namespace zq {

/// Decides whether one word of a search fits a candidate.
class CandidateMatcher {
public:
    virtual ~CandidateMatcher() = default;
    virtual bool matches(std::u32string_view token) const = 0;
};

/// A word fits when the text contains it, whatever the case of either. An empty word fits nothing.
class IgnoreCaseSearchMatcher final : public CandidateMatcher {
public:
    explicit IgnoreCaseSearchMatcher(std::string_view text);
    bool matches(std::u32string_view token) const override;

private:
    std::u32string m_text;
};

/// A modifier's word, in English or as the interface shows it, fits when the shortcut has that modifier; any other
/// word fits when the shown name of the key contains it.
class ShortcutMatcher final : public CandidateMatcher {
public:
    explicit ShortcutMatcher(Shortcut shortcut);
    bool matches(std::u32string_view token) const override;

private:
    Shortcut m_shortcut;
    std::u32string m_keyText;
};

/// Whether every word of `text` fits; the words are the longest runs without a separator. A text of separators alone
/// fits anything.
bool matchAllTokens(std::string_view text, const CandidateMatcher& matcher, std::u32string_view separators);

/// The separators of the two searches.
inline constexpr std::u32string_view kActionSearchSeparators = U",; \t\v\r\n";
inline constexpr std::u32string_view kKeySearchSeparators = U"+ \t\v\r\n";

} // namespace zq
