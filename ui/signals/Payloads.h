#pragma once

#include <vector>

#include "ui/signals/Signal.h"

// The arguments of signals. Shortcut files store these names.
namespace zq {

/// The new state of the dialog that is registered for a signal.
MORVANE_NAMED_ENUM(DialogAction, int32_t, None, Open, Close, Confirm, Reset);

MORVANE_NAMED_ENUM(CameraView, int32_t, Front, Left, Back, Right, Top, Bottom, ThreeQuarters);

MORVANE_NAMED_ENUM(GizmoSpace, int32_t, Local, Parent, Global);

MORVANE_NAMED_ENUM(AppMode, int32_t, Model, Capture, Export);

/// Move selects and transforms; Morvane adds material.
MORVANE_NAMED_ENUM(ToolName, int32_t, Move, Morvane, Erase, ElasticWarp, InelasticWarp, Paint, Smooth, Buildup, Crease,
                   Inflate, Split, Crop, Flatten, Raise);
inline constexpr size_t kToolNameCount = static_cast<size_t>(ToolName::Raise) + 1;

MORVANE_NAMED_ENUM(ReorderCommand, int32_t, None, BringFront, Forward, Backward, SendBack);

MORVANE_NAMED_ENUM(StepDirection, int32_t, Decrease, Increase);

MORVANE_NAMED_ENUM(SceneEvent, int32_t, None, New, Open, OpenDirect, PaletteSave, TopBarSave, TopBarSaveAs, Revert);

/// Where the brush sits.
MORVANE_NAMED_ENUM(PlacementMode, int32_t, Free, Gizmo, Surface, Guide);

/// Indexed by payload. Empty for a signal whose payload is a plain number.
std::span<const std::string> payloadNames(Signal signal);

/// The payload's name; empty, with a warning, for one outside a signal's names (0 without names passes silently).
std::string payloadName(Signal signal, int32_t payload);
/// The payload's name, or "<integer N>" for another one, or "0"; for log messages and the developer windows.
std::string payloadText(Signal signal, int32_t payload);

/// In signal order: one for each name, or the payload 0 where there are none.
std::vector<SignalPayload> allSignalPayloads();

} // namespace zq
