#include "apps/formwell/VireoApp.h"

#include <CLI/App.hpp>

#include "apps/formwell/EditorUIAppItemsSystem.h"
#include "apps/formwell/PelagoEditorUISystem.h"
#include "apps/formwell/SingleInstance.h"
#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/feedback/LogicalScreenRenderer.h"
#include "editor/host/FormwellSystem.h"
#include "editor/input/InteractionArbiter.h"
#include "engine/core/Log.h"
#include "engine/core/Product.h"
#include "engine/devui/EditorUISystem.h"
#include "engine/devui/ImmediateDrawSystem.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/PrimitiveDrawSystem.h"
#include "engine/draw/UiClippingSystem.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/entity/DirectoryCacheSystem.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/gpu/RenderDocCaptureSystem.h"
#include "engine/gpu/VertexTypeSystem.h"
#include "engine/render/OffscreenRender.h"
#include "engine/render/RenderTargetPool.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/ssao/Ssao.h"
#include "engine/window/PlatformWindowManager.h"
#include "engine/xr/VrUtil.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/volume/runtime/SculptSystem.h"

namespace zq {

namespace {

/// Earlier versions kept the preferences among the user's documents.
void migratePreferences() {
    const Path old(PathRoot::UserAssetsDirectory, "Preferences");
    const Path current(PathRoot::PreferenceDirectory);
    if (!old.isDirectory() || current.exists()) return;
    const bool moved = old.moveTo(current);
    logInfo("Migrating prefs from {} to {}: {:d}", old, current, moved);
    current.createDirectory();
}

} // namespace

VireoApp::VireoApp(std::optional<Vec2i> headlessSize)
    : VexaApp({.name = kApplicationName, .headlessSize = headlessSize}), m_headless(headlessSize.has_value()) {
    migratePreferences();
}

VireoApp::~VireoApp() {
    stop();
}

void VireoApp::setSingleInstanceServer(std::unique_ptr<SingleInstanceServer> server) {
    m_server = std::move(server);
}

void VireoApp::_addSystems(SystemComposition& composition) {
    composition.add<FontSystem>();
    composition.add<GuiRenderingSystem>();
    composition.add<LogicalScreenRenderer>();
    // Nobody listens to an application without a display, but what it plays can be mixed on demand.
    composition.add<FormwellSystem>(FormwellSystem::Host{
        .publishDesktopCamera = [this](const ViewCamera& camera) { setDesktopCamera(camera); },
        .renderFrameView = [this](std::shared_ptr<SceneView> view) { addFrameView(std::move(view)); },
        .desktopViewTexture = [this](const std::optional<ViewCamera>& camera) { return desktopViewTexture(camera); },
        .audio = m_headless ? AudioDevice::Output::Loopback : AudioDevice::Output::Speakers});
    composition.add<renderdoc::RenderDocCaptureSystem>();
    composition.add<Ssao>();
    composition.add<UiClippingSystem>();
    composition.add<DirectoryCacheSystem>();
    composition.add<EditorUIAppItemsSystem>();
    composition.add<EditorUISystem>();
    composition.add<ImmediateDrawSystem>();
    composition.add<PelagoEditorUISystem>();
    composition.add<OffscreenRender>();
    composition.add<PrimitiveDrawSystem>();
    composition.add<RenderDeviceSystem>(
        RenderDeviceSystem::Host{.surfaceSource = windowSurface(),
                                 .headset = VrUtil::hasSystem() ? gVrUtil : nullptr,
                                 .onFailure = [this](const LocId& caption, const LocId& text) {
                                     // Without a device there is no window to tell it in; a program without a display
                                     // tells its log.
                                     if (!m_headless) PlatformWindowManager::showLocalizedErrorBox(text, caption);
                                     requestExit("Failed to create RenderDevice", ExitCode::RenderingFailed);
                                 }});
    composition.add<RenderTargetPoolSystem>();
    composition.add<SceneGraph>();
    composition.add<SculptSurfaceRenderer>();
    composition.add<SculptSystem>(
        SculptLayerManagerDesc{.makeSurfaceUpdater = &SculptSurfaceRenderer::makeSurfaceUpdater});
    composition.add<VertexTypeSystem>();
}

void VireoApp::declareOptions(CLI::App& parser, CommandLine& options, std::string& forUser) {
    App::declareOptions(parser, options, forUser);
    // A scene opened from a file manager ends here: its user sees no terminal.
    const CLI::Validator sceneFile(
        [&forUser](const std::string& path) { return forUser = whyNoSceneFile(path, opensAsDocument); }, "FILE");
    parser
        .add_option_function<std::string>(
            "zelt_file", [&options](const std::string& path) { options.document = path; }, "File to open at start-up")
        ->check(sceneFile);
}

int VireoApp::applyOptions(const CommandLine& options) {
    if (const int code = VexaApp::applyOptions(options); code != ExitCode::Success) return code;
    if (takeStartupDocument(options)) setCommandLineDocument(Path::external(*options.document));
    return ExitCode::Success;
}

bool VireoApp::takeStartupDocument(const CommandLine& options) {
    if (!options.document) return false;
    setPendingDocument(Path::external(*options.document));
    return true;
}

void VireoApp::preUpdate(double seconds) {
    serveSingleInstance();
    VexaApp::preUpdate(seconds);
}

void VireoApp::debugUi(double seconds) {
    const bool wanted = guiWantsInput();
    VexaApp::debugUi(seconds);
    if (guiWantsInput() == wanted || !g_arbiter) return;
    // While the developer interface has the mouse or the keys, nothing else in the editor acts, wherever the pointer
    // goes: a drag that starts on a window stays the window's until its button is let go.
    if (guiWantsInput())
        g_arbiter->activate(Interaction::DevUI, {});
    else
        g_arbiter->end(Interaction::DevUI);
}

void VireoApp::drawDeveloperPanels() {
    if (ImmediateDrawSystem* panels = ImmediateDrawSystem::instance()) panels->drawClients();
}

void VireoApp::redrawBehindDialog() {
    // The frame that is under way has collected only part of its drawing: the last frame's interface and picture of the
    // scene take its place.
    if (PrimitiveDrawSystem* primitives = PrimitiveDrawSystem::instance())
        if (primitives->primitiveDraw()) primitives->primitiveDraw()->clear();
    if (GuiRenderingSystem* overlays = GuiRenderingSystem::instance()) overlays->clearDrawn();
    if (FormwellSystem* editor = FormwellSystem::instance()) editor->redrawInterface();
    renderBehindDialog();
}

void VireoApp::serveSingleInstance() {
    if (!m_server) return;
    const std::optional<CommandLine> options = m_server->takeCommandLine();
    if (options && takeStartupDocument(*options)) windows().window().focus();
}

} // namespace zq
