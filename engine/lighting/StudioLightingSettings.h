#pragma once

#include "engine/core/Path.h"
#include "engine/math/Color.h"
#include "engine/math/Vec.h"
#include "engine/reflect/RTTIObject.h"

namespace morvane {

/// The key, fill and rim lights, and the environment images that light the scene.
class StudioLightingSettings : public RttiObjectWithCompare {
    MORVANE_RTTI_OBJECT(StudioLightingSettings, RTTIObject);

    Vec2 keyLightAzimElevDeg = {33.231548f, 56.72282f};
    hsvcolor keyLightHsv = {0, 0, 1};
    float keyLightBrightness = 0.35f;
    float keyLightWrap = 1.0f;
    float keyLightShadowSoftness = 0.1f;
    bool keyLightEnable = true;
    bool keyLightShadows = true;

    Vec2 filLightAzimElevDeg = {0, 0};
    hsvcolor filLightHsv = {0, 0, 1};
    float filLightBrightness = 0.33f;
    float filLightWrap = 0.0f;
    float filLightShadowSoftness = 0.1f;
    bool filLightEnable = true;
    bool filLightShadows = false;

    Vec2 rimLightAzimElevDeg = {-159.2823f, 12.60507f};
    hsvcolor rimLightHsv = {0, 0, 1};
    float rimLightBrightness = 0.15f;
    float rimLightWrap = 0.0f;
    float rimLightShadowSoftness = 0.1f;
    bool rimLightEnable = true;
    bool rimLightShadows = false;

    Path irradianceCubemap;
    Path specularCubemap;
    color3 iblAmbientTint = {1, 1, 1};
    color3 iblSpecularTint = {1, 1, 1};
    float iblBrightness = 1.0f;
    float iblSpinDeg = 90.0f;
    bool iblEnable = true;
    bool iblSpecularOnly = false;

    float emissionIntensity = 1.0f;
    /// Not saved.
    float ambientAmount = 0.0f;
    bool sceneSpaceLights = false;

    /// The attributes, and the ambient amount, which a setting of this type must not take for no change.
    bool operator==(const StudioLightingSettings& other) const {
        return RttiObjectWithCompare::operator==(other) && ambientAmount == other.ambientAmount;
    }
};

/// The folder of the shipped environment images.
Path defaultIblDirectory();

} // namespace morvane
