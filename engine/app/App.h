#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "engine/app/CommandLine.h"
#include "engine/core/Clock.h"
#include "engine/core/PathRoots.h"
#include "engine/core/observable/Observable.h"
#include "engine/entity/SystemComposition.h"
#include "engine/math/Vec.h"

namespace CLI {
class App;
} // namespace CLI

namespace morvane {

class PlatformWindowManager;

/// The shell sees the negative ones modulo 256. Errors on the command line have the parser's own codes.
struct ExitCode {
    enum : int {
        Success = 0,
        StartupFailure = 2,
        Fatal = -1,
        /// A later start found the single-instance pipe neither free nor open.
        PipeUnavailable = -2,
        RenderingFailed = -4,
        CompositionFailed = -5,
        HandOverFailed = -101,
        HandOverIncomplete = -102,
    };
};

/// The application: folders, log, pools, resources, window, systems and the frame loop. One at a time, on the main
/// thread. A program calls `appStartup` and `run`; a test calls `init`, `step` and `stop` in place of `run`.
class App {
public:
    class DeadLockWatchDog;

    struct Description {
        std::string name;
        FolderLayout layout = FolderLayout::standard();
        /// With it the application needs no display, and has a window of that size in memory.
        std::optional<Vec2i> headlessSize;
    };

    /// Throws `std::runtime_error` when the folders cannot be set up.
    explicit App(Description description);
    virtual ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    /// Null when there is none.
    static App* instance();

    /// The options that every application of the engine takes; they name no document, so `forUser` stays as it is.
    /// An application that takes more declares them in a function of the same form that calls this one first.
    static void declareOptions(CLI::App& parser, CommandLine& options, std::string& forUser);
    /// Loads the configuration and the user's settings, and applies the options to them. 0, or the code to exit with.
    virtual int applyOptions(const CommandLine& options);

    /// Initialises, runs paced frames until the application may quit, stops, and returns the exit code.
    int run();

    /// Opens the window and starts the systems. Unless it returns 0, no frame will run.
    int init();
    /// Runs a frame of the time that has passed on `Clock`, without pacing. False instead, once the loop is over.
    bool step();
    /// Stops the systems and closes the window.
    void stop();

    /// With code 0 the frames go on until every system is ready. The last call's code counts.
    void requestExit(std::string_view reason, int code);
    int exitCode() const { return m_exitCode; }

    /// Asks the editor to open a document that the command line, a second start or the user's choice in a list has
    /// named.
    void setPendingDocument(Path document);
    std::optional<Path> takePendingDocument() { return std::exchange(m_pendingDocument, std::nullopt); }
    /// The document that the command line named, for the whole run; such a start offers no recovery.
    const std::optional<Path>& commandLineDocument() const { return m_commandLineDocument; }
    void setCommandLineDocument(Path document) { m_commandLineDocument = std::move(document); }

    /// Whether the last frame was drawn. One is not while nothing that could change the picture has happened for a few
    /// frames: the window keeps showing the last one.
    bool lastFrameDrawn() const { return m_lastFrameDrawn; }

    /// Whether the developer interface took the mouse or the keyboard in this frame's `debugUi`.
    bool guiWantsInput() const;
    /// Whether the developer interface wants them as its frame stands now, which the next frame's `debugUi` gives it.
    static bool guiWantsInputNow();

    const std::string& name() const { return m_description.name; }
    /// The configuration that the command line chose, without its extension; empty for the standard one.
    const std::string& configurationName() const { return m_configurationName; }
    /// Empty when the log could not be opened.
    Path logFilePath() const;

    /// Seconds from the construction to the start of this frame.
    double now() const { return m_now; }
    /// The sum of the frame times, which are clamped.
    double totalTime() const { return m_totalTime; }

    /// These exist from `init` to `stop`.
    PlatformWindowManager& windows() const { return *m_windows; }
    MorvaneScene& scene() const { return *m_scene; }
    template <class T>
    T* getSystem() const {
        return m_composition ? m_composition->find<T>() : nullptr;
    }

    Subscription addResizeListener(std::function<void(const Vec2i&)> listener);

    /// Whether the application watches its main loop for hangs, from its start to the end of its loop. Off in this
    /// program.
    virtual bool wantsDeadlockWatchdog() const { return false; }
    /// The main loop stopped finishing frames (`hung`), or finished one again. On the watchdog's thread when it hung,
    /// on the main thread when it is over.
    virtual void onHang(bool hung) {}
    /// Logs how far the headset's frames have been handed over, when there is a headset; from any thread.
    virtual void logHeadsetSubmissionState(std::string_view reason) {}
    /// The content of the developer window "Gfx", drawn each time that window is; the renderer's settings belong to
    /// the application that renders. Main thread.
    virtual void drawRenderSettingsPanel() {}

    /// The user paused the headset: its session goes on, but it is shown nothing and the desktop is the live view.
    bool vrPaused = false;

protected:
    /// An override adds its systems, calls `_composeSystems`, and then this.
    virtual void _onStart(SystemComposition& composition);
    /// An override releases what it holds of the systems, and then calls this. It also follows a failed start.
    virtual void _onStop();
    bool _composeSystems();

    // A frame calls these in this order; the systems update between `preUpdate` and `postUpdate`.
    virtual bool wantsUpdate(double seconds) { return true; }
    /// Feeds the developer interface, if it has a context. An override goes on to begin its frame.
    virtual void debugUi(double seconds);
    virtual void preUpdate(double seconds) {}
    virtual void postUpdate(double seconds) {}
    virtual void drawDeveloperPanels() {}
    /// Also before the first frame is rendered. An override resizes the device, and then calls this.
    virtual void onResize(Vec2i size);
    /// After the update: whether the picture may differ from the last one drawn, for what the window's events, the main
    /// thread's work and `requestRedraw` do not tell.
    virtual bool pictureMayHaveChanged() { return true; }
    /// Left out while the window is minimised. False leaves out `afterRender`.
    virtual bool render(double seconds, bool updated) { return true; }
    /// In place of `render` and `afterRender` in a frame that is not drawn.
    virtual void skipRender() {}
    /// Whether a render device exists, and waiting until it has done all the work that it was given: the stop waits
    /// for it before any system goes.
    virtual bool hasRenderDevice() const { return false; }
    virtual void flushRenderDevice() {}
    /// A headset's session shows the scene. Unless the user paused it, its runtime then paces the loop, which does not
    /// sleep.
    virtual bool pacedByHeadset() const { return false; }
    bool headsetPacesFrames() const { return !vrPaused && pacedByHeadset(); }
    virtual void afterRender(double seconds) {}

    /// At every check while memory is low. Tells the analytics system once in a run.
    virtual void onLowMemory();

    void renderFrame(double seconds, bool updated);
    /// While a dialog of another process holds the frame back, in the middle of an update: draws the window again as
    /// the last frame showed it, as far as that can be told.
    virtual void redrawBehindDialog() { renderFrame(0, false); }

private:
    struct Services;

    Result openWindow();
    bool mayLeaveLoop();
    void _checkWatchdog();
    void tick(double seconds);
    bool frameNeedsDrawing(bool workRan);
    void update(double seconds);

    Description m_description;
    /// Empty unless the command line chose a configuration, which the window's title then names.
    std::string m_configurationName;
    std::optional<Path> m_pendingDocument;
    std::optional<Path> m_commandLineDocument;

    int m_exitCode = ExitCode::Success;
    bool m_quitRequested = false;
    bool m_started = false;
    bool m_lowMemoryReported = false;
    bool m_resizePending = true;
    bool m_framebufferEmpty = false;
    bool m_lastFrameDrawn = false;
    int m_settleFramesLeft = 0;

    Clock::time_point m_startTime = Clock::now();
    double m_now = 0;
    double m_totalTime = 0;
    int m_frameCount = 0;

    std::unique_ptr<Services> m_services;
    std::unique_ptr<PlatformWindowManager> m_windows;
    std::unique_ptr<MorvaneScene> m_scene;
    std::unique_ptr<SystemComposition> m_composition;
    std::unique_ptr<DeadLockWatchDog> m_watchdog;
};

/// Logs, parses and applies the command line, whose first word is the program, with the options of the application's
/// class. With a result, the program ends.
std::optional<int> appStartup(App& app, std::span<const std::string> arguments,
                              OptionDeclarations declareOptions = &App::declareOptions);

} // namespace morvane
