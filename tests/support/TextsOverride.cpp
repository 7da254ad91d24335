/*
 * Writes the JSON as en_US.json into a temporary folder, loads it together with the fallback
 * translations and makes the result the current language, until the destructor sets the language
 * back to enUS.
 */
#include "tests/support/TextsOverride.h"

#include <gtest/gtest.h>

#include "engine/core/PathRoots.h"
#include "engine/core/PendingFile.h"

namespace morvane::test {

TextsOverride::TextsOverride(std::string_view json) {
    const Path folder = Path::createTempDirectory("texts").value();
    EXPECT_TRUE(replaceFile(folder / "en_US.json", json));
    m_language.emplace(wq::Language::enUS,
                       wqt::loadFallbackLanguage(Path(PathRoot::RawAssetsDirectory, "translations")), folder);
    wqt::setLanguage(*m_language);
    folder.deleteDirectory();
}

TextsOverride::~TextsOverride() {
    wqt::setLanguage(wq::Language::enUS);
}

} // namespace morvane::test
