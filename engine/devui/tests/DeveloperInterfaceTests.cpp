/*
 * Tests the developer interface through a GPU device, with simulated mouse and keyboard input and
 * pixels read back from a target. The fixture joins the backend, the host of the windows and the
 * console; start() builds them anew, as a restart of the program would, while the settings and the
 * layout file carry over. A test usually sets the visible windows, registers its own, runs frames
 * and then checks the library's state, the settings, the file or the image. Two plain tests at the
 * end cover the console's lines and the names of user-facing windows without a device.
 */
#include <csignal>
#include <set>
#include <thread>

#include <sys/resource.h>

#include <gmock/gmock.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "engine/core/File.h"
#include "engine/core/Path.h"
#include "engine/devui/DebugConsole.h"
#include "engine/devui/EditorUISystem.h"
#include "engine/devui/ImGuiBackend.h"
#include "engine/devui/UserFacingWindows.h"
#include "engine/gpu/GpuPassTimes.h"
#include "engine/gpu/GraphicsSettings.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/math/Color.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/reflect/ShellSettings.h"

namespace morvane::test {
namespace {

using testing::ElementsAre;

constexpr int kWidth = 760, kHeight = 460;
// Channels of 0 and 1 are the same in sRGB and in linear values, so these compare directly with
// what is read back. The scene has no red and no green, so either can come only from the
// interface.
constexpr PixelImage::Pixel kScene{0, 0, 1, 1}, kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1};

class DeveloperInterface : public GpuTest {
protected:
    DeveloperInterface() {
        settings::enableImguiHomeButton.set(true);
        // Cleared before start(), so that windows left open by another test do not appear in this
        // one.
        settings::visibleDeveloperWindows.set({});
        start();
    }

    ~DeveloperInterface() override {
        // The backend writes its layout as it ends, so it must go before the file is deleted, or a
        // layout would be left for the next test.
        backend.reset();
        Path(PathRoot::PreferenceDirectory, "imgui.ini").deleteFile();
        feature::userFacingImgui.set(false);
        settings::experimentalUserFacingImgui.set(false);
    }

    void start() {
        // Ended before its successor is made, so that its layout is on disk when the new one reads
        // it. The assignment alone would build the new backend first.
        backend.reset();
        backend = std::make_unique<ImGuiBackend>(device);
        host.reset();
        host = std::make_unique<EditorUISystem>();
        host->_onAddedToScene();
        host->setShown(true);
        // The console, as the application brings it.
        console = std::make_unique<DebugConsole>();
        Logger::attachSink(*console);
        host->registerWindow("debug console", "Misc", "Debug Console", [this] { console->draw(); });
    }

    void frames(int count = 1) {
        while (count--) {
            // Each frame counts as a full second, so that waits such as the library's delay before
            // saving a layout pass within a few frames.
            backend->beginFrame(1.0f, kWidth, kHeight);
            host->_onUpdate(1.0f);
        }
    }

    void click(ImVec2 position) {
        ImGui::GetIO().MousePos = position;
        // The first frame only moves the mouse there, the second presses, the third releases, and
        // the last lets the result settle.
        for (const bool down : {false, true, false, false}) {
            ImGui::GetIO().MouseDown[0] = down;
            frames();
        }
    }

    void chooseInFirstMenu(int item) {
        frames();
        click({20, 9});
        click({40, 33.0f + item * ImGui::GetTextLineHeightWithSpacing()});
    }

    PixelImage renderOverScene() {
        auto context = device.beginRenderContext("Scene");
        context->clearTexture(*target.colorTexture(), {kScene[0], kScene[1], kScene[2], kScene[3]});
        // Submitted before the interface renders, or the clear would wipe out what the interface
        // drew.
        device.submit(std::move(context));
        backend->render(target);
        return readPixels(*target.colorTexture());
    }

    RenderTarget target{device, kWidth, kHeight, PixelFormat::SRGB8A8};
    std::unique_ptr<ImGuiBackend> backend;
    std::unique_ptr<EditorUISystem> host;
    std::unique_ptr<DebugConsole> console;
};

int countPixels(const PixelImage& image, const PixelImage::Pixel& colour) {
    // The tolerance takes up the rounding of the target's 8-bit channels. All channels are
    // compared, alpha included.
    const auto near = [](float a, float b) { return std::abs(a - b) < 0.01f; };
    const auto matches = [&](const PixelImage::Pixel& pixel) { return std::ranges::equal(pixel, colour, near); };
    return static_cast<int>(std::ranges::count_if(image.pixels, matches));
}

TEST_F(DeveloperInterface, TheConsoleOpensByMouseShowsTheLogAndReopensAfterARestart) {
    // Sixty lines would fit into the display's 460 pixels only at under 8 pixels each, so the
    // warning and the severe line below show only if the console displays its latest lines.
    for (int i = 0; i < 60; ++i)
        logInfo("An ordinary line, number {}", i);
    logWarning("A warning");
    // Two hundred wide letters run past the window's right edge, which the column of pixels
    // checked below depends on.
    logSevere("A severe line {}", std::string(200, 'M'));
    chooseInFirstMenu(0);
    frames(2);

    const PixelImage image = renderOverScene();
    savePng(*target.colorTexture(), "debug-console");
    const ImRect window = ImGui::FindWindowByName("Debug Console")->Rect();
    EXPECT_GT(countPixels(image, kRed), 500);
    // The target is read back in linear values, in which an sRGB green of 128 out of 255 is 0.216.
    EXPECT_GT(countPixels(image, {1, 0.216f, 0, 1}), 50);
    // Just right of the window the scene must show along its whole height; a long line that
    // escaped the clip rectangle would colour it.
    for (int y = window.Min.y; y < window.Max.y; ++y)
        ASSERT_TRUE(pixelNear(image.at(window.Max.x + 3, y), kScene)) << y;

    // After the restart the window can be open only by way of the settings, and in its old place
    // only by way of the layout file.
    start();
    frames(2);
    EXPECT_EQ(ImGui::FindWindowByName("Debug Console")->Pos.x, window.Min.x);
    // The close button, near the right end of the title bar. Closing must also take the window out
    // of the settings.
    click({window.Max.x - 12, window.Min.y + 9});
    EXPECT_THAT(settings::visibleDeveloperWindows.get(), testing::IsEmpty());
}

TEST_F(DeveloperInterface, TheHostOffersOnlyTheWindowsThatOthersRegister) {
    // A new host replaces the fixture's, which already has the console under "Misc"; here that
    // menu must be missing until a window is registered.
    host.reset();
    host = std::make_unique<EditorUISystem>();
    host->_onAddedToScene();
    host->setShown(true);
    frames(2);
    EXPECT_FALSE(host->menuTitleRectangle("Misc"));
    host->registerWindow("placed", "Misc", "Placed", [] {});
    frames(2);
    EXPECT_TRUE(host->menuTitleRectangle("Misc"));
}

TEST_F(DeveloperInterface, MenusFollowRegistrationAndTheMode) {
    // No window is ever registered as "absent"; its entry must still survive the changes below.
    settings::visibleDeveloperWindows.set({"absent", "crash"});
    std::map<std::string, bool> visible;
    // "memory usage" is registered twice, and the second time moves it to the end: the menu holds
    // the console, "crash", "cpu profiling" and "memory usage", so item 3 is the last of these.
    for (const char* id : {"memory usage", "crash", "cpu profiling", "memory usage"}) {
        host->registerWindow(id, "Misc", id, [&visible, id](bool shown) { visible[id] = shown; }, false);
    }
    chooseInFirstMenu(3);
    // Registered windows come first, in the order of their registration, and unknown names follow.
    EXPECT_THAT(settings::visibleDeveloperWindows.get(), ElementsAre("crash", "memory usage", "absent"));

    // "crash" is no longer offered, and still draws.
    settings::enableImguiHomeButton.set(false);
    feature::userFacingImgui.set(true);
    settings::experimentalUserFacingImgui.set(true);
    // With "crash" gone from the menu, "cpu profiling" has moved up from item 2 to item 1.
    chooseInFirstMenu(1);
    host->closeWindow("memory usage");
    frames();
    // Each entry holds the value of the last call, so the false shows that a closed window's
    // callback ran once it was no longer shown.
    EXPECT_EQ(visible,
              (std::map<std::string, bool>{{"crash", true}, {"cpu profiling", true}, {"memory usage", false}}));

    visible.clear();
    settings::experimentalUserFacingImgui.set(false);
    frames();
    EXPECT_FALSE(host->isShown());

    settings::enableImguiHomeButton.set(true);
    host->setShown(true);
    // The host is shown again just before it stops, so the frame after this proves that the stop
    // itself ends both the callbacks and the drawing.
    EXPECT_TRUE(host->_onStop());
    frames();
    EXPECT_THAT(visible, testing::IsEmpty());
    EXPECT_EQ(countPixels(renderOverScene(), kScene), kWidth * kHeight);
}

TEST_F(DeveloperInterface, DrawsLongListsImagesAndCallbacksWithinTheirClipRectangles) {
    const uint32_t greenTexel = IM_COL32(0, 255, 0, 255);
    Texture green(device, {.width = 1, .height = 1, .format = PixelFormat::RGBA8}, &greenTexel);
    // With the host hidden, the image holds nothing but what the test adds to the two lists below.
    host->setShown(false);
    frames();

    // One quad for each pixel of 200 x 100 makes 80,000 vertices.
    ImDrawList& back = *ImGui::GetBackgroundDrawList();
    // A 16-bit index reaches only 65,536 vertices. With such indices, a renderer that ignored a
    // command's vertex offset would draw the later quads over earlier ones, and the count of red
    // pixels would fall short.
    for (float y = 0; y < 100; ++y) {
        for (float x = 0; x < 200; ++x)
            back.AddRectFilled({x, y}, {x + 1, y + 1}, IM_COL32(255, 0, 0, 255));
    }
    ImDrawList& front = *ImGui::GetForegroundDrawList();
    int calls = 0;
    front.AddCallback(
        [](const ImDrawList*, const ImDrawCmd* command) { ++*static_cast<int*>(command->UserCallbackData); }, &calls);
    // The clip rectangle leaves 30 × 20 = 600 pixels of an image of 150 × 150.
    front.PushClipRect({300, 200}, {330, 220});
    front.AddImage(&green, {250, 150}, {400, 300});
    front.PopClipRect();

    const PixelImage image = renderOverScene();
    EXPECT_EQ(countPixels(image, kRed), 200 * 100);
    EXPECT_EQ(countPixels(image, kGreen), 30 * 20);
    // A clip rectangle shifted right or down would keep the count of 600 but miss this first
    // pixel.
    EXPECT_TRUE(pixelNear(image.at(300, 200), kGreen));
    EXPECT_EQ(calls, 1);
}

TEST_F(DeveloperInterface, AFrameOfCallbacksAloneCallsThemAndLeavesTheSceneAsItWas) {
    host->setShown(false);
    frames();
    int calls = 0;
    const ImDrawCallback count = [](const ImDrawList*, const ImDrawCmd* command) {
        ++*static_cast<int*>(command->UserCallbackData);
    };
    // Callbacks add no vertices, so a renderer that returned early on empty buffers would skip
    // both of them.
    ImGui::GetBackgroundDrawList()->AddCallback(count, &calls);
    ImGui::GetForegroundDrawList()->AddCallback(count, &calls);

    EXPECT_EQ(countPixels(renderOverScene(), kScene), kWidth * kHeight);
    EXPECT_EQ(calls, 2);
}

TEST_F(DeveloperInterface, TranslucentBackgroundsAndTheEdgesOfLettersBlendAsTheSrgbValuesThatTheyAre) {
    // In sRGB values, what the library's colours mean: a window's background of black at 0.85 over white text leaves
    // 0.15 of the text. The blend follows a power curve, which the sRGB curve leaves by up to 0.04 in its toe.
    const struct {
        float source, alpha, destination;
    } cases[] = {{0, 0.85f, 1}, {0, 0.85f, 0.5f}, {1, 0.5f, 0}, {1, 0.25f, 0}, {0.4f, 1, 0.9f}};
    for (const auto& [source, alpha, destination] : cases) {
        SCOPED_TRACE(fmt::format("{} at {} over {}", source, alpha, destination));
        host->setShown(false);
        frames();
        const auto byte = [](float value) { return static_cast<ImU32>(std::lround(255 * value)); };
        const ImU32 grey = byte(source);
        ImGui::GetBackgroundDrawList()->AddRectFilled({0, 0}, {float(kWidth), float(kHeight)},
                                                      IM_COL32(grey, grey, grey, byte(alpha)));
        // A clear takes linear values, so an sRGB 0.5 goes in as about 0.214; the pixel read back
        // is turned the other way before it is compared.
        const float behind = srgbToLinear(destination);
        auto context = device.beginRenderContext("Scene");
        context->clearTexture(*target.colorTexture(), {behind, behind, behind, 1});
        device.submit(std::move(context));
        backend->render(target);
        const float shown = linearToSrgb(readPixels(*target.colorTexture()).at(kWidth / 2, kHeight / 2)[0]);
        // White at 0.5 over black must show 0.5. Blended in linear values it would show about
        // 0.735, far outside the tolerance.
        EXPECT_NEAR(shown, source * alpha + destination * (1 - alpha), 0.04f);
    }
}

TEST_F(DeveloperInterface, TheMenuBarAndTheTitlesOfWindowsTakeTheWindowsOwnWarmColours) {
    settings::visibleDeveloperWindows.set({"tinted"});
    host->registerWindow("tinted", "Misc", "Tinted", [] {});
    frames(3);
    const ImGuiWindow& window = *ImGui::FindWindowByName("Tinted");
    const PixelImage image = renderOverScene();
    // Each is translucent, over what has no red and no green: in sRGB values, those are the colour's times its alpha.
    const auto over = [](ImVec4 colour) { return std::array{colour.x * colour.w, colour.y * colour.w}; };
    const auto shownAt = [&](float x, float y) {
        const PixelImage::Pixel& pixel = image.at(int(x), int(y));
        return std::array{linearToSrgb(pixel[0]), linearToSrgb(pixel[1])};
    };
    const auto expectNear = [](std::array<float, 2> shown, std::array<float, 2> expected, const char* what) {
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR(shown[channel], expected[channel], 0.04f) << what << " channel " << channel;
    };
    // Sampled near the right end of the bar, away from the menu titles on the left.
    expectNear(shownAt(kWidth - 4, ImGui::GetFrameHeight() / 2), over({0.55f, 0.40f, 0.40f, 0.80f}), "menu bar");
    // The two states differ by more than the tolerance, with a red of 0.72 × 0.87 = 0.63 against
    // 0.61 × 0.83 = 0.51, so the expected colour has to follow the window's state.
    const ImVec4 title = window.Active ? ImVec4(0.72f, 0.46f, 0.46f, 0.87f) : ImVec4(0.61f, 0.42f, 0.42f, 0.83f);
    // Forty pixels in from the right edge avoids the close button, and two pixels down stays above
    // the title's text.
    expectNear(shownAt(window.Pos.x + window.Size.x - 40, window.Pos.y + 2), over(title), "title");
}

TEST_F(DeveloperInterface, AWindowStaysWithinTheDisplayBelowTheMenuBar) {
    settings::visibleDeveloperWindows.set({"placed"});
    host->registerWindow("placed", "Misc", "Placed", [] {});
    frames();
    // The library keeps a window's object as long as its context, so the reference stays good
    // while the window is moved and resized.
    const ImGuiWindow& window = *ImGui::FindWindowByName("Placed");
    const float bar = ImGui::GetFrameHeight();
    // Left where a larger display had it, past the right edge; then larger than the display; then above the bar.
    const struct {
        ImVec2 position, size;
    } cases[] = {
        {{kWidth - 100.f, 50}, {300, 200}}, {{20, 30}, {kWidth + 200.f, kHeight * 2.f}}, {{-40, 0}, {300, 200}}};
    // The first window spans 660 to 960 and has to move left to 460 or less; the second, 960 wide,
    // has to shrink to the display's 760; the third has to come right to 0 and down below the bar.
    for (const auto& [position, size] : cases) {
        SCOPED_TRACE(fmt::format("at {}, {} of {} x {}", position.x, position.y, size.x, size.y));
        ImGui::SetWindowPos("Placed", position);
        ImGui::SetWindowSize("Placed", size);
        frames(2);
        EXPECT_GE(window.Pos.x, 0);
        EXPECT_GE(window.Pos.y, bar);
        EXPECT_LE(window.Pos.x + window.Size.x, kWidth);
        EXPECT_LE(window.Pos.y + window.Size.y, kHeight);
        EXPECT_EQ(window.Size.x, std::min(size.x, float(kWidth))) << "a window that fits keeps its size";
    }
}

TEST_F(DeveloperInterface, ALayoutWithTablesNoTableCanHaveIsReadForTheRestOfIt) {
    // Column counts below one or beyond what a table holds, as a damaged or hand-edited layout may give them.
    const std::string_view layout =
        "[Window][Placed]\nPos=123,77\nSize=300,200\nCollapsed=0\n\n"
        "[Table][0x00000001,-5]\nColumn 0  Width=5\n\n"
        "[Table][0x00000002,2147483647]\nColumn 0  Width=5\n\n"
        "[Table][0x00000003,2]\nColumn 0  Width=40\nColumn 1  Weight=1.0000\n";
    // Written before any frame has run. The file has to outlast the end of the fixture's first
    // backend, inside start(), to be read by the next one.
    ASSERT_TRUE(Path(PathRoot::PreferenceDirectory, "imgui.ini").open(OpenMode::Write)->writeAll(layout));
    settings::visibleDeveloperWindows.set({"placed"});
    start();
    host->registerWindow("placed", "Misc", "Placed", [] {});
    frames(2);

    const ImGuiWindow& window = *ImGui::FindWindowByName("Placed");
    EXPECT_EQ(window.Pos.x, 123);
    EXPECT_EQ(window.Pos.y, 77);
    EXPECT_EQ(ImGui::TableSettingsFindByID(1), nullptr);
    EXPECT_EQ(ImGui::TableSettingsFindByID(2), nullptr);
    // This table stands after both refused ones, so finding it shows that a refusal does not end
    // the reading.
    ASSERT_NE(ImGui::TableSettingsFindByID(3), nullptr);
    EXPECT_EQ(ImGui::TableSettingsFindByID(3)->ColumnsCount, 2);
}

TEST_F(DeveloperInterface, EachConfigurationKeepsItsOwnLayoutWhateverTheCaseOfItsName) {
    // 64-bit FNV-1a of "developer", in lower-case hexadecimal.
    const Path own(PathRoot::PreferenceDirectory, "imgui-f5e349073aebf74d.ini");
    const Path shared(PathRoot::PreferenceDirectory, "imgui.ini");
    own.deleteFile();
    shared.deleteFile();
    settings::visibleDeveloperWindows.set({"placed"});
    for (const std::string_view name : {"Developer", "DEVELOPER"}) {
        // In the first turn this ends the fixture's own backend, which has run no frame and must
        // not write the shared file checked below.
        backend.reset();
        backend = std::make_unique<ImGuiBackend>(device, name);
        host->registerWindow("placed", "Misc", "Placed", [] {});
        frames(2);
        // The layout is on disk for certain only once the backend has ended, so the files are
        // checked after this.
        backend.reset();
        EXPECT_NE(own.readAll().value_or("").find("[Window][Placed]"), std::string::npos) << name;
        EXPECT_FALSE(shared.exists()) << name;
        // Deleted in each turn, so that the second spelling cannot pass on the file that the first
        // one wrote.
        own.deleteFile();
    }
    start();
}

TEST_F(DeveloperInterface, TheFontAndEveryFrameAreDrawnInContextsOfTheirOwnNames) {
    // The pass times name each submitted context.
    settings::gpuPassTimes.set(true);
    // The setting is on only while this device is made; the device keeps its pass times after the
    // setting goes off again.
    const std::unique_ptr<RenderDevice> timed = RenderDevice::create({.debugContext = true}).value();
    settings::gpuPassTimes.set(false);
    ASSERT_NE(timed->passTimes(), nullptr);
    loadShippedTechniques(*timed);
    std::set<std::string> names;
    {
        const RenderTarget timedTarget{*timed, kWidth, kHeight, PixelFormat::SRGB8A8};
        backend.reset();
        backend = std::make_unique<ImGuiBackend>(*timed);
        // A frame's times are read back some frames later, and a report may fall due between two frames.
        for (uint32_t frame = 0; frame < 2 * GpuPassTimes::kReadbackDelay + 2; ++frame) {
            frames();
            backend->render(timedTarget);
            timed->flush();
            timed->passTimes()->report();
            // Names are gathered over all the reports, since the font's upload and the later
            // frames need not appear in the same one.
            for (const GpuPassTimes::PassTime& pass : timed->passTimes()->lastReport())
                names.insert(pass.name);
        }
        // Ended here, while the device that it draws with still lives; the target goes at the end
        // of this block for the same reason.
        backend.reset();
    }
    EXPECT_THAT(names, testing::IsSupersetOf({"FontTextureLoad", "ImGui"}));
    start();
}

TEST_F(DeveloperInterface, ALayoutThatCannotBeWrittenWholeLeavesTheLastOneAsItWas) {
    const Path file(PathRoot::PreferenceDirectory, "imgui.ini");
    settings::visibleDeveloperWindows.set({"placed"});
    start();
    host->registerWindow("placed", "Misc", "Placed", [] {});
    frames(2);
    // Ending the backend writes the layout that the failed saves below must leave untouched.
    backend.reset();
    const std::optional<std::string> last = file.readAll();
    ASSERT_TRUE(last && last->find("[Window][Placed]") != std::string::npos);
    start();
    host->registerWindow("placed", "Misc", "Placed", [] {});

    // A file may grow no further than a few bytes, as on a full disk, while the console opens and the program ends.
    constexpr rlim_t kRoom = 32;
    // A write beyond the limit raises SIGXFSZ, whose default action ends the process. With the
    // signal ignored, the write fails with an error instead.
    const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    rlimit full = limit;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    full.rlim_cur = kRoom;
    // The limit holds for the whole process: between here and its restoration nothing may leave
    // the test early, or later tests could not write their files either.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    // Frames of a second each: the library's time between saves passes.
    chooseInFirstMenu(0);
    // Eight frames make eight seconds, more than the five that the library waits by default before
    // it saves. The end of the backend then tries once more.
    frames(8);
    backend.reset();
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, ignored);
    // The whole content is compared, so a shortened file fails as well as a missing one.
    EXPECT_EQ(file.readAll(), last);

    // With room again, the console's place is kept.
    start();
    host->registerWindow("placed", "Misc", "Placed", [] {});
    chooseInFirstMenu(0);
    frames(8);
    backend.reset();
    EXPECT_NE(file.readAll().value_or("").find("[Window][Debug Console]"), std::string::npos);
}

TEST_F(DeveloperInterface, AMenuTallerThanTheDisplayShowsEveryItemInColumns) {
    // Far more than the display's height holds in one column.
    constexpr int kItems = 60;
    for (int item = 0; item < kItems; ++item) {
        const std::string id = fmt::format("window {}", item);
        host->registerWindow(id, "Many", id, [](bool) {}, false);
    }
    frames();
    const auto title = host->menuTitleRectangle("Many");
    ASSERT_TRUE(title);
    click({title->centre().x, title->centre().y});
    frames();
    // Collects the furthest right edge of the items, since the columns together must also fit the
    // display's width.
    float right = 0;
    for (int item = 0; item < kItems; ++item) {
        const auto rectangle = host->menuItemRectangle(fmt::format("window {}", item));
        ASSERT_TRUE(rectangle) << item;
        EXPECT_GE(rectangle->min.y, title->max.y) << item;
        EXPECT_LE(rectangle->max.y, kHeight) << item;
        right = std::max(right, rectangle->max.x);
    }
    EXPECT_LE(right, kWidth);
    // Without columns all the items would share one left edge, and the last could not start to the
    // right of the first.
    EXPECT_GT(host->menuItemRectangle("window 59")->min.x, host->menuItemRectangle("window 0")->max.x)
        << "the last item stands in a column of its own";
}

TEST_F(DeveloperInterface, EscClosesTheInnermostMenuThenTheFocusedWindowsOneByOne) {
    const std::vector<std::string> ids{"first", "second", "third"};
    settings::visibleDeveloperWindows.set(ids);
    for (const std::string& id : ids) {
        host->registerWindow(id, "Misc", id, [] { ImGui::TextUnformatted("A line"); });
    }
    const auto visible = [&] {
        std::vector<std::string> shown;
        std::ranges::copy_if(ids, std::back_inserter(shown),
                             [&](const std::string& id) { return host->isVisible(id); });
        return shown;
    };
    const auto pressEscape = [&] {
        ImGuiIO& io = ImGui::GetIO();
        // Held for one frame and released for the next, so that each call counts as a new press
        // and not as one key held down.
        io.KeysDown[io.KeyMap[ImGuiKey_Escape]] = true;
        frames();
        io.KeysDown[io.KeyMap[ImGuiKey_Escape]] = false;
        frames();
    };
    frames(2);
    click({20, 9});
    // With these flags the library ignores the name and answers for any popup at any level.
    ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));

    pressEscape();
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    // The press that closed the menu must not reach the windows as well.
    EXPECT_EQ(visible(), ids);
    // The middle window gets the focus, so that neither the first nor the last in the list would
    // be closed by chance.
    ImGui::SetWindowFocus("second");
    pressEscape();
    EXPECT_THAT(visible(), ElementsAre("first", "third"));
    // The focus is not set again, so these two presses close both windows only if each close
    // passes the focus to one that remains.
    pressEscape();
    pressEscape();
    EXPECT_THAT(visible(), testing::IsEmpty());
    EXPECT_THAT(settings::visibleDeveloperWindows.get(), testing::IsEmpty());
}

TEST(DebugConsole, KeepsTheLatestLinesOfAllThreadsInOrder) {
    constexpr int kThreads = 3, kLinesEach = 500;
    DebugConsole console;
    Logger::attachSink(console);
    {
        // The threads join as the vector goes at the end of this block, so that every line has
        // been logged before the lines are read.
        std::vector<std::jthread> threads;
        for (int thread = 0; thread < kThreads; ++thread) {
            threads.emplace_back([thread] {
                for (int line = 0; line < kLinesEach; ++line)
                    logInfo("{} {}", thread, line);
            });
        }
    }

    const std::vector<std::string> lines = console.lines();
    // The threads log 3 × 500 = 1500 lines in all, so this check needs kMaxLines to be no more
    // than that.
    ASSERT_EQ(lines.size(), DebugConsole::kMaxLines);
    std::array<int, kThreads> following;
    following.fill(kLinesEach);
    // Read from the newest line back, because how many of each thread's oldest lines were dropped
    // depends on the timing. Each thread's count starts at 500 and is lowered before the
    // comparison, so its last line must be 499, the one before it 498, and so on.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        // The size of the literal counts its closing zero, which here stands for the blank after
        // the colon: index 5 is the thread's digit. This holds for up to ten threads.
        const int thread = line->at(std::size("[I]:")) - '0';
        ASSERT_EQ(*line, fmt::format("[I]: {} {}", thread, --following.at(thread)));
    }
}

TEST(UserFacingWindows, AreNamedExactly) {
    // The refused names are each one slip away from an offered one: a letter's case, a blank at
    // the end or a missing prefix.
    const std::pair<const char*, bool> cases[] = {{"Zq::Camera", true},       {"Zq::camera", false},
                                                  {"Zq::Camera ", false},     {"Camera", false},
                                                  {"system profiling", true}, {"System profiling", false}};
    for (const auto& [id, offered] : cases)
        EXPECT_EQ(isUserFacingWindow(id), offered) << id;
}

} // namespace
} // namespace morvane::test
