#include "libs/ml/support/MLPerfClock.h"

namespace nerisupport {

MLPerfClock::time_point MLPerfClock::now() {
    return time_point(std::chrono::duration_cast<duration>(std::chrono::steady_clock::now().time_since_epoch()));
}

} // namespace nerisupport
