#pragma once

// The shadow maps of the studio lights that cast shadows, by their shadow number. The main view fits each around what
// casts, orthographic along its light. engine/render/view/StudioShadowUniforms.h is the buffer's twin.

#include "render/Settings.inl"

%buffer studioShadows("Buffer_StudioShadows", scalar, readonly) {
    mat4 matrices[3]; // From the world to the map's texture coordinates and depth.
    vec4 mapSizes[3]; // In texels, and the reciprocals; 0 where the map is not there.
    vec4 offsets[3];  // x: along the normal, in the world; y: towards the light, in the map's depth.
}

%sampler_state StudioShadowPoint {
    MinFilter = FilterMode::kNearest;
    MagFilter = FilterMode::kNearest;
    WrapS = WrapMode::kClampToEdge;
    WrapT = WrapMode::kClampToEdge;
}
%texture studioShadowDepth0("studio_shadow_depth0", sampler2D, StudioShadowPoint);
%texture studioShadowDepth1("studio_shadow_depth1", sampler2D, StudioShadowPoint);
%texture studioShadowDepth2("studio_shadow_depth2", sampler2D, StudioShadowPoint);

float studioShadowDepthAt(int shadow, vec2 at) {
    if (shadow == 0) return textureLod(studioShadowDepth0, at, 0.0).r;
    if (shadow == 1) return textureLod(studioShadowDepth1, at, 0.0).r;
    return textureLod(studioShadowDepth2, at, 0.0).r;
}

// The lit share of a block of three by three texels around the position, weighed by where it falls among them.
float studioShadowLit(int shadow, vec3 position, vec3 normal) {
    vec4 size = studioShadows.mapSizes[shadow];
    vec4 offsets = studioShadows.offsets[shadow];
    vec3 mapped = (studioShadows.matrices[shadow] * vec4(position + normal * offsets.x, 1.0)).xyz;
    if (size.x == 0.0 || mapped.xy != clamp(mapped.xy, 0.0, 1.0) || mapped.z < 0.0) return 1.0;
    // Beyond the map's far end lies nothing that casts: what its texel holds still shadows.
    float depth = min(mapped.z, 1.0) - offsets.y;

    vec2 texel = mapped.xy * size.xy - 0.5;
    vec2 fraction = fract(texel);
    vec4 weightsX = vec4(1.0 - fraction.x, 1.0, 1.0, fraction.x);
    vec4 weightsY = vec4(1.0 - fraction.y, 1.0, 1.0, fraction.y);
    float lit = 0.0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            vec2 at = (floor(texel) + vec2(x, y) - 0.5) * size.zw;
            lit += weightsX[x] * weightsY[y] * step(depth, studioShadowDepthAt(shadow, at));
        }
    }
    return lit / 9.0;
}

// For each studio light, the lit share of the position: 1 for a light that casts no shadows.
vec3 studioLightVisibility(vec3 position, vec3 normal) {
    vec3 visibility = vec3(1.0);
    for (int light = 0; light < 3; ++light) {
        int shadow = settings.studioShadowOfLight[light];
        if (shadow >= 0) visibility[light] = studioShadowLit(shadow, position, normal);
    }
    return visibility;
}
