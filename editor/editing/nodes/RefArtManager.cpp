/*
 * Runs the reference images in the headset frame by frame, and the palette page that acts on the
 * selected ones. A grab stores the hand's pose and opens an undo step; while it lasts, the motion
 * is kept in each image's `moveOffset`, and it is folded into `parentFromLocal` only on letting
 * go. The images, their `moving` flags and the drag's undo step live in the editor, while the
 * grab's start, scale and filter live in the manager. The palette's edits go through the functions
 * that work on the selection.
 */
#include "editor/editing/nodes/RefArtManager.h"

#include <cmath>

#include "editor/editing/Editor.h"
#include "editor/editing/nodes/RefArtEdits.h"
#include "editor/input/InputBinder.h"
#include "engine/gpu/Texture.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {

using namespace zgui;

namespace {

/// The thumbstick scales by e to this power each frame at full deflection.
constexpr float kScaleRate = 0.05f;
constexpr float kImageRounding = 28;

// Only the rotation is snapped; position and scale pass through.
Pose snapped(Pose pose, bool snap) {
    if (snap) pose.rotation = snapRefArtRotation(pose.rotation);
    return pose;
}

} // namespace

// In a One Euro filter, `minCutoff` sets the smoothing of a slow hand and `beta` raises the cutoff
// with speed, so a still hand is steadied and a fast one lags little.
RefArtManager::RefArtManager() {
    handFilter.minCutoff = 3.5f;
    handFilter.beta = 250;
    handFilter.dCutoff = 1;
}

void RefArtManager::setLiveImage(Editor& editor, const RefCountedResRef<Texture>& texture) {
    RefArtList& images = editor.refArt;
    if (!texture.get()) {
        std::erase_if(images.refArts, &RefArt::live);
        return;
    }
    if (const auto live = std::ranges::find_if(images.refArts, &RefArt::live); live != images.refArts.end()) {
        // Only the picture is replaced, so the image keeps its pose, number and selection.
        live->texture = texture;
        return;
    }
    images.refArts.push_back(
        {.id = images.nextId++, .texture = texture, .parentFromLocal = firstRefArtPlacement(), .live = true});
}

void RefArtManager::updateVr(const Pose& cursor, const Pose& scene, Editor& editor, const InputBinder& input,
                             bool paletteOpen, float seconds, const SurfaceAt& surfaceAt) {
    std::vector<RefArt>& images = editor.refArt.refArts;
    std::optional<EditorXaGroup>& moveGroup = editor.refArtDragGroup;
    const Pose filtered = handFilter.filter(cursor, seconds);
    // Scales about the grabbed image's origin as the hand holds it: that point stays put while the
    // rest spreads. At a scale of 2, a point 3 units from it ends up 6 away. At a scale of 1 the
    // factors cancel and the hand is just the filtered cursor.
    const Pose hand = filtered * grabOffset * Pose::fromScale(grabScale) * grabOffset.inverse();
    const bool anySelected = std::ranges::any_of(images, &RefArt::selected);
    const auto parentOf = [&scene](const RefArt& image) { return image.pinToScene ? scene : Pose::identity(); };

    bool interacted = false, anyShown = false;
    RefArt* hovered = nullptr;
    for (RefArt& image : images) {
        Texture* texture = editor.showRefArt ? image.texture.getMutable() : nullptr;
        if (!texture) continue;
        anyShown = true;
        const Pose parent = parentOf(image);
        // The offset is applied before the snap, so a carried image turns in whole steps while its
        // stored pose stays as it was at the grab.
        const Pose display = parent * snapped(image.moveOffset * image.parentFromLocal, image.angleSnap);
        // The image's size is its height: a 200 by 100 texture has aspect 2 and is drawn twice as
        // wide as high. A texture with an empty side counts as square.
        const float aspect =
            texture->width() > 0 && texture->height() > 0 ? float(texture->width()) / float(texture->height()) : 1;
        ZoneFlags flags;
        {
            const auto surface = gui().add(RootSpace{.spatial = surfaceAt(display)});
            flags =
                gui().add(Image{.picture = {.texture = texture},
                                .selected = image.selected,
                                .rounding = kImageRounding,
                                .triggerOn = TriggerEvent::OnPrimaryPress,
                                .zone = {.id = ZoneId(image.id), .width = image.size * aspect, .height = image.size}});
        }
        // The frame of the release still counts as interaction, so the images follow the hand
        // through it and are put down in the next one.
        interacted |= flags.released || flags.held;
        if (flags.hovered) hovered = &image;
        if (!flags.triggered || image.lock) continue;

        grabStart = hand;
        grabOffset = hand.inverse() * parent * image.parentFromLocal;
        std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, "RefArt Move");
        // Without a step the grab does not start: no image is marked as moving, and the hand's
        // motion changes nothing.
        if (!group) continue;
        moveGroup.reset();
        moveGroup = std::move(group);
        moveGroup->checkpoint();
        // Grabbing a selected image carries the whole selection; grabbing an unselected one
        // carries it and its group, and leaves the selection out.
        if (anySelected && image.selected) {
            for (RefArt& other : images)
                other.moving = other.selected;
        } else {
            image.moving = true;
            if (image.group != RefArt::kNoGroup)
                for (RefArt& other : images)
                    other.moving |= other.group == image.group;
        }
    }

    if (interacted) {
        const float stick = input.value(NamedInput::ScaleCursorUp) - input.value(NamedInput::ScaleCursorDown);
        const float along = filterThumbstickAxes(stickAxisLock, {0, stick}).y;
        // Adding to the logarithm multiplies the scale, so it stays positive and equal pushes up
        // and down cancel. Full deflection gives a factor of about 1.05 a frame, or about 2.7
        // after 20 frames.
        if (along != 0) grabScale = std::exp(std::log(grabScale) + kScaleRate * along);
    }

    bool anyMoving = false;
    for (RefArt& image : images) {
        if (!image.moving) continue;
        anyMoving = true;
        const Pose parent = parentOf(image);
        // The hand's motion since the grab, in the image's parent space.
        const Pose moved = parent.inverse() * hand * grabStart.inverse() * parent;
        // Measured from the grab's start, not from the last frame, so the offset is replaced and
        // not added up. A locked image in a moving group stays where it is.
        if (!image.lock && moveGroup) image.moveOffset = moved;
        if (interacted) continue;
        if (moveGroup && !image.lock) image.parentFromLocal = snapped(moved * image.parentFromLocal, image.angleSnap);
        // Flag and offset are cleared even when the pose was not taken over; an offset left behind
        // would be applied on top of the stored pose.
        image.moving = false;
        image.moveOffset = Pose::identity();
    }
    // The move is committed in the first frame after the last image was let go.
    if (!anyMoving) closeMove(editor);

    const NamedInputState& selection = input.state(NamedInput::Selection);
    // Asked of the binder while the palette is open over images, the button labels itself on the controller.
    const bool down = paletteOpen && (anyShown ? input.isDown(NamedInput::Selection) : selection.down);
    const bool pressed = down && selection.pressed;
    if (pressed) {
        if (!input.isDown(NamedInput::ShiftModifier))
            for (RefArt& image : images)
                image.selected = false;
        // This runs after the clearing above, so a plain press on an image selects it, while with
        // shift the press inverts it. A press beside the images makes the sweep deselect what it
        // then passes over.
        selectValue = hovered ? !hovered->selected : false;
    }
    if (down && hovered) {
        hovered->selected = selectValue;
        if (hovered->group != RefArt::kNoGroup)
            for (RefArt& image : images)
                if (image.group == hovered->group) image.selected = selectValue;
    }
}

void RefArtManager::finishMove(Editor& editor) {
    for (RefArt& image : editor.refArt.refArts) {
        if (!image.moving) continue;
        // The last stored offset is used, as there is no hand pose here. The drag's step must
        // still be open, so `closeMove` comes after the loop.
        if (editor.refArtDragGroup && !image.lock)
            image.parentFromLocal = snapped(image.moveOffset * image.parentFromLocal, image.angleSnap);
        image.moving = false;
        image.moveOffset = Pose::identity();
    }
    closeMove(editor);
}

// Also called in each frame without a moving image, so it has to be harmless to repeat. The scale
// goes back to 1 so that the next grab does not start with the last one's.
void RefArtManager::closeMove(Editor& editor) {
    editor.refArtDragGroup.reset();
    handFilter.reset();
    grabScale = 1;
}

void RefArtManager::guiActions(Editor& editor, const Pose& scene) {
    const RefArtSelection selection = refArtSelection(editor.refArt);
    const auto column = gui().add(Col{.zone = {.margin = Insets::all(16)}});
    gui().add(Body{.label = "Label.RefArtActionsTitle"});
    // The default argument is evaluated where the lambda is called, which gives each switch an id
    // of its own. The result is empty unless the user flipped the switch in this frame.
    const auto addSwitch = [](LocString label, bool shown,
                              std::source_location site = std::source_location::current()) {
        bool value = shown;
        const bool flipped =
            gui().add(Switch{.label = std::move(label), .value = &value, .zone = {.id = ZoneGui::idOf(site)}});
        return flipped ? std::optional(value) : std::nullopt;
    };
    // The switch shows on when any selected image is pinned: with one of three pinned, flipping it
    // frees that one, and the next flip pins all three.
    if (const std::optional<bool> pinned = addSwitch("Setting.RefArtPinToScene", selection.anyPinned))
        setRefArtPinned(editor, scene, *pinned);
    if (const std::optional<bool> snap = addSwitch("Setting.RefArtAngleSnap", selection.anySnap))
        setRefArtAngleSnap(editor, *snap);
    if (const std::optional<bool> locked = addSwitch("Setting.RefArtLock", selection.anyLocked))
        setRefArtLocked(editor, *locked);
    gui().add(Divider{.zone = {.size = Size::Small}});
    gui().add(Body{.label = "Label.Actions"});
    const auto addAction = [](SvgIcon icon, LocString label, bool enabled,
                              std::source_location site = std::source_location::current()) {
        return gui().add(ActionButton{.icon = icon,
                                      .label = std::move(label),
                                      .quiet = true,
                                      .zone = {.id = ZoneGui::idOf(site), .enabled = enabled}});
    };
    if (addAction(SvgIcon::GroupAction, "Action.Group", selection.canGroup)) groupSelectedRefArt(editor);
    if (addAction(SvgIcon::UngroupAction, "Action.Ungroup", selection.anyGrouped)) ungroupSelectedRefArt(editor);
    if (addAction(SvgIcon::Revert, "Action.RefArtRecenter", selection.anyPinned)) recenterSelectedRefArt(editor);
    if (addAction(SvgIcon::Delete, "Action.Delete", true)) deleteSelectedRefArt(editor);
    gui().add(Divider{.zone = {.size = Size::Small}});
    if (gui().add(Button{.label = "Action.Done", .variant = Button::Variant::Accent, .stretchy = true}))
        for (RefArt& image : editor.refArt.refArts)
            image.selected = false;
}

} // namespace zq
