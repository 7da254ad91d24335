/*
 * Clears the window to opaque black, has the logical screen drawn over it, and then empties the
 * drawers so that the next frame starts with none of this one's shapes.
 */
#include "editor/feedback/tests/LogicalScreenOnBlack.h"

#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/UiClippingSystem.h"
#include "engine/gpu/RenderTarget.h"
#include "ui/render/ColorPickerView.h"
#include "ui/render/MaterialSphereRenderer.h"
#include "ui/render/PanelShapes.h"
#include "ui/render/PatchRenderer.h"
#include "ui/render/Portals.h"
#include "ui/render/StampRenderer.h"

namespace morvane::test {

void renderLogicalScreenOnBlack(RenderDevice& device, const RenderFrameInfo& frame, LogicalScreenRenderer& screen,
                                const LogicalScreenDrawers& drawers, const RenderTarget& window) {
    {
        auto context = device.beginRenderContext("Black");
        context->beginRenderPass(window, {.clear = ClearFlags::All, .clearColors = {ClearColor(0, 0, 0, 1)}});
        // Nothing is drawn in this pass: beginning it does the clearing.
        context->endRenderPass();
        device.submit(std::move(context));
    }
    screen.blitLogicalScreenResized(frame, window, drawers);

    // Only after the blit, which still needs what the drawers hold.
    drawers.draw.clear();
    drawers.portals.clearFrame();
    drawers.shapes.clearFrame();
    drawers.clipping.clear();
    // These four drawers are optional, and a caller without one passes null.
    if (drawers.colorPicker) drawers.colorPicker->clearFrame();
    if (drawers.materialSpheres) drawers.materialSpheres->clearFrame();
    if (drawers.stamps) drawers.stamps->clearFrame();
    if (drawers.patches) drawers.patches->clearFrame();
}

} // namespace morvane::test
