#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "engine/core/Path.h"
#include "engine/math/ControllerGestures.h"
#include "engine/math/OneEuroPoseFilter.h"
#include "engine/math/Pose.h"
#include "engine/resource/ResRef.h"
#include "ui/widgets/zone/ZoneStyle.h"

namespace morvane {
class Texture;
}

namespace zq {

class Editor;
class InputBinder;

/// What a reference image import gave.
struct RefArtImportOutcome {
    int32_t requested = 0;
    int32_t added = 0;
};

/// Where the first image of the first import stands, upright and facing the user, in the space of reference images.
Pose firstRefArtPlacement();

/// The reference images of the open document: their import from picture files, the live camera image, and the
/// images in the headset, where each stands where its pose puts it, and the controller selects them, grabs them,
/// carries them and scales them with the thumbstick. A move is one undo step, taken in the editor's reference-image
/// drag group and committed in the first frame after the last image was let go. Poses are in the reference-image space:
/// the room in interface units. Nothing is drawn or touched while the editor's `showRefArt` is off. Main thread; the
/// headset's parts inside the interface's frame.
class RefArtManager {
public:
    /// A surface of the headset's interface at a pose of the reference-image space, from the interface's frame.
    using SurfaceAt = std::function<zgui::SpatialPlacement(const Pose&)>;

    RefArtManager();

    /// Draws the images and runs their grabs and selection for one frame. `cursor` is the controller's pointer and
    /// `scene` the scene's pose, both in the reference-image space; `seconds` is the length of the last frame.
    /// `paletteOpen` says whether the palette's interaction runs, which selection needs.
    void updateVr(const Pose& cursor, const Pose& scene, Editor& editor, const InputBinder& input, bool paletteOpen,
                  float seconds, const SurfaceAt& surfaceAt);
    /// Ends a move that the headset left unfinished, with each image where the hand had carried it, and commits it
    /// as one step. Without a move, nothing changes.
    void finishMove(Editor& editor);
    /// The actions on the selected images, which the palette shows in place of its main page: pinning to the scene,
    /// the angle snap and the lock, grouping, recentring and deleting, and Done, which deselects them. `scene` is the
    /// scene's pose in the reference-image space.
    static void guiActions(Editor& editor, const Pose& scene);

    /// Adds a reference image for each picture file, in one undo step, from a private copy that the document keeps: a
    /// file that cannot be copied, or that holds no picture, is left out. Tells the user how many were added.
    static RefArtImportOutcome import(std::span<const Path> files, Editor& editor);

    /// Keeps the live image, the one that shows what a camera sees, in step with `texture`: the first texture adds it
    /// where imports start, later ones replace its picture where it stands, and an empty reference removes it. No undo
    /// step is recorded, and the document never stores it.
    static void setLiveImage(Editor& editor, const RefCountedResRef<Texture>& texture);

    /// The hand when the grab began, and the grabbed image's origin as the hand saw it then.
    Pose grabStart, grabOffset;
    /// The thumbstick's scale of the images in the move, about the grab's pivot.
    float grabScale = 1;
    OneEuroPoseFilter handFilter;
    ThumbstickAxisLock stickAxisLock = ThumbstickAxisLock::Free;
    /// What a selection sweep gives the images that it passes over.
    bool selectValue = true;

private:
    /// Commits the move's step and readies the hand for the next grab.
    void closeMove(Editor& editor);
};

} // namespace zq
