#pragma once

#include "editor/panels/GuiAccessibleState.h"
#include "engine/core/LocId.h"
#include "ui/theme/SvgIcon.h"
#include "ui/widgets/basic/Indicators.h"

namespace zq {

/// What the VR indicator of the top bar shows this frame, from the headset wrapper and the application's pause.
struct VrIndicator {
    LocString status, tooltip;
    zgui::Status::Variant kind = zgui::Status::Variant::Neutral;
    SvgIcon icon = SvgIcon::Cancel;
    /// Empty for a button without a tooltip.
    LocString buttonTooltip;
    /// Below 0 for a session that failed or is ending, 0 without a headset, 1 to 5 for a session from idle to
    /// focused, and `kVrCodeNoWrapper` while VR was never started.
    int code = 0;
};
inline constexpr int kVrCodeNoWrapper = -100;

VrIndicator vrIndicator();
/// The VR button: resumes a paused headset, pauses a running session, or else starts VR, or restarts a session that
/// is idle or has ended, so that the next frame brings one up.
void pressVrButton(const VrIndicator& shown);

/// The strip across the top of the desktop window: the File, Edit, View and Help menus, and the VR indicator. Each
/// entry gives its command as a signal, which the editor core carries out. Keeps no state between frames; call it once
/// a frame inside the interface's root space. An Esc closes the open menu.
void GuiTopBar(const GuiAccessibleState& state);

} // namespace zq
