#pragma once

// The point, area and spot lights of the main view.

#include "render/Lighting.inl"

%sampler_state LightingPoint {
    MinFilter = FilterMode::kNearest;
    MagFilter = FilterMode::kNearest;
    WrapS = WrapMode::kClampToEdge;
    WrapT = WrapMode::kClampToEdge;
    WrapR = WrapMode::kClampToEdge;
}
%texture lightGrid("light_grid", usampler3D, LightingPoint);
%texture shadowDepth("shadow_depth", sampler2D, LightingPoint);

// One bit for each light that may reach the position.
uint lightsAt(vec3 position, vec2 pixel) {
    float depth = dot(position - EYE.position, EYE.forward);
    float slice = EYE.lightGridSlicing.z * log2(max(EYE.lightGridSlicing.x * depth + EYE.lightGridSlicing.y, 1.0));
    return textureLod(lightGrid, vec3(pixel * EYE.lightGridPixelScale.xy, slice), 0.0).r & settings.lightMask;
}

// The lit share of a block of three by three texels around the position.
float shadowVisibility(Light light, vec3 position, vec3 normal) {
    // Stepping off the surface by the width of the block keeps it from shadowing itself.
    vec3 textureRow = vec3(light.shadowMatrix[0][0], light.shadowMatrix[1][0], light.shadowMatrix[2][0]);
    float texelSize = (light.shadowMatrix * vec4(position, 1.0)).w * light.shadowMapSize.z /
                      max(length(cross(textureRow, light.plane.xyz)), 1e-9);
    vec4 projected = light.shadowMatrix * vec4(position + normal * (2.5 * texelSize), 1.0);
    vec3 mapped = projected.xyz / projected.w;

    vec2 texel = mapped.xy * light.shadowMapSize.xy - 0.5;
    vec2 fraction = fract(texel);
    vec4 weightsX = vec4(1.0 - fraction.x, 1.0, 1.0, fraction.x);
    vec4 weightsY = vec4(1.0 - fraction.y, 1.0, 1.0, fraction.y);
    float lit = 0.0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            vec2 at = (floor(texel) + vec2(x, y) - 0.5) * light.shadowMapSize.zw;
            lit += weightsX[x] * weightsY[y] * step(mapped.z, textureLod(shadowDepth, at, 0.0).r);
        }
    }
    bool covered = light.shadowed != 0u && mapped.xy == clamp(mapped.xy, 0.0, 1.0);
    return covered ? lit / 9.0 : 1.0;
}

float areaLightFalloff(Light light, vec3 position) {
    vec2 across = (light.projectorMatrix * vec4(position, 1.0)).xy;
    float depth = dot(light.plane, vec4(position, 1.0));
    float fade = clamp(light.depthFade.x * depth, 0.0, 1.0) *
                 clamp(light.depthFade.y + light.depthFade.z * depth, 0.0, 1.0);
    return across == clamp(across, 0.0, 1.0) ? fade : 0.0;
}

// The inverse square, eased to zero at the range, and within the cone of a spot light.
float pointLightFalloff(Light light, vec3 toLight, float distanceSquared) {
    float reach = distanceSquared * light.inverseRange * light.inverseRange;
    float window = clamp(1.0 - reach * reach, 0.0, 1.0);
    float cone = clamp(1.0 - light.coneFalloff.y * dot(toLight, light.plane.xyz) - light.coneFalloff.x, 0.0, 1.0);
    return window * window * cone * cone / max(distanceSquared, light.smallestDistanceSquared);
}

// The sun counts among the dynamic lights: it is black while they are off.
vec3 dynamicLighting(Surface surface, vec3 toEye, vec2 pixel) {
    Reflector r = makeReflector(surface, toEye);
    vec3 color = reflectLightLobes(r, settings.sunDirection, settings.sunDiffuse, settings.sunSpecular, settings.sunWrap);
    for (uint remaining = lightsAt(surface.position, pixel); remaining != 0u; remaining &= remaining - 1u) {
        Light light = settings.lights[findLSB(remaining)];
        vec3 offset = light.position - surface.position;
        bool isArea = light.inverseRange == 0.0;
        vec3 toLight = isArea ? -light.plane.xyz : normalize(offset);
        float falloff = isArea ? areaLightFalloff(light, surface.position)
                               : pointLightFalloff(light, toLight, dot(offset, offset));
        falloff *= shadowVisibility(light, surface.position, surface.normal);
        color += reflectLight(r, toLight, light.color * falloff, 0.0);
    }
    return color;
}
