// No shape at all. Once a parametric stamp is loaded, a generated file of this name hides this one.

INLINE float sd3dCurrentParametricStamp(vec3 p, in float params[SD_FUNC_PARAM_MAX_COUNT_STAMPS]) {
    return 100000.0;
}

INLINE vec3 sd3dCurrentParametricStampColor(vec3 p, in float params[SD_FUNC_PARAM_MAX_COUNT_STAMPS]) {
    return vec3(0.5);
}
