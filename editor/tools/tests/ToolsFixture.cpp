/*
 * Drives the coordinator frame by frame from scripted window input. Input that a test queues takes
 * effect only when `frame` pumps it, and the other helpers are loops around `frame` that differ in
 * what they wait for. Within a frame the order matters: the binder is updated before the arbiter
 * decides, and the coordinator then acts on those decisions.
 */
#include "editor/tools/tests/ToolsFixture.h"

#include <cmath>

#include "editor/document/forms/FormAPI.h"
#include "editor/input/PrimaryPress.h"
#include "editor/input/ShortcutManager.h"
#include "editor/tools/gizmo/TransformGizmo.h"

namespace morvane::test {

using namespace zq;

ToolsFixture::ToolsFixture() {
    windows.createHeadlessWindow(kWindowSize);
    coordinator.emplace(editor, false, sessionState);
    frame();
}

void ToolsFixture::addToActiveLayer(std::string name, const SdFunction& shape) {
    {
        // `undoStep` lives only in this block, so it is gone before the frames below run.
        auto undoStep = step(std::move(name));
        const FormAPI form = editor.getFormAPI(undoStep, activeLayer());
        form.addMorvane({.shape = shape});
        form.updateSurface();
    }
    runInput();
}

void ToolsFixture::frame() {
    windows.pumpMessages();
    binder.update();
    g_signals.publish();

    // What the editor's frame decides before the tools run: who may act, and whether the tool starts or ends.
    arbiter.beginFrame();
    const int owner = int(toolName());
    if (pointerInView) arbiter.setAwake(Interaction::Tool, owner);
    arbiter.setAwake(Interaction::UndoRedo);
    arbiter.setAwake(Interaction::ToolChangeShortcut);
    if (arbiter.isToolActiveFor(owner)) {
        const InteractionQuery query = tool().queryInteraction(coordinator->toolShared(), binder);
        // Starting comes before ending, so a query that reports both in one frame leaves the tool
        // ended.
        if (query.started) arbiter.activate(Interaction::Tool, query.allows);
        if (query.released) arbiter.end(Interaction::Tool);
    }
    if (interactions) interactions();

    EditorFixture::frame();
    movePreview.clear();
    coordinator->update(editor, {.input = binder,
                                 .arbiter = arbiter,
                                 .signals = g_signals,
                                 .camera = camera,
                                 .viewer = viewer,
                                 .desktopCamera = desktopCamera,
                                 .aspect = float(kWindowSize.x) / kWindowSize.y,
                                 .cameraPreview = &cameraPreview,
                                 .roomFromScene = roomFromScene,
                                 .movePreview = &movePreview});
    if (clock) clock->advance(frameSeconds);
}

void ToolsFixture::runInput() {
    while (!windows.input().empty())
        frame();
    frame();
    // The wait comes first so that the frame can pick up finished work. That frame may queue more,
    // hence the check after it.
    do {
        runtime.manager().waitUntilIdle();
        frame();
    } while (!runtime.manager().checkQueuesEmpty());
}

// Waits before each frame but not after the last, so work queued by the last frame may still be
// running on return.
void ToolsFixture::frames(int count) {
    for (int i = 0; i < count; ++i) {
        runtime.manager().waitUntilIdle();
        frame();
    }
}

void ToolsFixture::arbitrateGizmoHandles() {
    const bool held = binder.isDown(NamedInput::PrimaryAction);
    const bool applyInputMode = coordinator->isApplyInputMode();
    if (wakeHandles(arbiter, binder, toolShared().gizmoHandles, applyInputMode))
        startPrimaryPress(arbiter,
                          applyInputMode ? InteractionSet{Interaction::Tool, Interaction::Gizmo} : InteractionSet{});
    // Called in every frame with the button up, not just the one that releases it.
    if (!held) endPrimaryPress(arbiter);
}

Vec2i ToolsFixture::pixelAt(Vec3 point) const {
    const Vec3 local = camera.pose.inverseTransformPoint(point);
    const float spread = std::tan(camera.halfFieldOfView());
    // The camera looks along its local +Y, so `local.y` is the depth; a point at depth zero or
    // behind the camera has no meaningful pixel.
    const Vec2 pointer = Vec2(local.x, local.z) / (local.y * spread);
    const Vec2 size(kWindowSize);
    // Both axes scale by the height, and y is flipped because window rows run downwards. In the
    // 800 by 600 window a pointer of (0, 0) gives (400, 300), and (1, 1) gives (700, 0).
    return Vec2i(int(std::lround((pointer.x * size.y + size.x) / 2)),
                 int(std::lround((size.y - pointer.y * size.y) / 2)));
}

void ToolsFixture::drag(Vec3 from, Vec3 to, int steps) {
    dragAndHold(from, to, steps);
    user.release(MouseButton::Left);
    runInput();
}

void ToolsFixture::dragAndHold(Vec3 from, Vec3 to, int steps) {
    user.moveTo(pixelAt(from));
    // Gives the tool a frame with the pointer at `from` before the button goes down.
    frames(1);
    user.press(MouseButton::Left);
    frames(1);
    for (int step = 1; step <= steps; ++step) {
        // With 4 steps the pointer stops at 0.25, 0.5, 0.75 and exactly at `to`; with 0 the button
        // is pressed but nothing moves.
        user.moveTo(pixelAt(lerp(from, to, float(step) / steps)));
        frames(1);
    }
}

} // namespace morvane::test
