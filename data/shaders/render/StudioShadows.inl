#pragma once

// The shadow maps of the studio lights that cast shadows, by their shadow number. The main view fits each around what
// casts, orthographic along its light. engine/render/view/StudioShadowUniforms.h is the buffer's twin.

#include "render/Settings.inl"

%buffer studioShadows("Buffer_StudioShadows", scalar, readonly) {
    mat4 matrices[3]; // From the world to the map's texture coordinates and depth.
    vec4 mapSizes[3]; // In texels, and the reciprocals; 0 where the map is not there.
    vec4 offsets[3];  // x: along the normal, in the world; y: towards the light, in the map's depth.
}

// Each look-up compares the surface's depth with two by two texels of the map, lit where it lies no deeper, and blends
// the four answers by where it falls among them.
%sampler_state StudioShadowCompare {
    MinFilter = FilterMode::kLinear;
    MagFilter = FilterMode::kLinear;
    WrapS = WrapMode::kClampToEdge;
    WrapT = WrapMode::kClampToEdge;
    CompMode = CompareMode::kRefToTexture;
    CompFunc = CompareFunction::kLessEqual;
}
%texture studioShadowDepths("studio_shadow_depth", sampler2DShadow, StudioShadowCompare, arraysize = 3);

// The lit share of a block of three by three texels around the position, weighed by where it falls among them: along
// each axis the four texels from the one before the position's weigh 1 - f, 1, 1 and f. Two blended look-ups give each
// axis that, one over the first two texels and one over the last two, so four take the place of sixteen.
float studioShadowLit(sampler2DShadow map, int shadow, vec3 position, vec3 normal) {
    vec4 size = studioShadows.mapSizes[shadow];
    vec4 offsets = studioShadows.offsets[shadow];
    vec3 mapped = (studioShadows.matrices[shadow] * vec4(position + normal * offsets.x, 1.0)).xyz;
    if (size.x == 0.0 || mapped.xy != clamp(mapped.xy, 0.0, 1.0) || mapped.z < 0.0) return 1.0;
    // Beyond the map's far end lies nothing that casts: what its texel holds still shadows.
    float depth = min(mapped.z, 1.0) - offsets.y;

    vec2 texel = mapped.xy * size.xy - 0.5;
    vec2 first = floor(texel) - 1.0;
    vec2 fraction = texel - floor(texel);
    vec2 nearWeight = 2.0 - fraction;
    vec2 farWeight = 1.0 + fraction;
    // Where the blend between two neighbouring texels gives each its weight, from the first one's centre.
    vec2 nearAt = (first + 1.0 / nearWeight + 0.5) * size.zw;
    vec2 farAt = (first + 2.0 + fraction / farWeight + 0.5) * size.zw;
    float lit = nearWeight.x * nearWeight.y * textureLod(map, vec3(nearAt, depth), 0.0) +
                farWeight.x * nearWeight.y * textureLod(map, vec3(farAt.x, nearAt.y, depth), 0.0) +
                nearWeight.x * farWeight.y * textureLod(map, vec3(nearAt.x, farAt.y, depth), 0.0) +
                farWeight.x * farWeight.y * textureLod(map, vec3(farAt, depth), 0.0);
    return lit / 9.0;
}

// For each studio light, the lit share of the position: 1 for a light that casts no shadows. Each map is named by a
// constant index, as the software driver needs. That driver looks each map up whether a light casts into it or not, so
// the maps after the first are compiled in only with `everyMap`, which frames in which a second light casts set.
vec3 studioLightVisibility(vec3 position, vec3 normal, bool everyMap) {
    vec3 visibility = vec3(1.0);
    int light = settings.studioLightOfShadow[0];
    if (light >= 0) visibility[light] = studioShadowLit(studioShadowDepths[0], 0, position, normal);
    if (!everyMap) return visibility;
    light = settings.studioLightOfShadow[1];
    if (light >= 0) visibility[light] = studioShadowLit(studioShadowDepths[1], 1, position, normal);
    light = settings.studioLightOfShadow[2];
    if (light >= 0) visibility[light] = studioShadowLit(studioShadowDepths[2], 2, position, normal);
    return visibility;
}
