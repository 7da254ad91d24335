// The frame loop of `App`.

#include <cstdlib>
#include <thread>

#include "engine/app/AppServices.h"
#include "engine/app/AppTimer.h"
#include "engine/app/DeadLockWatchDog.h"
#include "engine/app/FramePacing.h"
#include "engine/app/KeyboardPanel.h"
#include "engine/core/FrameTimeHistory.h"
#include "engine/core/RedrawRequest.h"
#include "engine/core/async/MainThread.h"
#include "engine/entity/MorvaneScene.h"
#include "engine/reflect/PropsStore.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/window/PlatformWindowManager.h"

namespace morvane {

namespace {

constexpr double kLongestFrameSeconds = 0.1;
/// Frames drawn after the last change that could alter the picture: the GPU's culling reads its counts of a frame in
/// the next one, and grows its lists for the one after.
constexpr int kSettleFrames = 4;

/// Lets developers try out what happens after a crash.
void crashIfAskedTo(const InternalKeyboardWrangler& keyboard) {
    if (settings::crashReporterEnable.get() && settings::crashOnMinusKey.get() && !keyboard.isTaken() &&
        keyboard.isHeld(KeyCode::Minus))
        std::abort();
}

/// True if any work was done.
bool runMainThreadWork() {
    const bool waited = pollMainThreadWaiters();
    asyncPool()->addThreadIfStarved();
    return mainThreadExecutor().drain() || waited;
}

} // namespace

int App::run() {
    logInfo("MORVANELOG - Entering {}", "App::run");
    if (const Path log = logFilePath(); log.empty())
        logInfo("No logfile");
    else
        logInfo("LOGFILE: {}", log);

    init();
    for (Stopwatch frame; step(); frame.restart()) {
        if (headsetPacesFrames()) continue;
        if (!m_lastFrameDrawn) {
            m_windows->waitForInput(restingWait(frame.seconds()));
            continue;
        }
        const int monitorRate = m_windows->window().refreshRate();
        std::this_thread::sleep_for(pacingSleep(frame.seconds(), settings::targetRefreshOverride.get(), monitorRate));
    }
    m_watchdog.reset();
    stop();
    return m_exitCode;
}

bool App::step() {
    if (!m_started || mayLeaveLoop()) return false;
    const double previous = std::exchange(m_now, Clock::secondsSince(m_startTime));
    const double seconds = std::clamp(m_now - previous, 0.0, kLongestFrameSeconds);
    tick(seconds);
    logVerbose("Frame {} done: dt {:.4f}", m_frameCount, seconds);
    _checkWatchdog();
    return true;
}

void App::_checkWatchdog() {
    if (m_watchdog) m_watchdog->frameFinished();
}

bool App::mayLeaveLoop() {
    return m_quitRequested && (m_exitCode != ExitCode::Success || m_composition->readyToQuit()) &&
           m_services->resources->cancelAll();
}

void App::tick(double seconds) {
    const bool updated = wantsUpdate(seconds);
    // The frame reads the input that came up to its start, so what arrived while the last one drew shows in this one.
    // Without an update the input waits, for the next frame that reads it.
    if (updated)
        m_windows->pumpMessages();
    else
        m_windows->window().pollEvents();
    crashIfAskedTo(m_windows->keyboard());
    if (m_services->memoryWatch.update(m_now)) onLowMemory();
    m_services->directoryWatch.dispatchChanges();

    debugUi(seconds);
    InternalKeyboardWrangler& keyboard = m_windows->keyboard();
    drawRequestedKeyboardPanel(keyboard);
    if (updated) update(seconds);
    drawDeveloperPanels();

    m_services->resources->processChanges();
    saveChangedProps(asyncExecutor());
    const bool workRan = runMainThreadWork();
    if (updated && keyboard.capture.capturing) keyboard.capture.editStep(keyboard, m_windows->window());

    if (m_quitRequested && !settings::renderWhileClosing.get()) return;
    m_lastFrameDrawn = frameNeedsDrawing(workRan);
    if (m_lastFrameDrawn)
        renderFrame(seconds, updated);
    else
        skipRender();
}

bool App::frameNeedsDrawing(bool workRan) {
    // Each source is asked every frame, so that none keeps a change for a later one.
    const bool requested = takeRedrawRequest();
    const bool active = m_windows->takeActivity();
    const bool changed = pictureMayHaveChanged();
    if (requested || active || changed || workRan || m_resizePending) m_settleFramesLeft = kSettleFrames;
    if (m_settleFramesLeft == 0) return false;
    --m_settleFramesLeft;
    return true;
}

void App::update(double seconds) {
    preUpdate(seconds);
    m_totalTime += seconds;
    recordFrameTime(static_cast<float>(seconds * 1000));
    if (m_frameCount == 0 && m_services->analytics) m_services->analytics->start();
    // The headset counts while it shows the scene and the user has not paused it.
    if (m_services->analytics) m_services->analytics->addFrame(seconds, m_now, headsetPacesFrames());
    ++m_frameCount;
    AppTimer::advanceAll();
    m_composition->update(static_cast<float>(seconds));
    postUpdate(seconds);
    m_scene->flushDeferredDeletes();
}

void App::renderFrame(double seconds, bool updated) {
    if (std::exchange(m_resizePending, false)) onResize(m_windows->clientSize());
    // A minimised window shows nothing, but a headset that shows the scene goes on; a paused one waits with the window.
    if ((m_framebufferEmpty && !headsetPacesFrames()) || render(seconds, updated)) afterRender(seconds);
}

void App::onResize(Vec2i size) {
    logDebug("Framebuffer: {} x {}{}", size.x, size.y, m_framebufferEmpty ? ", minimised" : "");
    if (!m_framebufferEmpty) m_services->resized.notify(size);
}

void App::debugUi(double) {
    m_services->developerGuiFeed.feed(m_windows->mouse(), m_windows->keyboard());
}

bool App::guiWantsInput() const {
    return m_services->developerGuiFeed.wantsInput();
}

bool App::guiWantsInputNow() {
    return DeveloperGuiFeed::wantsInputNow();
}

} // namespace morvane
