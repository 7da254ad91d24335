/*
 * Builds the rows of the language picker and ties them to the stored language setting. selectedRow
 * matches the setting to a row and caches the answer, and applyRow switches the language, stores
 * it and drops the cache so that the next selectedRow matches again.
 */
#include "editor/panels/preferences/LanguageChoice.h"

#include "engine/core/Log.h"
#include "engine/reflect/ShellSettings.h"

namespace zq {
namespace {

using enum wq::Language;

/// Each language is named in itself, so that a user who cannot read the current one still finds their own.
const LanguageRow kLanguageRows[] = {
    {kSystemLanguage, "Lang.OS"},
    {int32_t(deDE), "@Deutsch (Deutschland)"},
    {int32_t(enUS), "@English (United States)"},
    {int32_t(esES), "@Español (España)"},
    {int32_t(frFR), "@Français (France)"},
    {int32_t(koKR), "@한국어 (한국)"},
    {int32_t(itIT), "@Italiano (Italia)"},
    {int32_t(jaJP), "@日本語 (日本)"},
    {int32_t(ptBR), "@Português (Brasil)"},
    {int32_t(zhCN), "@简体中文 (中国)"},
};

} // namespace

LanguageChoiceList makeLanguageChoiceList() {
    LanguageChoiceList list;
    for (const LanguageRow& row : kLanguageRows) {
        list.rows.push_back(row);
        list.labels.push_back(row.label);
    }
    return list;
}

std::optional<int32_t> LanguageChoiceList::matchStoredLanguage() const {
    const std::string& stored = settings::language.get();
    // An empty setting stands for the system's language, which is row 0.
    if (rows.empty() || stored.empty()) return 0;

    const std::optional<wq::Language> language = wqt::languageIndex(stored);
    if (!language) {
        logWarning("Unrecognized language: {}", stored);
        return std::nullopt;
    }
    // Row 0 holds kSystemLanguage rather than a Language, so the search starts after it.
    for (size_t row = 1; row < rows.size(); ++row)
        if (rows[row].language == int32_t(*language)) return int32_t(row);
    logWarning("Unsupported language: {}", stored);
    return std::nullopt;
}

int32_t LanguageChoiceList::selectedRow() {
    // A failed match is cached as well, so drawing the picker again does not repeat the warning.
    if (!cacheValid) {
        cachedRow = matchStoredLanguage();
        cacheValid = true;
    }
    return cachedRow.value_or(0);
}

void LanguageChoiceList::applyRow(int32_t row) {
    // A row outside the list changes nothing, not even the cache.
    if (row < 0 || size_t(row) >= rows.size()) return;
    cacheValid = false;
    const int32_t chosen = rows[size_t(row)].language;
    const bool followsSystem = chosen == kSystemLanguage;
    // Following the system still needs an actual language to switch to now, although the stored
    // string stays empty.
    const wq::Language language = followsSystem ? wqt::systemLanguageIndex() : wq::Language(chosen);
    wqt::setLanguage(language);
    settings::language.set(followsSystem ? std::string() : std::string(wqt::languageCode(language)));
}

} // namespace zq
