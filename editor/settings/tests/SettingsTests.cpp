#include "editor/settings/DocumentSettings.h"
#include "editor/settings/EnvironmentSettings.h"
#include "editor/settings/PreferenceSettings.h"
#include "editor/settings/ViewSettings.h"
#include "engine/reflect/PropsStore.h"
#include "engine/reflect/testing/DefaultSettings.h"
#include "tests/support/LogCapture.h"

#include <gmock/gmock.h>

#include <set>

namespace zq {
namespace {

TEST(Settings, AllOfThemSurviveARestartWithoutAWarning) {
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
    ASSERT_NE(settings::currentDocument.get(), document);

    const test::LogCapture log(LogLevel::Warning);
    PropsStore store(PropertyKind::User, file);
    EXPECT_TRUE(store.load(file));
    EXPECT_THAT(log.lines(), testing::IsEmpty());
    EXPECT_EQ(settings::currentDocument.get(), document);
    EXPECT_TRUE(settings::studioLighting.get() == lighting);
    EXPECT_EQ(settings::gridDisplayType.get(), GridDisplay::InfiniteGrid);
    EXPECT_EQ(settings::lastDocumentDirectory.get(), "/home/someone");
    EXPECT_EQ(store.serialize(), file.readAll());
    morvane::test::resetToDefaults({PropertyKind::User});
}

TEST(Settings, ThePreferencesAreDistinctUserSettings) {
    const std::span preferences = preferenceSettings();
    EXPECT_EQ(std::set(preferences.begin(), preferences.end()).size(), 37u);
    for (const BaseProperty* setting : preferences)
        EXPECT_EQ(propertyRegistry(PropertyKind::User).at(setting->name()), setting);
}

} // namespace
} // namespace zq
