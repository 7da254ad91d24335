/*
 * Runs the shortcut window's filter over a table of texts, where every word must be found, in any
 * order and in either case, among a signal's name, its numbers and its default and current
 * shortcuts.
 */
#include <gtest/gtest.h>

#include "editor/host/ShortcutWindow.h"

namespace zq {
namespace {

TEST(ShortcutWindow, TheFilterMatchesWordsAgainstNamesNumbersAndShortcutsWithoutBlanks) {
    const Shortcut ctrlZ{.key = KeyCode::Z, .modifiers = KeyModifiers::Ctrl};
    const SignalPayload undo(Signal::Undo);
    // Built from the enum, so the row survives a renumbering of the signals. It has no blank, so
    // it counts as one word.
    const std::string numbers = fmt::format("({},0)", int(Signal::Undo));
    const struct {
        std::string filter;
        Shortcut defaultShortcut, current;
        bool passes;
    } cases[] = {
        {"", {}, {}, true},
        {"ctrl+z undo", ctrlZ, {}, true},
        {"  UNDO   ctrl+z ", {}, ctrlZ, true},
        {"ctrl+y undo", ctrlZ, {}, false},
        {"undo shift", ctrlZ, ctrlZ, false},
        {numbers, {}, {}, true},
        // The texts are those of the log messages, in which an unbound shortcut reads "<none>".
        {"undo <none>", ctrlZ, {}, true},
        {"<none>", ctrlZ, ctrlZ, false},
    };
    for (const auto& [filter, defaultShortcut, current, passes] : cases)
        EXPECT_EQ(passesShortcutFilter(filter, undo, defaultShortcut, current), passes) << filter;
}

} // namespace
} // namespace zq
