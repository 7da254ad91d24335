#pragma once

#include "engine/shader/compiler/CompiledProgram.h"

namespace morvane::slpp {

/// Gives the resources that the stages use one dense numbering in descriptor set 0, writes it into the words, and lists
/// them. Nothing, after logging why, when a stage uses a resource that no descriptor could be bound to.
std::optional<ProgramReflection> assignBindings(StageSpirv& spirv, const PermutationRequest& request);

} // namespace morvane::slpp
