#pragma once

namespace zq {

class AlphaTexturesManager;

/// The brush alphas, a page of five by three at a time: a click selects one, and a user's own alpha can be deleted
/// from its popover. Images are imported from a file dialog, which is offered only while `importOffered`. Main thread
/// only.
void guiTexturesPopover(AlphaTexturesManager& alphas, bool importOffered);

} // namespace zq
