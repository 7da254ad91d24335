#pragma once

#include "ui/widgets/notices/GuiToaster.h"

// The warnings that imports leave. A warning toast waits behind every other toast, and one that stays until it is
// closed would hold back the warnings of all later imports: each import takes back the warning of the one before, so
// that the warning shown is about the file that the user just brought in. Main thread only.
namespace zq {

/// Takes back the warning that the last import left, if it is still queued. Every import calls it as it ends.
void withdrawImportWarning();
/// Shows the warning of the import that just ended, in place of the last import's.
void showImportWarning(LocString text, ToastLength length = ToastLength::Brief);

} // namespace zq
