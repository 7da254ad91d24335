#pragma once

#include "engine/window/dialogs/Links.h"

namespace zq {

/// Opens the link in the default browser; when no program can open it, a toast says so. Main thread only.
void openLinkOrTell(LinkId link);

} // namespace zq
