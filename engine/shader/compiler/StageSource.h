#pragma once

#include <span>

#include "engine/shader/ProgramFile.h"

namespace morvane {
class VertexFormat;
}

namespace morvane::slpp {

/// One permutation of one program, to be compiled.
struct PermutationRequest {
    const ProgramFile& file;
    const ProgramDefinition& program;
    const ProgramVariant& permutation;
    std::span<const VertexFormat* const> vertexFormats = {}; ///< Null entries are skipped.
};

/// A complete GLSL translation unit.
struct StageSource {
    std::string text;
    int firstSharedLine = 0; ///< Where the file's shared source begins in it, counted from 1.
};

/// Empty, after an assertion, for a value that names none of the stages.
StageSource generateStageSource(ShaderStage stage, const PermutationRequest& request);

/// "Program_Branches_Stage", for dumps and debuggers.
std::string stageDebugName(ShaderStage stage, const PermutationRequest& request);

} // namespace morvane::slpp
