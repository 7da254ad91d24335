#pragma once

// A surface under one light: the diffuse and GGX specular lobes that the rasterised and the ray-traced views share.
// A light of colour 1 that meets a white matt surface head on gives 1.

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

// `wrap` carries the light past the terminator, as a large soft source does; at 1 it fades out at the far pole. The
// diffuse and the specular lobe may have colours of their own.
vec3 reflectLightLobes(Reflector r, vec3 toLight, vec3 diffuseColor, vec3 specularColor, float wrap) {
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
    return diffuseColor * r.diffuse * diffuse + specularColor * r.specular * (lobe * max(cosine, 0.0));
}

vec3 reflectLight(Reflector r, vec3 toLight, vec3 color, float wrap) {
    return reflectLightLobes(r, toLight, color, color, wrap);
}
