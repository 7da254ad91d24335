#pragma once

#include <optional>
#include <vector>

#include "engine/core/Namespaces.h"
#include "engine/core/Path.h"
#include "engine/lighting/StudioLightingSettings.h"

namespace zq {

/// An image-based lighting environment that the lights panel offers.
struct LightingEnvironment {
    Path specular;
    /// The stem, without what follows "_specular".
    std::string name;
};

/// The shipped environments: the specular maps of the lighting folder, then the latitude-longitude ones of the raw
/// textures. Sorted within each folder; a missing folder gives none.
std::vector<LightingEnvironment> listLightingEnvironments();

/// The irradiance map that goes with a specular one, or the empty path when it does not exist.
Path irradianceFor(const Path& specular);

/// A value past one end of [min, max) continues from the other.
float wrapIntoRange(float value, float min, float max);

} // namespace zq
