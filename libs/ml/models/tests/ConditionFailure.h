#pragma once

#include <functional>
#include <string>

#include "libs/ml/support/MLCondition.h"

namespace ml_engine::testing {

/// What a call's failed condition said: 'P' for a precondition, 'Q' for a postcondition, '-' with "no failure" when
/// the call returned.
struct ConditionFailure {
    char kind = '-';
    std::string text = "no failure";
    std::string condition;
};

inline ConditionFailure failure(const std::function<void()>& run) {
    ConditionFailure f;
    try {
        run();
    } catch (const nerisupport::PostconditionViolated& e) {
        f = {'Q', e.what(), e.condition()};
    } catch (const nerisupport::PreconditionViolated& e) {
        f = {'P', e.what(), e.condition()};
    }
    return f;
}

} // namespace ml_engine::testing
