// A crash of a program with capture running, the report window answered on a real desktop, and the report uploaded
// and posted to services on 127.0.0.1.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "engine/crash/CrashDatabase.h"
#include "tests/e2e/harness/Desktop.h"
#include "tests/e2e/harness/RunningApp.h"
#include "tests/e2e/harness/Wait.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/http/FaultServer.h"

namespace morvane::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReportKey = "Fw7kq2Lm9Xz4Rt";
constexpr const char* kDescription = "It crashed while I smoothed the ear";
constexpr const char* kEmail = "ana@example.com";

std::string program(const char* name) {
    return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

std::string contentOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

/// The services, the crash database and the window's settings of one crash.
class CrashScene {
public:
    explicit CrashScene(bool withAddresses) {
        fs::remove_all(m_root);
        fs::create_directories(m_received);
        setenv("CRASH_SERVICE_FOLDER", m_received.c_str(), 1);
        m_server = std::make_unique<FaultServer>(FaultServer::Options{.extensions = {CRASH_SERVICE_SCRIPT}});
        std::ofstream settings(m_settings);
        settings << "[General]\ncrashPagesAddress=https://crashes.example.test\n"
                 << "bugReportAddress=" << (withAddresses ? m_server->url("") : "") << "\nreportKey=" << kReportKey
                 << "\n";
        settings.close();
        fs::permissions(m_settings, fs::perms::owner_read | fs::perms::owner_write);
        if (withAddresses) m_address = "http://0123456789abcdef@127.0.0.1:" + std::to_string(m_server->port()) + "/7";
    }

    /// The crash program's command, with its window on `desktop`.
    platform::ChildProcess::Command crash(const Desktop& desktop, std::vector<std::string> wrapper = {}) const {
        std::vector<std::string> arguments = std::move(wrapper);
        for (const std::string& argument :
             {program("crash_test_program"), std::string("null-write"), program("crash_handler"), m_database.string(),
              program("crash_report_window"), m_address, m_settings.string()})
            arguments.push_back(argument);
        return {.arguments = arguments, .environment = {"DISPLAY=" + desktop.displayName(), "QT_QPA_PLATFORM=xcb"}};
    }

    std::vector<crash::CrashReport> reports() const {
        return crash::CrashDatabase::open(m_database.string())->reports();
    }
    const fs::path& received() const { return m_received; }
    const fs::path& database() const { return m_database; }
    FaultServer& server() { return *m_server; }

    const fs::path& settings() const { return m_settings; }

private:
    /// Each test's own, as the tests of one process share their temporary folder.
    fs::path m_root = fs::temp_directory_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::path m_received = m_root / "received";
    fs::path m_database = m_root / "minidumps";
    fs::path m_settings = m_root / "crash_report_window.ini";
    std::string m_address;
    std::unique_ptr<FaultServer> m_server;
};

WindowId waitForReportWindow(const Desktop& desktop) {
    WindowId found = 0;
    waitUntil("the crash report window", [&] {
        for (const WindowId window : desktop.windows())
            if (desktop.title(window) == "Bug Report") found = window;
        return found != 0;
    });
    return found;
}

/// The message that follows the report window: another window of the same title.
WindowId waitForMessageAfter(const Desktop& desktop, WindowId dialog) {
    WindowId found = 0;
    waitUntil("the message after the report window", [&] {
        for (const WindowId window : desktop.windows())
            if (window != dialog && desktop.title(window) == "Bug Report") found = window;
        return found != 0;
    });
    return found;
}

/// Waits until the window has the keys, then clicks into the description, as a user starts.
void clickDescription(const Desktop& desktop, WindowId window) {
    const std::string id = std::to_string(window);
    waitUntil("the report window to have the focus", [&] {
        desktop.xdotool({"windowactivate", "--sync", id});
        return desktop.focusedWindow() == window;
    });
    const Vec2i size = desktop.size(window);
    desktop.xdotool(
        {"mousemove", "--window", id, std::to_string(size.x / 2), std::to_string(size.y / 3), "click", "1"});
}

/// Types into the form as a user does: the description, the address, then Tab to "Send report" and Space.
void describeAndSend(const Desktop& desktop, WindowId window) {
    clickDescription(desktop, window);
    desktop.xdotool({"type", "--delay", "5", kDescription});
    desktop.xdotool({"key", "--delay", "50", "Tab", "ctrl+a"});
    desktop.xdotool({"type", "--delay", "5", kEmail});
    desktop.xdotool({"key", "--delay", "50", "Tab", "space"});
}

TEST(CrashReport, ADescribedCrashIsUploadedOnceAndPostedWithItsLinkAndFreshCredentials) {
    const Desktop desktop({1024, 768});
    CrashScene scene(true);
    const auto crashed = startProgram(scene.crash(desktop));
    EXPECT_EQ(crashed->wait(kPatience), 128 + SIGSEGV);

    const WindowId window = waitForReportWindow(desktop);
    desktop.screenshot(window).save("crash-report-window");
    describeAndSend(desktop, window);
    waitUntil("the report to be completed", [&] {
        const auto reports = scene.reports();
        return reports.size() == 1 && reports[0].state == crash::ReportState::Completed &&
               !fs::exists(scene.database() / "pending_payload");
    });

    const crash::CrashReport report = scene.reports()[0];
    EXPECT_EQ(report.remoteId, "remote-1");
    EXPECT_EQ(contentOf(scene.received() / "remote-1" / "0-dump"), contentOf(report.dumpPath()));
    EXPECT_FALSE(fs::exists(scene.received() / "remote-2"));

    // Python's own json, zlib, base64 and md5 read what the bug-report service received.
    const fs::path posted = scene.received() / "bug-1";
    const std::string check = R"(
import base64, hashlib, json, sys, zlib
body = json.load(open(sys.argv[1] + "/body"))
packed = base64.b64decode(body["attachments"]["dump.dmp"])
assert int.from_bytes(packed[:4], "big") == len(open(sys.argv[2], "rb").read())
assert zlib.decompress(packed[4:]) == open(sys.argv[2], "rb").read(), "dump"
assert body["desc"] == sys.argv[3] and body["email"] == sys.argv[4], body.get("desc")
assert body["crash_link"] == "https://crashes.example.test/discover/formwell:remote-1/", body["crash_link"]
assert body["build_id"] == "0.1.0+test" and body["product"] == "formwell"
user, password = base64.b64decode(open(sys.argv[1] + "/authorization").read().split()[1]).decode().split(":")
key = sys.argv[5].encode()
assert password == base64.b64encode(hashlib.md5(key + user.encode() + key).digest()).decode(), "password"
print("checked")
)";
    const auto python = startProgram({.arguments = {"/usr/bin/python3", "-c", check, posted.string(), report.dumpPath(),
                                                    kDescription, kEmail, kReportKey}});
    EXPECT_EQ(python->wait(kPatience), 0) << python->output() << python->errorOutput();
    EXPECT_NE(python->output().find("checked"), std::string::npos);
}

TEST(CrashReport, DontSendDeletesTheReportAndAnEarlierUnpostedOneAndSendsNothing) {
    const Desktop desktop({1024, 768});
    CrashScene scene(true);
    // What an earlier report left when its post failed.
    fs::create_directories(scene.database() / "pending_payload");
    std::ofstream(scene.database() / "pending_payload" / "payload.json") << R"({"product": "formwell", "desc": "old"})";
    const auto crashed = startProgram(scene.crash(desktop));
    EXPECT_EQ(crashed->wait(kPatience), 128 + SIGSEGV);
    const WindowId window = waitForReportWindow(desktop);
    // From the description: the address, "Send report", then "Don't send".
    clickDescription(desktop, window);
    desktop.xdotool({"key", "--delay", "50", "Tab", "Tab", "Tab", "space"});
    waitUntil("the report to be deleted", [&] { return scene.reports().empty(); });
    EXPECT_TRUE(fs::is_empty(scene.received()));
    EXPECT_FALSE(fs::exists(scene.database() / "pending_payload"));
}

TEST(CrashReport, WithoutAnAddressNeitherTheHandlerNorTheWindowOpensAConnection) {
    const Desktop desktop({1024, 768});
    CrashScene scene(false);
    // The whole tree runs without a network of its own; the handler and the window it starts run under the trace,
    // the crashed program does not, so that the handler may still trace it.
    const fs::path trace = fs::temp_directory_path() / "connect.trace";
    const fs::path tracedHandler = fs::temp_directory_path() / "traced_handler";
    std::ofstream(tracedHandler) << "#!/bin/sh\nexec strace -f -q -e trace=connect -o " << trace.string() << " "
                                 << program("crash_handler") << "\n";
    fs::permissions(tracedHandler, fs::perms::owner_all);
    platform::ChildProcess::Command command = scene.crash(desktop, {"unshare", "-rn"});
    command.arguments[4] = tracedHandler.string();
    const auto crashed = startProgram(command);
    const WindowId window = waitForReportWindow(desktop);
    describeAndSend(desktop, window);
    // With no crash service the window says that the report stays on this machine, until the user closes the message.
    const WindowId message = waitForMessageAfter(desktop, window);
    desktop.screenshot(message).save("crash-report-kept");
    const std::string id = std::to_string(message);
    waitUntil("the message to have the focus", [&] {
        desktop.xdotool({"windowactivate", "--sync", id});
        return desktop.focusedWindow() == message;
    });
    desktop.xdotool({"key", "Return"});
    EXPECT_EQ(crashed->wait(kPatience), 128 + SIGSEGV);
    waitUntil("the report to be queued", [&] {
        const auto reports = scene.reports();
        return reports.size() == 1 && reports[0].state == crash::ReportState::Queued &&
               contentOf(trace).find("+++ exited") != std::string::npos;
    });
    // The window's upload-complete run has no service to post to either.
    const auto posting = startProgram(
        {.arguments = {"unshare", "-rn", "strace", "-f", "-q", "-e", "trace=connect", "-o", trace.string() + ".post",
                       program("crash_report_window"), "--upload-complete", "--db-path", scene.database().string(),
                       "--report-id", "r1"},
         .environment = {"QT_QPA_PLATFORM=offscreen", "FORMWELL_CRASH_WINDOW_SETTINGS=" + scene.settings().string()}});
    EXPECT_EQ(posting->wait(kPatience), 255);

    for (const fs::path& file : {trace, fs::path(trace.string() + ".post")}) {
        const std::string calls = contentOf(file);
        EXPECT_NE(calls.find("exited with"), std::string::npos) << file << " was written by a finished trace";
        EXPECT_EQ(calls.find("AF_INET"), std::string::npos) << calls;
    }
    EXPECT_NE(contentOf(trace).find("AF_UNIX"), std::string::npos) << "the window's own display connection is seen";
    EXPECT_TRUE(fs::is_empty(scene.received()));
}

TEST(CrashReport, TheNextStartTellsOfQueuedReportsUntilTheUserErasesThem) {
    const Desktop desktop({1280, 800});
    const Installation installation;
    // The application's own crash capture, which the test runner keeps off for itself.
    const ScopedVariable capture("FORMWELL_NO_CRASH_CAPTURE", "0");
    const fs::path database = (installation.userDataFolder() / "Logs/minidumps").toString();

    // Two crashes that the user sent while the crash service could not be reached: nothing listens on the port.
    for (int crash = 0; crash < 2; ++crash) {
        const auto crashed =
            startProgram({.arguments = {program("crash_test_program"), "abort", program("crash_handler"),
                                        database.string(), "/bin/true", "http://key@127.0.0.1:9/7"}});
        EXPECT_EQ(crashed->wait(kPatience), 128 + SIGABRT);
    }
    const auto queued = [&] {
        const auto reports = crash::CrashDatabase::open(database.string())->reports();
        return std::ranges::count(reports, crash::ReportState::Queued, &crash::CrashReport::state);
    };
    waitUntil("two queued reports", [&] { return queued() == 2; });

    {
        // Closing the window leaves the dialog unanswered: the reports wait for the next start.
        RunningApp app(desktop, installation);
        app.waitForLog("Crash reports waiting from earlier runs: 2");
        app.waitForLog("Dialog opened: CrashReportMenu");
        EXPECT_EQ(app.quit(), 0);
    }
    EXPECT_EQ(queued(), 2);
    {
        RunningApp app(desktop, installation);
        app.waitForLog("Crash reports waiting from earlier runs: 2");
        std::optional<Vec2i> erase;
        app.waitUntil("the Erase button", [&] {
            const Screenshot shown = app.screenshot();
            erase = accentButton(shown);
            if (erase) shown.save("crash-reports-waiting");
            return erase.has_value();
        });
        const size_t mark = app.log().size();
        app.click(*erase);
        app.waitForLog("Dialog closed: CrashReportMenu", mark);
        EXPECT_EQ(queued(), 0);
        EXPECT_EQ(app.quit(), 0);
    }
    {
        RunningApp app(desktop, installation);
        app.waitForLog("Dialog opened: WelcomeMenu");
        EXPECT_EQ(app.log().find("Crash reports waiting"), std::string::npos);
        EXPECT_EQ(app.quit(), 0);
    }
}

} // namespace
} // namespace morvane::test
