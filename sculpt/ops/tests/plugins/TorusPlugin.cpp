// A torus about the z axis whose parameters are its ring's radius and its tube's, as a stamp library module.

#include <cmath>

extern "C" {

// Measures in the half-plane through the z axis and the point, where the tube is a circle: ring is
// the signed offset from its centre line. With parameters 0.7 and 0.3 the point (1, 0, 0) has ring
// 0.3 and distance 0, on the surface.
float signedDistance(float x, float y, float z, const float* params) {
    const float ring = std::sqrt(x * x + y * y) - params[0];
    return std::sqrt(ring * ring + z * z) - params[1];
}

float coloredSignedDistance(float x, float y, float z, const float* params, float* rgb) {
    rgb[0] = 0.9f;
    rgb[1] = 0.5f;
    rgb[2] = 0.1f;
    return signedDistance(x, y, z, params);
}

const char* glslSource() {
    return "float eval_distance(vec3 p, float params[SD_FUNC_PARAM_MAX_COUNT_STAMPS]) {\n"
           "    vec2 q = vec2(length(p.xy) - params[0], p.z);\n"
           "    return length(q) - params[1];\n"
           "}\n"
           "vec3 eval_basecolor(vec3 p, float params[SD_FUNC_PARAM_MAX_COUNT_STAMPS]) { return vec3(0.9, 0.5, 0.1); }";
}

// Holds for the greatest parameters: 0.7 + 0.3 reaches 1 in x and y, and the tube alone 0.3 in z.
void getBbox(float* a, float* b) {
    a[0] = a[1] = -1;
    a[2] = -0.3f;
    b[0] = b[1] = 1;
    b[2] = 0.3f;
}

int parameterCount() {
    return 2;
}

float parameterDefault(int index) {
    return index == 0 ? 0.7f : 0.3f;
}

float parameterMin(int index) {
    return index == 0 ? 0.5f : 0.1f;
}

float parameterMax(int index) {
    return index == 0 ? 0.7f : 0.3f;
}

const char* parameterName(int index) {
    return index == 0 ? "Ring" : "Tube";
}
}
