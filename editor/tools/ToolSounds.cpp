#include "editor/tools/ToolSounds.h"

#include "editor/tools/Tool.h"
#include "editor/tools/surface/SmoothTool.h"

namespace zq {

std::optional<SoundEvent> strokeSoundOf(const Tool& tool) {
    using enum ToolType;
    using enum SoundEvent;
    const bool oneShot = tool.single();
    switch (tool.toolName()) {
        case Morvane: return oneShot ? TOOL_MORVANE_ONESHOT : TOOL_MORVANE;
        case Erase: return oneShot ? TOOL_ERASE_ONESHOT : TOOL_ERASE;
        case ElasticWarp:
        case InelasticWarp: return TOOL_WARP;
        case Paint: return oneShot ? TOOL_PAINT_ONESHOT : TOOL_PAINT;
        // Smoothing that only fills sounds like the crease it mends.
        case Smooth:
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

} // namespace zq
