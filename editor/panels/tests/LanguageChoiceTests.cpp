/*
 * Checks how the stored language code maps to a row of the choice list and back. Reading the row
 * looks at the setting and may log a warning, while applying a row writes the setting and switches
 * the texts. Both the setting and the current language are shared by the process, so the tests set
 * what they need first.
 */
#include <gtest/gtest.h>

#include "editor/panels/preferences/LanguageChoice.h"
#include "engine/reflect/ShellSettings.h"
#include "tests/support/LogCapture.h"

namespace zq {
namespace {

TEST(LanguageChoice, TheStoredLanguagePicksItsRowAndAnyOtherTheSystemsOnce) {
    const struct {
        const char* stored;
        int32_t row;
        const char* warning;
    } cases[] = {
        {"", 0, nullptr},
        {"fr-FR", 4, nullptr},
        {"ko-KR", 5, nullptr},
        {"en-XX", 0, "Unsupported language: en-XX"},
        {"tlh-QO", 0, "Unrecognized language: tlh-QO"},
    };
    for (const auto& [stored, row, warning] : cases) {
        settings::language.set(stored);
        LanguageChoiceList list = makeLanguageChoiceList();
        const test::LogCapture log(LogLevel::Warning);
        // Asked twice on purpose: an unknown code must give row 0 both times but a single warning,
        // so the second answer may not log again.
        EXPECT_EQ(list.selectedRow(), row) << stored;
        EXPECT_EQ(list.selectedRow(), row) << stored;
        EXPECT_EQ(log.lines().size(), warning ? 1u : 0u) << stored;
        if (warning) EXPECT_TRUE(log.contains(warning)) << stored;
        // Nothing is written back until a row is applied.
        EXPECT_EQ(settings::language.get(), stored);
    }
}

TEST(LanguageChoice, ARowSwitchesTheTextsAtOnceAndStoresItsCode) {
    LanguageChoiceList list = makeLanguageChoiceList();
    ASSERT_EQ(list.labels.size(), 10u);
    EXPECT_STREQ(list.labels[7].text(), "日本語 (日本)");

    settings::language.set("fr-FR");
    // This read also fills the cache with row 4, so the check after applyRow(1) would see a stale
    // 4 if the cache were kept.
    EXPECT_EQ(list.selectedRow(), 4);
    list.applyRow(1);
    EXPECT_EQ(settings::language.get(), "de-DE");
    EXPECT_EQ(wqt::currentLanguage().language(), wq::Language::deDE);
    // The cache went with the change.
    EXPECT_EQ(list.selectedRow(), 1);

    int notified = 0;
    const ScopedSubscription counting = settings::language.subscribe([&](const std::string&) { ++notified; });
    // Row 0 stores the empty code. Applying it again leaves the setting unchanged, so the two
    // calls give one notification.
    list.applyRow(0);
    EXPECT_EQ(settings::language.get(), "");
    EXPECT_EQ(wqt::currentLanguage().language(), wqt::systemLanguageIndex());
    list.applyRow(0);
    EXPECT_EQ(notified, 1);
    // The language is process-wide, so it is set to a fixed one before other tests look up texts.
    wqt::setLanguage(wq::Language::enUS);
}

} // namespace
} // namespace zq
