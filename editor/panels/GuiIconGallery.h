#pragma once

namespace zq {

/// Every icon of the enumeration as a button, in three sections: those with a drawing, the drawings that wait for a
/// name ("xxx_"), and the names without a drawing; above them one icon large on a coloured ground. Draws into the open
/// container; its choices last for the run.
void iconGallery();

} // namespace zq
