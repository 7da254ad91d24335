#pragma once

// Physically based shading under the studio lights, the environment and the dynamic lights.
// The specular lobe is GGX; the environment's share of it follows Karis, "Physically Based Shading on Mobile" (2014).

#include "render/Environment.inl"
#include "render/Reflector.inl"

vec3 reflectStudioLight(Reflector r, StudioLight light) {
    return reflectLight(r, light.direction, light.color, light.wrap);
}

// `visibility` is the lit share of the surface for each light.
vec3 reflectStudioLights(Reflector r, vec3 visibility) {
    return reflectStudioLight(r, settings.studioLights[0]) * visibility[0] +
           reflectStudioLight(r, settings.studioLights[1]) * visibility[1] +
           reflectStudioLight(r, settings.studioLights[2]) * visibility[2] + r.diffuse * settings.ambientAmount;
}

vec3 reflectEnvironment(Reflector r, bool anyLayout) {
    float facing = max(dot(r.normal, r.toEye), 0.0);
    vec4 fit = r.roughness * vec4(-1.0, -0.0275, -0.572, 0.022) + vec4(1.0, 0.0425, 1.04, -0.04);
    vec2 scaleAndBias = vec2(-1.04, 1.04) * (min(fit.x * fit.x, exp2(-9.28 * facing)) * fit.x + fit.y) + fit.zw;

    // A rough surface gathers its reflection from nearer to the normal.
    vec3 mirrored = normalize(mix(reflect(-r.toEye, r.normal), r.normal, r.roughness * r.roughness * 0.9));
    vec3 specular = environmentRadiance(mirrored, r.roughness, anyLayout) * settings.iblSpecularTint;
    vec3 diffuse = environmentIrradiance(r.normal, anyLayout) * settings.iblAmbientTint;
    vec3 color = r.diffuse * diffuse + (r.specular * scaleAndBias.x + scaleAndBias.y) * specular;
    return settings.iblEnable != 0u ? color : vec3(0.0);
}

// Needs only the settings and the environment, so it also serves outside the main view.
vec3 studioLighting(Surface surface, vec3 toEye, vec3 visibility, bool anyLayout) {
    Reflector r = makeReflector(surface, toEye);
    return reflectStudioLights(r, visibility) + reflectEnvironment(r, anyLayout) +
           surface.emission * settings.emissionIntensity;
}

vec3 studioLighting(Surface surface, vec3 toEye, bool anyLayout) {
    return studioLighting(surface, toEye, vec3(1.0), anyLayout);
}
