#pragma once

#include "ui/widgets/zone/Zone.h"

namespace morvane {
class Texture;
}

namespace zq::test {

/// Stands in for a texture: the toolkit only passes the pointer on to the renderer.
morvane::Texture* textureStandIn();

/// The reference screen "every-kind.json" as the toolkit's own code writes it, with the ids that the evaluator gives
/// from `firstId`. Images show the stand-in texture, as the file's do when the screens are lent it.
void everyKindInCode(zgui::ZoneId firstId);

} // namespace zq::test
