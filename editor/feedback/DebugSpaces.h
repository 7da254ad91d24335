#pragma once

#include <array>
#include <cstddef>
#include <string_view>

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
/// samples of the Turbo colour map, at 0, 0.1, 0.25, 0.5, 0.65 and 0.75.
inline constexpr std::array<std::array<float, 4>, kDebugSpaceCount> kDebugSpaceColors = {{
    {1, 1, 1, 1},
    {0.18995f, 0.07176f, 0.23217f, 1},
    {0.27035f, 0.35402f, 0.80393f, 1},
    {0.16015f, 0.73318f, 0.92519f, 1},
    {0.63842f, 0.99097f, 0.23646f, 1},
    {0.96393f, 0.76559f, 0.22768f, 1},
    {0.98532f, 0.50182f, 0.13238f, 1},
    {0, 0, 1, 1},
    {1, 1, 1, 1},
    {0.5f, 0.5f, 0.5f, 1},
    {1, 0, 0, 1},
}};

/// Which of the spaces the coordinator, the tools and the orbit camera draw, as the Spaces developer window sets them.
/// All start off and are not saved. Main thread.
struct DebugSpaceSwitches {
    std::array<bool, kDebugSpaceCount> on{};

    bool& operator[](DebugSpace space) { return on[static_cast<size_t>(space)]; }
    bool operator[](DebugSpace space) const { return on[static_cast<size_t>(space)]; }
};

extern DebugSpaceSwitches debugSpaceSwitches;

} // namespace zq
