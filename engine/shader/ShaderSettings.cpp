/*
 * Defines the two shader debugging switches, both off by default.
 */
#include "engine/shader/ShaderSettings.h"

namespace morvane::settings {

ConfigProperty<bool> writeShaderSource{"graphics.writeShaderSource", false};
ConfigProperty<bool> interleaveShaderSourceLineNumbers{"graphics.interleaveShaderSourceLineNumbers", false};

} // namespace morvane::settings
