/*
 * Answers whether a window id is on a fixed list, by comparing the whole id with each entry.
 */
#include "engine/devui/UserFacingWindows.h"

#include <algorithm>

namespace morvane {

// The match is exact, in case and in length: "Zq::Camera" is found, while "Camera", "zq::camera"
// and "Zq::Camera##2" are not. An empty id matches nothing. A window whose id changes must have
// its entry here changed too, or it drops off the list without an error.
bool isUserFacingWindow(std::string_view id) {
    // The array takes its size from the entries, so adding one needs no other change. Keep the
    // comma between entries: two adjacent literals join into one string, and neither id would then
    // be found.
    static constexpr std::string_view kIds[] = {"Zq::Arbiter",
                                                "Zq::Boolean Op Stats",
                                                "Zq::Camera",
                                                "Zq::ColorPicker",
                                                "Zq::Decimation Viewer",
                                                "Zq::Dev Tweaks",
                                                "Zq::Falloff Curves",
                                                "Zq::Gfx",
                                                "Zq::Gizmo",
                                                "Zq::Haptics",
                                                "Zq::Instance Cache",
                                                "Zq::Keyboard",
                                                "Zq::LevelSet Debugger",
                                                "Zq::Logging",
                                                "Zq::Node Graph",
                                                "Zq::Pen and Mouse",
                                                "Zq::Primitive Layer",
                                                "Zq::Scene Stats",
                                                "Zq::Sculpt Stats",
                                                "Zq::SteadiCamera",
                                                "Zq::Spaces",
                                                "Zq::Stamp",
                                                "Zq::Status",
                                                "Zq::Upres",
                                                "Zq::Tool Log",
                                                "Zq::Tool Shared",
                                                "Zq::Undo Redo Stacks",
                                                "Zq::VrUtil",
                                                "Zq::Warp Tool Debug",
                                                "Zq::XrControls Tooltips",
                                                "Zq::ZoneGui Debug",
                                                "cpu profiling",
                                                "debug console",
                                                "memory usage",
                                                "sculpting engine memory usage",
                                                "sculpting engine rendering stats",
                                                "system profiling"};
    // A linear search, so the order of the entries doesn't matter. They are not fully sorted
    // ("Zq::Upres" stands before "Zq::Tool Log"), so a binary search would need them sorted first.
    return std::ranges::find(kIds, id) != std::end(kIds);
}

} // namespace morvane
