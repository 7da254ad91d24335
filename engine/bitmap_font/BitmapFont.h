#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/gpu/Texture.h"
#include "engine/math/Aabb.h"

namespace morvane {

class Path;

/// Glyphs of a TrueType font in the cells of one atlas, for shaders that sample them. A glyph is rasterised when it is
/// first asked for, and the one least recently used makes room. Any thread may ask. Pixels have y down.
class BitmapFont {
public:
    /// The em, which is also the height of a line.
    static constexpr int kPixelHeight = 64;
    /// The reach of the distance field.
    static constexpr int kPadding = 6;
    static constexpr int kAtlasWidth = 1536;
    static constexpr int kAtlasHeight = 1536;

    struct GlyphInfo {
        /// `max` is exclusive.
        Rect2i atlasRect;
        /// From the pen to the top left corner.
        Vec2 offset;
        float advance = 0;
    };

    struct Quad {
        /// Left, top, right and bottom, at the precision of half floats.
        Vec4 texcoords;
        Rect2f screenRect;
        Rect2i atlasRect;
    };

    virtual ~BitmapFont();

    /// Advances the pen.
    virtual Quad getQuad(char32_t code, Vec2& pen) = 0;
    virtual GlyphInfo getGlyph(char32_t code) = 0;
    /// The width reaches to the last ink, or else to the pen.
    virtual Vec2i measure(std::string_view text, bool ink) = 0;
    /// Takes the words that fit one line off the front of `text`, with the white space after them, and returns their
    /// width. It takes nothing when not even one glyph fits.
    virtual int fitLine(std::string_view& text, float maxWidth, bool ink) = 0;
    /// Draws the private-use code points, U+E000 to U+F8FF, from the font at `path`; the others stay with the font that
    /// was loaded. A file that cannot be read or is no TrueType font leaves these code points to that font too. Glyphs
    /// drawn before are drawn again.
    virtual void loadPrivateUseFont(const Path& path) = 0;

    /// From the bottom of the em.
    int baseline() const { return m_baseline; }
    /// Null without a device.
    const Texture* atlasTexture() const { return m_sdf ? &m_atlasTexture : nullptr; }
    /// Empty with a device.
    std::span<const uint8_t> cpuImage() const { return m_cpuImage; }

protected:
    /// With a device the atlas is a texture of signed distances, with the edge at 128; without one it is an image of
    /// coverage.
    explicit BitmapFont(RenderDevice* device);

    /// The glyphs are distance fields in the atlas texture, rather than coverage in the image.
    bool m_sdf;
    int m_baseline = 0;
    Texture m_atlasTexture;
    std::vector<uint8_t> m_cpuImage;
};

/// Rasterises the glyphs with stb_truetype.
class stbBitmapFont final : public BitmapFont {
public:
    /// Null when the file is no TrueType font.
    static std::shared_ptr<BitmapFont> load(RenderDevice* device, const Path& path);
    ~stbBitmapFont() override;

    Quad getQuad(char32_t code, Vec2& pen) override;
    GlyphInfo getGlyph(char32_t code) override;
    Vec2i measure(std::string_view text, bool ink) override;
    int fitLine(std::string_view& text, float maxWidth, bool ink) override;
    void loadPrivateUseFont(const Path& path) override;

private:
    struct Face;
    struct CacheEntry {
        int cell;
        char32_t code;
        GlyphInfo info;
    };

    stbBitmapFont(RenderDevice* device, std::unique_ptr<Face> face);

    GlyphInfo loadGlyph(char32_t code, int cell);
    /// Returns the size of the field, with its padding.
    Vec2i uploadDistanceField(const Face& face, int glyph, Vec2i corner);

    RenderDevice* m_device;
    std::unique_ptr<Face> m_face;
    /// Null while no private-use font is loaded.
    std::unique_ptr<Face> m_privateUseFace;
    float m_scale;

    std::mutex m_mutex;
    /// The most recently used comes first.
    std::list<CacheEntry> m_cache;
    std::unordered_map<char32_t, std::list<CacheEntry>::iterator> m_entryOfCode;
};

} // namespace morvane
