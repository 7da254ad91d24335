#pragma once

#include <optional>
#include <string_view>

#include "engine/audio/SoundEvent.h"
#include "engine/core/Namespaces.h"

namespace zq {

class Tool;

/// The sound with which the tool applies, continuously or in single dabs as its settings say; none for a tool that
/// is silent.
std::optional<SoundEvent> strokeSoundOf(const Tool& tool);

/// The haptic hooks of a stroke with the tool: its first frame, continuous or as a single dab, and each frame after
/// the first of a continuous one. Empty where the tool has none.
struct StrokeHooks {
    std::string_view start, oneShot, loop;
};
StrokeHooks strokeHooksOf(const Tool& tool);

} // namespace zq
