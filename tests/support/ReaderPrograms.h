#pragma once

// The other programs that read what the exports write, run from the tests through a shell.

#include <cstdint>
#include <string>

namespace zq::test {

/// What the command printed on both streams.
std::string run(const std::string& command);

/// The number after the first match of `label`, a regular expression, and the spaces, colons and equals signs after
/// it; NaN when none.
double numberAfter(const std::string& text, const std::string& label);

/// The folder of the scripts that drive the readers.
std::string readers();

/// The faces of every mesh that Blender's own importer reads in the file; -1 when it cannot read it.
int64_t facesInBlender(const std::string& file);

} // namespace zq::test
