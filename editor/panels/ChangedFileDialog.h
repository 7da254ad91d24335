#pragma once

#include "engine/core/Namespaces.h"
#include "engine/core/Path.h"

namespace zq {

/// Asks, in the next frame, what to do with a save whose file changed on disk since the editor last read or wrote it:
/// replace it all the same, save under another name, or leave it. Main thread.
void askAboutChangedFile(const Path& file);

} // namespace zq
