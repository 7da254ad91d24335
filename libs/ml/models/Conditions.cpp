/*
 * Hands failed checks to the nerisupport raisers, which throw, and cuts strings at a zero byte.
 */
#include "libs/ml/models/Conditions.h"

#include "libs/ml/support/MLCondition.h"

namespace ml_engine {

void throw_precondition_violated(const char* condition, const char* file, int line, const char* message) {
    nerisupport::ConditionRaise::Precondition::raise(condition, file, line, message);
}

void throw_postcondition_violated(const char* condition, const char* file, int line, const char* message) {
    nerisupport::ConditionRaise::Postcondition::raise(condition, file, line, message);
}

std::string utf8_to_ascii(const std::string& text) {
    // Without a zero byte the whole text is returned; bytes outside ASCII pass unchanged.
    return text.substr(0, text.find('\0'));
}

} // namespace ml_engine
