#include "engine/core/LocId.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/Translations.h"

namespace morvane {

struct IdAndFormattedText {
    std::string text;
    std::string rawText;

    static std::shared_ptr<const IdAndFormattedText> create(std::string text, std::string rawText) {
        return std::make_shared<IdAndFormattedText>(std::move(text), std::move(rawText));
    }
};

namespace {

constexpr char kLiteralMark = '@';

} // namespace

const char* wqt::formatStringFor(const char* id) {
    if (!MORVANE_VERIFY(id, "wqt: null id")) return nullptr;
    if (id[0] == kLiteralMark) return id + 1;
    if (std::strchr(id, '_')) return lookup(id).c_str();
    morvane::logSevere("wqt: locid {} does not take args", id);
    return nullptr;
}

LocId::LocId(const char* id, std::string text, std::string rawText)
    : m_id(id), m_owner(IdAndFormattedText::create(std::move(text), std::move(rawText))) {}

LocId LocId::formatWith(const char* id, fmt::format_args args) {
    const char* pattern = wqt::formatStringFor(id);
    if (!pattern) return id ? fromFormatted(id, LocId(id).text()) : literal(wqt::kNullId);
    try {
        return {id, fmt::vformat(pattern, args), {}};
    } catch (const fmt::format_error& error) {
        morvane::logSevere("tf: {} error {}", id, error.what());
        return fromFormatted(id, pattern);
    }
}

LocId LocId::literal(std::string_view text) {
    return fromFormatted("Display.AlreadyLocalized", text);
}

LocId LocId::fromFormatted(const char* id, std::string_view text) {
    return {id, std::string(text), {}};
}

LocId LocId::withRawText(std::string_view text, std::string_view rawText) {
    return {"@{}", std::string(text), std::string(rawText.empty() ? "empty" : rawText)};
}

const char* LocId::text() const {
    if (m_owner) return m_owner->text.c_str();
    if (!m_id || !*m_id) return "";
    return m_id[0] == kLiteralMark ? m_id + 1 : wqt::lookup(m_id).c_str();
}

std::string_view LocId::rawFormat() const {
    return m_owner ? std::string_view(m_owner->rawText) : std::string_view();
}

LocId& LocId::concat(const LocId& other, std::string_view separator) {
    return *this = LocId(m_id ? m_id : other.m_id, fmt::format("{}{}{}", *this, separator, other),
                         std::string(rawFormat()));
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
    return m_owner->text == other.text();
}

} // namespace morvane

fmt::format_context::iterator fmt::formatter<morvane::LocId>::format(const morvane::LocId& value,
                                                                     format_context& context) const {
    return fmt::format_to(context.out(), "{}", value.text());
}
