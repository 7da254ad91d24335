#pragma once

namespace zq {

class VolumeShapeSource;

/// The stamps of the folder in view, sixteen to a page, with a heading that leads back up and buttons that turn the
/// pages. A press on a stamp makes it the source's selection, a press on a folder opens it, and a stamp's popover
/// deletes it where the source allows. Draws nothing while a source is missing. True in the frame in which the user
/// picked a stamp. Main thread.
bool GuiVolumeShapeBrowser(VolumeShapeSource& source);

} // namespace zq
