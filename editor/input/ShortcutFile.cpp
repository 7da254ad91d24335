/*
 * Reads and writes shortcut files, whose lines have the form "signal + payload : keys", with the
 * payload optional and '#' opening a comment. On reading, parseShortcutLine cuts a line at its
 * colon, gives the left half to parsePair and the right half to parseKeys, and then checks the
 * payload. A line that fails is dropped while the others still count, and the file is marked as
 * not wholly valid. formatShortcutLine goes the other way, and writeShortcutFile joins its lines
 * and replaces the file in one call.
 */
#include "editor/input/ShortcutFile.h"

#include <algorithm>
#include <charconv>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"
#include "engine/core/Text.h"
#include "ui/signals/Payloads.h"

namespace zq {
namespace {

// Without a '#', find returns npos and substr keeps the whole line.
std::string withoutComment(std::string_view line) {
    return trimWhitespace(line.substr(0, line.find('#')));
}

// Tries the payload names of the signal first, where the position of the name is the payload, and
// then reads the token as a decimal number. "12abc" gives 12 with a warning, while "abc" or a
// number too large for 32 bits gives 0. The result may be negative or too large for the signal;
// parseShortcutLine checks that later.
int32_t parsePayload(Signal signal, std::string_view token, std::string_view signalToken) {
    const std::span<const std::string> names = payloadNames(signal);
    const auto named =
        std::ranges::find_if(names, [&](const std::string& name) { return equalsIgnoreCase(name, token); });
    if (named != names.end()) return static_cast<int32_t>(named - names.begin());

    MORVANE_FAIL("Deserialize payload: {} {} + {}", names.empty() ? "unexpected" : "failed", signal, token);
    int32_t payload = 0;
    const auto [end, error] = std::from_chars(token.begin(), token.end(), payload);
    if (error != std::errc{}) {
        logWarning("Shortcuts: could not read payload {} for signal {}, using 0 instead.", token, signalToken);
        return 0;
    }
    if (end != token.end())
        logWarning("Shortcuts: could not read fully payload {} for signal {}, assuming {}.", token, signalToken,
                   payloadText(signal, payload));
    return payload;
}

/// Those who obey a signal use its payload as an index or a divisor without checking it.
bool isSafePayload(SignalPayload pair) {
    // A scale of 0 would pass the general test below, so these two signals have their own. For the
    // others, three names allow 0 to 2, and a signal without names allows any payload from 0 up.
    if (pair.signal == Signal::SetUiScale2d || pair.signal == Signal::SetUiScale3d) return pair.payload > 0;
    const std::span<const std::string> names = payloadNames(pair.signal);
    return pair.payload >= 0 && (names.empty() || pair.payload < std::ssize(names));
}

std::optional<SignalPayload> parsePair(std::string_view text) {
    const size_t plus = text.find('+');
    // Without a plus, substr gets npos as its length and the whole text is the name.
    const std::string name = trimWhitespace(text.substr(0, plus));
    const std::optional<Signal> signal = enumFromName<Signal>(name);
    if (!signal) {
        MORVANE_FAIL("Shortcuts: Could not parse signal {}.", name);
        return std::nullopt;
    }

    SignalPayload pair{*signal};
    if (plus != std::string_view::npos)
        pair.payload = parsePayload(*signal, trimWhitespace(text.substr(plus + 1)), name);
    else if (!payloadNames(*signal).empty())
        logWarning(
            "Shortcuts: signal {} is expecting a specific payload, but none were provided. 0 will be used as payload.",
            name);

    return pair;
}

// An empty result means that the line is unusable, whereas a Shortcut without a key is a valid
// answer, as for "none" or for modifiers alone.
std::optional<Shortcut> parseKeys(const std::string& text, std::string_view pairText) {
    Shortcut shortcut;
    if (equalsIgnoreCase(text, "none")) return shortcut;

    for (const std::string& piece : splitString(text + '+', '+')) {
        const std::string token = trimWhitespace(piece);
        // An empty piece is only warned about: "ctrl + + a" still gives Ctrl+A.
        if (token.empty()) {
            logWarning("Shortcuts: empty key description for signal payload {}.", pairText);
        } else if (const std::optional<KeyModifiers> modifier = modifierByName(token)) {
            // A repeated modifier changes nothing, since its bit is already set.
            if (hasAny(shortcut.modifiers, *modifier))
                logWarning(
                    "Shortcuts: {} was specified more than once in shortcut description {} for signal and payload {}",
                    token, text, pairText);
            shortcut.modifiers |= *modifier;
        } else if (const std::optional<KeyCode> key = keyCodeByName(token)) {
            // The last key wins: "a + b" binds B.
            if (shortcut.isBound())
                logWarning("Shortcuts: More than one non-modifier key was specified in {} for signal and payload {}",
                           text, pairText);
            shortcut.key = *key;
        } else {
            logWarning("Shortcuts: Could not find a key whose serialization is {} for signal and payload {}", token,
                       pairText);
            return std::nullopt;
        }
    }
    return shortcut;
}

} // namespace

std::optional<ShortcutBinding> parseShortcutLine(std::string_view line) {
    const std::string text = withoutComment(line);
    // Blank and comment lines leave here without a log message, unlike the failures below.
    if (text.empty()) return std::nullopt;
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        logWarning("Shortcuts: shortcut description line {} is missing separation colon.", text);
        return std::nullopt;
    }

    const std::string pairText = text.substr(0, colon);
    const std::optional<SignalPayload> pair = parsePair(pairText);
    // The keys are not parsed when the pair has failed, so such a line is reported once. An empty
    // shortcut then stands for either failure, and past the next test `pair` is known to hold a
    // value.
    const std::optional<Shortcut> shortcut =
        pair ? parseKeys(trimWhitespace(text.substr(colon + 1)), pairText) : std::nullopt;
    if (!shortcut) return std::nullopt;
    // A command without a key never runs, so only a bound one needs a payload that its receiver can use.
    if (shortcut->isBound() && !isSafePayload(*pair)) {
        logWarning("Shortcuts: payload {} is out of range for signal {}.", pair->payload, pair->signal);
        return std::nullopt;
    }
    return ShortcutBinding{*pair, *shortcut};
}

std::string formatShortcutLine(const ShortcutBinding& binding) {
    const auto [signal, payload] = binding.pair;
    // Every signal below the count has a name.
    if (static_cast<uint32_t>(signal) >= zgui::kSignalCount) {
        MORVANE_FAIL("Cannot serialize Signal {}", static_cast<int32_t>(signal));
        return {};
    }
    const std::span<const std::string> names = payloadNames(signal);
    // A payload with a name is written by name, even when it is 0. Without a name, 2 is written as
    // " + 2" and 0 is left out.
    const std::string name = names.empty() ? std::string() : payloadName(signal, payload);
    std::string line = fmt::format("{}", signal);
    if (!name.empty())
        line += fmt::format(" + {}", name);
    else if (payload != 0)
        line += fmt::format(" + {}", payload);
    line += " : ";

    const Shortcut shortcut = binding.shortcut;
    // The command keeps its line but with nothing after the colon, which reads back as unbound.
    if (shortcut.key != KeyCode::None && !hasKeyState(shortcut.key)) {
        logWarning("Shortcuts: Invalid key {} to serialiaze (signal is {} and payloda is {}).",
                   static_cast<int>(shortcut.key), signal, payloadText(signal, payload));
        return line + "\n";
    }
    const std::string keys = shortcutFileText(shortcut);
    // Here the whole line is left out, so the file does not mention the command.
    if (keys.empty()) {
        logWarning("Shortcuts: key {} has no serialization string (signal is {} and payload is {}).",
                   static_cast<int>(shortcut.key), signal, payloadText(signal, payload));
        return {};
    }
    return line + keys + "\n";
}

ShortcutFile readShortcutFile(const Path& path) {
    const std::optional<std::string> text = path.readAll();
    if (!text) {
        logSevere("Shortcuts: Could not read shortcut actions from {}", path.toString());
        return {.allLinesValid = false};
    }

    ShortcutFile file;
    for (const std::string& line : splitString(*text, '\n')) {
        // Blank and comment lines bind nothing either, so a file that has them is not read whole.
        if (const std::optional<ShortcutBinding> binding = parseShortcutLine(line))
            file.bindings.push_back(*binding);
        else
            file.allLinesValid = false;
    }
    return file;
}

Result writeShortcutFile(const Path& path, std::span<const ShortcutBinding> bindings) {
    // An empty list still gives a file with one line break in it.
    std::string text = bindings.empty() ? "\n" : "";
    // A binding that cannot be written adds an empty string and does not stop the rest. The
    // returned Result therefore tells only whether the file was replaced, not whether it holds
    // every binding.
    for (const ShortcutBinding& binding : bindings)
        text += formatShortcutLine(binding);

    const Result written = replaceFile(path, text);
    if (!written) logSevere("Shortcuts: Could not open write shortcut actions to {}", path.toString());
    return written;
}

} // namespace zq
