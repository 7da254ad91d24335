#pragma once

#include "engine/core/Path.h"

namespace morvane {

class ParametricStampFormula;

/// Writes the include through which shaders see the formula, as `sd3dCurrentParametricStamp` and
/// `sd3dCurrentParametricStampColor`. Returns its path, for the caller to reload the programs that use it. If it cannot
/// be written, the old one stays.
Path writeParametricStampShader(const ParametricStampFormula& formula);

} // namespace morvane
