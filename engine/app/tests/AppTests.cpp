/*
 * Drives an application headlessly, frame by frame, and checks what it does from the trace its
 * hooks leave. The test application and its probe system append to one shared list, so an expected
 * list states the order of hooks across both. Most tests start the application, change one input
 * such as the clock, window size, headset or exit request, then step a frame and compare. Time
 * comes from a manual clock except where real sleeping or another thread is under test. The last
 * tests leave frames aside and check frame pacing sums, command line parsing and the wording for
 * scenes that cannot be opened.
 */
#include <gmock/gmock.h>
#include <imgui.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>

#include "engine/app/App.h"
#include "engine/app/AppTimer.h"
#include "engine/app/CommandLine.h"
#include "engine/app/FramePacing.h"
#include "engine/core/RedrawRequest.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/ml/MLEngine.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/reflect/SpdlogSettings.h"
#include "engine/window/PlatformWindowManager.h"
#include "engine/window/testing/ScriptedUser.h"
#include "tests/support/LogCapture.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using Calls = std::vector<std::string>;

// Writes into the application's own list through a reference, so that list has to outlive the
// system.
class Probe final : public System<Probe> {
public:
    explicit Probe(Calls& calls) : m_calls(calls) {}

    // Assigned after the system is added, and so read only when the systems are composed; false
    // makes that composition fail.
    bool starts = true;
    // While false, a requested close is held back and the loop goes on stepping; an exit with a
    // failure code does not wait for it.
    bool ready = true;

    bool _onAddedToScene() override { return starts; }
    void _onUpdate(float seconds) override { m_calls.push_back(fmt::format("update {:.3f}", seconds)); }
    bool _onStop() override { return ready; }
    void _onRemovedFromScene() override { m_calls.push_back("removed"); }

private:
    Calls& m_calls;
};

class ProbedApp final : public App {
public:
    // The headless width is where the "resize 800" of a first frame comes from.
    ProbedApp() : App({.name = "Probed", .headlessSize = Vec2i(800, 600)}) {}
    // Has to happen here and not in the base destructor: by then the overrides would no longer be
    // called, and the list that the probe writes "removed" into would be destroyed. Tests that
    // stop the application themselves make this a second call.
    ~ProbedApp() override { stop(); }

    // Clears the list first, so whatever hooks wrote during the start or between frames is dropped
    // and the result holds this one step. It expects the loop to go on; tests of the ending call
    // step directly.
    Calls frame() {
        calls.clear();
        EXPECT_TRUE(step());
        return calls;
    }

    Calls calls;
    // Copied into the probe during the start, so a test sets it before init or run.
    bool systemStarts = true;
    /// What the application tells of its own picture, beyond the window's events and the main thread's work.
    bool pictureChanges = true;
    /// A headset shows the scene and paces the frames.
    bool headsetShowing = false;
    // Decides whether stopping flushes the device before the systems are removed.
    bool renderDevice = false;
    bool watchdogWanted = false;
    std::vector<bool> hangs;
    /// Frames that `run` goes through before the application asks to leave; none asks.
    int framesToRun = 0;

private:
    bool wantsDeadlockWatchdog() const override { return watchdogWanted; }
    void onHang(bool hung) override { hangs.push_back(hung); }
    void _onStart(SystemComposition& composition) override {
        composition.add<Probe>(calls).starts = systemStarts;
        // The exit code given here is what run returns when a system refuses to start.
        if (!_composeSystems()) requestExit("Composition failed", ExitCode::CompositionFailed);
    }
    void preUpdate(double) override { calls.push_back("pre"); }
    void postUpdate(double) override {
        calls.push_back("post");
        // Zero switches the countdown off, since the first condition then keeps the decrement from
        // running. With 3 the counter goes 2, 1, 0 and the third frame asks to leave.
        if (framesToRun > 0 && --framesToRun == 0) requestExit("Ran its frames", ExitCode::Success);
    }
    void onResize(Vec2i size) override {
        calls.push_back(fmt::format("resize {}", size.x));
        // The base class tells the resize listeners, so "told" follows the "resize" entry in the
        // list.
        App::onResize(size);
    }
    bool pictureMayHaveChanged() override { return pictureChanges; }
    bool pacedByHeadset() const override { return headsetShowing; }
    bool hasRenderDevice() const override { return renderDevice; }
    void flushRenderDevice() override { calls.push_back("flush"); }
    bool render(double, bool) override {
        calls.push_back("render");
        return true;
    }
    void skipRender() override { calls.push_back("skip"); }
    void afterRender(double) override { calls.push_back("after"); }
};

// The clock is declared before the application, so it is there when the application is constructed
// and is destroyed after it.
class AppFrames : public testing::Test {
protected:
    ManualClock clock;
    ProbedApp app;
};

TEST(AppLifetime, DestroyingTheApplicationShutsTheMlEngineDown) {
    // The shutdown is for good: every application that an earlier test destroyed in this process has made it. The
    // engine starts here as it does in a new process.
    mlEngineState().shutDown = false;
    // Declared outside the block, so the context object itself survives the application.
    std::shared_ptr<ml_engine::MLEngineContext> context;
    {
        ProbedApp app;
        ASSERT_EQ(app.init(), 0);
        context = _mlEngineInitContext();
    }
    // The test still holds a reference, so a null here means that the application let go of the
    // shared state's context, not that its last owner vanished.
    EXPECT_EQ(mlEngineState().context, nullptr);
    EXPECT_THROW(_mlEngineInitContext(), std::runtime_error);
}

TEST(AppWatchdog, WatchesTheLoopOnlyOfAnApplicationThatWantsIt) {
    for (const bool wanted : {false, true}) {
        ProbedApp app;
        app.watchdogWanted = wanted;
        ASSERT_EQ(app.init(), 0);
        // A watchdog that starts tells that the loop is not hung.
        EXPECT_EQ(app.hangs, wanted ? std::vector{false} : std::vector<bool>{}) << wanted;
        app.frame();
    }
}

// The first frame also reports the initial window size, after the posted work and before
// rendering. A gap of 2 seconds reaches the systems as 0.1, while now counts it whole: 0.02 + 2 =
// 2.02 against a total time of 0.02 + 0.1 = 0.12.
TEST_F(AppFrames, RunTheirHooksInOrderWithAClampedTime) {
    ASSERT_EQ(app.init(), 0);
    clock.advance(0.02);
    mainThreadExecutor().add([&] { app.calls.push_back("posted"); });
    EXPECT_THAT(app.frame(), ElementsAre("pre", "update 0.020", "post", "posted", "resize 800", "render", "after"));
    clock.advance(2);
    EXPECT_THAT(app.frame(), ElementsAre("pre", "update 0.100", "post", "render", "after"));
    EXPECT_NEAR(app.now(), 2.02, 1e-6);
    EXPECT_NEAR(app.totalTime(), 0.12, 1e-6);
}

TEST_F(AppFrames, RestAFewFramesAfterTheLastChangeUntilSomethingWakesThem) {
    constexpr int kFrameLimit = 20;
    app.init();
    // Left true, this would report a change in each frame and the loop would not come to rest.
    app.pictureChanges = false;
    test::ScriptedUser user(app.windows().input());
    // The frames drawn before the first that is not.
    const auto framesUntilRest = [&] {
        // The bound turns an application that never rests into a failed comparison with 20 instead
        // of an endless loop.
        for (int drawn = 0; drawn < kFrameLimit; ++drawn) {
            const Calls calls = app.frame();
            // A frame at rest calls skipRender in place of render, and lastFrameDrawn has to agree
            // with that.
            if (std::ranges::count(calls, "skip")) {
                EXPECT_FALSE(app.lastFrameDrawn());
                EXPECT_EQ(std::ranges::count(calls, "render"), 0);
                return drawn;
            }
            EXPECT_TRUE(app.lastFrameDrawn());
        }
        return kFrameLimit;
    };
    ASSERT_LT(framesUntilRest(), kFrameLimit);
    // The first call ended on a skipped frame, so this one has to meet a skipped frame at once.
    EXPECT_EQ(framesUntilRest(), 0) << "a frame at rest stays at rest";

    const struct {
        const char* name;
        std::function<void()> wake;
    } wakes[] = {
        {"a pointer move", [&] { user.moveTo({10, 20}); }},
        {"a key", [&] { user.tap({KeyCode::A}); }},
        {"the pen", [&] { app.windows().tablet().inject({.pen = {.inRange = true, .hovering = true}}); }},
        {"a redraw asked for", [] { requestRedraw(); }},
        {"main-thread work", [] { mainThreadExecutor().add([] {}); }},
        {"a resize", [&] { app.windows().window().setSize({700, 500}); }},
        {"the application's own change", [&] { app.pictureChanges = true; }},
    };
    for (const auto& [name, wake] : wakes) {
        wake();
        const Calls woken = app.frame();
        // Taken back after a single frame, so the last row also tests a change that comes once and
        // then settles.
        app.pictureChanges = false;
        EXPECT_EQ(std::ranges::count(woken, "render"), 1) << name;
        // The frame that woke has read the input that woke it; a few more draw while what it changed settles.
        const int more = framesUntilRest();
        EXPECT_GE(more, 1) << name;
        EXPECT_LT(more, kFrameLimit) << name;
    }
}

TEST_F(AppFrames, GoOnWithoutRenderingWhileMinimised) {
    app.init();
    // Uses up the initial resize, which would otherwise show in the lists below.
    app.frame();
    const ScopedSubscription listener = app.addResizeListener([&](Vec2i) { app.calls.push_back("told"); });

    app.windows().window().setSize({0, 0});
    // A window of size zero still reaches the resize hook, but with the last real width of 800,
    // and the listener is not told. Neither render nor skip is called. The clock stands still,
    // hence the 0.000.
    EXPECT_THAT(app.frame(), ElementsAre("pre", "update 0.000", "post", "resize 800", "after"));
    app.windows().window().setSize({900, 600});
    EXPECT_THAT(app.frame(), ElementsAre("pre", "update 0.000", "post", "resize 900", "told", "render", "after"));

    // The headset goes on showing the scene while the window is minimised.
    app.headsetShowing = true;
    // Minimising gives the same resize entry as before, again without telling the listener, but
    // the frame is now rendered for the headset.
    app.windows().window().setSize({0, 0});
    EXPECT_THAT(app.frame(), ElementsAre("pre", "update 0.000", "post", "resize 900", "render", "after"));
    EXPECT_THAT(app.frame(), ElementsAre("pre", "update 0.000", "post", "render", "after"));
    // A paused headset shows nothing, and neither does the window.
    app.vrPaused = true;
    EXPECT_THAT(app.frame(), ElementsAre("pre", "update 0.000", "post", "after"));
    app.vrPaused = false;
    EXPECT_THAT(app.frame(), ElementsAre("pre", "update 0.000", "post", "render", "after"));
}

TEST_F(AppFrames, AreSpacedOutAtTheDesktopsRateWhileTheHeadsetIsPaused) {
    // At ten frames a second each drawn frame is followed by a sleep of about a tenth of a second, which a headset's
    // runtime takes the place of only while it shows the scene.
    settings::targetRefreshOverride.set(10);
    app.headsetShowing = true;
    app.vrPaused = true;
    // Each of the three frames has to be followed by its sleep: two sleeps of a tenth of a second
    // would make about 0.2, below the 0.25 asked for at the end.
    app.framesToRun = 3;
    // Real time, because the manual clock does not move while the loop sleeps.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(app.run(), ExitCode::Success);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    // The setting is shared by the process and would slow down later tests that use run.
    settings::targetRefreshOverride.set(0);
    EXPECT_GE(spent.count(), 0.25) << "the loop did not sleep between the paused headset's frames";
}

TEST_F(AppFrames, EndWhenTheSystemsAreReadyOrTheExitIsAFailure) {
    app.init();
    app.getSystem<Probe>()->ready = false;
    app.windows().requestClose();
    // Each step asks the probe again, and the close request stays pending until it is ready.
    EXPECT_TRUE(app.step());
    EXPECT_TRUE(app.step());
    app.getSystem<Probe>()->ready = true;
    EXPECT_FALSE(app.step());

    // Not ready again, so that only the failure code can explain why the next step ends the loop.
    app.getSystem<Probe>()->ready = false;
    app.requestExit("Broken", ExitCode::RenderingFailed);
    EXPECT_FALSE(app.step());
    app.stop();
    EXPECT_EQ(app.calls.back(), "removed");
}

TEST_F(AppFrames, NeverRunAfterAFailedStart) {
    app.systemStarts = false;
    EXPECT_EQ(app.run(), ExitCode::CompositionFailed);
    // Without a "pre" entry no frame was begun, not even a first one.
    EXPECT_THAT(app.calls, testing::Not(testing::Contains("pre")));
}

TEST_F(AppFrames, FireTimersOnceEachEvenWhenCallbacksDestroyThem) {
    app.init();
    int repeats = 0;
    AppTimer repeating(100ms, AppTimer::Mode::Repeat, [&] { ++repeats; });
    // Optional, so that a callback can destroy a timer while the timers are being fired.
    std::optional<AppTimer> destroyer, victim;
    // Destroys its own timer first and then still uses its captures, so the callable has to live
    // until it returns, even though its timer is gone. The victim is due in the same frame and
    // must not fire any more.
    destroyer.emplace(100ms, AppTimer::Mode::Repeat, [&] {
        destroyer.reset();
        victim.reset();
    });
    victim.emplace(100ms, AppTimer::Mode::Once, [] { FAIL(); });
    for (AppTimer* timer : {&repeating, &*destroyer, &*victim})
        timer->start();

    // Nothing fires at 99 ms, and the repeating timer fires at 100. The jump of 1000 ms spans ten
    // periods but gives a single call, and the next period counts from that frame, so 99 ms later
    // the count is still 2.
    for (const auto& [step, expected] : {std::pair{99ms, 0}, {1ms, 1}, {1000ms, 2}, {99ms, 2}}) {
        clock.advance(step);
        app.frame();
        EXPECT_EQ(repeats, expected);
    }
    EXPECT_FALSE(destroyer);
}

TEST_F(AppFrames, RestartARepeatingTimerOnlyOnceItsCallbackHasReturned) {
    app.init();
    std::vector<bool> runningInCallback;
    std::optional<AppTimer> slow;
    slow.emplace(100ms, AppTimer::Mode::Repeat, [&] {
        // Reads the state from inside the callback, where the timer must not count as running yet.
        runningInCallback.push_back(slow->isRunning());
        clock.advance(30ms);
    });
    slow->start();

    // Fires at 100 ms, and its callback takes until 130 ms: the next period counts from there.
    for (const auto& [step, fired] : {std::pair{100ms, 1u}, {70ms, 1u}, {30ms, 2u}}) {
        clock.advance(step);
        app.frame();
        EXPECT_EQ(runningInCallback.size(), fired);
    }
    EXPECT_THAT(runningInCallback, testing::Each(false));
    EXPECT_TRUE(slow->isRunning());
}

TEST_F(AppFrames, GiveTheKeyboardToTheDeveloperInterfaceWhileItWantsIt) {
    app.init();
    // ImGui takes the new context as the current one if there is none; destroying it at the end of
    // the test leaves none behind for the next.
    const std::unique_ptr<ImGuiContext, void (*)(ImGuiContext*)> context(ImGui::CreateContext(), ImGui::DestroyContext);
    ImGuiIO& io = ImGui::GetIO();
    test::ScriptedUser user(app.windows().input());
    std::string seenByTheApplication;
    const auto typeWithCtrl = [&](char32_t character) {
        user.press(KeyCode::LeftCtrl);
        user.type({&character, 1});
        // The frame's main-thread work runs after its update, which reads the keys that came before the frame.
        mainThreadExecutor().add([&] {
            // Reads the characters within the frame, when the feed has already decided who gets
            // them.
            for (const char32_t typed : app.windows().keyboard().typedCharacters())
                seenByTheApplication += static_cast<char>(typed);
        });
        app.frame();
    };

    typeWithCtrl('a');
    // ImGui works this flag out in NewFrame; the test sets it by hand instead.
    io.WantCaptureKeyboard = true;
    typeWithCtrl('b');
    // The first character came before ImGui wanted the keyboard and the second after, so each side
    // has to hold exactly one of them.
    EXPECT_EQ(seenByTheApplication, "a");
    EXPECT_THAT(std::vector(io.InputQueueCharacters.begin(), io.InputQueueCharacters.end()), ElementsAre('b'));
    EXPECT_TRUE(io.KeyCtrl);
}

TEST_F(AppFrames, GiveTheDeveloperInterfaceNoKeyWhileTheKeyboardPanelCapturesOrAWidgetTakesThem) {
    app.init();
    const std::unique_ptr<ImGuiContext, void (*)(ImGuiContext*)> context(ImGui::CreateContext(), ImGui::DestroyContext);
    ImGuiIO& io = ImGui::GetIO();
    // KeyMap holds indices into KeysDown, which is indexed by the engine's key codes, as the check
    // below relies on.
    io.KeyMap[ImGuiKey_A] = static_cast<int>(KeyCode::A);
    io.WantCaptureKeyboard = true;
    test::ScriptedUser user(app.windows().input());
    InternalKeyboardWrangler& keyboard = app.windows().keyboard();
    const struct {
        const char* name;
        bool capturing, taken, fed;
    } cases[] = {{"free", false, false, true}, {"capturing", true, false, false}, {"taken", false, true, false}};
    for (const auto& [name, capturing, taken, fed] : cases) {
        SCOPED_TRACE(name);
        keyboard.capture.capturing = capturing;
        keyboard.setTakenByGui(taken);
        user.press(KeyCode::LeftCtrl);
        user.press(KeyCode::LeftShift);
        user.press(KeyCode::A);
        user.type(U"a");
        // The queue hands out a key press a frame.
        while (!app.windows().input().empty())
            app.frame();
        EXPECT_EQ(io.KeysDown[static_cast<int>(KeyCode::A)], fed);
        EXPECT_EQ(io.KeyCtrl, fed);
        EXPECT_EQ(io.KeyShift, fed);
        // What is typed still reaches the interface's fields.
        EXPECT_THAT(std::vector(io.InputQueueCharacters.begin(), io.InputQueueCharacters.end()), ElementsAre('a'));
        // Emptied by hand, since each case expects a single character in the queue.
        io.InputQueueCharacters.resize(0);
        // Released so that a key fed in one case does not still count as down in the next.
        for (const KeyCode key : {KeyCode::A, KeyCode::LeftShift, KeyCode::LeftCtrl})
            user.release(key);
        while (!app.windows().input().empty())
            app.frame();
    }
    keyboard.capture = {};
    keyboard.setTakenByGui(false);
}

TEST_F(AppFrames, AnOpenDeveloperMenuOrAFocusedWindowTakesTheEscThatClosesIt) {
    app.init();
    const std::unique_ptr<ImGuiContext, void (*)(ImGuiContext*)> context(ImGui::CreateContext(), ImGui::DestroyContext);
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Asking for the pixels builds the font atlas, which NewFrame requires; the pixels themselves
    // are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.DisplaySize = {800, 600};
    // Keeps ImGui from reading or writing a settings file.
    io.IniFilename = nullptr;
    test::ScriptedUser user(app.windows().input());
    // The posted job looks for the press after the frame has read its input, and it runs before
    // frame returns, so the reference to the local flag holds. The second frame takes in the
    // release, which makes the next call's press a new one.
    const auto applicationSeesEsc = [&] {
        bool seen = false;
        user.press(KeyCode::Escape);
        mainThreadExecutor().add([&] { seen = app.windows().keyboard().wasPressed(KeyCode::Escape); });
        app.frame();
        user.release(KeyCode::Escape);
        app.frame();
        return seen;
    };
    // Runs one whole ImGui frame. EndPopup is called only if BeginPopup returned true, as ImGui
    // demands, and EndFrame is enough because nothing is drawn.
    const auto showMenu = [](bool open) {
        ImGui::NewFrame();
        if (open) ImGui::OpenPopup("menu");
        if (ImGui::BeginPopup("menu")) {
            ImGui::TextUnformatted("entry");
            ImGui::EndPopup();
        }
        ImGui::EndFrame();
    };

    showMenu(false);
    EXPECT_TRUE(applicationSeesEsc());
    showMenu(true);
    ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    EXPECT_FALSE(applicationSeesEsc());

    // A window with a close button takes the Esc while it has the focus, and loses it to a click in the view.
    // The second frame no longer counts the menu that the first one left.
    for (int frame = 0; frame < 2; ++frame) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({200, 0});
        ImGui::SetNextWindowSize({100, 100});
        // Passing a pointer to this flag is what gives the window its close button.
        bool open = true;
        ImGui::Begin("closable", &open);
        ImGui::End();
        ImGui::EndFrame();
    }
    // Without this check an Esc withheld below could be put down to the menu instead of the
    // window.
    ASSERT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    EXPECT_FALSE(applicationSeesEsc());
    // The window covers 200 to 300 across and 0 to 100 down, so this point lies outside it. Move,
    // press and release each get a frame of their own.
    user.moveTo({400, 400});
    app.frame();
    user.press(MouseButton::Left);
    app.frame();
    user.release(MouseButton::Left);
    app.frame();
    EXPECT_TRUE(applicationSeesEsc());
}

TEST_F(AppFrames, LogWhatLibrariesSayAtTheLevelOfTheirSetting) {
    ASSERT_EQ(app.applyOptions({}), 0);
    const test::LogCapture log;
    settings::spdlogGlobalLevel.set(spdlog::level::err);
    spdlog::warn("unheard");
    // The argument is itself a pair of braces: the message has to come out unchanged and not be
    // formatted a second time.
    spdlog::error("heard {}", "{}");
    // The geometry library finds its logger by this name, whether it logs before the bridge or after.
    const std::shared_ptr<spdlog::logger> geometry = spdlog::get("veltrix");
    ASSERT_NE(geometry, nullptr);
    // The logger's own level counts, not the global one: its warning is heard although the global
    // level is still at error.
    settings::spdlogVeltrixLevel.set(spdlog::level::warn);
    geometry->info("unheard");
    geometry->warn("heard from the geometry");
    settings::spdlogVeltrixLevel.set(spdlog::level::off);
    geometry->critical("unheard");
    EXPECT_THAT(log.lines(), ElementsAre("[S]: heard {}", "[W]: heard from the geometry"));
}

TEST(AppShutdown, WaitsForJobsThatStillPostToTheMainThread) {
    // Counts the closures that are still alive, since each of them holds a copy.
    const auto token = std::make_shared<int>();
    std::atomic<bool> finished = false;
    {
        ProbedApp app;
        // Takes the flag by reference, which holds only because destroying the application waits
        // for the job. The work it posts comes too late for a frame and has to be dropped without
        // being run.
        asyncExecutor().add([token, &finished] {
            std::this_thread::sleep_for(50ms);
            mainThreadExecutor().add([token] { FAIL(); });
            finished = true;
        });
    }
    EXPECT_TRUE(finished);
    // Only the test's own reference is left, so both the job and the work it posted have been
    // destroyed.
    EXPECT_EQ(token.use_count(), 1);
}

TEST(AppShutdown, WaitsForTheRenderDeviceBeforeAnySystemGoes) {
    for (const bool device : {true, false}) {
        SCOPED_TRACE(device);
        ProbedApp app;
        app.renderDevice = device;
        ASSERT_EQ(app.init(), 0);
        // Leaves only what stopping writes.
        app.calls.clear();
        const test::LogCapture log;
        app.stop();
        if (device)
            EXPECT_THAT(app.calls, ElementsAre("flush", "removed"));
        else
            EXPECT_THAT(app.calls, ElementsAre("removed"));
        EXPECT_EQ(log.count("Flushing render device"), device ? 1 : 0);
    }
}

TEST(FramePacing, FillsTheFrameAtTheOverrideOrAtLeast120Hertz) {
    // A positive override sets the rate: 1/30 s is 33.3 ms, less the 10 already spent, cut down to
    // 23.
    EXPECT_EQ(pacingSleep(0.010, 30, 144), 23ms);
    // With an override of zero or less the display's rate counts, raised to 120 if it is lower:
    // 8.33 - 1 gives 7 here. At 240 the next line has 4.17 - 1, giving 3.
    EXPECT_EQ(pacingSleep(0.001, 0, 60), 7ms);
    EXPECT_EQ(pacingSleep(0.001, -5, 240), 3ms);
    // A frame that took longer than its share gives zero and not a negative wait.
    EXPECT_EQ(pacingSleep(0.5, 30, 60), 0ms);
}

TEST(FramePacing, AtRestTicksTenTimesASecond) {
    // A tenth of a second less the 2 ms spent; a frame of 250 ms leaves nothing to wait for.
    EXPECT_EQ(restingWait(0.002), 98ms);
    EXPECT_EQ(restingWait(0.25), 0ms);
}

TEST(CommandLine, ReadsSwitchesAndRefusesNonsense) {
    const auto parse = [](std::vector<std::string> words) {
        // The first word stands for the program's name, as in argv.
        words.insert(words.begin(), "formwell");
        return parseCommandLine(words, &App::declareOptions);
    };
    // Here -h takes a height and is not a call for help, which is -?; on its own it is refused
    // below.
    const auto options = std::get<CommandLine>(parse({"--novr", "--disableScuplt", "-h", "800", "--config", "a"}));
    EXPECT_EQ(options.vr, false);
    EXPECT_EQ(options.disableSculpt, true);
    // A switch that is not given stays unset, which differs from one that is turned off.
    EXPECT_EQ(options.debugContext, std::nullopt);
    EXPECT_EQ(options.config, "a");
    for (const char* spelling : {"--disableScuplt", "--disableSculpt"})
        EXPECT_EQ(std::get<CommandLine>(parse({spelling})).disableSculpt, true) << spelling;
    EXPECT_EQ(std::get<CommandLine>(parse({"--enableSculpt"})).disableSculpt, false);
    EXPECT_NE(std::get<CommandLineError>(parse({"-?"})).text.find("--disableSculpt"), std::string::npos);
    EXPECT_NE(std::get<CommandLineError>(parse({"-?"})).text.find("--disableScuplt"), std::string::npos);

    // Help arrives as an error too, but with exit code 0, which tells it from a refusal.
    EXPECT_EQ(std::get<CommandLineError>(parse({"-?"})).exitCode, 0);
    // The engine's own options name no document: that is the application's to declare.
    for (const char* word : {"-h", "--height=-1", "--width=wide", "Scene.zelt"})
        EXPECT_NE(std::get<CommandLineError>(parse({word})).exitCode, 0) << word;

    // The program's name is left out and each argument gets a space in front. A backslash alone
    // needs no quotes; a space does, and then the inner quote is escaped and the backslash before
    // the closing quote is doubled, so that it does not escape that quote.
    EXPECT_EQ(quoteArguments(std::vector<std::string>{"formwell", "a\\b", "c \"d\\"}), R"( a\b "c \"d\\")");
}

TEST(CommandLine, ASceneThatCannotBeOpenedIsRefusedInWordsForWhoeverOpenedIt) {
    const Path folder = *Path::createTempDirectory("scenes");
    const std::string scene = (folder / "Scene.zelt").toString(), loop = (folder / "Loop.zelt").toString();
    // Opening the stream creates the file, which stays empty: it has to exist, while its content
    // does not matter.
    ASSERT_TRUE(std::ofstream(scene).good());
    // The link names itself as its target, so following it never arrives anywhere.
    std::filesystem::create_symlink(loop, loop);
    const std::string gone = (folder / "Gone.zelt").toString();
    // A folder that the program takes for a document, as one that it saved, is opened as a file is.
    const std::string saved = (folder / "Saved.zelt").toString();
    ASSERT_TRUE(std::filesystem::create_directory(saved));
    // The same folder is accepted with this test and refused without one, and the test accepts no
    // other folder. An empty answer means that nothing stands in the way of opening the path.
    const DocumentFolderTest isSaved = [&](const std::string& path) { return path == saved; };
    const struct {
        std::string path;
        DocumentFolderTest isDocumentFolder;
        std::string says;
    } cases[] = {
        {scene, {}, ""},
        {saved, isSaved, ""},
        {saved, {}, saved + " is a folder, not a scene file, so Formwell cannot open it."},
        {folder.toString(), isSaved, folder.toString() + " is a folder, not a scene file, so Formwell cannot open it."},
        {loop, {}, loop + " is a link that leads back to itself, so there is no scene to open."},
        {gone, {}, gone + " does not exist, so Formwell cannot open it."},
    };
    for (const auto& [path, isDocumentFolder, says] : cases)
        EXPECT_EQ(whyNoSceneFile(path, isDocumentFolder), says) << path;
}

} // namespace
} // namespace morvane
