#pragma once

#include <array>

#include "editor/document/records/Primitive.h"
#include "editor/editing/status/EditorFeedback.h"
#include "editor/panels/GuiAccessibleState.h"

// The small buttons of the bottom bar and the actions menus that open a popover of their own controls. Each is drawn
// once a frame by its owner and keeps nothing between frames. `compact` is true in the bottom bar, whose buttons are
// small and open their popovers above them, and false in the menus. A document edit made in a popover is one undo
// step; a command is raised as a signal for the coordinator.
namespace zq {

/// The primitive classes that can be added from the interface, in the order of their grid.
inline constexpr std::array kAddPrimClasses{PrimClass::Ellipsoid,     PrimClass::Cuboid, PrimClass::Cylinder,
                                            PrimClass::TrianglePrism, PrimClass::Ngon,   PrimClass::Capsule,
                                            PrimClass::Ovoid,         PrimClass::Gouge,  PrimClass::Torus};

void _guiAddPrimPopoverButton(const GuiAccessibleState& state, bool compact);
/// The grid of primitives to add, three to a row.
void guiAddPrimPopover(bool closable);
/// Raises `NewPrimitive` with the class, and closes its popover.
void _guiAddPrimButton(PrimClass primClass);

/// What a repetition or symmetry control shows: the summary of the selection and how far its nodes agree.
struct RepetitionSummary {
    Repetition record;
    RepetitionTriStates agreement;

    /// Of the selected nodes.
    static RepetitionSummary ofRepetition(const EditorFeedback& feedback);
    /// Of the selected layers or, with nothing selected, of all the layers of the scope.
    static RepetitionSummary ofSymmetry(const EditorFeedback& feedback);
    /// Of the selected layers alone, which is the empty summary while nothing is selected.
    static RepetitionSummary ofSelectedSymmetry(const EditorFeedback& feedback);

    /// The nodes disagree on something that the current modes show; the controls then only offer to clear.
    bool isMixed() const;
};

/// The repetition of the selected nodes, and the brush symmetry of the selected layers.
void _guiRepetitionButton(const GuiAccessibleState& state, bool compact);
void _guiSymmetryButton(const GuiAccessibleState& state, bool compact);
/// What the buttons open: the modes, the radial count and the axis, for the summary as the button saw it.
void _guiRepetitionPopover(const GuiAccessibleState& state, const RepetitionSummary& summary);
void _guiSymmetryPopover(const GuiAccessibleState& state, const RepetitionSummary& summary);
/// The question that clears the repetition or the brush symmetry of a selection that disagrees on it.
void _guiClearRepetitionsConfirm(const GuiAccessibleState& state);
void _guiClearSymmetriesConfirm(const GuiAccessibleState& state);
/// The X, Y and Z buttons of the mirror plane or the radial axis, with a caption when `label` is set.
void _guiRepetitionAxisPicker(const GuiAccessibleState& state, const RepetitionSummary& summary, bool label);
void _guiSymmetryAxisPicker(const GuiAccessibleState& state, const RepetitionSummary& summary, bool label);

/// Make link and unlink.
void _guiLinksButton(const GuiAccessibleState& state, bool compact);
void _guiLinksPopover(const GuiAccessibleState& state, bool canLink, bool canUnlink);
/// Cut, copy and paste.
void _guiClipboardButton(const GuiAccessibleState& state, bool compact);
void _guiClipboardPopover(const GuiAccessibleState& state);

} // namespace zq
