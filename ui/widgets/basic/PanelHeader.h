#pragma once

#include <source_location>

#include "ui/theme/SvgIcon.h"
#include "ui/widgets/ZoneParams.h"

namespace zq {

/// The strip over a docked panel, a popover or a dialog: an icon and a title at the left and, when `closable`, a close
/// button at the right. `width` is the whole header's, in interface units. True in the frame in which the close button
/// was pressed.
bool guiPanelHeader(LocString title, SvgIcon icon, bool closable, float width,
                    std::source_location site = std::source_location::current());

} // namespace zq
