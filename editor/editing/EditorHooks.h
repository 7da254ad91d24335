#pragma once

#include "engine/core/LocId.h"
#include "engine/core/Namespaces.h"
#include "engine/math/Pose.h"

#include <memory>
#include <string>

namespace zq {

/// The tools define it; the editor only keeps it with each undo step.
struct GizmoState;

/// What the editor asks of the layers above it. The defaults do nothing, which suits an editor without a window.
class EditorHooks {
public:
    virtual ~EditorHooks() = default;

    virtual std::shared_ptr<const GizmoState> captureGizmoState() { return {}; }
    /// Called after the graph, the scope and the selection have been restored, before the instance cache is updated.
    virtual void restoreGizmoState(const GizmoState&) {}
    /// A step that changes the resolution of a layer has been made, undone or redone.
    virtual void highlightResolution() {}
    virtual void showNegativeToast(const LocId&) {}
    /// A toast that tells of an outcome that is neither good nor bad news.
    virtual void showInfoToast(const LocId&) {}
    /// A toast that tells of something the user stopped.
    virtual void showNeutralToast(const LocId&) {}
    /// For the developer's list of this frame's status lines.
    virtual void addStatusLine(std::string) {}
    /// Lists the sculpt layer instances that the renderer draws now, with the document placed at `scenePose`, as the
    /// frame would; with `shownOnly`, only those that stand out: in scope, and selected while anything is selected.
    virtual void refreshSculptInstances(const Pose& scenePose, bool shownOnly) {}
};

} // namespace zq
