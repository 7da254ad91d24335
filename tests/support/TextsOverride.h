#pragma once

#include <optional>
#include <string_view>

#include "engine/core/Translations.h"

namespace morvane::test {

/// While it lives, the English texts with those of `json` (a language file's text) in their place, as for link
/// addresses that the shipped texts leave empty.
class TextsOverride {
public:
    explicit TextsOverride(std::string_view json);
    ~TextsOverride();
    TextsOverride(const TextsOverride&) = delete;
    TextsOverride& operator=(const TextsOverride&) = delete;

private:
    std::optional<wqt::LoadedLanguage> m_language;
};

} // namespace morvane::test
