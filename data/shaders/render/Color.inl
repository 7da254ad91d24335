#pragma once

const float kPi = 3.14159265;

float luminance(vec3 color) {
    return dot(color, vec3(0.2126, 0.7152, 0.0722));
}

vec3 linearFromSrgb(vec3 color) {
    return mix(color / 12.92, pow((color + 0.055) / 1.055, vec3(2.4)), step(0.04045, color));
}

// Red is the lowest byte.
vec4 linearFromPackedSrgb(uint word) {
    vec4 color = unpackUnorm4x8(word);
    return vec4(linearFromSrgb(color.rgb), color.a);
}
