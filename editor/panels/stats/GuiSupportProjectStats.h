#pragma once

#include "editor/panels/IGuiSupport.h"

namespace zq {

/// The docked panel of figures about the work: how long frames take, with the desktop's frame-rate limit, and how many
/// layers and groups the scene holds. It keeps nothing; every figure is read afresh in each frame. Main thread.
class GuiSupportProjectStats final : public IGuiSupport {
public:
    void gui(const GuiAccessibleState& state) override;
};

} // namespace zq
