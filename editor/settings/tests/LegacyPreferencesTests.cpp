#include <gtest/gtest.h>

#include "editor/settings/InterfaceSettings.h"
#include "editor/settings/LegacyPreferences.h"
#include "editor/settings/PreferenceSettings.h"
#include "editor/settings/ViewSettings.h"
#include "editor/settings/VrSettings.h"
#include "engine/core/PendingFile.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/reflect/testing/DefaultSettings.h"
#include "tests/support/LogCapture.h"

namespace zq {
namespace {

using namespace morvane;

/// What a file may change, set away from both its defaults and the record's.
void setUserChoices() {
    settings::theme.set(kLightTheme);
    settings::vr.set(false);
    settings::uiScale2d.set(1.2f);
}

TEST(LegacyPreferences, ARecordIsCopiedIntoTheSettingsAndItsFileDeleted) {
    const Path file = legacyPreferencesPath();
    const struct {
        const char* text;
        int theme;
        bool vr;
        float uiScale2d;
    } cases[] = {
        {"Preferences:\n  disableVR: true\n", kDarkTheme, false, 1.0f},
        {"Preferences:\n  disableVR: false\n  theme: 0\n  uiScale2D: 1.25\n", kLightTheme, true, 1.25f},
        // Older files: the attributes without a class name, and one that was removed since.
        {"theme: 0\nisLeftHanded2D: true\nshowSceneFloor: false\nbackgroundHue: 0.1\n", kLightTheme, true, 1.0f},
        // The oldest form, with the class name as an entry beside the attributes: the attributes are read all the same.
        {"_version: 1011\n__type__: Preferences\ntheme: 0\nuiScale2D: 1.5\n", kLightTheme, true, 1.5f},
        // A bad value or an unknown key loses only itself.
        {"Preferences:\n  theme: dark\n  teapot: 3\n  uiScale2D: 0.75\n", kDarkTheme, true, 0.75f},
    };
    for (const auto& [text, theme, vr, uiScale2d] : cases) {
        morvane::test::resetToDefaults(preferenceSettings());
        setUserChoices();
        ASSERT_TRUE(replaceFile(file, text));
        EXPECT_TRUE(importLegacyPreferencesFrom(file)) << text;
        EXPECT_FALSE(file.exists()) << text;
        EXPECT_EQ(settings::theme.get(), theme) << text;
        EXPECT_EQ(settings::vr.get(), vr) << text;
        EXPECT_EQ(settings::uiScale2d.get(), uiScale2d) << text;
        // What the file leaves out takes the record's default, which here differs from the setting's.
        EXPECT_TRUE(settings::showTooltips3D.get()) << text;
        EXPECT_FALSE(settings::enableAmbientOcclusion.get()) << text;
    }
}

TEST(LegacyPreferences, AFileWithoutAReadableRecordGivesTheRecordsDefaultsAndIsDeleted) {
    const Path file = legacyPreferencesPath();
    const char* const texts[] = {"Preferences: [1, }\n", "Teapot:\n  theme: 0\n", "GizmoParams:\n  theme: 0\n",
                                 "just words\n", "- 1\n- 2\n"};
    for (const char* text : texts) {
        morvane::test::resetToDefaults(preferenceSettings());
        setUserChoices();
        ASSERT_TRUE(replaceFile(file, text));
        const test::LogCapture log;
        EXPECT_TRUE(importLegacyPreferencesFrom(file)) << text;
        EXPECT_TRUE(log.contains("Importing legacy preferences to UserProperty.")) << text;
        EXPECT_FALSE(file.exists()) << text;
        // The record's defaults, where they differ from what the settings held.
        EXPECT_EQ(settings::theme.get(), kDarkTheme) << text;
        EXPECT_TRUE(settings::vr.get()) << text;
        EXPECT_EQ(settings::uiScale2d.get(), 1.0f) << text;
        EXPECT_TRUE(settings::showTooltips3D.get()) << text;
        EXPECT_FALSE(settings::enableAmbientOcclusion.get()) << text;
    }
}

TEST(LegacyPreferences, AFileThatCannotBeOpenedIsKeptAndChangesNothing) {
    // A folder of the file's name exists but reads as no file.
    const Path file = legacyPreferencesPath();
    file.deleteFile();
    ASSERT_TRUE(file.createDirectory());
    morvane::test::resetToDefaults(preferenceSettings());
    setUserChoices();
    {
        const test::LogCapture log;
        EXPECT_FALSE(importLegacyPreferencesFrom(file));
        EXPECT_TRUE(log.contains("left as they are"));
    }
    EXPECT_TRUE(file.isDirectory());
    EXPECT_EQ(settings::theme.get(), kLightTheme);
    EXPECT_FALSE(settings::vr.get());
    EXPECT_FALSE(settings::showTooltips3D.get());
    EXPECT_TRUE(file.deleteDirectory());
    morvane::test::resetToDefaults(preferenceSettings());
}

// Whether the import has run is kept for the whole process, so one test makes the calls in the order that a run does;
// a second test of them would depend on which of the two ran first.
TEST(LegacyPreferences, TheFirstCallOfARunImportsWhatIsThereAndNoLaterCallImports) {
    const Path file = legacyPreferencesPath();
    morvane::test::resetToDefaults(preferenceSettings());
    ASSERT_TRUE(replaceFile(file, "Preferences:\n  theme: 0\n"));
    {
        const test::LogCapture log;
        importLegacyPreferences();
        EXPECT_FALSE(file.exists());
        EXPECT_EQ(settings::theme.get(), kLightTheme);
        EXPECT_TRUE(log.contains("Importing legacy preferences to UserProperty."));
    }
    // A file written later in the run waits for the next run.
    ASSERT_TRUE(replaceFile(file, "Preferences:\n  theme: 1\n  uiScale2D: 1.25\n"));
    importLegacyPreferences();
    EXPECT_TRUE(file.exists());
    EXPECT_EQ(settings::theme.get(), kLightTheme);
    EXPECT_EQ(settings::uiScale2d.get(), 1.0f);
    EXPECT_TRUE(file.deleteFile());
}

} // namespace
} // namespace zq
