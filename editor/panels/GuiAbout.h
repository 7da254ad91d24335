#pragma once

namespace zq {

/// The body of the About dialog: the product's icon, name and version, with a button that copies the version, and the
/// legal notice or the credits. The dialog host draws it while the About dialog is open. Main thread.
void aboutDialogGui();

} // namespace zq
