/*
 * Draws a combo of sample names and, below it, the output of the sample that the last choice made.
 */
#include "engine/devui/samples/RenderSamplesWindow.h"

#include <imgui.h>

namespace morvane {

void RenderSamplesWindow::drawRenderSamplesWindow() {
    int chosen = m_chosen;
    if (ImGui::Combo("Sample", &chosen, kRenderSampleNames.data(), int(kRenderSampleNames.size()))) choose(chosen);
    if (m_current) m_current->gui();
}

void RenderSamplesWindow::choose(int index) {
    if (index < 0 || index >= int(kRenderSampleNames.size())) return;
    m_chosen = index;
    // Index 0, "None", gives null, so the assignment below then only destroys the old sample.
    std::unique_ptr<IRenderSample> next = makeRenderSample(kRenderSampleNames[index], m_services);
    m_current = std::move(next);
}

} // namespace morvane
