#pragma once

#include <memory>
#include <string_view>

#include "engine/core/Path.h"
#include "engine/draw/text/GlyphGeometry.h"
#include "engine/draw/text/TextFormat.h"
#include "engine/entity/System.h"
#include "engine/glyphs/GlyphFile.h"

namespace morvane {

class Font;
struct FontTextures;
class RenderDevice;

struct TextBlockSize {
    /// Of the widest line.
    float width = 0;
    int lineCount = 0;
};

/// Owns the fonts and icon albums, and turns text and icons into quads. It needs no device and works outside a
/// composition too. Main thread only.
///
/// Each character comes from the first font that has it, in an order that follows the language of the interface; one
/// that no font has, or a malformed one, shows as a replacement mark.
class FontSystem : public System<FontSystem> {
public:
    /// Starts reading every font and album of the table in the background.
    explicit FontSystem(const Path& dataFolder = Path(PathRoot::DataDirectory));
    ~FontSystem() override;

    /// An entry of the font table. The first call waits until every file has been read. Null when its file could not
    /// be read.
    const Font* font(uint8_t index);
    /// Those of the first font that is tried for this weight.
    glyphs::FontMetrics metrics(TextWeight weight);

    /// Lays out lines that break only at line feeds, from the origin. Returns the advance of the widest and the ascent,
    /// or zero when nothing shows. Without `geometry` it only measures.
    Vec2 layoutText(GlyphGeometry* geometry, std::string_view text, const TextFormat& format, TextColors colors = {});
    /// Returns the width of the ink and the height of the lines, or zero when nothing shows.
    Vec2 layoutTextBlock(GlyphGeometry* geometry, std::string_view text, const TextFormat& format,
                         const TextBlock& block, TextColors colors = {});
    TextBlockSize measureTextBlock(std::string_view text, const TextFormat& format, float maxWidth);

    /// The advance of the code point at `index`, with tracking and the kerning towards the next; 0 past the end.
    float glyphAdvance(std::string_view text, const TextFormat& format, int index);
    /// The sum of the advances of the first `count` code points.
    float prefixAdvance(std::string_view text, const TextFormat& format, int count);

    /// Both place the icon's lower left corner at `position`, and fail on a slot that the album lacks. An icon is one
    /// silhouette in a linear colour. A picture takes red, green and blue from an sRGB colour and keeps its own alpha.
    bool buildIcon(GlyphGeometry& geometry, int slot, uint32_t color, Vec2 position, Vec2 size);
    bool buildPicture(GlyphGeometry& geometry, int slot, uint32_t color, Vec2 position, Vec2 size);

    /// The curve and band textures that the glyph programs read an entry from, as `uploadTextures` made them. Null
    /// without them. The first call waits as `font` does.
    const FontTextures* textures(uint8_t index);
    /// Makes every entry's textures in the background, once its file has been read. Call it once, before the first
    /// font is asked for; the device must outlive the textures, which go with `_onRemovedFromScene`.
    void uploadTextures(RenderDevice& device);

    /// Uploads the textures to the render device.
    bool _onAddedToScene() override;
    void _onRemovedFromScene() override;
    bool _onStop() override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace morvane
