/*
 * Starts the program as a user or a shell would and checks what can be seen from outside: the
 * window's state, exit codes, output, logs and the files left behind. Tests that need a window
 * that stays open use RunningApp, while starts expected to end by themselves go through runToEnd.
 * Starts within a test share one Installation, so settings, logs and a still running instance
 * carry over from one to the next. Window changes take effect with a delay, so the tests poll for
 * them before they go on.
 */
#include <gmock/gmock.h>

#include "tests/e2e/harness/RunningApp.h"

namespace morvane::test {
namespace {

using testing::HasSubstr;
using testing::Not;

struct Outcome {
    int exitCode;
    std::string output;
    std::string errors;
};

// The braces matter: their elements are evaluated from left to right, so both outputs are read
// after the wait for the process has returned.
Outcome runToEnd(const platform::ChildProcess::Command& command) {
    const auto process = startProgram(command);
    return {process->wait(kPatience).value(), process->output(), process->errorOutput()};
}

TEST(Startup, OpensAWindowThatClosesCleanlyAndReturnsAsItWasLeft) {
    const Desktop desktop;
    const Installation installation;
    constexpr Vec2i kSize{1700, 1010};
    constexpr Vec2i kPosition{120, 45};
    {
        RunningApp app(desktop, installation);
        EXPECT_EQ(desktop.title(app.window()), "Orvel Castrelle 3D Formwell");
        EXPECT_TRUE(desktop.hasState(app.window(), "_NET_WM_STATE_MAXIMIZED_HORZ"));
        EXPECT_GE(app.size().x, 1680);
        EXPECT_GE(app.size().y, 1000);
        EXPECT_EQ(app.screenshot().size(), app.size());
        // The temporary folder exists while the program runs and has to be gone once it has quit.
        EXPECT_TRUE(installation.tempFolder().isDirectory());

        desktop.resize(app.window(), kSize);
        desktop.xdotool({"windowmove", std::to_string(app.window()), "120", "45"});
        app.waitUntil("the move", [&] { return desktop.position(app.window()) == kPosition; });
        EXPECT_EQ(app.quit(), 0);
        EXPECT_THAT(app.log(), HasSubstr("Exit Requested. Reason: User quit from menu Code: 0"));
        EXPECT_THAT(app.log(), Not(testing::ContainsRegex(R"(\[[FS]\]: )")));
        EXPECT_FALSE(installation.tempFolder().exists());
    }
    RunningApp app(desktop, installation);
    EXPECT_EQ(app.size(), kSize);
    EXPECT_EQ(desktop.position(app.window()), kPosition);
}

TEST(Startup, FitsAScreenThatIsSmallerThanTheMinimumSize) {
    const Desktop desktop({1366, 768});
    const Installation installation;
    RunningApp app(desktop, installation);
    // Position plus size is the window's lower right corner. The comparison is strict, so 1367 and
    // 769 still allow a corner at exactly 1366, 768.
    app.waitUntil("the window to fit",
                  [&] { return allLess(desktop.position(app.window()) + app.size(), Vec2i(1367, 769)); });
}

TEST(Startup, StartsInFullScreenWithoutForgettingTheWindowedSize) {
    const Desktop desktop;
    const Installation installation;
    installation.configure("app.fullscreen: true\n");
    RunningApp app(desktop, installation);
    app.waitForLog("Framebuffer: 1920 x 1080");
    EXPECT_TRUE(desktop.hasState(app.window(), "_NET_WM_STATE_FULLSCREEN"));
    EXPECT_EQ(app.quit(), 0);
    // The full-screen size is that of the screen, 1920 x 1080. Stored as the window's size, it
    // would replace the one to go back to. The file is read after quitting, so that what the exit
    // writes is covered too.
    EXPECT_THAT(installation.propertyFile().readAll().value(), Not(HasSubstr("app.windowSize: [1920, 1080]")));
}

TEST(Startup, F11TakesTheWindowIntoFullScreenAndBack) {
    const Desktop desktop;
    const Installation installation;
    RunningApp app(desktop, installation);
    app.closeWelcome();
    const Vec2i windowed = app.size();
    ASSERT_FALSE(desktop.hasState(app.window(), "_NET_WM_STATE_FULLSCREEN"));

    app.tap("F11");
    app.waitUntil("full screen", [&] { return desktop.hasState(app.window(), "_NET_WM_STATE_FULLSCREEN"); });
    // The state and the size are awaited separately, since the window can be marked full screen
    // before it has its new size.
    app.waitUntil("the screen's size", [&] { return app.size() == Vec2i(1920, 1080); });
    app.waitForFrames(2);
    app.screenshot().save("full-screen");
    app.tap("F11");
    app.waitUntil("a window again", [&] { return !desktop.hasState(app.window(), "_NET_WM_STATE_FULLSCREEN"); });
    app.waitUntil("the windowed size", [&] { return app.size() == windowed; });
}

TEST(Startup, KeepsThreeOlderLogsAndHidesTheHomeFolder) {
    const Desktop desktop;
    const Installation installation;
    // The widths 100 to 103 tell the four starts apart in their logs. The start of RunningApp
    // below is the fifth and has the current log, which leaves 103, 102 and 101 as the older ones,
    // newest first, while 100 has dropped out.
    for (int start = 0; start < 4; ++start)
        runToEnd(installation.command({"--width", std::to_string(100 + start)}));

    writeFile(installation.home() / "a.zelt", "");
    RunningApp app(desktop, installation);
    // This start passes its document to the running instance, whose log then names it with the
    // home folder replaced.
    runToEnd(installation.command({(installation.home() / "a.zelt").toString()}));
    app.waitForLog("Document to open: REDACTED_USER_FOLDER/a.zelt");
    EXPECT_THAT(app.log(), HasSubstr("Setting semantic version to 0."));
    EXPECT_THAT(app.log(), testing::ContainsRegex(R"(-[0-9]{2}T[0-9:]{8}\.[0-9]{6} \[I\]: MORVANELOG)"));

    const auto logs = installation.logFile().parent().listFiles("*.log.*");
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_THAT(logs[0].readAll().value(), HasSubstr("start-up arguments: --width 103"));
    EXPECT_THAT(logs[2].readAll().value(), HasSubstr("start-up arguments: --width 101"));
}

TEST(Startup, ALaterStartHandsItsDocumentToTheFirst) {
    const Desktop desktop;
    const Installation installation;
    const Path document = installation.workFolder() / "a b.zelt";
    writeFile(document, "");
    auto second = installation.command({"--novr", "../a b.zelt"});
    // The relative path only leads to the document from this folder, so it has to be resolved
    // against the later start's working directory and not the first one's. The space in the name
    // shows that the argument stays in one piece.
    second.workingDirectory += "/elsewhere";
    Path::external(second.workingDirectory).createDirectory();

    RunningApp first(desktop, installation);
    // Minimised first, so that regaining the focus can only come from the handover.
    desktop.xdotool({"windowminimize", std::to_string(first.window())});
    const size_t minimised = first.waitForLog(", minimised");
    EXPECT_EQ(runToEnd(second).exitCode, 0);
    first.waitForLog(fmt::format("Document to open: {}\n", document));
    first.waitUntil("the window to come back", [&] { return desktop.focusedWindow() == first.window(); });
    // Searched from the minimising on, because the first start may have logged the same size
    // already.
    first.waitForLog(fmt::format("Framebuffer: {} x {}\n", first.size().x, first.size().y), minimised);

    const Outcome refused = runToEnd(installation.command({"--frobnicate"}));
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_THAT(refused.errors, HasSubstr("--frobnicate"));
    first.waitForLog("Return code would be");

    // A command line longer than the pipe takes in one message is not handed over in part.
    const Outcome undelivered = runToEnd(installation.command(std::vector<std::string>(16, std::string(100'000, 'x'))));
    // The sixteen arguments hold 1.6 million characters together, yet each stays below the 128 KiB
    // that Linux allows for a single one. An exit status keeps only eight bits, so -101 arrives as
    // 155.
    EXPECT_EQ(undelivered.exitCode, 256 - 101);
    EXPECT_THAT(undelivered.errors, HasSubstr("Could not hand the command line to the running instance"));

    // A killed instance cannot tidy up after itself. The successor has to open the document on its
    // own, whatever is left of the pipe.
    first.kill();
    RunningApp successor(desktop, installation, {"a b.zelt"});
    EXPECT_THAT(successor.log(), HasSubstr(fmt::format("Document to open: {}\n", document)));
    EXPECT_THAT(successor.log(), Not(HasSubstr("pipe that could not be created")));

    // A scene that a save wrote as a folder is named as a file is.
    successor.kill();
    const Path folderScene = installation.workFolder() / "Saved.zelt";
    writeFile(folderScene / "metadata.json", "{}");
    RunningApp third(desktop, installation, {"Saved.zelt"});
    EXPECT_THAT(third.log(), HasSubstr(fmt::format("Document to open: {}\n", folderScene)));
}

TEST(Startup, BadInputEndsWithOneMessageAndAFailingCode) {
    const Installation installation;
    // The cases with bad arguments have no display either, yet expect the message about the
    // argument: arguments are checked before a window is tried. Nothing can be created under
    // /proc, so the last case fails whatever rights the user has.
    const struct {
        std::vector<std::string> arguments;
        std::string environment;
        const char* message;
    } cases[] = {
        {{}, "DISPLAY", "Couldn't initialize glfw (X11: The DISPLAY environment variable is missing)\n"},
        {{"--frobnicate"}, "DISPLAY", "--frobnicate"},
        {{"--width=0"}, "DISPLAY", "--width"},
        {{"missing.zelt"}, "DISPLAY", "missing.zelt"},
        {{"--config", "missing.config"}, "DISPLAY", "Config file \"missing.config\" wasn't found\n"},
        {{}, "HOME=/proc/nobody", "Startup failure: Formwell could not create the folder /proc/nobody/"},
    };
    for (const auto& [arguments, environment, message] : cases) {
        auto command = installation.command(arguments);
        // A bare name takes the variable out of the environment, as the first case's message
        // requires, and NAME=value sets it.
        command.environment.push_back(environment);
        const Outcome outcome = runToEnd(command);
        EXPECT_THAT(outcome.exitCode, testing::AnyOf(2, 105, 109, 255)) << message;
        EXPECT_THAT(outcome.errors, HasSubstr(message));
        // A failed start must not leave its temporary folder behind either.
        EXPECT_FALSE(installation.tempFolder().exists()) << message;
    }

    const Outcome help = runToEnd(installation.command({"--help"}));
    EXPECT_EQ(help.exitCode, 0);
    // Help that was asked for is a success and goes to the standard output, unlike the messages
    // above.
    EXPECT_THAT(help.output, HasSubstr("File to open at start-up"));
}

TEST(Startup, ANamedConfigurationHasItsOwnTitleAndPreferences) {
    const Desktop desktop;
    const Installation installation;
    writeFile(installation.dataFolder() / "Studio.config", "_version: 1021\napp.alwaysOnTop: true\n");
    RunningApp app(desktop, installation, {"--config", "Studio.config", "--novr"});
    EXPECT_EQ(desktop.title(app.window()), "Orvel Castrelle 3D Formwell (Studio)");
    EXPECT_TRUE(desktop.hasState(app.window(), "_NET_WM_STATE_ABOVE"));
    EXPECT_EQ(app.quit(), 0);

    // A named configuration keeps its preferences in a file of its own, with hexadecimal digits in
    // its name. The --novr of this run is found there as app.vr: false.
    const auto files = installation.preferenceFolder().listFiles("*.props");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_THAT(files[0].filename(), testing::MatchesRegex(R"(override_[0-9a-f]+\.props)"));
    EXPECT_THAT(files[0].readAll().value(), HasSubstr("app.vr: false"));
}

TEST(Startup, MovesThePreferencesOfEarlierVersions) {
    const Installation installation;
    writeFile(installation.userDataFolder() / "Preferences/shortcuts.txt", "mine");
    // Even a start that only prints the help moves the folder, so no desktop is needed here.
    runToEnd(installation.command({"--help"}));
    EXPECT_EQ((installation.preferenceFolder() / "shortcuts.txt").readAll(), "mine");
    EXPECT_FALSE((installation.userDataFolder() / "Preferences").exists());
}

} // namespace
} // namespace morvane::test
