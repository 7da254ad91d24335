#pragma once

// What lies behind the scene.

#include "render/Environment.inl"

// The backdrop: a vertical gradient that darkens towards the corners. `pixel` is gl_FragCoord.xy.
vec3 backgroundGradient(vec2 pixel) {
    vec2 device = deviceFromPixel(pixel);
    float height = pow(clamp(0.5 - 0.5 * device.y, 1e-4, 1.0), settings.bgColorRamp);
    float outwards = dot(device, device); // 1 at the middle of an edge, 2 in a corner.
    float vignette = mix(1.0, mix(settings.bgVignetteToe, settings.bgVignetteShoulder, 0.5 * outwards),
                         0.5 * outwards);
    return mix(settings.bgColorLo, settings.bgColorHi, height) * vignette;
}

// The same, or the environment image as far as the settings ask for that. It costs several times as much.
vec3 backgroundColor(vec2 pixel, vec3 direction) {
    vec3 image = environmentRadiance(direction, settings.iblDisplayBlurriness, true) * settings.iblDisplayTint;
    return mix(image, backgroundGradient(pixel), settings.bgVisibility);
}
