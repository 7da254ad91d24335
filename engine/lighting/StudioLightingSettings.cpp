/*
 * Binds the lighting settings' fields to the names reflection knows them by, and picks the folder
 * for environment images. Defaults stay in the class's member initialisers, so registration
 * supplies names and member pointers but no values. The folder lookup is independent of any
 * settings object and depends on a feature flag alone.
 */
#include "engine/lighting/StudioLightingSettings.h"

#include "engine/reflect/FeatureFlags.h"
#include "engine/reflect/RTTIBuilder.h"

namespace morvane {

MORVANE_REFLECT(StudioLightingSettings, "StudioLightingSettings") {
    using Self = StudioLightingSettings;
    type.lenientRead();

    // Each string is separate from the member's identifier, so renaming the member in C++ leaves
    // the registered name as it was.
    type.value("keyLightAzimElevDeg", &Self::keyLightAzimElevDeg);
    type.value("keyLightHsv", &Self::keyLightHsv);
    type.value("keyLightBrightness", &Self::keyLightBrightness);
    type.value("keyLightWrap", &Self::keyLightWrap);
    type.value("keyLightShadowSoftness", &Self::keyLightShadowSoftness);
    type.value("keyLightEnable", &Self::keyLightEnable);
    type.value("keyLightShadows", &Self::keyLightShadows);

    type.value("filLightAzimElevDeg", &Self::filLightAzimElevDeg);
    type.value("filLightHsv", &Self::filLightHsv);
    type.value("filLightBrightness", &Self::filLightBrightness);
    type.value("filLightWrap", &Self::filLightWrap);
    type.value("filLightShadowSoftness", &Self::filLightShadowSoftness);
    type.value("filLightEnable", &Self::filLightEnable);
    type.value("filLightShadows", &Self::filLightShadows);

    type.value("rimLightAzimElevDeg", &Self::rimLightAzimElevDeg);
    type.value("rimLightHsv", &Self::rimLightHsv);
    type.value("rimLightBrightness", &Self::rimLightBrightness);
    type.value("rimLightWrap", &Self::rimLightWrap);
    type.value("rimLightShadowSoftness", &Self::rimLightShadowSoftness);
    type.value("rimLightEnable", &Self::rimLightEnable);
    type.value("rimLightShadows", &Self::rimLightShadows);

    type.value("irradianceCubemap", &Self::irradianceCubemap);
    type.value("specularCubemap", &Self::specularCubemap);
    type.value("iblAmbientTint", &Self::iblAmbientTint);
    type.value("iblSpecularTint", &Self::iblSpecularTint);
    type.value("iblBrightness", &Self::iblBrightness);
    type.value("iblSpinDeg", &Self::iblSpinDeg);
    type.value("iblEnable", &Self::iblEnable);
    type.value("iblSpecularOnly", &Self::iblSpecularOnly);

    // ambientAmount is deliberately absent from this list, which is why operator== compares it by
    // hand after the base comparison.
    type.value("sceneSpaceLights", &Self::sceneSpaceLights);
    type.value("emissionIntensity", &Self::emissionIntensity);
}

Path defaultIblDirectory() {
    // Being a function-local static, the flag is read on the first call only; switching it later
    // leaves the returned folder unchanged until the process restarts.
    static const bool wedge = feature::roughnessWedge.get();
    return Path(PathRoot::RawAssetsDirectory, wedge ? "big-ibl/preconvolved" : "big-ibl/mipmapped");
}

} // namespace morvane
