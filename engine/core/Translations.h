#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/EnumTable.h"
#include "engine/core/Path.h"
#include "engine/core/StringMap.h"

namespace morvane {

/// The types of the translations.
namespace wq {

/// `enXX` shows the English texts between "<" and ">", which reveals those that are not translated.
enum class Language : int32_t { enUS, deDE, frFR, jaJP, koKR, itIT, esES, ptBR, zhCN, enXX };
MORVANE_ENUM_NAMES(Language, "enUS", "deDE", "frFR", "jaJP", "koKR", "itIT", "esES", "ptBR", "zhCN", "enXX");

} // namespace wq

inline constexpr int32_t kLanguageCount = static_cast<int32_t>(wq::Language::enXX) + 1;

/// The translation tables. Every function may be called from any thread.
namespace wqt {

/// What a null id reads as.
inline constexpr const char* kNullId = "(null locid)";

/// From id to text, with placeholders as the formatter counts them.
using TranslationTable = StringMap<std::string>;

/// The texts of one language, completed from the English ones, and its number punctuation.
class LoadedLanguage {
public:
    /// Reads the language's file in `folder`. Ids that `fallback` lacks are ignored.
    LoadedLanguage(wq::Language language, const TranslationTable& fallback, const Path& folder);

    wq::Language language() const { return m_language; }
    bool contains(std::string_view id) const { return m_table.contains(id); }
    /// An unknown id is reported once and reads as itself. The text lives as long as the language.
    const std::string& lookup(std::string_view id) const;

    /// One character each, in UTF-8.
    const std::string& digitGrouping() const { return m_digitGrouping; }
    const std::string& decimalSeparator() const { return m_decimalSeparator; }

private:
    std::string singleCharacter(std::string_view id, std::string_view fallback) const;

    wq::Language m_language;
    TranslationTable m_table;
    mutable std::mutex m_missingMutex;
    mutable TranslationTable m_missing;
    std::string m_digitGrouping;
    std::string m_decimalSeparator;
};

/// Reads the English file in `folder`.
TranslationTable loadFallbackLanguage(const Path& folder);

/// Turns the placeholders {1} to {9} into {0} to {8}. A text that uses more arguments than its id takes is logged and
/// left as it is.
std::string convertPlaceholders(std::string_view id, std::string_view text);

/// A shipped language. It is loaded on first use and kept.
const LoadedLanguage& ensureLanguage(wq::Language language);

/// Switches the language of every lookup. `language` must outlive its use, and the texts that were taken from it.
void setLanguage(const LoadedLanguage& language);
void setLanguage(wq::Language language);

/// English until a language is set.
const LoadedLanguage& currentLanguage();

/// The text of an id in the current language. Until the path roots are known, every id reads as itself.
const std::string& lookup(std::string_view id);
const std::string& lookup(const char* id);

/// The pattern that an id's arguments fill: the text of an "@" literal, or the translation of an id that takes
/// arguments. Null, after a report, for a null id or one without arguments.
const char* formatStringFor(const char* id);

/// A code such as "de-DE".
std::string_view languageCode(wq::Language language);
/// The language for a code. "de" and "de-AT" give German as well.
std::optional<wq::Language> languageIndex(std::string_view code);
/// The user's preferred language, or English.
wq::Language systemLanguageIndex();

} // namespace wqt

} // namespace morvane
