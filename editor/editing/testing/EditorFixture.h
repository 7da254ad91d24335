#pragma once

#include "editor/editing/Editor.h"
#include "editor/editing/EditorHooks.h"
#include "sculpt/mesher/testing/MeshedLayers.h"

#include <functional>

namespace morvane::test {

/// Notes what the editor asks for.
struct RecordingHooks : zq::EditorHooks {
    std::vector<LocId> toasts;
    std::vector<LocId> infoToasts;
    std::vector<LocId> neutralToasts;
    int resolutionHighlights = 0;
    /// Whether each listing of the sculpt instances asked only for those that stand out.
    std::vector<bool> sculptListings;
    /// What keeps the gizmo with each undo step, when a test has tools.
    std::function<std::shared_ptr<const zq::GizmoState>()> captureGizmo;
    std::function<void(const zq::GizmoState&)> restoreGizmo;

    std::shared_ptr<const zq::GizmoState> captureGizmoState() override {
        return captureGizmo ? captureGizmo() : nullptr;
    }
    void restoreGizmoState(const zq::GizmoState& state) override {
        if (restoreGizmo) restoreGizmo(state);
    }
    void highlightResolution() override { ++resolutionHighlights; }
    void showNegativeToast(const LocId& text) override { toasts.push_back(text); }
    void showInfoToast(const LocId& text) override { infoToasts.push_back(text); }
    void showNeutralToast(const LocId& text) override { neutralToasts.push_back(text); }
    void refreshSculptInstances(const zq::Pose&, bool shownOnly) override { sculptListings.push_back(shownOnly); }
};

/// An editor with a new document, and a sculpt thread that meshes. Each of its own edits is one undo step. No signal
/// that an earlier test raised or published is waiting for it, as none outlasts a frame of the program.
struct EditorFixture {
    /// Coarse, to keep tests quick.
    static constexpr float kResolution = 64;

    MeshingRuntime runtime;
    RecordingHooks hooks;
    zq::NodeGraph graph{runtime.manager()};
    zq::Editor editor{graph, &hooks};

    EditorFixture();

    /// A group for one operation: `editor.deleteSelected(step())`. Keep it in a variable for several.
    std::optional<zq::EditorXaGroup> step(std::string name = "Test", TransactionFlags flags = {}) {
        return zq::EditorXaGroup::open(editor, std::move(name), flags);
    }

    /// A layer in the scope that holds a sphere about its origin. Lengths are in the layer's units.
    zq::NodeRef addSphere(const Pose& pose = {}, float radius = 0.25f);
    void sculptSphere(zq::XaGroupRef group, zq::NodeRef layer, Vec3 centre, float radius);
    /// `parent` is a CSG tree or a group in one.
    zq::NodeRef addPrimitive(zq::NodeRef parent, zq::PrimClass type, Vec3 halfExtent, const Pose& pose = {},
                             zq::CsgOperation op = zq::CsgOperation::Union);
    /// Makes these children of the scope the selection.
    void select(const std::vector<zq::NodeRef>& nodes);
    /// Selects the children, and groups or links them.
    zq::NodeRef group(const std::vector<zq::NodeRef>& nodes, const Pose& pose = {});
    zq::NodeRef link(zq::NodeRef node, const Pose& pose = {});

    /// The editor's share of one frame.
    void frame();
    /// Frames until the sculpt thread has nothing left to do.
    void settle();

    std::vector<zq::NodeRef> children(zq::NodeRef node) const { return graph.children(node).toVector(); }
    /// What the layer or CSG tree has published.
    const SculptState& stateOf(zq::NodeRef node) const;
    /// Of its mesh, in cubic units of its own.
    double volumeOf(zq::NodeRef node) const;
};

} // namespace morvane::test
