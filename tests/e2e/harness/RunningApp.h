#pragma once

#include "tests/e2e/harness/Desktop.h"
#include "tests/e2e/harness/Installation.h"
#include "tests/e2e/harness/Wait.h"

namespace morvane::test {

/// The real program on a desktop, driven by real events. Every wait throws, with the end of the log, when the program
/// has died or patience has run out.
class RunningApp {
public:
    /// The server's numbers.
    enum class Button { Left = 1, Middle, Right };

    /// Returns when the window has the focus and frames are running.
    RunningApp(const Desktop& desktop, const Installation& installation, std::vector<std::string> arguments = {});

    WindowId window() const { return m_window; }
    Vec2i size() const { return m_desktop.size(m_window); }
    Screenshot screenshot() const { return m_desktop.screenshot(m_window); }

    /// All of it so far. Its size is a mark, from which `waitForLog` can search.
    const std::string& log();
    /// Returns the mark behind the text.
    size_t waitForLog(std::string_view text, size_t from = 0);
    /// Until that many whole frames have run, all begun after this call.
    void waitForFrames(int count = 1);
    void waitUntil(std::string_view what, const std::function<bool()>& condition);
    /// Until the area shows something else than it does in `before`, and a whole frame more leaves it as it is. Gives
    /// what it shows then.
    Screenshot waitUntilRedrawn(const Screenshot& before, PixelArea area);

    // Each returns when the frame that acts on it has been drawn. Positions are in the window's pixels.
    void moveTo(Vec2i position);
    void press(Button button = Button::Left);
    void release(Button button = Button::Left);
    void click(Vec2i position, Button button = Button::Left);
    void doubleClick(Vec2i position);
    /// In `steps` equal moves, a frame or more for each.
    void drag(Vec2i from, Vec2i to, int steps = 8, Button button = Button::Left);
    /// Positive away from the user.
    void scroll(int notches);
    /// Keys have the names that xdotool gives them, as in "ctrl+z", "Return" or "alt".
    void tap(const std::string& keys);
    void holdKey(const std::string& key);
    void releaseKey(const std::string& key);
    void type(const std::string& text);

    /// The program stands still while `action` runs, so whatever it sends arrives within one long frame.
    void stallDuring(const std::function<void()>& action);

    /// A start without a document ends on the welcome dialog; Esc closes it, as a user who sculpts at once does.
    void closeWelcome();

    /// Closes the window, and gives the exit code.
    int quit();
    int waitForExit();
    void kill();

private:
    /// Sends input, and waits until the log shows `evidence` that many times and a frame has acted on it.
    void send(std::vector<std::string> input, std::string_view evidence, size_t times = 1);
    std::string describeState();

    const Desktop& m_desktop;
    Path m_logFile;
    std::string m_log;
    std::unique_ptr<platform::ChildProcess> m_process;
    WindowId m_window = 0;
};

} // namespace morvane::test
