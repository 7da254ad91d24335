#pragma once

#include "engine/math/Pose.h"

#include <optional>

namespace morvane {

/// Smooths a stream of poses, strongly while they turn slowly and with little lag while they turn fast.
/// After Casiez, Roussel and Vogel, "1€ Filter" (2012).
class OneEuroPoseFilter {
public:
    float minCutoff = 3.5f; ///< Hertz, at rest.
    float beta = 250;       ///< Hertz added for each radian turned in a frame.
    float dCutoff = 1;      ///< Hertz, for the estimate of the speed.

    Pose filter(const Pose& sample, float seconds);

    /// Forgets the history and takes the parameters of a grab.
    void reset();
    /// Forgets the history only.
    void clearHistory();

private:
    float smoothedTurn(const Pose& sample, float seconds);

    std::optional<Pose> m_value;
    std::optional<Vec4> m_change; ///< For one frame: the rotation vector and, in w, the log scale.
};

} // namespace morvane
