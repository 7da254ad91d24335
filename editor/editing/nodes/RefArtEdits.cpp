/*
 * Edits the selected reference images of the document, and sums up their state so that a caller
 * can tell which edits apply. Most edits pass a small change to one helper, which opens an undo
 * step, takes the checkpoint and then runs the change on each selected image; deletion follows the
 * same order by itself. An image's pose is relative to the scene when it is pinned and to the room
 * otherwise, so pinning rewrites the pose along with the flag.
 */
#include "editor/editing/nodes/RefArtEdits.h"

#include <algorithm>

#include "editor/editing/Editor.h"
#include "engine/math/Snapping.h"

namespace zq {
namespace {

/// Eight steps to a whole turn about each axis: 45 degrees each.
constexpr int kSnapSteps = 8;

/// Runs `change` on each selected image in one undo step named `name`.
template <class Change>
void editSelected(Editor& editor, std::string name, Change&& change) {
    // The step lasts as long as this local, so it must outlive the loop. The checkpoint comes
    // before the first change.
    std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, std::move(name));
    if (!group) return;
    group->checkpoint();
    for (RefArt& image : editor.refArt.refArts)
        if (image.selected) change(image);
}

} // namespace

Quat snapRefArtRotation(Quat rotation) {
    return snapRotation(rotation, kSnapSteps);
}

RefArtSelection refArtSelection(const RefArtList& images) {
    RefArtSelection found;
    const RefArt* previous = nullptr;
    for (const RefArt& image : images.refArts) {
        if (!image.selected) continue;
        found.anyPinned |= image.pinToScene;
        found.anySnap |= image.angleSnap;
        found.anyLocked |= image.lock;
        found.anyGrouped |= image.group != RefArt::kNoGroup;
        // Each image is compared with the selected one before it. Groups 1, 1, 2 give true at the
        // third; 1, 1 gives false; two ungrouped images give true. A single image has no
        // predecessor and gives false.
        if (previous) found.canGroup |= image.group == RefArt::kNoGroup || image.group != previous->group;
        previous = &image;
    }
    return found;
}

void setRefArtPinned(Editor& editor, const Pose& scene, bool pinned) {
    editSelected(editor, "RefArt Change Pinning", [&](RefArt& image) {
        // An image already in the wanted state must be skipped, or its pose would be converted a
        // second time and the image would jump.
        if (image.pinToScene == pinned) return;
        image.parentFromLocal = (pinned ? scene.inverse() : scene) * image.parentFromLocal;
        image.pinToScene = pinned;
    });
}

void setRefArtAngleSnap(Editor& editor, bool snap) {
    editSelected(editor, "RefArt Change Angle Snap", [&](RefArt& image) {
        image.angleSnap = snap;
        if (snap) image.parentFromLocal.rotation = snapRefArtRotation(image.parentFromLocal.rotation);
    });
}

void setRefArtLocked(Editor& editor, bool locked) {
    editSelected(editor, "RefArt Change Lock", [&](RefArt& image) { image.lock = locked; });
}

void groupSelectedRefArt(Editor& editor) {
    int32_t last = RefArt::kNoGroup;
    // The search covers unselected images too, so the new number cannot join a group outside the
    // selection: groups 2 and 5 give 6.
    for (const RefArt& image : editor.refArt.refArts)
        last = std::max(last, image.group);
    editSelected(editor, "RefArt Group", [group = last + 1](RefArt& image) { image.group = group; });
}

void ungroupSelectedRefArt(Editor& editor) {
    editSelected(editor, "RefArt Ungroup", [](RefArt& image) { image.group = RefArt::kNoGroup; });
}

void recenterSelectedRefArt(Editor& editor) {
    editSelected(editor, "RefArt Recenter to scene", [](RefArt& image) {
        if (image.pinToScene) image.parentFromLocal.position = {};
    });
}

void deleteSelectedRefArt(Editor& editor) {
    std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, "RefArt Delete");
    if (!group) return;
    group->checkpoint();
    std::erase_if(editor.refArt.refArts, [](const RefArt& image) { return image.selected; });
}

} // namespace zq
