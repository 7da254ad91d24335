/*
 * Translates shortcuts between key codes, the names in shortcut files and the texts shown to the
 * user. makeKeyNames lists both names of the keys side by side; two static tables are split from
 * it on first use, and a map from name back to code is built from the file names. The text
 * functions walk the same list of modifiers, so these come out in one order everywhere, and they
 * check isNamed before they index a table.
 */
#include "editor/input/Shortcut.h"

#include <algorithm>
#include <vector>

#include "engine/core/StringMap.h"
#include "engine/core/Text.h"

namespace zq {
namespace {

using enum KeyCode;

// The order here is the order in every text: Shift and Ctrl together give "ctrl + shift + ". The
// file names must stay in lower case, because modifierByName lowers only the name it is given.
// shortcutDisplayText has formats for up to four modifiers and a key, so a fifth row would need
// another one.
constexpr ModifierName kModifiers[] = {{KeyModifiers::Super, "super", "Key.Super"},
                                       {KeyModifiers::Ctrl, "ctrl", "Key.Ctrl"},
                                       {KeyModifiers::Shift, "shift", "Key.Shift"},
                                       {KeyModifiers::Alt, "alt", "Key.Alt"}};

// The two names are kept together so that a key cannot get one and miss the other by a slip
// between two lists.
struct KeyName {
    std::string fileName, textId;
};
using KeyNames = std::array<KeyName, kKeyCodeCount>;

/// Both names of every key, by code, which the two tables take apart.
KeyNames makeKeyNames() {
    // Codes that no line below touches keep empty strings, which is how isNamed recognises a key
    // without a name.
    KeyNames names;
    // Names consecutive codes, beginning with `first`: the run at Comma also names the three codes
    // after it as minus, period and slash. A run must therefore follow the order of KeyCode
    // without gaps, and nothing here checks that it ends inside the table.
    const auto nameRun = [&](KeyCode first, std::initializer_list<KeyName> run) {
        std::ranges::copy(run, &names[static_cast<int>(first)]);
    };
    // The explicit reference type matters: a deduced one would return a copy, and the assignments
    // below would be lost.
    const auto nameOf = [&](KeyCode first, int offset) -> KeyName& { return names[static_cast<int>(first) + offset]; };

    for (int i = 0; i < 10; ++i) {
        nameOf(Digit0, i) = {fmt::format("{}", i), fmt::format("@{}", i)};
        nameOf(Keypad0, i) = {fmt::format("kp_{}", i), fmt::format("Key.Numpad{}", i)};
    }
    // Braces build a string from the listed characters, so 'A' gets "a" and "@A". Parentheses
    // around the second pair would mean a count and a character instead.
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        nameOf(A, letter - 'A') = {{toLower(letter)}, {'@', letter}};
    // Both ends belong to the run, hence the + 1. The names count from 1 but the offsets from 0,
    // so "f1" lands on F1 itself.
    constexpr int kFunctionKeys = int(F25) - int(F1) + 1;
    for (int i = 1; i <= kFunctionKeys; ++i)
        nameOf(F1, i - 1) = {fmt::format("f{}", i), fmt::format("Key.F{}", i)};

    nameRun(Space, {{"space", "Key.Space"}});
    nameRun(Apostrophe, {{"apostrophe", "@'"}});
    nameRun(Comma, {{"comma", "@,"}, {"minus", "@-"}, {"period", "@."}, {"slash", "@/"}});
    nameRun(Semicolon, {{"semicolon", "@;"}});
    nameRun(Equal, {{"equal", "@="}});
    nameRun(LeftBracket, {{"leftbracket", "@["}, {"backslash", "@\\"}, {"rightbracket", "@]"}});
    nameRun(GraveAccent, {{"graveaccent", "@`"}});
    nameRun(World1, {{"world1", "@??"}, {"world2", "@??"}});
    nameRun(Escape, {{"esc", "Key.Escape"},
                     {"enter", "Key.Enter"},
                     {"tab", "Key.Tab"},
                     {"backspace", "Key.Backspace"},
                     {"insert", "Key.Insert"},
                     {"delete", "Key.Delete"},
                     {"right", "Key.Right"},
                     {"left", "Key.Left"},
                     {"down", "Key.Down"},
                     {"up", "Key.Up"},
                     {"pageup", "Key.PageUp"},
                     {"pagedown", "Key.PageDown"},
                     {"home", "Key.Home"},
                     {"end", "Key.End"}});
    nameRun(CapsLock, {{"capslock", "Key.CapsLock"},
                       {"scrolllock", "Key.ScrollLock"},
                       {"numlock", "Key.NumLock"},
                       {"printscreen", "Key.PrintScreen"},
                       {"pause", "Key.Pause"}});
    nameRun(KeypadDecimal, {{"kp_dot", "Key.NumpadDecimal"},
                            {"kp_slash", "Key.NumpadDivide"},
                            {"kp_asterisk", "Key.NumpadMultiply"},
                            {"kp_minus", "Key.NumpadSubstract"},
                            {"kp_plus", "Key.NumpadAdd"},
                            {"kp_enter", "Key.NumpadEnter"},
                            {"kp_equal", "Key.NumpadEqual"},
                            {"kp_mid", "Key.NumpadMid"}});
    nameRun(LeftShift, {{"leftshift", "Key.LeftShift"},
                        {"leftctrl", "Key.LeftCtrl"},
                        {"leftalt", "Key.LeftAlt"},
                        {"leftsuper", "Key.LeftSuper"},
                        {"rightshift", "Key.RightShift"},
                        {"rightctrl", "Key.RightCtrl"},
                        {"rightalt", "Key.RightAlt"},
                        {"rightsuper", "Key.RightSuper"},
                        {"menu", "Key.Menu"}});
    nameRun(Clear, {{"clear", "Key.clear"},
                    {"increment", "@?Increment?"},
                    {"leftexit", "@?LeftExit?"},
                    {"rightexit", "@?RightExit?"},
                    {"textstart", "@?TextStart?"},
                    {"textend", "@?TextEnd?"},
                    {"undo", "@↶"},
                    {"redo", "@↷"},
                    {"wordleft", "@?WordLeft?"},
                    {"wordright", "@?WordRight?"},
                    {"textup", "@?TextUp?"},
                    {"textdown", "@?TextDown?"},
                    {"cut", "@✂"},
                    {"copy", "@⎘"},
                    {"paste", "@🗏"},
                    {"selectall", "@?SelectAll?"},
                    {"deletewordleft", "@?DeleteWordLeft?"},
                    {"deletewordright", "@?DeleteWordRight?"}});
    return names;
}

using KeyNameTable = std::array<std::string, kKeyCodeCount>;

// Copies one member of each KeyName into a table of its own; the member pointer serves as the
// function that transform applies. Each call builds the full list again, so the callers keep the
// result in a static.
KeyNameTable columnOf(std::string KeyName::* name) {
    KeyNameTable column;
    std::ranges::transform(makeKeyNames(), column.begin(), name);
    return column;
}

/// The names of keys in shortcut files, by code; empty where a code has none.
const KeyNameTable& keySerializationNames() {
    static const KeyNameTable names = columnOf(&KeyName::fileName);
    return names;
}

/// The ids of the texts that show keys to the user, by code; empty where a code has none.
const KeyNameTable& keyDisplayNames() {
    static const KeyNameTable names = columnOf(&KeyName::textId);
    return names;
}

/// Whether the key lies within the tables and has a name there.
bool isNamed(KeyCode key) {
    // hasKeyState has to come first, since it keeps a code outside the table from being used as an
    // index.
    return hasKeyState(key) && !keySerializationNames()[static_cast<size_t>(key)].empty();
}

// The index is not checked, so callers ask isNamed first.
const std::string& fileNameOf(KeyCode key) {
    return keySerializationNames()[static_cast<size_t>(key)];
}

} // namespace

std::span<const ModifierName> modifierNames() {
    return kModifiers;
}

LocString shortcutDisplayText(Shortcut shortcut) {
    if (!isNamed(shortcut.key)) return {};

    std::vector<LocString> parts;
    // Between none and four modifiers are added before the key, so the switch below sees 1 to 5
    // parts. Ctrl, Shift and A make three: "Key.Ctrl", "Key.Shift" and "@A".
    for (const ModifierName& modifier : kModifiers)
        if (hasAny(shortcut.modifiers, modifier.bit)) parts.emplace_back(modifier.textId);
    parts.emplace_back(keyDisplayNames()[static_cast<size_t>(shortcut.key)].c_str());

    switch (parts.size()) {
        case 1: return LocString::format("Display.Keys.Combine1_s", parts[0]);
        case 2: return LocString::format("Display.Keys.Combine2.Win_ss", parts[0], parts[1]);
        case 3: return LocString::format("Display.Keys.Combine3.Win_sss", parts[0], parts[1], parts[2]);
        case 4: return LocString::format("Display.Keys.Combine4.Win_ssss", parts[0], parts[1], parts[2], parts[3]);
        default:
            return LocString::format("Display.Keys.Combine5.Win_sssss", parts[0], parts[1], parts[2], parts[3],
                                     parts[4]);
    }
}

std::string shortcutFileText(Shortcut shortcut) {
    // Any modifiers are dropped here: without a key the text is "none" whatever they are.
    if (shortcut.key == None) return "none";
    if (!isNamed(shortcut.key)) return {};

    std::string text;
    // Each modifier brings its own " + ", so the key can follow directly and no separator is left
    // over.
    for (const ModifierName& modifier : kModifiers)
        if (hasAny(shortcut.modifiers, modifier.bit)) text.append(modifier.fileName).append(" + ");
    return text + fileNameOf(shortcut.key);
}

std::string shortcutDebugText(Shortcut shortcut) {
    if (shortcut.key == None)
        return shortcut.modifiers == KeyModifiers::None
                   ? "<none>"
                   : fmt::format("<none, modifiers:{:x}>", static_cast<uint32_t>(shortcut.modifiers));
    std::string text;
    for (const ModifierName& modifier : kModifiers)
        if (hasAny(shortcut.modifiers, modifier.bit)) text.append(modifier.fileName).append(" + ");
    return text +
           (isNamed(shortcut.key) ? fileNameOf(shortcut.key) : fmt::format("<key with code {}>", int(shortcut.key)));
}

// The map is filled on the first call from the same table that writes the names, so a name that
// shortcutFileText writes is found here again.
std::optional<KeyCode> keyCodeByName(std::string_view name) {
    static const morvane::StringMap<KeyCode> codes = [] {
        morvane::StringMap<KeyCode> byName;
        const KeyNameTable& names = keySerializationNames();
        for (size_t code = 0; code < names.size(); ++code)
            if (!names[code].empty()) byName.emplace(names[code], static_cast<KeyCode>(code));
        return byName;
    }();
    // The names in the table are all lower case. The exact look spares a copy for names already
    // written that way; "Esc" is found by the second.
    auto found = codes.find(name);
    if (found == codes.end()) found = codes.find(toLower(name));
    return found == codes.end() ? std::nullopt : std::optional(found->second);
}

std::optional<KeyModifiers> modifierByName(std::string_view name) {
    const auto found = std::ranges::find(kModifiers, toLower(name), &ModifierName::fileName);
    return found == std::end(kModifiers) ? std::nullopt : std::optional(found->bit);
}

// Three rules apply. The first keys and the modifier keys themselves are reserved with any
// modifiers, so Ctrl+Space is too. The second group is reserved only when bare: Up is, Ctrl+Up is
// not. The last is an exact match, so Ctrl+Alt+S stays free.
bool isReservedShortcut(Shortcut shortcut) {
    const auto isAmong = [&](std::initializer_list<KeyCode> keys) {
        return std::ranges::count(keys, shortcut.key) > 0;
    };
    return isAmong({Space, Escape, Enter, Backspace, KeypadEnter}) || modifierOf(shortcut.key) != KeyModifiers::None ||
           (shortcut.modifiers == KeyModifiers::None && isAmong({Comma, Minus, Period, Equal, Down, Up, F1})) ||
           shortcut == Shortcut{S, KeyModifiers::Alt};
}

} // namespace zq
