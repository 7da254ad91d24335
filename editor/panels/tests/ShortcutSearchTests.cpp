/*
 * Checks how a typed search is split into words and matched against shortcuts and action names.
 * matchAllTokens cuts the search at the given separators and hands the words to a matcher, which
 * holds either a shortcut or a name. Every word has to match, so a search without words accepts
 * anything.
 */
#include <gtest/gtest.h>

#include "editor/panels/shortcuts/ShortcutSearch.h"

namespace zq {
namespace {

// Modifiers that the search doesn't mention do no harm: "CTRL+Z" finds Ctrl+Shift+Z. A search of
// separators alone, like " + \t", has no words and matches, while "z" fails on an empty shortcut.
TEST(ShortcutSearch, KeyWordsMatchModifiersByNameAndKeysByTheirShownText) {
    using enum KeyCode;
    constexpr auto ctrl = KeyModifiers::Ctrl, shift = KeyModifiers::Shift;
    const struct {
        const char* search;
        Shortcut shortcut;
        bool matches;
    } cases[] = {
        {"ctrl z", {Z, ctrl}, true},
        {"CTRL+Z", {Z, ctrl | shift}, true},
        {"ctrl z", {Z}, false},
        {"ctrl z", {X, ctrl}, false},
        {"shift", {Keypad1, shift}, true},
        {"shift", {Keypad1}, false},
        // Part of a key's shown name, "Num 1".
        {"num", {Keypad1}, true},
        {" + \t", {Keypad1}, true},
        {"", {}, true},
        {"z", {}, false},
    };
    for (const auto& [search, shortcut, matches] : cases)
        EXPECT_EQ(matchAllTokens(search, ShortcutMatcher(shortcut), kKeySearchSeparators), matches)
            << search << " in " << shortcutDisplayText(shortcut).text();
}

// Word order is free, so "brush,LARGER" finds "Larger Brush". Accented letters ignore case too,
// but ß is not widened to SS, which is why "grüße" misses "GRÜSSE".
TEST(ShortcutSearch, NameWordsMatchAnywhereInAnyCase) {
    const struct {
        const char* search;
        const char* name;
        bool matches;
    } cases[] = {
        {"brush,LARGER", "Larger Brush", true},
        {"brush; smaller", "Larger Brush", false},
        {"ÉLAN", "Élan vital", true},
        {"élan", "ÉLAN VITAL", true},
        {"grüße", "GRÜSSE", false},
        {",;", "Undo", true},
    };
    for (const auto& [search, name, matches] : cases)
        EXPECT_EQ(matchAllTokens(search, IgnoreCaseSearchMatcher(name), kActionSearchSeparators), matches)
            << search << " in " << name;
    // An empty word given straight to the matcher matches nothing, unlike an empty search, which
    // yields no word to test.
    EXPECT_FALSE(IgnoreCaseSearchMatcher("Undo").matches(U""));
}

} // namespace
} // namespace zq
