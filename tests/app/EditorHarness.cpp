#include "tests/app/EditorHarness.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "editor/document/forms/FormAPI.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "editor/host/Core.h"
#include "editor/host/FormwellSystem.h"
#include "editor/input/InputBinder.h"
#include "editor/panels/GuiAutosave.h"
#include "editor/panels/GuiWelcome.h"
#include "engine/gpu/GraphicsSettings.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/vulkan/PipelineDatabase.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/reflect/PropsStore.h"
#include "engine/window/PlatformWindowManager.h"
#include "engine/window/input/KeyCode.h"
#include "exchange/formats/MeshFormats.h"
#include "libs/usd/FileFormat.h"
#include "sculpt/kernels/SdFunction.h"
#include "sculpt/render/RaytraceSceneView.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "sculpt/volume/runtime/SculptSystem.h"
#include "sculpt/volume/runtime/SculptUpdateQueue.h"
#include "ui/signals/Payloads.h"

namespace morvane::test {
namespace {

/// Counts the frames of one wait. A wait gives up once it has run both more frames and longer than any test should
/// need, so that neither quick frames nor a machine that is busy with much else end it early.
class FrameBudget {
public:
    bool spent() { return ++m_frames > kFrameLimit && std::chrono::steady_clock::now() - m_start > kLongestWait; }

private:
    static constexpr int kFrameLimit = 10000;
    static constexpr std::chrono::minutes kLongestWait{5};

    int m_frames = 0;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace

EditorHarness::EditorHarness(Vec2i size, bool keepWelcome, uint32_t viewSamples) : m_size(size) {
    // The binder and the signals live as long as the process; an earlier application leaves its last frame in them.
    zq::inputBinder() = {};
    zgui::g_signals = {};
    settings::viewSamples.set(viewSamples);
    // The formats live as long as the process, and the program's start gives them before its application exists.
    formats::registerMeshFormats(usd::formatRegistry());
    m_app.emplace(size);
    if (const int code = m_app->init(); code != 0) throw std::runtime_error("the editor did not start");
    m_user.emplace(m_app->windows().input());
    frame();
    settleSculpting();
    if (!keepWelcome) closeWelcome();
}

void EditorHarness::closeWelcome() {
    for (FrameBudget budget; !zq::WelcomeDialog::instance().isOpen();) {
        // The offer waits for an answer: a run before this one left an autosave behind.
        if (zq::AutosaveRestoreDialog::instance().isOpen())
            throw std::runtime_error("the start offered to recover an autosave");
        if (budget.spent() || !waitingFrame()) throw std::runtime_error("the start did not end on the welcome dialog");
    }
    zgui::raise(zgui::Signal::WelcomeMenu, zq::DialogAction::Close);
    // The scene waits for a dialog's answer until a frame has gone by without one.
    for (int frames = 0; frames < 3; ++frames)
        frame();
}

EditorHarness::~EditorHarness() {
    m_user.reset();
    m_app.reset();
}

bool EditorHarness::frame(double seconds) {
    m_clock.advance(seconds);
    ++m_frames;
    const auto started = std::chrono::steady_clock::now();
    const bool running = m_app->step();
    m_slowestFrame =
        std::max(m_slowestFrame, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return running;
}

bool EditorHarness::waitingFrame() {
    const bool running = frame();
    // The application rests after a frame that it did not draw until input comes or its next tick; a wait does the
    // same, for less, so that it does not keep a processor from the threads whose work it waits for.
    if (!m_app->lastFrameDrawn()) std::this_thread::sleep_for(kIdleRest);
    return running;
}

void EditorHarness::settle() {
    // A frame takes the input that came before it, as much as one state of the devices can show, and its update reads
    // that: once a frame leaves the queue empty, all of it has been read.
    FrameBudget budget;
    do {
        if (budget.spent() || !waitingFrame()) throw std::runtime_error("the input did not settle");
    } while (!m_app->windows().input().empty());
}

void EditorHarness::settleSculpting() {
    SculptLayerManager& layers = *SculptSystem::instance()->manager();
    FrameBudget budget;
    do {
        layers.waitUntilIdle();
        if (budget.spent() || !waitingFrame())
            throw std::runtime_error(fmt::format("the sculpt thread did not settle: {} jobs, {} results",
                                                 layers.pendingJobCount(), layers.updateQueue().size()));
    } while (!layers.checkQueuesEmpty());
}

void EditorHarness::frameUntil(const std::function<bool()>& done, std::string_view what) {
    FrameBudget budget;
    do {
        if (budget.spent() || !waitingFrame()) throw std::runtime_error(fmt::format("gave up waiting: {}", what));
    } while (!done());
}

void EditorHarness::settleAutosave() {
    // A frame that starts with no write in flight and starts none has found nothing left to write.
    const zq::Editor& document = core().editor();
    for (FrameBudget budget;;) {
        const bool writing = document.isAutosaveInFlight();
        if (budget.spent() || !waitingFrame()) throw std::runtime_error("the autosave did not finish");
        if (!writing && !document.isAutosaveInFlight()) return;
    }
}

void EditorHarness::settlePipelines() {
    const PipelineDatabase& pipelines = gRenderDevice->platform().pipelines();
    frameUntil([&pipelines] { return pipelines.aheadCount() == 0; }, "the pipelines made ahead");
}

void EditorHarness::settleRaytracePrograms() {
    const SculptSurfaceRenderer* renderer = SculptSurfaceRenderer::instance();
    if (!renderer || !renderer->device()) throw std::runtime_error("no renderer traces the stills");
    RenderDevice& device = *renderer->device();
    frameUntil([&device] { return raytraceProgramsReadiness(device) != RaytraceReadiness::Compiling; },
               "the ray-trace programs");
}

PixelImage EditorHarness::screen() const {
    const RenderTarget* window = m_app->offscreenWindow();
    if (!window || !window->colorTexture()) throw std::runtime_error("the window shows nothing");
    return readPixels(*window->colorTexture());
}

Vec2 EditorHarness::pixelAt(Vec3 point) {
    const Vec4 clip = core().camera().viewCamera().viewProjection * Vec4(point, 1);
    const Vec2 size(m_size);
    return {(clip.x / clip.w + 1) / 2 * size.x, (clip.y / clip.w + 1) / 2 * size.y};
}

Vec2i EditorHarness::pixelNear(Vec3 point) {
    const Vec2 pixel = pixelAt(point);
    return {int(std::lround(pixel.x)), int(std::lround(pixel.y))};
}

zq::Core& EditorHarness::core() {
    return *zq::FormwellSystem::instance()->core();
}

void readSettingsFiles() {
    initProps(Path(PathRoot::DataDirectory, "base.config"), Path(PathRoot::DataDirectory, "users/tester.config"),
              Path(PathRoot::PreferenceDirectory, "Formwell.props"));
}

void quitAsTheUser(EditorHarness& editor) {
    constexpr int kFramesToQuit = 120;
    editor.user().tap({KeyCode::LeftCtrl, KeyCode::Q});
    for (int frame = 0; editor.frame(); ++frame)
        if (frame >= kFramesToQuit) throw std::runtime_error("the editor did not quit");
}

void addBall(zq::Editor& document, zq::XaGroupRef group, zq::NodeRef layer, float radius) {
    const zq::FormAPI form = document.getFormAPI(group, layer);
    const float resolution = document.graph().getForm(layer)->layer->publishedState()->resolution;
    form.addMorvane({.shape = SdFunction::makeSphere(radius * resolution), .pose = Pose()});
    form.updateSurface();
}

} // namespace morvane::test
