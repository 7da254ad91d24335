#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Namespaces.h"
#include "engine/gpu/Texture.h"

namespace zq {

/// The "Falloff Curves" window: a plot of one curve of the falloff table, its function and parameters to change in
/// place, and the whole table. Changes last until the program ends, for every tool. It holds its plot on the device, so
/// its owner drops it before the device goes. Main thread.
class FalloffCurvesWindow {
public:
    static constexpr int kPlotSize = 512;
    /// What a tool without a falloff curve answers.
    static constexpr int32_t kNoCurve = 5;

    void guiFalloffCurves(RenderDevice& device, int32_t curve);

    /// The curve as white dots on black, row 0 at the top, red in the lowest byte.
    static std::vector<uint32_t> plot(int32_t curve);
    /// Empty until the window is first drawn.
    const Texture& plotTexture() const { return m_plot; }

private:
    Texture m_plot;
};

} // namespace zq
