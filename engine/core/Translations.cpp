/*
 * Loads the translation tables and answers lookups of texts by id. `ensureLanguage` loads each
 * language once, on demand, and keeps it for the life of the program; the atomic `current` points
 * to the one in use. American English is the measure for the others: it decides which ids exist
 * and fills their gaps. Lookups go from the free functions to the current `LoadedLanguage`, and an
 * id it lacks comes back as its own text.
 */
#include "engine/core/Translations.h"

#include <array>
#include <atomic>
#include <memory>

#include <nlohmann/json.hpp>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/PathRoots.h"
#include "engine/core/Text.h"
#include "engine/core/Utf8.h"
#include "engine/platform/SystemInfo.h"

namespace morvane::wqt {

using wq::Language;

namespace {

// Indexed by the value of `Language`, so the order must follow the enumeration.
constexpr std::array<std::string_view, kLanguageCount> kCodes = {"en-US", "de-DE", "fr-FR", "ja-JP", "ko-KR",
                                                                 "it-IT", "es-ES", "pt-BR", "zh-CN", "en-XX"};

/// The languages that also serve their other regions.
constexpr std::pair<std::string_view, Language> kPrefixFallbacks[] = {{"de-", Language::deDE}, {"en-", Language::enUS},
                                                                      {"es-", Language::esES}, {"fr-", Language::frFR},
                                                                      {"it-", Language::itIT}, {"pt-", Language::ptBR}};

constexpr std::string_view kDigitGroupingId = "Display.DigitGrouping";
constexpr std::string_view kDecimalSeparatorId = "Display.DecimalSeparator";

// The mutex guards both members. The languages are held by pointer, and `current` and callers keep
// addresses of them.
struct LanguageCache {
    std::mutex mutex;
    std::optional<TranslationTable> fallback;
    std::array<std::unique_ptr<LoadedLanguage>, kLanguageCount> languages;
};

// Null until a language is set or first asked for, and never null again after that.
constinit std::atomic<const LoadedLanguage*> current{nullptr};

Path translationFile(const Path& folder, Language language) {
    // `enXX` has no file of its own and is made from the American English one. "de-DE" gives
    // "de_DE.json".
    const std::string_view code = languageCode(language == Language::enXX ? Language::enUS : language);
    return folder / fmt::format("{}.json", replaceAll(code, "-", "_"));
}

/// After an error it returns the entries that were read before it.
TranslationTable readTranslations(const Path& file) {
    TranslationTable table;
    try {
        const auto entries = nlohmann::json::parse(file.readAll().value_or(""));
        // An entry without a string under "__value__" throws, which ends the loop and leaves out
        // the entries after it.
        for (const auto& [id, entry] : entries.items())
            table.emplace(id, convertPlaceholders(id, entry.at("__value__").get<std::string>()));
    } catch (const nlohmann::json::exception& error) {
        logSevere("WQT {}: read error {}", file, error.what());
    }
    return table;
}

TranslationTable loadLanguage(Language language, const TranslationTable& fallback, const Path& folder) {
    const Path file = translationFile(folder, language);
    TranslationTable table = readTranslations(file);
    // Ids unknown to the fallback go first. What is left is a subset of it, so the subtraction
    // below cannot wrap: with 100 fallback ids and a file of 98, 3 of them unknown, 95 stay and 5
    // are missing.
    const size_t ignored = std::erase_if(table, [&](const auto& entry) { return !fallback.contains(entry.first); });
    const size_t missing = fallback.size() - table.size();
    // Leaves existing ids alone, so it only fills the gaps. It must follow the count, which would
    // otherwise be 0.
    table.insert(fallback.begin(), fallback.end());

    if (language == Language::enXX) {
        for (auto& [id, text] : table) {
            // The marks show which texts come from the table: "Open" becomes "<Open>". The two
            // number characters stay bare, as `singleCharacter` accepts one code point only.
            if (id != kDigitGroupingId && id != kDecimalSeparatorId) text = '<' + text + '>';
        }
    }
    if (ignored > 0) logWarning("WQT {} contains {} ignored lines", file.relative(), ignored);
    if (missing > 0) logWarning("WQT {} contains {} missing lines", file.relative(), missing);
    return table;
}

/// A stable copy of an id, for programs that have no data folder and for the time before it is known.
const std::string& untranslated(std::string_view id) {
    static constinit std::mutex mutex;
    static auto& texts = *new TranslationTable;
    const std::lock_guard lock(mutex);
    // Gives the existing entry for a known id. The reference outlives the lock, so later
    // insertions must not move the strings.
    return texts.emplace(id, id).first->second;
}

} // namespace

// `singleCharacter` calls `lookup`, which reads `m_table` and, for an absent id, `m_missing` under
// its mutex. All of these and `m_language` must be declared before the two characters, as members
// are initialised in order of declaration.
LoadedLanguage::LoadedLanguage(Language language, const TranslationTable& fallback, const Path& folder)
    : m_language(language),
      m_table(loadLanguage(language, fallback, folder)),
      m_digitGrouping(singleCharacter(kDigitGroupingId, ",")),
      m_decimalSeparator(singleCharacter(kDecimalSeparatorId, ".")) {}

const std::string& LoadedLanguage::lookup(std::string_view id) const {
    // Read without a lock, so the table must not change after construction.
    if (const auto entry = m_table.find(id); entry != m_table.end()) return entry->second;

    std::unique_lock lock(m_missingMutex);
    // An unknown id is stored at its first lookup and found here afterwards, so it is reported
    // once and not at each use.
    if (const auto entry = m_missing.find(id); entry != m_missing.end()) return entry->second;
    const std::string& text = m_missing.emplace(id, convertPlaceholders(id, id)).first->second;
    // Released before the report, so that a lookup made while reporting could not block on a mutex
    // this thread holds.
    lock.unlock();
    MORVANE_FAIL("WQT {}: unknown id, probable typo", id);
    return text;
}

std::string LoadedLanguage::singleCharacter(std::string_view id, std::string_view fallback) const {
    constexpr char32_t kLastSingleUnit = 0xFFFF;
    const std::string& text = lookup(id);
    const std::u32string codePoints = utf8ToUtf32(text);
    // The character must be one code point that fits one 16-bit unit: U+00A0 passes, U+1F600 does
    // not. Any other text, an empty one included, is reported and gives the fallback.
    if (codePoints.size() != 1)
        MORVANE_FAIL("Bad numpunct for {}: too many codepoints '{}'", languageCode(m_language), text);
    else if (codePoints[0] > kLastSingleUnit)
        MORVANE_FAIL("numpunct for {}: too many {} code units '{}'", languageCode(m_language), 2, text);
    else
        return text;
    return std::string(fallback);
}

TranslationTable loadFallbackLanguage(const Path& folder) {
    return readTranslations(translationFile(folder, Language::enUS));
}

std::string convertPlaceholders(std::string_view id, std::string_view text) {
    // The characters after the id's last underscore stand for the arguments, one each: "Copy_ss"
    // has two, and an id without an underscore has none.
    const size_t underscore = id.rfind('_');
    const size_t argumentCount = underscore == std::string_view::npos ? 0 : id.size() - underscore - 1;
    std::string converted(text);
    if (argumentCount == 0) return converted;

    // Texts count placeholders from 1, the formatter from 0: for "Copy_ss", "{2} of {1}" becomes
    // "{1} of {0}". `i` stands on the digit, so only single digits are converted. Writing the
    // bound as `i + 1` avoids an unsigned wrap for an empty text.
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i - 1] != '{' || text[i] < '0' || text[i] > '9' || text[i + 1] != '}') continue;
        if (const auto number = static_cast<size_t>(text[i] - '0'); number == 0 || number > argumentCount) {
            logWarning("Line {}: {} out of range", id, text.substr(i - 1, 3));
            // Returns the original, not the copy, so a bad line never mixes both ways of counting.
            return std::string(text);
        }
        --converted[i];
    }
    return converted;
}

const LoadedLanguage& ensureLanguage(Language language) {
    // Never destroyed: the texts are handed out as plain pointers.
    static auto& cache = *new LanguageCache;
    const Path folder(PathRoot::RawAssetsDirectory, "translations");
    // Held while loading, so two threads cannot load the same language twice; the second waits and
    // finds it ready.
    const std::lock_guard lock(cache.mutex);
    // Must be there before any language is built, as each is compared with it, American English
    // too.
    if (!cache.fallback) cache.fallback = loadFallbackLanguage(folder);
    auto& loaded = cache.languages.at(static_cast<size_t>(language));
    if (!loaded) loaded = std::make_unique<LoadedLanguage>(language, *cache.fallback, folder);
    return *loaded;
}

// Keeps the address only, so the language must outlive its use as the current one. Those from
// `ensureLanguage` do.
void setLanguage(const LoadedLanguage& language) {
    current = &language;
}

void setLanguage(Language language) {
    setLanguage(ensureLanguage(language));
}

const LoadedLanguage& currentLanguage() {
    // English is stored only if the pointer is still null after loading, so a language that
    // another thread set meanwhile is kept.
    if (const LoadedLanguage* none = nullptr; !current)
        current.compare_exchange_strong(none, &ensureLanguage(Language::enUS));
    return *current;
}

const std::string& lookup(std::string_view id) {
    // Leaves `current` null, so translated texts appear as soon as the folder is known.
    if (!current && rootDirectory(PathRoot::RawAssetsDirectory).empty()) return untranslated(id);
    return currentLanguage().lookup(id);
}

const std::string& lookup(const char* id) {
    return lookup(std::string_view(id ? id : kNullId));
}

std::string_view languageCode(Language language) {
    return kCodes.at(static_cast<size_t>(language));
}

std::optional<Language> languageIndex(std::string_view code) {
    for (int32_t index = 0; index < kLanguageCount; ++index) {
        // Works in both directions, so "de" finds "de-DE" and a longer code finds the one it
        // begins with. The first hit wins: "en" gives American English, which stands before
        // "en-XX".
        if (code.starts_with(kCodes[index]) || kCodes[index].starts_with(code)) return static_cast<Language>(index);
    }
    // Tried only after all full codes: "en-GB" matches none of them and falls to American English
    // here, while "zh-TW" has no prefix entry and gives nothing.
    for (const auto& [prefix, language] : kPrefixFallbacks) {
        if (code.starts_with(prefix)) return language;
    }
    return std::nullopt;
}

Language systemLanguageIndex() {
    return languageIndex(userPreferredUiLanguage()).value_or(Language::enUS);
}

} // namespace morvane::wqt
