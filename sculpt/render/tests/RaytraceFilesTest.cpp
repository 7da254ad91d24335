/*
 * Checks how trace settings are taken from a frame, how presets are saved and loaded, and how
 * traced planes become image files, with planes filled by hand in place of a trace. The tests that
 * touch the disk share one scratch folder, which their fixture deletes before and after each of
 * them, so two of them must not run at the same time. Key names, file names and some header bytes
 * are written out as literals, so a change of format has to be made here too.
 */
#include <cstring>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/PendingFile.h"
#include "engine/image/ImageFile.h"
#include "engine/render/RenderFrameInfo.h"
#include "sculpt/render/RaytracePreset.h"
#include "sculpt/render/RaytraceSceneView.h"
#include "sculpt/render/RaytraceSnapshotImages.h"
#include "tests/support/LogCapture.h"

namespace morvane {
namespace {

const Path kFolder(PathRoot::Scratch, "raytrace-files-test");

class RaytraceFilesTest : public testing::Test {
protected:
    // Cleared up front as well, since a run that was cut short never reaches the destructor and
    // leaves its files behind.
    RaytraceFilesTest() { kFolder.deleteDirectory(); }
    ~RaytraceFilesTest() override { kFolder.deleteDirectory(); }
};

TEST(RaytraceTraceSettings, DepthOfFieldIsTheCamerasAndOnlyAPositiveFocusTurnsItOn) {
    // A reference to settings that outlive this test, hence the copy put back at the end. The loop
    // uses EXPECT rather than ASSERT, which would return before the settings are restored.
    SculptRayTraceSettings& current = currentRayTraceSettings();
    const SculptRayTraceSettings kept = current;
    // Set apart from the frame's values below, so that a result taken from here instead of the
    // camera shows up.
    current.dofEnable = 1;
    current.focusDistance = 0.7f;
    current.focusBlur = 0.025f;
    RenderFrameInfo frame;
    const struct {
        float focusDistance;
        // Negative zero compares equal to zero, so it counts as no focus. The distance itself is
        // passed on unchanged even when it turns the effect off, as with -3.
        uint32_t dofEnable;
    } cases[] = {{3, 1}, {0, 0}, {-0.0f, 0}, {-3, 0}};
    for (const auto& [focusDistance, dofEnable] : cases) {
        frame.camera.focusDistance = focusDistance;
        frame.camera.focusBlur = 0.08f;
        const SculptRayTraceSettings traced = makeTraceSettings(frame);
        EXPECT_EQ(traced.dofEnable, dofEnable) << focusDistance;
        EXPECT_EQ(traced.focusDistance, focusDistance);
        EXPECT_EQ(traced.focusBlur, 0.08f);
    }
    current = kept;
}

TEST_F(RaytraceFilesTest, TheDefaultPresetIsOneLineOfSortedKeysThatLoadsBackEveryValue) {
    const SculptRayTraceSettings defaults;
    const RenderFrameInfo defaultFrame;
    const std::string text = rayTracePresetText(defaults, defaultFrame);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Searching backwards from position 0 can match only there, which makes this a test of the
    // prefix.
    EXPECT_EQ(text.rfind("{\"RayTraceSettings\":{", 0), 0u) << text;
    EXPECT_NE(text.find("\"u_dofEnable\":[0]"), std::string::npos) << text;
    // The float nearest to 0.001, written with the digits of a double, so that reading it back
    // gives the same float.
    EXPECT_NE(text.find("\"u_aoRayMinLength\":0.0010000000474974513"), std::string::npos) << text;
    const auto document = nlohmann::json::parse(text);
    EXPECT_EQ(document["RayTraceSettings"]["u_shadowConeCosThetaMax"].size(), 3u);
    for (const auto& [name, object] : document.items()) {
        std::string previous;
        for (const auto& [key, value] : object.items()) {
            EXPECT_LT(previous, key);
            previous = key;
        }
    }

    SculptRayTraceSettings changed;
    changed.aoSamplesSqrt = 3;
    changed.shadowSamplesSqrt = 2;
    changed.shadowConeCosThetaMax = {0.5f, 0.25f, -0.5f};
    changed.aoRayMinLength = 0.01f;
    changed.aoRayMaxLength = 2;
    changed.aoDirectMulAmount = 0.5f;
    changed.reflectionStrength = 0.3f;
    changed.reflectionFadeDistance = 7;
    changed.reflectionBlur = 0.2f;
    changed.focusDistance = 3;
    changed.focusBlur = 0.1f;
    changed.fov = 9;
    changed.diffuseBounces = 2;
    changed.dofEnable = 1;
    changed.reflectionEnable = 1;
    RenderFrameInfo changedFrame;
    changedFrame.clearColor = {0.1f, 0.2f, 0.3f, 1};
    changedFrame.bgColorLo = {0.4f, 0.5f, 0.6f};
    changedFrame.bgColorHi = {0.7f, 0.8f, 0.9f};
    changedFrame.bgColorRamp = 2;
    changedFrame.bgVignetteToe = 0.3f;
    changedFrame.bgVignetteShoulder = 0.4f;
    changedFrame.toneMapEnabled = false;
    changedFrame.bloomEnabled = true;
    changedFrame.bloomThreshold = {1, 2, 3};
    changedFrame.bloomTint = {0.5f, 0.6f, 0.7f};
    changedFrame.bloomStrength = 2;
    changedFrame.sceneTint = {0.9f, 0.8f, 0.7f};
    changedFrame.sceneStrength = 3;
    const Path path = kFolder / "preset.json";
    ASSERT_TRUE(saveRayTraceSettings(changed, changedFrame, path).ok());
    SculptRayTraceSettings loaded;
    RenderFrameInfo loadedFrame;
    ASSERT_TRUE(loadRayTraceSettings(loaded, loadedFrame, path).ok());
    // Exact equality, although values such as 0.3f have no short exact decimal form: the text must
    // carry enough digits for each float.
    EXPECT_EQ(loaded, changed);
    // Comparing the texts limits the check of the frame to the values that a preset holds.
    EXPECT_EQ(rayTracePresetText(loaded, loadedFrame), rayTracePresetText(changed, changedFrame));
}

TEST_F(RaytraceFilesTest, ABadPresetIsReadUpToItsFirstBadKeyAndSaysWhyWhileLargeCountsAreClamped) {
    const RenderFrameInfo defaultFrame;
    const SculptRayTraceSettings defaults;
    nlohmann::json valid = nlohmann::json::parse(rayTracePresetText(defaults, defaultFrame));
    // Edits a copy of the valid preset; a null key removes the whole object.
    const auto without = [&](const char* object, const char* key) {
        nlohmann::json document = valid;
        if (key)
            document[object].erase(key);
        else
            document.erase(object);
        return document.dump();
    };
    const auto with = [&](const char* object, const char* key, nlohmann::json value) {
        nlohmann::json document = valid;
        document[object][key] = std::move(value);
        return document.dump();
    };
    // Whether the first ray-trace value, the last one and a scene value read before the tone mapping were taken.
    const struct {
        const char* what;
        std::string text;
        const char* message;
        // These follow from the order of reading: the ray-trace values come first, then the
        // scene's. Without u_fov, aoSamplesSqrt has already been read, while diffuseBounces comes
        // later and keeps the caller's 3. In the scene, bgColorRamp is read after bgColorLo and
        // before toneMapEnabled, so a bad bgColorLo leaves it at 5 and a bad toneMapEnabled does
        // not.
        bool firstRead, lastRead, sceneRead;
    } refused[] = {
        {"no scene settings", without("SceneSettings", nullptr), "SceneSettings", true, true, false},
        {"a missing key", without("RayTraceSettings", "u_fov"), "u_fov", true, false, false},
        {"a string for a number", with("RayTraceSettings", "u_focusBlur", "wide"), "u_focusBlur", true, false, false},
        {"a fraction for a count", with("RayTraceSettings", "u_aoSamplesSqrt", 1.5), "u_aoSamplesSqrt", false, false,
         false},
        {"a short colour", with("SceneSettings", "bgColorLo", {1, 2}), "bgColorLo", true, true, false},
        {"a number for a switch", with("SceneSettings", "toneMapEnabled", 1), "toneMapEnabled", true, true, true},
        {"not JSON", "{\"RayTraceSettings\": ", "JSON", false, false, false},
        {"an array", "[1, 2, 3]", "JSON", false, false, false},
        {"nothing", "", "JSON", false, false, false},
    };
    const Path path = kFolder / "bad.json";
    for (const auto& [what, text, message, firstRead, lastRead, sceneRead] : refused) {
        ASSERT_TRUE(replaceFile(path, std::string_view(text)).ok());
        SculptRayTraceSettings settings;
        // The marks 7, 3 and 5 tell an untouched value from one that was read, which works only
        // while the defaults differ from them.
        settings.aoSamplesSqrt = 7;
        settings.diffuseBounces = 3;
        RenderFrameInfo frame;
        frame.bgColorRamp = 5;
        const Result loaded = loadRayTraceSettings(settings, frame, path);
        EXPECT_FALSE(loaded.ok()) << what;
        EXPECT_NE(std::string(loaded.error().text()).find(message), std::string::npos)
            << what << ": " << loaded.error().text();
        EXPECT_EQ(settings.aoSamplesSqrt, firstRead ? defaults.aoSamplesSqrt : 7u) << what;
        EXPECT_EQ(settings.diffuseBounces, lastRead ? defaults.diffuseBounces : 3u) << what;
        EXPECT_EQ(frame.bgColorRamp, sceneRead ? defaultFrame.bgColorRamp : 5) << what;
    }

    // A billion still fits in 32 bits, so it is a valid count that gets lowered to the limit, not
    // a bad key.
    ASSERT_TRUE(replaceFile(path, with("RayTraceSettings", "u_aoSamplesSqrt", 1'000'000'000)).ok());
    SculptRayTraceSettings settings;
    RenderFrameInfo frame;
    ASSERT_TRUE(loadRayTraceSettings(settings, frame, path).ok());
    EXPECT_EQ(settings.aoSamplesSqrt, kMaxSamplesPerAxis);

    // Grows the valid preset with zero bytes to 100 << 20 = 104,857,600 bytes. The load must fail
    // although the text at the front is still good.
    std::filesystem::resize_file(path.toString(), 100ull << 20);
    EXPECT_FALSE(loadRayTraceSettings(settings, frame, path).ok());
    EXPECT_FALSE(loadRayTraceSettings(settings, frame, kFolder / "missing.json").ok());
}

// A depth of 0 marks a pixel without a hit and is left out of the range. For {1, 0, 3} the range
// is 1 to 3, so 1 becomes 0 and 3 becomes 65535, the value the background takes too. The flag
// turns the scale round, background included.
TEST(RaytraceSnapshotFiles, DepthRunsFromNearToFarOverTheHitsWithTheBackgroundFar) {
    EXPECT_EQ(depthSamples(std::vector<float>{1, 0, 3}, false), (std::vector<uint16_t>{0, 65535, 65535}));
    EXPECT_EQ(depthSamples(std::vector<float>{1, 0, 3}, true), (std::vector<uint16_t>{65535, 0, 0}));
    EXPECT_EQ(depthSamples(std::vector<float>{0, 0}, false), (std::vector<uint16_t>{65535, 65535}));
    EXPECT_EQ(depthSamples(std::vector<float>{0, 0}, true), (std::vector<uint16_t>{0, 0}));
    // Hits at one depth give a range of zero width, which must not be divided by; they all count
    // as near.
    EXPECT_EQ(depthSamples(std::vector<float>{2, 2}, false), (std::vector<uint16_t>{0, 0}));
}

TEST(RaytraceSnapshotFiles, TheSwitchesChooseTheFilesAndTheSubFolderTakesTheExtras) {
    RaytraceSnapshotSettings settings{.path = Path(PathRoot::Scratch, "Images/raytrace"), .subFolder = "parts"};
    std::vector<std::string> paths;
    for (const SnapshotFile& file : snapshotFiles(settings))
        paths.push_back(file.path.relative());
    // The order matters as well, since whole vectors are compared.
    EXPECT_EQ(paths, (std::vector<std::string>{"Images/raytrace.png", "Images/parts/raytrace_normal.png",
                                               "Images/parts/raytrace_albedo.png", "Images/parts/raytrace_depth.png",
                                               "Images/parts/raytrace.hdr"}));
    // relative() leaves out the root, so it is checked apart.
    for (const SnapshotFile& file : snapshotFiles(settings))
        EXPECT_EQ(file.path.root(), PathRoot::Scratch);

    // Assigning a whole new value also resets the sub-folder, so the extras now sit beside the
    // picture. The extension given in the path is replaced by the chosen format's. Depth is still
    // switched on but gets no file, as it is written only as PNG.
    settings = {.path = Path(PathRoot::Scratch, "Images/shot.png"), .writeHdr = false, .png = false};
    paths.clear();
    for (const SnapshotFile& file : snapshotFiles(settings))
        paths.push_back(file.path.relative());
    EXPECT_EQ(paths, (std::vector<std::string>{"Images/shot.bmp", "Images/shot_normal.bmp", "Images/shot_albedo.bmp"}));
}

TEST_F(RaytraceFilesTest, APresetThatCannotBeSavedOrLoadedIsLoggedWithTheReason) {
    // A file where the preset's folder should be.
    ASSERT_TRUE(replaceFile(kFolder / "blocker", std::string_view("x")).ok());
    ASSERT_TRUE(replaceFile(kFolder / "broken.json", std::string_view("{\"RayTraceSettings\": ")).ok());
    SculptRayTraceSettings settings;
    RenderFrameInfo frame;
    const struct {
        const char* what;
        std::function<Result()> run;
    } failures[] = {
        {"save", [&] { return saveRayTraceSettings(settings, frame, kFolder / "blocker" / "preset.json"); }},
        {"load", [&] { return loadRayTraceSettings(settings, frame, kFolder / "broken.json"); }},
    };
    for (const auto& [what, run] : failures) {
        // Made anew for each case and before the call, so the count below covers that call alone.
        const test::LogCapture log;
        const Result result = run();
        ASSERT_FALSE(result.ok()) << what;
        // Exactly one line: the reason must be neither lost nor logged a second time.
        EXPECT_EQ(log.count(fmt::format("[I]: {}", result.error().text())), 1) << what;
    }
}

TEST_F(RaytraceFilesTest, EveryImageIsWrittenWholeAndAFileThatCannotBeIsNamedAndSkipped) {
    constexpr uint32_t kWidth = 4, kHeight = 3;
    // Seven words a pixel: colour, normal, albedo and depth take one each, and the linear colour
    // takes three floats. Here that is 7 * 4 * 3 = 84 words.
    std::vector<uint32_t> planes(7 * kWidth * kHeight, 0xFF336699);
    RaytraceSnapshotSettings settings{.path = kFolder / "still", .width = kWidth, .height = kHeight};
    ASSERT_TRUE(writeSnapshotImages(planes, settings).ok());
    for (const SnapshotFile& file : snapshotFiles(settings))
        EXPECT_TRUE(file.path.isFile()) << file.path.toString();
    const std::string png = *(kFolder / "still.png").readAll();
    const Image color = decodeImage(std::as_bytes(std::span(png.data(), png.size())));
    EXPECT_EQ(color.width(), kWidth);
    EXPECT_EQ(color.height(), kHeight);

    // A folder where the normal image should go.
    ASSERT_TRUE((kFolder / "blocked_normal.png").createDirectory());
    settings.path = kFolder / "blocked";
    const Result written = writeSnapshotImages(planes, settings);
    ASSERT_FALSE(written.ok());
    // The error has to name the file that failed, since the others are written all the same.
    EXPECT_NE(std::string(written.error().text()).find("blocked_normal.png"), std::string::npos)
        << written.error().text();
    // The file that cannot be written is skipped; the images after it are still written.
    for (const SnapshotFile& file : snapshotFiles(settings))
        if (file.image != SnapshotImage::Normal) EXPECT_TRUE(file.path.isFile()) << file.path.toString();
    EXPECT_FALSE(writeSnapshotImages(std::span(planes).first(10), settings).ok());
}

TEST_F(RaytraceFilesTest, ThePicturesAreFourChannelPngsWithThePlanesAlphaOrThreeChannelBmps) {
    constexpr uint32_t kWidth = 2, kHeight = 2;
    constexpr size_t kPixels = kWidth * kHeight;
    // Each picture plane with a background pixel, whose alpha is 0, beside three opaque ones.
    std::vector<uint32_t> planes(7 * kPixels, 0xFF336699);
    // Planes lie one after another, so this clears words 0, 4 and 8: the first pixel of colour,
    // normal and albedo.
    for (size_t plane = 0; plane < 3; ++plane)
        planes[plane * kPixels] = 0;
    for (const bool png : {true, false}) {
        // Depth and HDR are off because their files have other layouts than the checks below
        // expect.
        const RaytraceSnapshotSettings settings{.path = kFolder / (png ? "png" : "bmp"),
                                                .width = kWidth,
                                                .height = kHeight,
                                                .writeDepth = false,
                                                .writeHdr = false,
                                                .png = png};
        ASSERT_TRUE(writeSnapshotImages(planes, settings).ok());
        for (const SnapshotFile& file : snapshotFiles(settings)) {
            const std::string bytes = *file.path.readAll();
            if (png) {
                // A PNG starts with 8 bytes of signature, 8 of chunk length and type, and 4 each
                // of width and height. Bit depth is therefore byte 24 and colour type byte 25.
                ASSERT_GT(bytes.size(), 26u);
                EXPECT_EQ(bytes[24], 8) << file.path.toString() << ": 8 bits a channel";
                EXPECT_EQ(bytes[25], 6) << file.path.toString() << ": red, green, blue and alpha";
                const Image image =
                    decodeImage(std::as_bytes(std::span(bytes.data(), bytes.size())), ImageChannels::AsStored);
                ASSERT_EQ(image.format(), PixelFormat::RGBA8) << file.path.toString();
                // Byte 3 is the alpha of the cleared pixel, byte 7 that of the opaque one next to
                // it.
                EXPECT_EQ(image.channels<uint8_t>()[3], 0) << file.path.toString() << ": the background stays clear";
                EXPECT_EQ(image.channels<uint8_t>()[7], 0xFF) << file.path.toString();
            } else {
                // A BMP has a 14-byte file header and here at least a 40-byte info header, 54 in
                // all. The bit count lies 14 bytes into the second, at byte 28.
                ASSERT_GT(bytes.size(), 54u);
                EXPECT_EQ(bytes[28], 24) << file.path.toString() << ": 24 bits a pixel";
            }
        }
    }
}

} // namespace
} // namespace morvane
