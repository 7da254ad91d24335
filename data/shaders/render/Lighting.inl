#pragma once

// Physically based shading under the studio lights, the environment and the dynamic lights.
// The specular lobe is GGX; the environment's share of it follows Karis, "Physically Based Shading on Mobile" (2014).
// A light of colour 1 that meets a white matt surface head on gives 1.

#include "render/Environment.inl"

struct Surface {
    vec3 position; // In world space, like the unit normal.
    vec3 normal;
    vec3 albedo;
    float roughness;
    float metallic;
    vec3 emission;
};

// What the lights need of a surface.
struct Reflector {
    vec3 normal;
    vec3 toEye;
    vec3 diffuse;
    vec3 specular;
    float roughness;
};

const float kDielectricReflectance = 0.04;
const float kSmallestRoughness = 0.08;

Reflector makeReflector(Surface surface, vec3 toEye) {
    return Reflector(surface.normal, toEye, surface.albedo * (1.0 - surface.metallic),
                     mix(vec3(kDielectricReflectance), surface.albedo, surface.metallic),
                     clamp(surface.roughness, kSmallestRoughness, 1.0));
}

// `wrap` carries the light past the terminator, as a large soft source does; at 1 it fades out at the far pole.
vec3 reflectLight(Reflector r, vec3 toLight, vec3 color, float wrap) {
    float cosine = dot(r.normal, toLight);
    float wrapped = max((cosine + wrap) / (1.0 + wrap), 0.0);
    float diffuse = wrapped * mix(1.0, wrapped, wrap);

    vec3 halfway = toLight + r.toEye;
    float lengthSquared = max(dot(halfway, halfway), 1e-4);
    float alignment = dot(r.normal, halfway);
    float alpha = r.roughness * r.roughness;
    float spread = alignment * alignment / lengthSquared * (alpha * alpha - 1.0) + 1.0;
    // Visibility and Fresnel folded into one term, after Zioma, "Optimizing PBR for Mobile" (2015).
    float lobe = alpha * alpha / (spread * spread * max(lengthSquared, 0.4) * (r.roughness + 0.5));
    return color * (r.diffuse * diffuse + r.specular * (lobe * max(cosine, 0.0)));
}

vec3 reflectStudioLight(Reflector r, StudioLight light) {
    return reflectLight(r, light.direction, light.color, light.wrap);
}

vec3 reflectStudioLights(Reflector r) {
    return reflectStudioLight(r, settings.studioLights[0]) + reflectStudioLight(r, settings.studioLights[1]) +
           reflectStudioLight(r, settings.studioLights[2]) + r.diffuse * settings.ambientAmount;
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
vec3 studioLighting(Surface surface, vec3 toEye, bool anyLayout) {
    Reflector r = makeReflector(surface, toEye);
    return reflectStudioLights(r) + reflectEnvironment(r, anyLayout) + surface.emission * settings.emissionIntensity;
}
