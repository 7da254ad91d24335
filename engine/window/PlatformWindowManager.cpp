/*
 * Owns the application's window and connects it with the input queue, the tablet and the shell
 * settings. The window's callbacks come back through `listener`: sizes go to `onResized`, and
 * other changes set a flag that `takeActivity` reports and clears. A frame's input is handed out
 * by `pumpMessages`, while `waitForInput` sleeps until there is something to do. One manager may
 * exist at a time, and `instance` asserts that it does.
 */
#include "engine/window/PlatformWindowManager.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/window/DesktopWindow.h"
#include "engine/window/HeadlessWindow.h"
#include "engine/window/dialogs/SystemDialogs.h"

namespace morvane {

namespace {

PlatformWindowManager* theManager = nullptr;

/// How often a window behind another process's dialog is drawn again: enough for what the dialog uncovers as it moves,
/// little enough to leave the processor to the dialog.
constexpr std::chrono::milliseconds kRedrawInterval{100};

void printError(LogLevel level, const std::string& text) {
    Logger::log(level, "{}", text);
    std::fprintf(stderr, "%s\n", text.c_str());
}

} // namespace

PlatformWindowManager::PlatformWindowManager() {
    MORVANE_ASSERT(!theManager);
    theManager = this;
}

PlatformWindowManager::~PlatformWindowManager() {
    m_tablet.close();
    theManager = nullptr;
}

PlatformWindowManager* PlatformWindowManager::instance() {
    MORVANE_ASSERT(theManager, "Accessing PWM before it's created");
    return theManager;
}

bool PlatformWindowManager::exists() {
    return theManager != nullptr;
}

Result PlatformWindowManager::createWindow(const std::string& title) {
    // The window opens as an ordinary one, so that leaving full screen has a size to return to.
    const bool fullscreen = settings::fullscreen.get();
    // Clearing the setting also lets the later `setFullscreen(fullscreen)` take effect, since that
    // returns early when the setting already has the wanted value.
    settings::fullscreen.set(false);
    // The tablet's callback holds a bare pointer to the window, so it is closed before the window
    // is replaced.
    m_tablet.close();
    TRY_ASSIGN(m_window, openDesktopWindow(title, m_input, listener()));
    // One source of the display reads the pen and the tablets alike; the mouse comes with the window's own events.
    logInfo("Initialize WindowsPenInputWrangler");
    logInfo("Initialize WintabInputWrangler");
    m_tablet.open(m_window->nativeHandle(), [window = m_window.get()] { window->wake(); });
    logInfo("Initialize MouseInputWrangler");
    logInfo("Setup window message loop");
    setFullscreen(fullscreen);
    return {};
}

void PlatformWindowManager::createHeadlessWindow(Vec2i size) {
    m_tablet.close();
    m_window = std::make_unique<HeadlessWindow>(listener());
    m_window->setSize(size);
}

Vec2i PlatformWindowManager::clientSize() const {
    // Minimising leaves `m_clientSize` at the last visible size; the setting answers until there
    // has been one.
    return minComponent(m_clientSize) > 0 ? m_clientSize : settings::windowSize.get();
}

void PlatformWindowManager::setFullscreen(bool on) {
    if (!m_window || on == settings::fullscreen.get()) return;
    // Set before the size is applied, so that `setWindowSize` doesn't store the monitor's size as
    // the one to return to.
    settings::fullscreen.set(on);
    if (const std::optional<Vec2i> size = m_window->setFullscreen(on)) setWindowSize(*size);
    if (!on) m_window->focus();
}

void PlatformWindowManager::setWindowSize(Vec2i size) {
    if (size == m_clientSize) return;
    if (!settings::fullscreen.get()) settings::windowSize.set(size);
    if (!m_window) {
        m_clientSize = size;
        return;
    }
    // A headless window reports the size from within this call, so `resizeHandler` then runs twice
    // for one change and must bear that.
    m_window->setSize(size);
    onResized(size);
}

void PlatformWindowManager::requestClose() const {
    if (closeHandler && !m_dialogIsOpen) closeHandler();
}

void PlatformWindowManager::pumpMessages() {
    if (m_window) m_window->pollEvents();
    m_input.deliverFrame(m_mouse, m_keyboard);
    m_tablet.pump();
}

void PlatformWindowManager::waitForDialog(const std::function<bool()>& closed, std::optional<int> dialogProcess) {
    m_dialogIsOpen = true;
    auto nextRedraw = std::chrono::steady_clock::now() + kRedrawInterval;
    // The dialog's program takes a while to show its window, and may not make it ours itself.
    bool adopted = !dialogProcess;
    for (bool done = false; !done;) {
        // Asked before the events are polled, so that one more poll follows the closing and its
        // events are queued before the discard below.
        done = closed();
        // Tried on each pass until it succeeds. Without a process `adopted` starts out true, so
        // the empty optional isn't read.
        if (m_window && !adopted) adopted = m_window->adoptDialogsOf(*dialogProcess);
        if (m_window) m_window->pollEvents();
        if (done || !redrawHandler || std::chrono::steady_clock::now() < nextRedraw) continue;
        redrawHandler();
        nextRedraw = std::chrono::steady_clock::now() + kRedrawInterval;
    }
    m_dialogIsOpen = false;
    // The loop polls events without delivering them, so what was queued behind the dialog is
    // dropped here.
    m_input.discardActions();
    if (m_window) m_window->focus();
}

bool PlatformWindowManager::showErrorBox(const std::string& text, const std::string& caption) {
    // Printed first, so the text is in the log and on stderr whatever becomes of the dialog.
    printError(LogLevel::Severe, text);
    return SystemDialogs::current().showError(text, caption);
}

bool PlatformWindowManager::showLocalizedErrorBox(const LocId& message, const LocId& caption) {
    return showErrorBox(message.text(), caption.text());
}

Window::Listener PlatformWindowManager::listener() {
    // The callbacks capture `this`, so the manager must stay at its address for as long as the
    // window can call them.
    return {.resized = [this](Vec2i size) { onResized(size); },
            .closeRequested = [this] { requestClose(); },
            .changed = [this] { m_windowChanged = true; }};
}

void PlatformWindowManager::waitForInput(std::chrono::milliseconds timeout) {
    if (!m_window) return;
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The time left is measured against a fixed end, so wakes that change nothing don't prolong
    // the wait. Rounding up turns a remaining 0.4 ms into 1 ms, where truncation would give 0 and
    // stop early. A timeout of zero returns without waiting.
    for (auto left = timeout; left.count() > 0;
         left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())) {
        m_window->waitEvents(left);
        // The tablet's connection also brings the pointer's moves over other windows, which change nothing here.
        if (!m_tablet.takeWake()) return;
        m_tablet.pump();
        if (m_tablet.hasActivity() || windowInputCame()) return;
    }
}

bool PlatformWindowManager::windowInputCame() const {
    // Looks without clearing, so that `takeActivity` still finds what ended the wait.
    return m_windowChanged || m_inputSeen != m_input.pushedCount() || !m_input.empty();
}

bool PlatformWindowManager::takeActivity() {
    const bool inputCame = std::exchange(m_inputSeen, m_input.pushedCount()) != m_input.pushedCount();
    // Taken into a variable before the `||` below, which would skip the call and leave the pen's
    // activity for the next time.
    const bool penCame = m_tablet.takeActivity();
    return std::exchange(m_windowChanged, false) || inputCame || penCame || !m_input.empty();
}

void PlatformWindowManager::onResized(Vec2i size) {
    m_windowChanged = true;
    const bool visible = minComponent(size) > 0;
    settings::windowVisible.set(visible);
    m_minimised = !visible;
    // An empty size means minimised: it reaches the handler but doesn't replace the last visible
    // size.
    if (visible) m_clientSize = size;
    if (resizeHandler) resizeHandler(size);
}

void showFatalError(const std::string& message) {
    printError(LogLevel::Fatal, message);
    SystemDialogs::current().postError(message, "Error");
}

} // namespace morvane
