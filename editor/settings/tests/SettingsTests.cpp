/*
 * Runs settings through real property files to check what a restart preserves and what a damaged
 * entry costs. A session is bracketed by `initProps`, which reads the file, and `finishProps`,
 * which writes it. The settings are global, so the tests reset them between writing and reading;
 * otherwise a value left in memory could pass for one that was loaded.
 */
#include "editor/settings/DocumentSettings.h"
#include "editor/settings/EnvironmentSettings.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/settings/PreferenceSettings.h"
#include "editor/settings/ViewSettings.h"
#include "engine/core/PendingFile.h"
#include "engine/reflect/PropsStore.h"
#include "engine/reflect/testing/DefaultSettings.h"
#include "tests/support/LogCapture.h"

#include <gmock/gmock.h>

#include <functional>
#include <set>

namespace zq {
namespace {

TEST(Settings, AllOfThemSurviveARestartWithoutAWarning) {
    // The titled path mixes a non-ASCII letter, a colon, a space and a question mark, so the text
    // format has to quote or escape it correctly to give back the same document.
    const EditorDocumentId document{
        .type = EditorDocumentId::Type::Autosave,
        .autosaveMetadata = AutosaveMetadata{.saveTime = 1'800'000'000,
                                             .type = AutosaveMetadata::OriginalDocumentType::Titled,
                                             .titledPath = Path::external("/home/someone/Büste: 2?.zelt")}};
    StudioLightingSettings lighting;
    lighting.keyLightAzimElevDeg = {10, -20};
    lighting.specularCubemap = defaultIblDirectory() / "Studio 06_specular.DDS";

    const Path file(PathRoot::TempDirectory, "settings.props");
    initProps({}, {}, file);
    settings::currentDocument.set(document);
    settings::studioLighting.set(lighting);
    settings::gridDisplayType.set(GridDisplay::InfiniteGrid);
    settings::lastDocumentDirectory.set("/home/someone");
    finishProps();
    morvane::test::resetToDefaults({PropertyKind::User});
    // Proves that the reset took effect, so that the equality checks below can succeed only
    // through the load.
    ASSERT_NE(settings::currentDocument.get(), document);

    // Capturing starts after the file is written, so the lines belong to the load and the checks
    // that follow.
    const test::LogCapture log(LogLevel::Warning);
    PropsStore store(PropertyKind::User, file);
    EXPECT_TRUE(store.load(file));
    EXPECT_THAT(log.lines(), testing::IsEmpty());
    EXPECT_EQ(settings::currentDocument.get(), document);
    EXPECT_TRUE(settings::studioLighting.get() == lighting);
    EXPECT_EQ(settings::gridDisplayType.get(), GridDisplay::InfiniteGrid);
    EXPECT_EQ(settings::lastDocumentDirectory.get(), "/home/someone");
    // Serialising the loaded values must reproduce the file byte for byte, which also covers
    // settings not compared one by one above.
    EXPECT_EQ(store.serialize(), file.readAll());
    morvane::test::resetToDefaults({PropertyKind::User});
}

TEST(Settings, ValuesThatTheProgramCannotShowFallBackToTheirDefaultsAndTheFileIsKeptAside) {
    const Path file(PathRoot::TempDirectory, "damaged.props");
    // The lighting as a file holds it, with one number that is not.
    initProps({}, {}, file);
    settings::studioLighting.set(StudioLightingSettings{});
    const std::string lighting = PropsStore(PropertyKind::User, file).serialize();
    finishProps();
    // The entry runs to the next line that is not indented.
    const size_t start = lighting.find("\nsettings.studiolighting:") + 1;
    // `end` moves from line break to line break while the next line starts with a space, and stops
    // at the break that closes the entry's last indented line.
    size_t end = lighting.find('\n', start);
    while (end + 1 < lighting.size() && lighting[end + 1] == ' ')
        end = lighting.find('\n', end + 1);
    // The final line break is included, because the entry is appended to a file text as it stands.
    std::string nanLighting = lighting.substr(start, end + 1 - start);
    const size_t brightness = nanLighting.find("keyLightBrightness: ");
    ASSERT_NE(brightness, std::string::npos) << nanLighting;
    // Replaces from the key up to its line break, so the value goes whatever its length and the
    // neighbouring lines stay intact.
    nanLighting.replace(brightness, nanLighting.find('\n', brightness) - brightness, "keyLightBrightness: .nan");

    const struct {
        std::string entry;
        std::function<bool()> isDefault;
    } cases[] = {
        {"settings.theme: 99\n", [] { return settings::theme.get() == kDarkTheme; }},
        {"settings.uiScale2d: 1000\n", [] { return settings::uiScale2d.get() == 1; }},
        {"settings.uiScale2d: 0\n", [] { return settings::uiScale2d.get() == 1; }},
        {"settings.uiScale3d: .nan\n", [] { return settings::uiScale3d.get() == 1; }},
        {"settings.volume2d: 7\n", [] { return settings::volume2d.get() == 1; }},
        {nanLighting, [] { return settings::studioLighting.get() == StudioLightingSettings{}; }},
    };
    for (const auto& [entry, isDefault] : cases) {
        morvane::test::resetToDefaults({PropertyKind::User});
        // A valid entry, different from the reset state, comes before the bad one: it shows that
        // the rest of the file is still used.
        const std::string text = "_version: 1021\nsettings.gridDisplayType: InfiniteGrid\n" + entry;
        ASSERT_TRUE(replaceFile(file, text).ok());
        initProps({}, {}, file);
        EXPECT_TRUE(isDefault()) << entry;
        EXPECT_EQ(settings::gridDisplayType.get(), GridDisplay::InfiniteGrid) << entry;
        // The copy kept aside must hold the whole original text, since the session's own file is
        // written again without the bad value.
        ASSERT_TRUE(unreadablePropertyFile()) << entry;
        EXPECT_EQ(unreadablePropertyFile()->readAll(), text);
        EXPECT_TRUE(propertyFileWasPartlyUsed());
        finishProps();
        unreadablePropertyFile()->deleteFile();
    }
    morvane::test::resetToDefaults({PropertyKind::User});
}

TEST(Settings, ThePreferencesAreDistinctUserSettings) {
    const std::span preferences = preferenceSettings();
    // The set drops repeated pointers, so a setting listed twice would lower the count. Adding or
    // removing a preference means changing this number.
    EXPECT_EQ(std::set(preferences.begin(), preferences.end()).size(), 37u);
    for (const BaseProperty* setting : preferences)
        EXPECT_EQ(propertyRegistry(PropertyKind::User).at(setting->name()), setting);
}

} // namespace
} // namespace zq
