#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace morvane {

struct IdAndFormattedText;

/// A text for the user, in one of three forms:
/// - a plain id such as "Error.Aborted", translated each time it is shown;
/// - a literal such as "@Hello", shown without the "@";
/// - a formatted text, which is fixed when it is made and shared by its copies, also between threads.
class LocId {
public:
    /// The empty text.
    constexpr LocId() = default;

    /// An id or an "@" literal. The string is not copied and must live for ever; `literal` takes run-time texts.
    constexpr LocId(const char* id) : m_id(id) {}

    /// The translation of `id` with its placeholders filled. An id takes as many arguments as it has characters after
    /// its last "_".
    template <class... Args>
    static LocId format(const char* id, const Args&... args) {
        return formatWith(id, fmt::make_format_args(args...));
    }

    /// A copy of a text that is shown as it stands, such as a name that the user gave.
    static LocId literal(std::string_view text);

    /// A copy of a finished text that answers to `id`.
    static LocId fromFormatted(const char* id, std::string_view text);

    /// A text that also carries an untranslated message, for reports.
    static LocId withRawText(std::string_view text, std::string_view rawText);

    /// The text to show; never null. It stays valid while this value or a copy of it lives.
    const char* text() const;

    /// Null for the empty text.
    const char* id() const { return m_id; }
    bool is(std::string_view id) const { return m_id && m_id == id; }
    bool empty() const { return !m_id; }

    /// The message given to `withRawText`, or nothing.
    std::string_view rawFormat() const;

    /// Appends the separator and the other's text, keeping this value's id and raw text.
    LocId& concat(const LocId& other, std::string_view separator);

    /// These two pass an error through a report on its way into a `Result`.
    LocId reportAsAssertion() const;
    LocId logSevere() const;

    /// Plain ids and literals are equal when they are the same string in memory (`is` compares their content). A
    /// formatted text equals whatever shows the same text.
    bool operator==(const LocId& other) const;

private:
    LocId(const char* id, std::string text);
    static LocId formatWith(const char* id, fmt::format_args args);

    const char* m_id = nullptr;
    std::shared_ptr<const IdAndFormattedText> m_owner;
};

/// The user interface's name for the same value.
using LocString = LocId;

} // namespace morvane

/// Prints the text to show.
template <>
struct fmt::formatter<morvane::LocId> {
    constexpr auto parse(format_parse_context& context) { return context.begin(); }
    format_context::iterator format(const morvane::LocId& value, format_context& context) const;
};
