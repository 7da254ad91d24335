#pragma once

#include "editor/document/records/RefArt.h"

namespace zq {

class Editor;

/// What the selected reference images have in common, for the actions that apply to them.
struct RefArtSelection {
    bool anyPinned = false;
    bool anySnap = false;
    bool anyLocked = false;
    bool anyGrouped = false;
    /// Some selected image lies outside the group of the one before it: a group of the whole selection can be made.
    bool canGroup = false;
};
RefArtSelection refArtSelection(const RefArtList& images);

/// The nearest rotation on the grid that the angle snap keeps images on: 45-degree steps about each axis.
Quat snapRefArtRotation(Quat rotation);

// Each of the following changes the selected images in one undo step, and changes nothing where no step can be opened.

/// Pins the images to the scene, or frees them into the room, where they stand as they did. `scene` is the scene's pose
/// in the space of reference images.
void setRefArtPinned(Editor& editor, const Pose& scene, bool pinned);
/// With the snap on, each image turns at once to the nearest 45-degree step.
void setRefArtAngleSnap(Editor& editor, bool snap);
void setRefArtLocked(Editor& editor, bool locked);
/// One new group beyond every group of the document.
void groupSelectedRefArt(Editor& editor);
void ungroupSelectedRefArt(Editor& editor);
/// The pinned images go to the scene's origin, turned and sized as they were.
void recenterSelectedRefArt(Editor& editor);
void deleteSelectedRefArt(Editor& editor);

} // namespace zq
