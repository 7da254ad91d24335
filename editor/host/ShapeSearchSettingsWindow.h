#pragma once

namespace zq {

/// The "Vuviziv" developer window: the shape search's user settings, and its download cache. Every control stores its
/// value at once, as a user setting that is saved. Main thread.
void guiShapeSearchSettings();

} // namespace zq
