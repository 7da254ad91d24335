#pragma once

#include <functional>

#include "libs/ml/support/MLPerfClock.h"

namespace ml_engine {

/// What a model run reports: the milliseconds spent in each of its stages, summed over its tiles, and whether it
/// ended on a cancel.
struct MLTiming {
    double preprocessing_ms = 0;
    double inference_ms = 0;
    double postprocessing_ms = 0;
    bool cancelled = false;
};

/// Hands the milliseconds from its making to its end to `on_end`, once, also when a stage throws.
class MLScopedTimer {
public:
    explicit MLScopedTimer(std::function<void(double)> on_end);
    ~MLScopedTimer();
    MLScopedTimer(const MLScopedTimer&) = delete;
    MLScopedTimer& operator=(const MLScopedTimer&) = delete;

private:
    nerisupport::MLPerfClock::time_point _start;
    std::function<void(double)> _on_end;
};

/// A timer that adds its milliseconds to `total`.
inline std::function<void(double)> add_to(double& total) {
    return [&total](double milliseconds) { total += milliseconds; };
}

} // namespace ml_engine
