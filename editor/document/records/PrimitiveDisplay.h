/*
 * Declares the lookups of a primitive class's icon and localized display name.
 */
#pragma once

#include "editor/document/records/Primitive.h"
#include "engine/core/LocId.h"
#include "ui/theme/SvgIcon.h"

namespace zq {

SvgIcon primClassIcon(PrimClass type);
LocId primClassDisplayName(PrimClass type);

} // namespace zq
