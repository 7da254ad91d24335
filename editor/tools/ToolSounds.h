#pragma once

#include <optional>

#include "engine/audio/SoundEvent.h"
#include "engine/core/Namespaces.h"

namespace zq {

class Tool;

/// The sound with which the tool applies, continuously or in single dabs as its settings say; none for a tool that
/// is silent.
std::optional<SoundEvent> strokeSoundOf(const Tool& tool);

} // namespace zq
