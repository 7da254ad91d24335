/*
 * Starts the program on a test desktop and drives it through xdotool, taking the program's log as
 * proof that input has arrived. Input methods hand their event to send, which marks the log's end,
 * injects the event, and waits behind the mark for its evidence and then for a frame line. m_log
 * only grows, so a mark stays a valid offset. Waits pass through the member waitUntil, which adds
 * an exit check and a description of the state to the free function's polling.
 */
#include "tests/e2e/harness/RunningApp.h"

#include <algorithm>
#include <csignal>
#include <fstream>

#include <sys/wait.h>

#include "engine/core/Text.h"
#include "engine/core/Utf8.h"

namespace morvane::test {

namespace {

constexpr std::string_view kFrameLine = "[V]: Frame ";
constexpr size_t kLogLinesShown = 40;
// X reports wheel turns as clicks of buttons 4 and 5.
constexpr const char* kWheelAway = "4";
constexpr const char* kWheelToward = "5";

std::string numberOf(RunningApp::Button button) {
    return std::to_string(static_cast<int>(button));
}

} // namespace

RunningApp::RunningApp(const Desktop& desktop, const Installation& installation, std::vector<std::string> arguments)
    : m_desktop(desktop), m_logFile(installation.logFile()) {
    auto command = installation.command(std::move(arguments));
    command.environment.push_back("DISPLAY=" + desktop.displayName());
    m_process = startProgram(command);

    // The log of an earlier run is out of the way once there is a window.
    waitUntil("the window", [&] { return desktop.windowOfProcess(m_process->id()).has_value(); });
    m_window = desktop.windowOfProcess(m_process->id()).value();
    // xdotool's keys go to whichever window has the focus, so input sent earlier could miss the
    // program.
    waitUntil("the focus", [&] { return desktop.focusedWindow() == m_window; });
    waitForFrames();
}

const std::string& RunningApp::log() {
    std::ifstream file(m_logFile.toString());
    // The length held so far is also the file offset of the first unread byte, so each call
    // appends only what is new.
    file.seekg(static_cast<std::streamoff>(m_log.size()));
    return m_log.append(std::istreambuf_iterator<char>(file), {});
}

size_t RunningApp::waitForLog(std::string_view text, size_t from) {
    waitUntil(fmt::format("\"{}\" in the log", text), [&] { return log().find(text, from) != std::string::npos; });
    // The condition's last call has already read the text into m_log. A mark behind the match lets
    // repeated calls count successive occurrences.
    return m_log.find(text, from) + text.size();
}

void RunningApp::waitForFrames(int count) {
    size_t mark = log().size();
    // One line more than count, because the first may end a frame that was already running at the
    // call.
    for (int frame = 0; frame <= count; ++frame)
        mark = waitForLog(kFrameLine, mark);
}

void RunningApp::waitUntil(std::string_view what, const std::function<bool()>& condition) {
    try {
        test::waitUntil(what, [&] {
            // Asked before the condition, so that a program which logs the awaited text and then
            // exits still gets its last output checked.
            const bool ended = m_process->wait().has_value();
            if (condition()) return true;
            if (ended)
                throw std::runtime_error(fmt::format("Exit code {} while waiting for {}", *m_process->wait(), what));
            return false;
        });
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(error.what() + describeState());
    }
}

/// How many frames a picture must stay the same to count as come to rest. The window shows a frame some frames after
/// the program logged it, as late as its swapchain holds images and later on a loaded machine: two pictures one frame
/// apart can both be of a frame from before the change that a test waited for in the log.
constexpr int kFramesAtRest = 4;

// Waits first for a difference from before, then for two equal pictures some frames apart. With
// before A and then pictures A, B, C, C, it skips A, sees B change to C, and returns C.
Screenshot RunningApp::waitUntilRedrawn(const Screenshot& before, PixelArea area) {
    Screenshot shown = screenshot();
    waitUntil(fmt::format("a new picture from {}, {} to {}, {}", area.corner.x, area.corner.y, area.end.x, area.end.y),
              [&] {
                  if (differingPixels(before, shown, area) == 0) {
                      shown = screenshot();
                      return false;
                  }
                  waitForFrames(kFramesAtRest);
                  Screenshot next = screenshot();
                  const bool still = differingPixels(shown, next, area) == 0;
                  shown = std::move(next);
                  return still;
              });
    return shown;
}

std::string RunningApp::describeState() {
    std::vector<std::string> lines = splitString(log(), '\n');
    // Frame lines would otherwise crowd the useful ones out of the few shown.
    std::erase_if(lines, [](const std::string& line) { return line.find(kFrameLine) != std::string::npos; });
    return fmt::format("\nStandard error:\n{}\nThe log ends:\n{}", m_process->errorOutput(),
                       joinStrings(std::span(lines).last(std::min(lines.size(), kLogLinesShown)), "\n"));
}

// Input is logged as a frame begins, and that frame's update reads it: the frame's line ends it.
void RunningApp::send(std::vector<std::string> input, std::string_view evidence, size_t times) {
    // Taken before the event is sent, or its evidence could already lie in front of the mark.
    size_t mark = log().size();
    m_desktop.xdotool(std::move(input));
    while (times-- > 0)
        mark = waitForLog(evidence, mark);
    waitForLog(kFrameLine, mark);
}

void RunningApp::moveTo(Vec2i position) {
    // The newline keeps a pointer at 10, 2 from matching one at 10, 25.
    const std::string evidence = fmt::format("Input: pointer at {}, {}\n", position.x, position.y);
    const size_t lastMove = log().rfind("Input: pointer at");
    // A move to where the pointer already is may log nothing new, and the wait would then run out.
    if (lastMove != std::string::npos && m_log.compare(lastMove, evidence.size(), evidence) == 0) return;
    const Vec2i onScreen = m_desktop.position(m_window) + position;
    send({"mousemove", std::to_string(onScreen.x), std::to_string(onScreen.y)}, evidence);
}

void RunningApp::press(Button button) {
    send({"mousedown", numberOf(button)}, "Input: button Press");
}

void RunningApp::release(Button button) {
    send({"mouseup", numberOf(button)}, "Input: button Release");
}

void RunningApp::click(Vec2i position, Button button) {
    moveTo(position);
    send({"click", "--delay", "0", numberOf(button)}, "Input: button Release");
}

void RunningApp::doubleClick(Vec2i position) {
    moveTo(position);
    // With a person's gap between the clicks: back to back, the window manager may keep the second.
    send({"click", "--repeat", "2", "--delay", "80", numberOf(Button::Left)}, "Input: button Release", 2);
}

void RunningApp::drag(Vec2i from, Vec2i to, int steps, Button button) {
    moveTo(from);
    press(button);
    // Multiplying before dividing makes the last step land exactly on the target: 100 pixels in 8
    // steps gives 12, 25, 37 and finally 100.
    for (int step = 1; step <= steps; ++step)
        moveTo(from + (to - from) * step / steps);
    release(button);
}

void RunningApp::scroll(int notches) {
    const auto count = static_cast<size_t>(std::abs(notches));
    send({"click", "--repeat", std::to_string(count), "--delay", "0", notches > 0 ? kWheelAway : kWheelToward},
         "Input: wheel", count);
}

void RunningApp::tap(const std::string& keys) {
    // Every key of a chord logs its own release, so "ctrl+z" waits for two.
    send({"key", keys}, "Input: key Release", splitString(keys, '+').size());
}

void RunningApp::holdKey(const std::string& key) {
    send({"keydown", key}, "Input: key Press");
}

void RunningApp::releaseKey(const std::string& key) {
    send({"keyup", key}, "Input: key Release");
}

void RunningApp::type(const std::string& text) {
    // The "--" lets text begin with a dash. Characters are counted, not bytes: "é" is two bytes
    // but one character.
    send({"type", "--", text}, "Input: character", utf8ToUtf32(text).size());
}

// The action must not call methods that wait for the log, such as press, since a stopped program
// writes nothing.
void RunningApp::stallDuring(const std::function<void()>& action) {
    ::kill(m_process->id(), SIGSTOP);
    // The signal may take effect after kill returns, so this waits for the stop. WEXITED also ends
    // the wait if the program dies, and WNOWAIT leaves the status for m_process to collect.
    siginfo_t stopped{};
    ::waitid(P_PID, static_cast<id_t>(m_process->id()), &stopped, WSTOPPED | WEXITED | WNOWAIT);
    action();
    ::kill(m_process->id(), SIGCONT);
}

void RunningApp::closeWelcome() {
    // Searches from the log's start, so a dialog that opened before this call is found too.
    const size_t opened = waitForLog("Dialog opened: WelcomeMenu");
    tap("Escape");
    waitForLog("Dialog closed: WelcomeMenu", opened);
}

int RunningApp::quit() {
    m_desktop.close(m_window);
    return waitForExit();
}

int RunningApp::waitForExit() {
    // The exit is the condition itself here, and waitUntil tests that before it would report an
    // exit as an error.
    waitUntil("the exit", [this] { return m_process->wait().has_value(); });
    return *m_process->wait();
}

void RunningApp::kill() {
    ::kill(m_process->id(), SIGKILL);
    waitForExit();
}

} // namespace morvane::test
