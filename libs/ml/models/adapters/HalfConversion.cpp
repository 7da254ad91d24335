/*
 * Chooses on each call between the F16C instructions and the software routines, both of which
 * round alike.
 */
#include "libs/ml/models/adapters/HalfConversion.h"

namespace ml_engine {

bool processor_converts_halves() {
    // A local static is initialised once, even when several threads make the first call together.
    static const bool converts = __builtin_cpu_supports("f16c");
    return converts;
}

float half_to_float(half_float value) {
    return processor_converts_halves() ? half_to_float_with_f16c(value) : half_to_float_in_software(value);
}

half_float float_to_half(float value) {
    return processor_converts_halves() ? float_to_half_with_f16c(value) : float_to_half_in_software(value);
}

half_float double_to_half(double value) {
    return float_to_half(static_cast<float>(value));
}

} // namespace ml_engine
