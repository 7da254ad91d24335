/*
 * Builds the application up and takes it down again. The constructor makes the folders and the
 * services, `init` adds the scene, window, analytics and systems, and `stop` releases these while
 * the services remain until the destructor. `stop` may be called by hand and again by the
 * destructor, since a missing scene ends it early. Leaving is only requested: `requestExit` notes
 * a code and a flag, and tears nothing down.
 */
#include "engine/app/App.h"

#include "engine/app/AppCrashCapture.h"
#include "engine/app/DeadLockWatchDog.h"

#include <cerrno>
#include <clocale>
#include <stdexcept>

#include "engine/app/AppServices.h"
#include "engine/core/Assert.h"
#include "engine/core/Product.h"
#include "engine/core/Translations.h"
#include "engine/core/async/MainThread.h"
#include "engine/entity/MorvaneScene.h"
#include "engine/ml/MLEngine.h"
#include "engine/platform/NativeFileSystem.h"
#include "engine/platform/SystemInfo.h"
#include "engine/platform/Thread.h"
#include "engine/reflect/PropsStore.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/window/PlatformWindowManager.h"

namespace morvane {

namespace {

// Not owned. It is set at the end of the constructor, so it is still null while the folders and
// services are made.
App* theApp = nullptr;

Path swapFolder() {
    return Path(PathRoot::Scratch, "swap");
}

void deleteIfPresent(const Path& folder) {
    if (folder.isDirectory()) folder.deleteDirectory();
}

/// Why a folder could not be written, in a user's words.
std::string whyNotWritable(int cause) {
    switch (cause) {
        case EACCES:
        case EPERM:
            return "you are not allowed to write there. Make the folder yours, or give yourself leave to write in it";
        case EROFS: return "its disk can only be read";
        case ENOSPC:
        case EDQUOT: return "its disk is full";
        default: return platform::formatWin32Error(cause);
    }
}

void setUpFolders(const App::Description& description) {
    if (const Result roots = initPathRoots(description.layout, description.name); !roots)
        throw std::runtime_error(roots.error().text());

    // The program keeps its own files there, and ends at once without them.
    const Path applicationData(PathRoot::MiscDirectory);
    if (!applicationData.isDirectory() && !applicationData.createDirectory())
        throw std::runtime_error(
            fmt::format("Formwell could not create the folder {}, where it keeps its own files: {}.", applicationData,
                        whyNotWritable(platform::lastErrorCode())));
    // An existing folder may still refuse writes, so a directory is made in it and removed again.
    // The random suffix keeps two starts at once from colliding.
    const std::string probe = (applicationData / ("probe" + platform::randomNameSuffix())).toString();
    if (!platform::makeDirectory(probe))
        throw std::runtime_error(
            fmt::format("Formwell cannot write in the folder {}, where it keeps its own files: {}.", applicationData,
                        whyNotWritable(platform::lastErrorCode())));
    platform::removeEmptyDirectory(probe);
}

void applyLanguage() {
    // Only the character set: numbers in files must read the same in every locale.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    // An empty setting follows the system's language; a name that is not known falls back to US
    // English.
    const std::string& chosen = settings::language.get();
    wqt::setLanguage(chosen.empty() ? wqt::systemLanguageIndex()
                                    : wqt::languageIndex(chosen).value_or(wq::Language::enUS));
}

} // namespace

// Jobs that still run may use the resources and post to the main thread, so they end before either does.
App::Services::~Services() {
    // Qualified, because the member `asyncPool` hides the function of that name.
    morvane::asyncPool()->helpUntilIdle();
    mainThreadExecutor().discard();
    resources.reset();
    asyncPool.reset();
    realtimePool.reset();
    // Drops what was posted while the resources and pools were going.
    mainThreadExecutor().discard();
}

App::App(Description description) : m_description(std::move(description)) {
    MORVANE_ASSERT(!theApp);
    markMainThread();
    setCurrentThreadName("Main");
    // A throw from here leaves `theApp` null, so another instance can be tried.
    setUpFolders(m_description);
    m_services = std::make_unique<Services>();
    theApp = this;
}

App::~App() {
    // In a destructor virtual calls reach only this class's own versions. A derived application
    // must therefore call `stop` earlier for its `_onStop` to run.
    stop();
    finishProps();
    _mlEngineShutDown();
    m_services.reset();
    theApp = nullptr;
}

App* App::instance() {
    return theApp;
}

int App::init() {
    Logger::setThreshold(settings::logLevel.get());
    if (settings::redactUserFolderFromLogs.get()) m_services->log.redactUserFolder();
    startCrashCapture(m_services->log.path());
    if (settings::initRealTimeExecutors.get()) m_services->realtimePool.emplace();
    applyLanguage();

    // Both exist before anything can fail, because `_onStop` uses them without a check after a
    // failed start too.
    m_scene = std::make_unique<MorvaneScene>();
    m_composition = std::make_unique<SystemComposition>();

    logInfo("App::init want VR {} m_windowShouldClose {}", settings::vr.get(), m_quitRequested);
    if (const Result window = openWindow(); !window) {
        showFatalError(window.error().text());
        m_quitRequested = true;
        return m_exitCode = ExitCode::Fatal;
    }

    if (wantsDeadlockWatchdog()) m_watchdog = std::make_unique<DeadLockWatchDog>();
    // Outside the composition, so that it outlives every system that reports to it.
    m_services->analytics.emplace();
    _onStart(*m_composition);
    // A start that failed shows in the exit code, so this is read only after `_onStart`.
    m_started = m_exitCode == ExitCode::Success;
    return m_exitCode;
}

Result App::openWindow() {
    m_windows = std::make_unique<PlatformWindowManager>();
    // The handlers are set before the window is created, so an event raised during its creation
    // finds them.
    m_windows->closeHandler = [this] { requestExit("Window close event recieved", ExitCode::Success); };
    // What a dialog of another process uncovers is drawn from the frame that stood when it opened.
    m_windows->redrawHandler = [this] {
        if (m_started) redrawBehindDialog();
    };
    m_windows->resizeHandler = [this](Vec2i size) {
        m_resizePending = true;
        // One side of zero is enough: 1280 by 0 counts as empty.
        m_framebufferEmpty = minComponent(size) <= 0;
    };
    if (!m_description.headlessSize) return m_windows->createWindow(kProductName);
    m_windows->createHeadlessWindow(*m_description.headlessSize);
    return {};
}

bool App::_composeSystems() {
    // Only `SystemFailed` flushes the analytics; any other failure just returns false.
    const CompositionResult result = m_composition->start(*m_scene);
    // What the failed system reported is worth having before the program ends.
    if (result == CompositionResult::SystemFailed && m_services->analytics) m_services->analytics->flushBeforeExit();
    return result == CompositionResult::Success;
}

void App::_onStart(SystemComposition&) {
    deleteIfPresent(Path(PathRoot::TempDirectory, "sessions"));
    // `_onStop` deletes this folder, so one found here was left by a run that did not get that
    // far. It is made anew, empty.
    deleteIfPresent(swapFolder());
    swapFolder().createDirectory();
    if (!m_configurationName.empty())
        m_windows->window().setTitle(fmt::format("{} ({})", kProductName, m_configurationName));
    sendOperatingSystemEvent();
}

void App::onLowMemory() {
    // The flag is set before sending, so later calls return at once.
    if (std::exchange(m_lowMemoryReported, true)) return;
    sendLowMemoryEvent(platform::memoryInfo().value_or(platform::MemoryInfo{}).physicalTotal);
}

void App::stop() {
    // Goes first, so that a slow shutdown is not taken for a hang.
    m_watchdog.reset();
    if (!m_scene) return;
    // Cleared before the teardown, so that the redraw handler draws nothing from half-released
    // systems.
    m_started = false;
    _onStop();
    // After the systems, which may report to it until they are gone.
    m_services->analytics.reset();
    stopCrashCapture();
}

void App::_onStop() {
    m_scene->destroyAllEntities();
    m_scene->flushDeferredDeletes();

    ResMan& resources = *m_services->resources;
    // Waits by pumping instead of blocking, since jobs that still run may post to this thread.
    pumpMainThreadUntil([&resources] { return resources.cancelAll(); });
    resources.unloadAll();

    if (hasRenderDevice()) {
        logInfo("Flushing render device");
        flushRenderDevice();
    }
    m_composition->stop();
    // The composition was started on the scene, so it goes first. Resetting the scene then marks
    // the application as stopped.
    m_composition.reset();
    m_scene.reset();
    deleteIfPresent(swapFolder());
    m_windows.reset();
}

void App::requestExit(std::string_view reason, int code) {
    Logger::log(code == ExitCode::Success ? LogLevel::Info : LogLevel::Fatal, "Exit Requested. Reason: {} Code: {}",
                reason, code);
    m_exitCode = code;
    m_quitRequested = true;
    m_services->resources->setQuitting();
}

void App::setPendingDocument(Path document) {
    logInfo("Document to open: {}", document);
    // A document not yet taken is replaced, so the last one named is opened.
    m_pendingDocument = std::move(document);
}

Path App::logFilePath() const {
    return m_services->log.path();
}

Subscription App::addResizeListener(std::function<void(const Vec2i&)> listener) {
    // The listeners live in the services, so one can subscribe before `init`.
    return m_services->resized.subscribe(std::move(listener));
}

} // namespace morvane
