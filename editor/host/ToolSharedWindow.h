#pragma once

namespace zq {

/// The "Tool Shared" developer window: the shapes of the controller's pointer and tail.
void guiToolSharedTuning();

} // namespace zq
