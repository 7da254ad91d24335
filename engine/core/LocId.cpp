#include "engine/core/LocId.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/Translations.h"

namespace morvane {

/// The shared block of a formatted text. An error with a raw message holds both in `text`: the display text, a NUL,
/// `kRawTextMarker` and the message, so whatever reads the text as a C string sees only the display text.
struct IdAndFormattedText {
    std::string text;

    static std::shared_ptr<const IdAndFormattedText> create(std::string text) {
        return std::make_shared<IdAndFormattedText>(std::move(text));
    }
};

namespace {

constexpr char kLiteralMark = '@';

/// The id of every text that carries a raw message, recognised by its address: a literal, so it is never translated.
constinit const char kRawTextId[] = "@{}";
constexpr std::string_view kRawTextMarker = "fmt:";

} // namespace

const char* wqt::formatStringFor(const char* id) {
    if (!MORVANE_VERIFY(id, "wqt: null id")) return nullptr;
    if (id[0] == kLiteralMark) return id + 1;
    if (std::strchr(id, '_')) return lookup(id).c_str();
    morvane::logSevere("wqt: locid {} does not take args", id);
    return nullptr;
}

LocId::LocId(const char* id, std::string text) : m_id(id), m_owner(IdAndFormattedText::create(std::move(text))) {}

LocId LocId::formatWith(const char* id, fmt::format_args args) {
    const char* pattern = wqt::formatStringFor(id);
    if (!pattern) return id ? fromFormatted(id, LocId(id).text()) : literal(wqt::kNullId);
    try {
        return {id, fmt::vformat(pattern, args)};
    } catch (const fmt::format_error& error) {
        morvane::logSevere("tf: {} error {}", id, error.what());
        return fromFormatted(id, pattern);
    }
}

LocId LocId::literal(std::string_view text) {
    return fromFormatted("Display.AlreadyLocalized", text);
}

LocId LocId::fromFormatted(const char* id, std::string_view text) {
    return {id, std::string(text)};
}

LocId LocId::withRawText(std::string_view text, std::string_view rawText) {
    const std::string_view raw = rawText.empty() ? std::string_view("empty") : rawText;
    return {kRawTextId, fmt::format("{}{}{}{}", text, '\0', kRawTextMarker, raw)};
}

const char* LocId::text() const {
    if (m_owner) return m_owner->text.c_str();
    if (!m_id || !*m_id) return "";
    return m_id[0] == kLiteralMark ? m_id + 1 : wqt::lookup(m_id).c_str();
}

std::string_view LocId::rawFormat() const {
    if (m_id != kRawTextId) return {};
    // Made from the shared id some other way than `withRawText`: what follows the text is not a raw message.
    const std::string_view block = m_owner ? std::string_view(m_owner->text) : std::string_view();
    const size_t end = block.find('\0');
    const std::string_view rest = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
    if (rest.starts_with(kRawTextMarker)) return rest.substr(kRawTextMarker.size());
    MORVANE_FAIL("Unexpected: {}", rest.substr(0, kRawTextMarker.size()));
    return {};
}

LocId& LocId::concat(const LocId& other, std::string_view separator) {
    std::string joined = fmt::format("{}{}{}", *this, separator, other);
    const std::string_view raw = rawFormat();
    if (!raw.empty()) return *this = withRawText(joined, raw);
    return *this = LocId(m_id ? m_id : other.m_id, std::move(joined));
}

LocId LocId::reportAsAssertion() const {
    MORVANE_FAIL("{}", *this);
    return *this;
}

LocId LocId::logSevere() const {
    morvane::logSevere("{}", *this);
    return *this;
}

bool LocId::operator==(const LocId& other) const {
    if (!m_owner) return !other.m_owner && m_id == other.m_id;
    return std::strcmp(m_owner->text.c_str(), other.text()) == 0;
}

} // namespace morvane

fmt::format_context::iterator fmt::formatter<morvane::LocId>::format(const morvane::LocId& value,
                                                                     format_context& context) const {
    return fmt::format_to(context.out(), "{}", value.text());
}
