#pragma once

// The image-based lighting. With `anyLayout` false only cube maps are read, which halves the work.

#include "render/Settings.inl"

%sampler_state EnvironmentCube {
    MinFilter = FilterMode::kLinearMipLinear;
    WrapS = WrapMode::kClampToEdge;
    WrapT = WrapMode::kClampToEdge;
    WrapR = WrapMode::kClampToEdge;
}
%sampler_state EnvironmentLatLong : EnvironmentCube { WrapS = WrapMode::kRepeat; }

%texture iblSpecular("ibl_specular", samplerCube, EnvironmentCube);
%texture iblIrradiance("ibl_irradiance", samplerCube, EnvironmentCube);
%texture iblSpecularLatLong("ibl_specularLatLong", sampler2D, EnvironmentLatLong);
%texture iblIrradianceLatLong("ibl_irradianceLatLong", sampler2D, EnvironmentLatLong);

// The images have Y up.
vec3 environmentFromWorld(vec3 direction) {
    vec3 turned = direction * mat3(settings.environmentRotation);
    return vec3(turned.x, turned.z, -turned.y);
}

vec2 latLongFromDirection(vec3 direction) {
    return vec2(0.5 + atan(direction.x, -direction.z) / (2.0 * kPi), acos(clamp(direction.y, -1.0, 1.0)) / kPi);
}

// What a white matt surface with this normal gives back.
vec3 environmentIrradiance(vec3 normal, bool anyLayout) {
    vec3 direction = environmentFromWorld(normal);
    if (anyLayout && settings.irradianceIsLatLong != 0u) {
        return textureLod(iblIrradianceLatLong, latLongFromDirection(direction), 0.0).rgb;
    }
    return textureLod(iblIrradiance, direction, 0.0).rgb;
}

// The levels of the image run from a mirror's reflection to the roughest. `latLong` gives the image's layout.
vec3 environmentRadianceOfLayout(vec3 towards, float roughness, bool latLong) {
    vec3 direction = environmentFromWorld(towards);
    if (latLong) {
        // The smallest levels of a plain mip chain have too few texels to show a direction.
        float lastUsefulLevel = float(max(textureQueryLevels(iblSpecularLatLong) - 4, 0));
        return textureLod(iblSpecularLatLong, latLongFromDirection(direction), roughness * lastUsefulLevel).rgb;
    }
    return textureLod(iblSpecular, direction, roughness * float(textureQueryLevels(iblSpecular) - 1)).rgb;
}

vec3 environmentRadiance(vec3 towards, float roughness, bool anyLayout) {
    return environmentRadianceOfLayout(towards, roughness, anyLayout && settings.specularIsLatLong != 0u);
}
