#pragma once

#include "engine/shader/compiler/StageSource.h"

namespace morvane::slpp {

/// Rewrites the GLSL compiler's messages about `source` so that they name technique files and their lines.
std::string relocateShaderLog(std::string_view log, const PermutationRequest& request, ShaderStage stage,
                              const StageSource& source);

} // namespace morvane::slpp
