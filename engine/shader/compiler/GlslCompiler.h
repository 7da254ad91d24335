#pragma once

#include "engine/shader/compiler/Spirv.h"
#include "engine/shader/compiler/StageSource.h"

namespace morvane::slpp {

/// Changes whenever the same sources would compile to other words.
std::string glslCompilerIdentity();

/// Compiles and links the stages that have a source, for Vulkan 1.2. Every binding is left at 0. Nothing, after logging
/// the compiler's messages, when that fails. Any thread.
std::optional<StageSpirv> compileStages(const PerStage<StageSource>& sources, const PermutationRequest& request);

} // namespace morvane::slpp
