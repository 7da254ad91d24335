#pragma once

#include "editor/input/NamedInput.h"
#include "engine/core/LocId.h"
#include "ui/theme/SvgIcon.h"

namespace zq {

/// How an input shows on a controller: its icon and its label. Inputs without a label are never shown there.
struct NamedInputInfo {
    SvgIcon icon = SvgIcon::None;
    LocId text;
};

const NamedInputInfo& namedInputInfo(NamedInput input);

} // namespace zq
