/*
 * Checks the wrapping of light angles, the pairing of lighting maps on disk, and the environment
 * panel as a user works it. The map tests list environments with listLightingEnvironments() and
 * ask irradianceFor() for the file that belongs to a specular map. The panel tests run the panel's
 * gui() as the frame of a GuiDriver, click or drag, and then read the settings that the panel
 * wrote. Those settings are shared by the process, so the fixture saves the studio lighting and
 * restores it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "editor/panels/IGuiSupport.h"
#include "editor/panels/environment/GuiSupportEnvironment.h"
#include "editor/panels/materials/HsvColorPicker.h"
#include "editor/settings/EnvironmentSettings.h"
#include "engine/core/File.h"
#include "tests/support/LogCapture.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using namespace zgui;

// The range includes its minimum but not its maximum, so 180 becomes -180. A value of 190 lies 10
// past the maximum and comes out 10 above the minimum, at -170; 100 in a range of -90 to 90 loses
// its width of 180 and gives -80; -540 is a full turn below -180 and lands on -180.
TEST(LightAngles, WrapAroundTheirRange) {
    const struct {
        float value, min, max, wrapped;
    } cases[] = {{190, -180, 180, -170}, {-181, -180, 180, 179}, {180, -180, 180, -180},
                 {45, -180, 180, 45},    {100, -90, 90, -80},    {-540, -180, 180, -180}};
    for (const auto& [value, min, max, wrapped] : cases)
        EXPECT_FLOAT_EQ(wrapIntoRange(value, min, max), wrapped) << value;
}

TEST(LightingEnvironments, TheShippedOneIsListedWithItsIrradianceTwin) {
    const std::vector<LightingEnvironment> environments = listLightingEnvironments();
    const auto studio = std::ranges::find(environments, "Studio 06", &LightingEnvironment::name);
    ASSERT_NE(studio, environments.end()) << "a specular map whose extension is upper case";
    EXPECT_EQ(studio->specular.filename(), "Studio 06_specular.DDS");
    EXPECT_EQ(irradianceFor(studio->specular).filename(), "Studio 06_irradiance.DDS");
    // A specular map without a twin is answered with an empty path, which callers have to expect.
    EXPECT_TRUE(irradianceFor(Path(PathRoot::RawAssetsDirectory, "big-ibl/none_specular.dds")).empty());
}

// Covers both ways of naming such a map: a "_specular" ending is dropped from the listed name, and
// a file without it is listed under its whole stem. The twin's name, however, keeps the full stem,
// so "Probe Dusk_specular" leads to "Probe Dusk_specular_lambert_latlong.exr" in the neighbouring
// irradiance folder.
TEST(LightingEnvironments, LatitudeLongitudeMapsFollowTheShippedOnesAndFindTheirLambertTwins) {
    const Path maps(PathRoot::RawAssetsDirectory, "big/textures/specular_and_irradiance");
    const Path dusk = maps / "specular/Probe Dusk_specular.exr", noon = maps / "specular/Probe Noon.exr";
    const Path duskIrradiance = maps / "irradiance/Probe Dusk_specular_lambert_latlong.exr";
    // Noted before the files are written, so that the cleanup removes the folder only when this
    // test brought it into being.
    const bool existed = maps.exists();
    for (const Path& file : {dusk, noon, duskIrradiance}) {
        // The content is not an image, so listing and pairing have to work from the file names
        // alone.
        const std::unique_ptr<File> written = file.open(OpenMode::Write);
        ASSERT_TRUE(written && written->writeAll("map")) << file.toString();
    }

    const std::vector<LightingEnvironment> environments = listLightingEnvironments();
    // Gives a position in the list, or the list's size when the name is missing; the check of the
    // second position against the size relies on that.
    const auto named = [&](std::string_view name) {
        return std::ranges::find(environments, name, &LightingEnvironment::name) - environments.begin();
    };
    const auto studio = named("Studio 06"), first = named("Probe Dusk"), second = named("Probe Noon");
    EXPECT_LT(studio, first) << "the shipped cube maps come first";
    EXPECT_EQ(second, first + 1);
    ASSERT_LT(second, std::ssize(environments));
    EXPECT_EQ(environments[size_t(first)].specular, dusk);
    EXPECT_EQ(irradianceFor(dusk), duskIrradiance);
    {
        // No twin was written for this map, so the empty answer must come with a log line naming
        // the path that was looked for.
        const morvane::test::LogCapture log;
        EXPECT_TRUE(irradianceFor(noon).empty());
        EXPECT_TRUE(log.contains(fmt::format("couldn't find an irradiance {} for specular {} ",
                                             maps / "irradiance/Probe Noon_lambert_latlong.exr", noon)));
    }

    for (const Path& file : {dusk, noon, duskIrradiance})
        EXPECT_TRUE(file.deleteFile());
    if (!existed) EXPECT_TRUE(maps.deleteDirectory());
}

struct EnvironmentPanel : ::testing::Test {
    ~EnvironmentPanel() override { settings::studioLighting.set(saved); }

    // Returns the sliders' boxes in drawing order; the tests pick a slider by its index, so a
    // slider added to the panel shifts them.
    std::vector<Rect2f> sliders() const {
        std::vector<Rect2f> boxes;
        for (const DrawItem& item : driver.itemsOf(LookKind::Slider))
            boxes.push_back(item.borderBox);
        return boxes;
    }
    void drag(Vec2 from, Vec2 to, int frames = 10) { driver.drag(from, to, frames); }

    // Declared ahead of the panel, so it holds the value from before the panel could change
    // anything.
    const StudioLightingSettings saved = settings::studioLighting.get();
    std::unique_ptr<IGuiSupport> panel = supportPanelFactory(SupportMenu::Environment)();
    GuiAccessibleState state;
    zgui::test::GuiDriver driver{[this] { panel->gui(state); }};
};

TEST_F(EnvironmentPanel, TurningTheKeyLightChangesTheSettingThatTheRendererReads) {
    settings::studioLighting.set(StudioLightingSettings{});
    driver.click("Key");
    driver.frame();
    // Intensity, rotation, altitude and shadow softness.
    const std::vector<Rect2f> tracks = sliders();
    ASSERT_EQ(tracks.size(), 5u) << "with the emission intensity above the tabs";
    // Index 0 is the emission intensity and index 1 the light's own intensity, which puts the
    // rotation at 2.
    const Rect2f rotation = tracks[2];
    // A drag from the start to three quarters of the track turns the light from -180 to about 90 degrees.
    const float quarter = (rotation.max.x - rotation.min.x) / 4;
    drag({rotation.min.x + 1, rotation.center().y}, {rotation.max.x - quarter, rotation.center().y});
    const StudioLightingSettings lighting = settings::studioLighting.get();
    // Three quarters of 360 degrees counted from -180 is 90. The tolerance of 20 degrees is about
    // an eighteenth of the track.
    EXPECT_NEAR(lighting.keyLightAzimElevDeg.x, 90, 20);
    EXPECT_FLOAT_EQ(lighting.keyLightAzimElevDeg.y, StudioLightingSettings{}.keyLightAzimElevDeg.y);

    driver.click("Reset All");
    EXPECT_EQ(settings::studioLighting.get(), StudioLightingSettings{});
}

// Only the key light's tab is opened, yet the pickers of the fill and rim lights must be filled as
// well. The three colours differ, so a mix-up between lights would show.
TEST_F(EnvironmentPanel, TheLightsTabGivesEachLightsPickerItsColourWhicheverLightIsShown) {
    StudioLightingSettings lighting;
    lighting.keyLightHsv = {0.1f, 0.5f, 0.9f};
    lighting.filLightHsv = {0.4f, 0.6f, 0.7f};
    lighting.rimLightHsv = {0.8f, 0.3f, 0.5f};
    settings::studioLighting.set(lighting);
    // The pickers live outside the panel and may hold colours from earlier use; clearing them
    // means that a match below comes from the panel.
    for (const AppColorPicker picker : {AppColorPicker::KeyLight, AppColorPicker::FillLight, AppColorPicker::RimLight})
        appColorPicker(picker) = {};
    driver.click("Key");
    driver.frame();
    EXPECT_EQ(appColorPicker(AppColorPicker::KeyLight), lighting.keyLightHsv);
    EXPECT_EQ(appColorPicker(AppColorPicker::FillLight), lighting.filLightHsv);
    EXPECT_EQ(appColorPicker(AppColorPicker::RimLight), lighting.rimLightHsv);
}

TEST(EnvironmentPanelWithoutImageBasedLighting, OpensOnTheKeyLightAndTurnsTheEnvironmentBackgroundOff) {
    const bool controls = settings::enableIblControls.get();
    settings::enableIblControls.set(false);
    // Switched on first, so that finding it off at the end shows that the panel did it.
    settings::envUseIblForBackground.set(true);
    const std::unique_ptr<IGuiSupport> panel = supportPanelFactory(SupportMenu::Environment)();
    GuiAccessibleState state;
    zgui::test::GuiDriver driver{[&] { panel->gui(state); }};
    driver.frame();
    EXPECT_FALSE(driver.shows("Environment")) << "no image-based light tab";
    EXPECT_TRUE(driver.shows("Placement")) << "the key light's controls";
    driver.click("Background");
    driver.frame();
    EXPECT_FALSE(driver.shows("Show Environment Image"));
    EXPECT_FALSE(driver.shows("Blur"));
    EXPECT_FALSE(settings::envUseIblForBackground.get());
    settings::enableIblControls.set(controls);
}

TEST_F(EnvironmentPanel, EditsOfTheImageBasedLightAreSaved) {
    // Starting from the defaults makes the result of the click independent of the lighting stored
    // before the test.
    settings::studioLighting.set(StudioLightingSettings{});
    driver.click("Environment");
    driver.frame();
    driver.click("Reflections Only");
    EXPECT_TRUE(settings::studioLighting.get().iblSpecularOnly);
}

} // namespace
} // namespace zq
