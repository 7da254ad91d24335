#include "libs/ml/models/MLTiming.h"

namespace ml_engine {

MLScopedTimer::MLScopedTimer(std::function<void(double)> on_end)
    : _start(nerisupport::MLPerfClock::now()), _on_end(std::move(on_end)) {}

MLScopedTimer::~MLScopedTimer() {
    const auto elapsed = nerisupport::MLPerfClock::now() - _start;
    _on_end(double(elapsed.count()) / 1e9 * 1000);
}

} // namespace ml_engine
