#pragma once

#include "engine/shader/compiler/CompiledProgram.h"

namespace morvane::test {

struct CheckedPermutation {
    std::string program;
    std::string branches;
    slpp::CompiledProgram compiled;
};

/// The global defines on the software driver with the default settings.
slpp::Defines softwareDriverDefines();

/// Compiles every permutation of every program in a technique file, validates the SPIR-V, and holds it to the software
/// driver's limits. Code that only another device or a debugging setting switches on is checked too. Each fault is
/// logged as a warning or worse. Gives what compiled for the software driver.
std::vector<CheckedPermutation> checkTechniqueFile(const Path& path);

/// The same check for one program of the shipped files; gives its permutation without branches, or throws.
slpp::CompiledProgram compileShippedProgram(std::string_view name);

} // namespace morvane::test
