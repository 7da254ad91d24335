#include "engine/draw/text/FontTextures.h"

#include "engine/draw/text/Font.h"
#include "engine/draw/text/FontTable.h"

namespace morvane {

FontTextures makeFontTextures(RenderDevice& device, const Font& font, uint8_t fontIndex) {
    const auto upload = [&](PixelFormat format, auto texels) {
        const auto height = uint32_t(texels.size() / glyphs::kTextureWidth);
        return Texture(
            device,
            {.width = glyphs::kTextureWidth, .height = height, .format = format, .usage = fontTextureUsage(fontIndex)},
            texels.data());
    };
    return {.curves = upload(PixelFormat::RGBA16F, font.curveTexels()),
            .bands = upload(PixelFormat::RG16UI, font.bandTexels())};
}

} // namespace morvane
