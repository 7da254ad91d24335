#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "engine/core/Namespaces.h"
#include "engine/math/Color.h"
#include "engine/math/Pose.h"

namespace morvane {
class PrimitiveDraw;
}

namespace zq {

/// The coordinate frames that developers can have drawn where the editor uses them.
enum class DebugSpace {
    PrimaryZuro,
    SupportPointer,
    Pointer,
    PipStarting,
    PipSnapped,
    Gizmo,
    Cursor,
    Scope,
    Origin,
    PlaneGuide,
    ZindleCamera,
};
inline constexpr size_t kDebugSpaceCount = 11;

inline constexpr std::array<std::string_view, kDebugSpaceCount> kDebugSpaceNames = {
    "PrimaryZuro", "SupportPointer", "Pointer", "PipStarting", "PipSnapped",  "Gizmo",
    "Cursor",      "Scope",          "Origin",  "PlaneGuide",  "ZindleCamera"};

/// The colour in which each space is drawn: red, green, blue, alpha. Those of the pointer's and the tool's spaces are
/// samples of the Turbo colour map, at 0, 0.1, 0.25, 0.5, 0.65 and 0.75. Made before the program starts, and read only
/// afterwards.
extern const std::array<color4, kDebugSpaceCount> debugSpaceColors;

/// Which of the spaces the coordinator, the tools and the orbit camera draw, as the Spaces developer window sets them.
/// All start off and are not saved. Main thread.
struct SpacesToggles {
    std::array<bool, kDebugSpaceCount> on{};

    bool& operator[](DebugSpace space) { return on[static_cast<size_t>(space)]; }
    bool operator[](DebugSpace space) const { return on[static_cast<size_t>(space)]; }
};

extern SpacesToggles debugSpaceSwitches;

/// While the space is switched on, draws the pose's axes with a band in the space's colour, beside the bands of the
/// spaces before it that are on, so that spaces drawn at one pose stay apart. Main thread.
void drawDebugSpace(DebugSpace space, const Pose& pose, PrimitiveDraw& draw);
/// The same with the process's primitive drawer, in the space of the transform on top of its stack; nothing without a
/// renderer.
void drawDebugSpace(DebugSpace space, const Pose& pose);

} // namespace zq
