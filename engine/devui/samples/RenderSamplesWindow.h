#pragma once

#include <memory>

#include "engine/devui/samples/RenderSamples.h"

namespace morvane {

/// The "Render Samples" window: a choice of sample, of which at most one lives, and that sample's output. It must go
/// before the device, and takes the sample's background work with it. Main thread.
class RenderSamplesWindow {
public:
    explicit RenderSamplesWindow(RenderSampleServices services) : m_services(std::move(services)) {}

    void drawRenderSamplesWindow();

    /// Makes a new sample of that name the current one: the new sample first, then the old one goes. Choosing the
    /// current sample again starts it afresh.
    void choose(int index);
    const IRenderSample* current() const { return m_current.get(); }

private:
    RenderSampleServices m_services;
    int m_chosen = 0;
    std::unique_ptr<IRenderSample> m_current;
};

} // namespace morvane
