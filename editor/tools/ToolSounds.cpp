/*
 * Maps a tool to the sound and the haptic hooks of its stroke. The two switches are separate: the
 * sound is already chosen between continuous and single dab by the tool's setting, while the hooks
 * come back as a set from which the caller picks.
 */
#include "editor/tools/ToolSounds.h"

#include "editor/tools/Tool.h"
#include "editor/tools/surface/SmoothTool.h"

namespace zq {

std::optional<SoundEvent> strokeSoundOf(const Tool& tool) {
    using enum ToolName;
    using enum SoundEvent;
    // False also for a tool without a category in the `single` table: Crease and Flatten have
    // none, so they get the continuous `TOOL_BUILDUP` below.
    const bool oneShot = tool.single();
    switch (tool.toolName()) {
        case Morvane: return oneShot ? TOOL_MORVANE_ONESHOT : TOOL_MORVANE;
        case Erase: return oneShot ? TOOL_ERASE_ONESHOT : TOOL_ERASE;
        case ElasticWarp:
        case InelasticWarp: return TOOL_WARP;
        case Paint: return oneShot ? TOOL_PAINT_ONESHOT : TOOL_PAINT;
        // Smoothing that only fills sounds like the crease it mends.
        case Smooth:
            // The cast is unchecked and relies on the tool that answers `Smooth` being a
            // `SmoothTool`.
            return static_cast<const SmoothTool&>(tool).mode == SmoothUtils::Direction::Fill ? TOOL_CREASE
                                                                                             : TOOL_SMOOTH;
        case Buildup:
        case Crease:
        case Inflate:
        case Flatten:
        case Raise: return oneShot ? TOOL_BUILDUP_ONESHOT : TOOL_BUILDUP;
        case Split:
        case Crop: return TOOL_ERASE_ONESHOT;
        default: return std::nullopt;
    }
}

StrokeHooks strokeHooksOf(const Tool& tool) {
    using enum ToolName;
    switch (tool.toolName()) {
        // The order is start, one-shot, loop. The views point at string literals, so they stay
        // valid after the return.
        case Morvane: return {"hook:/TOOL/MORVANE_START", "hook:/TOOL/MORVANE_ONESHOT", "hook:/TOOL/MORVANE_LOOP"};
        case Erase: return {"hook:/TOOL/ERASE_START", "hook:/TOOL/ERASE_ONESHOT", "hook:/TOOL/ERASE_LOOP"};
        case ElasticWarp:
        case InelasticWarp: return {"hook:/TOOL/WARP_START", {}, "hook:/TOOL/WARP_LOOP"};
        case Paint: return {"hook:/TOOL/PAINT_START", "hook:/TOOL/PAINT_ONESHOT", "hook:/TOOL/PAINT_LOOP"};
        case Smooth: return {"hook:/TOOL/SMOOTH_START", {}, "hook:/TOOL/SMOOTH_LOOP"};
        case Buildup: return {"hook:/TOOL/BUILDUP_START", "hook:/TOOL/BUILDUP_ONESHOT", "hook:/TOOL/BUILDUP_LOOP"};
        case Crease: return {"hook:/TOOL/CREASE_START", "hook:/TOOL/CREASE_ONESHOT", "hook:/TOOL/CREASE_LOOP"};
        case Inflate:
        case Raise: return {"hook:/TOOL/BUILDUP_START", {}, "hook:/TOOL/BUILDUP_LOOP"};
        // A single flattening dab starts as a stroke does.
        case Flatten: return {"hook:/TOOL/CREASE_START", "hook:/TOOL/CREASE_START", "hook:/TOOL/CREASE_LOOP"};
        case Split:
        // The one-shot hook stands in the start place, and the empty loop keeps later frames
        // silent.
        case Crop: return {"hook:/TOOL/ERASE_ONESHOT", {}, {}};
        default: return {};
    }
}

} // namespace zq
