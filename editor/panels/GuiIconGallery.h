#pragma once

#include <vector>

#include "ui/theme/SvgIcon.h"

namespace zq {

/// The gallery's three sections, in the enumeration's order: the icons with a drawing, the names that wait for a
/// drawing of their own ("xxx_", drawn or not, when any of them is), and the names without a drawing.
struct IconSections {
    std::vector<SvgIcon> drawn, placeholders, undrawn;
};
IconSections iconSections(const SvgIconTable& table);

/// Every icon of the enumeration as a button, in three sections: those with a drawing, the drawings that wait for a
/// name ("xxx_"), and the names without a drawing; above them one icon large on a coloured ground. Draws into the open
/// container; its choices last for the run.
void iconGallery();

} // namespace zq
