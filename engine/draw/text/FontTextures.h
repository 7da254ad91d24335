#pragma once

#include <cstdint>

#include "engine/gpu/Texture.h"

namespace morvane {

class Font;
class RenderDevice;

/// The curve and band textures that the glyph programs read a font from.
struct FontTextures {
    Texture curves;
    Texture bands;
};

/// From the font's own tables. The seldom needed fonts of the font table keep theirs out of the device's own memory.
FontTextures makeFontTextures(RenderDevice& device, const Font& font, uint8_t fontIndex);

} // namespace morvane
