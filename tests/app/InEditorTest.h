#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "editor/document/graph/NodeRef.h"
#include "tests/app/DrawnWidgets.h"
#include "tests/app/EditorHarness.h"

namespace zq {
class Coordinator;
class Editor;
class NodeGraph;
} // namespace zq

namespace morvane {
class SculptState;
}

namespace morvane::test {

/// A test of the shipping editor in a window of the fixture's size, driven by window events: the document and its
/// active layer as the sculpt thread last published it, and the pointer's ways of working it.
class InEditorTest : public testing::Test {
protected:
    explicit InEditorTest(Vec2i window) : editor{window} {}

    EditorHarness editor;

    zq::Editor& document();
    zq::Coordinator& coordinator();
    zq::NodeGraph& graph();
    zq::NodeRef activeLayer();
    std::vector<zq::NodeRef> sceneChildren();
    size_t undoSteps();

    const SculptState& stateOf(zq::NodeRef layer);
    /// Changes with any voxel of the active layer.
    uint64_t blocks();
    /// Of the active layer's surface, in its own units.
    Aabb3f surfaceBounds();

    /// Frames until the queued input has taken effect and the sculpt thread's results are shown.
    void run();

    /// The whole window pixel that shows the point.
    Vec2i pixelAt(Vec3 point) { return editor.pixelNear(point); }
    /// Points at `point` and turns the wheel towards it by `notches`.
    void zoomAt(Vec3 point, int notches);
    /// A stroke dabs in every frame while the button is down, so the sculpt thread is only waited for at its end.
    void drag(Vec3 from, Vec3 to, int steps);

    static std::optional<Rect2f> find(const std::function<bool(const zgui::DrawItem&)>& matches) {
        return findDrawn(matches);
    }
    static std::optional<Rect2f> findText(std::string_view id) { return findDrawnText(id); }
    static std::optional<Rect2f> findIcon(zgui::SvgIcon icon) { return findDrawnIcon(icon); }
    void click(Vec2i pixel, MouseButton button = MouseButton::Left) { clickAt(editor, pixel, button); }
    void click(std::optional<Rect2f> box, MouseButton button = MouseButton::Left) { clickAt(editor, box, button); }
};

} // namespace morvane::test
