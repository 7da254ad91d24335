#pragma once

#include "engine/core/LocId.h"
#include "ui/signals/Payloads.h"
#include "ui/theme/SvgIcon.h"

namespace zq {

/// Which docked panel stands beside the viewport. Each mode keeps its own choice.
MORVANE_NAMED_ENUM(SupportMenu, int32_t, None, Asset, AssetLibrary, ColorPicker, Environment, Pastrune, Material,
                   Outliner, ProjectStats, Viewport);
inline constexpr size_t kSupportMenuCount = static_cast<size_t>(SupportMenu::Viewport) + 1;

struct SupportMenuRow {
    LocId label;
    SvgIcon icon;
    /// Added to the width of every docked panel.
    float extraWidth;
};

/// The width of a docked panel before its own extra width.
inline constexpr float kSupportPanelWidth = 272;

/// The label, icon and extra width of a panel; a value outside the enumeration gives the row of None.
const SupportMenuRow& supportMenuRow(SupportMenu menu);
float supportPanelWidth(SupportMenu menu);

/// Whether `menu` may be offered in `mode`. The feature flags are read at each call.
bool isSupportMenuAllowed(SupportMenu menu, AppMode mode);

} // namespace zq
