#pragma once

#include <map>

#include "engine/shader/compiler/CompiledProgram.h"

namespace morvane::test {

/// Where a shader expects the members of a block, to compare with the C++ record that fills it.
struct BlockLayout {
    uint32_t size = 0;
    /// From the start of the block, by path: "lights.colour" is that member of the first element of `lights`.
    std::map<std::string, uint32_t> offsets;
    /// Of the members that are arrays, by the same paths.
    std::map<std::string, uint32_t> arrayStrides;
};

/// The uniform, storage and push-constant blocks that a program uses, by their quoted names.
std::map<std::string, BlockLayout> blockLayouts(const slpp::CompiledProgram& program);

} // namespace morvane::test
