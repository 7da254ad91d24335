// A sphere whose first parameter is its radius. PLUGIN_SPHERE has every export and claims too many parameters,
// PLUGIN_MINIMAL has only the required exports, and PLUGIN_INCOMPLETE lacks one of those.

#include <cmath>

extern "C" {

float signedDistance(float x, float y, float z, const float* params) {
    return std::sqrt(x * x + y * y + z * z) - params[0];
}

const char* glslSource() {
    return "float eval_distance(vec3 p, float params[SD_FUNC_PARAM_MAX_COUNT_STAMPS]) { return length(p) - params[0]; "
           "}\n"
           "vec3 eval_basecolor(vec3 p, float params[SD_FUNC_PARAM_MAX_COUNT_STAMPS]) { return vec3(0, 1, 0); }";
}

float parameterDefault(int index) {
    return index == 0 ? 1.0f : 0.5f;
}

float parameterMin(int) {
    return 0.1f;
}

float parameterMax(int) {
    return 1;
}

#ifndef PLUGIN_INCOMPLETE
void getBbox(float* a, float* b) {
    a[0] = b[1] = a[2] = 1;
    b[0] = a[1] = b[2] = -1;
}
#endif

#ifdef PLUGIN_SPHERE
int parameterCount() {
    return 12;
}

const char* parameterName(int index) {
    return index == 0 ? "Radius" : nullptr;
}

float coloredSignedDistance(float x, float y, float z, const float* params, float* rgb) {
    rgb[0] = rgb[2] = 0;
    rgb[1] = 1;
    return signedDistance(x, y, z, params);
}
#else
int parameterCount() {
    return 1;
}
#endif
}
