/*
 * Loads the fonts and albums of the table on background threads and turns text, icons and pictures
 * into quads. Construction starts one future per entry; adding the system to a scene chains the
 * making of textures onto those futures, and the first request for a font waits for them all and
 * empties the list. Drawn text then takes one path through a shared layout: shape, break lines,
 * place, and append quads font by font. Uploading has to come before that first request, because
 * it works on the pending futures.
 */
#include "engine/draw/text/FontSystem.h"

#include <algorithm>

#include "engine/core/Assert.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/async/Future.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/draw/text/Font.h"
#include "engine/draw/text/FontTable.h"
#include "engine/draw/text/FontTextures.h"
#include "engine/draw/text/GlyphQuads.h"
#include "engine/draw/text/TextLayout.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/math/Color.h"

namespace morvane {
namespace {

// Within a composition the fonts start after the device, which draws what they lay out.
const DependsOn<FontSystem, RenderDeviceSystem> dependencies;

using SharedFont = std::shared_ptr<const Font>;

constexpr double kLongWaitSeconds = 0.001;
/// In ems, to the right and down.
constexpr float kShadowOffset = 0.1f;
constexpr uint32_t kAlphaMask = 0xFF000000;

// An enum can hold a value that has no name, so the switch can be left without a match. A new
// policy needs a case here, or layoutTextBlock reports it as unknown.
bool isKnownOverflow(TextOverflow overflow) {
    switch (overflow) {
        case TextOverflow::Wrap:
        case TextOverflow::Truncate:
        case TextOverflow::Clip: return true;
    }
    return false;
}

/// The realtime pool reads the files; a program started without it reads them on the async pool, so that its start
/// does not wait for them either.
ThreadPoolExecutor& loadingExecutor() {
    ThreadPoolExecutor& realtime = realtimeExecutor();
    return realtime.threadCount() > 0 ? realtime : asyncExecutor();
}

SharedFont loadFont(const Path& dataFolder, const FontTableEntry& entry) {
    const Path path = dataFolder / entry.file();
    // The kind goes along so that an album in a font's place is refused, and the other way round.
    SharedFont font = Font::load(path, entry.isAlbum ? glyphs::FileKind::Album : glyphs::FileKind::Font);
    if (!font) logSevere("{}: Cannot convert to font", path.toString());
    return font;
}

/// Appends the glyphs font by font, and within a font the shadows before the letters.
void appendText(GlyphGeometry& geometry, std::span<const PlacedGlyph> placed, float size, TextColors colors,
                Vec2 visibleX) {
    // Marks the fonts that occur, so that the passes over the glyphs below run only for those.
    std::array<bool, kFontCount> used{};
    for (const PlacedGlyph& glyph : placed)
        used[glyph.fontIndex] = true;

    for (uint8_t fontIndex = 0; fontIndex < kFontCount; ++fontIndex) {
        if (!used[fontIndex]) continue;
        GlyphQuads quads{geometry, fontIndex, visibleX};
        // The offset applies to both axes: at size 20 the shadow lies 2 to the right and 2 down.
        const auto appendAll = [&](float offset, uint32_t color) {
            for (const PlacedGlyph& glyph : placed)
                if (glyph.fontIndex == fontIndex) quads.add(glyph.shapes, glyph.pen + Vec2(offset), Vec2(size), color);
        };
        // A shadow with zero alpha adds no quads, whatever its other bytes: 0x00FFFFFF is skipped.
        if (colors.shadow & kAlphaMask) appendAll(kShadowOffset * size, colors.shadow);
        appendAll(0, colors.fill);
    }
}

float inkWidth(std::span<const PlacedGlyph> placed, float size) {
    float left = kInfinity, right = -kInfinity;
    for (const PlacedGlyph& glyph : placed) {
        for (const glyphs::Shape& shape : glyph.shapes) {
            // Pens are in the units of the text and shapes in ems, so edges are scaled first: pen
            // 10, minX 0.05 and size 20 give 11.
            left = std::min(left, glyph.pen.x + shape.minX * size);
            right = std::max(right, glyph.pen.x + shape.maxX * size);
        }
    }
    return right - left;
}

bool appendAlbumEntry(GlyphGeometry& geometry, const Font* album, uint8_t fontIndex, int slot, uint32_t color,
                      Vec2 position, Vec2 size) {
    if (!album) return false;
    // Albums use the same glyph table as fonts, with the slot number in place of a character code.
    const glyphs::Glyph* entry = album->find(uint32_t(slot));
    const char* kind = fontIndex == kIconAlbum ? "icon" : "pict";
    if (!MORVANE_VERIFY(entry, "bad {} index {} {}", kind, slot, album->allGlyphs().size())) return false;
    GlyphQuads(geometry, fontIndex).add(album->shapes(*entry), position, size, color);
    return true;
}

} // namespace

// Lives in two phases. While loading has entries, workers may still write the textures and the
// fonts are not filled in; once waitForFonts has cleared it, no loading task is left to write
// either.
struct FontSystem::Impl {
    Path dataFolder;
    /// One per table entry while the files are read; emptied by the first wait.
    std::vector<Future<SharedFont>> loading;
    /// A slot stays null when its file could not be read.
    std::array<SharedFont, kFontCount> fonts;
    /// Each written by its slot's loading, and read once that is over.
    std::array<FontTextures, kFontCount> textures;
    // One layout serves all the text calls. Each begins with shape, so a call replaces what the
    // last one left.
    TextLayout layout;

    /// Blocks until every file has been read, and keeps what each gave.
    void waitForFonts() {
        const Stopwatch watch;
        for (uint8_t i = 0; i < kFontCount; ++i) {
            fonts[i] = loading[i].get();
            // The slot stays empty, and layout goes on with the other fonts of the row.
            MORVANE_VERIFY(fonts[i], "Font: failed load {:r}", dataFolder / kFontTable[i].file());
        }
        // The empty list is the sign that the wait is over; font tests it on every call.
        loading.clear();
        if (const double seconds = watch.seconds(); seconds > kLongWaitSeconds) {
            logWarning("Font load: spent {} ms blocking. Consider consuming later.", int(seconds * 1000));
        }
    }
};

// TextLayout gets this system while m_impl is still unset, so its constructor must not ask for a
// font.
FontSystem::FontSystem(const Path& dataFolder) : m_impl(new Impl{dataFolder, {}, {}, {}, TextLayout(*this)}) {
    m_impl->loading.reserve(kFontCount);
    // Each task holds its own copies of the folder and the index, and touches nothing of the
    // system.
    for (uint8_t i = 0; i < kFontCount; ++i)
        m_impl->loading.push_back(
            via(loadingExecutor(), [dataFolder, i] { return loadFont(dataFolder, kFontTable[i]); }));
}

// Chained texture tasks write into m_impl, so it can't be freed until they have ended.
FontSystem::~FontSystem() {
    for (const Future<SharedFont>& loading : m_impl->loading)
        if (loading.valid()) loading.wait();
}

void FontSystem::uploadTextures(RenderDevice& device) {
    // After the first wait the list is empty and this loop does nothing.
    for (uint8_t i = 0; i < m_impl->loading.size(); ++i) {
        // The chained future takes the slot of the old one, so waiting for a font also waits for
        // its textures.
        m_impl->loading[i] = m_impl->loading[i]
                                 .via(loadingExecutor())
                                 .thenValue([&device, i, &textures = m_impl->textures[i]](SharedFont font) {
                                     // A font that failed is passed on as null and leaves its
                                     // textures empty.
                                     if (font) textures = makeFontTextures(device, *font, i);
                                     return font;
                                 });
    }
}

bool FontSystem::_onAddedToScene() {
    // Without a device the fonts still load and can measure text; textures then returns null.
    if (gRenderDevice) uploadTextures(*gRenderDevice);
    return true;
}

void FontSystem::_onRemovedFromScene() {
    // A task that ended later would fill its textures again after they were cleared. The futures
    // stay in the list, so the fonts can still be collected from them.
    for (const Future<SharedFont>& loading : m_impl->loading)
        if (loading.valid()) loading.wait();
    m_impl->textures = {};
}

const FontTextures* FontSystem::textures(uint8_t index) {
    // The call to font does the waiting, so the textures are read only after the workers have
    // written them.
    if (!font(index)) return nullptr;
    const FontTextures& made = m_impl->textures[index];
    return made.curves.empty() || made.bands.empty() ? nullptr : &made;
}

bool FontSystem::_onStop() {
    // Asks without blocking; a list that is already emptied counts as ready.
    return std::ranges::all_of(m_impl->loading, [](const Future<SharedFont>& loading) { return loading.isReady(); });
}

const Font* FontSystem::font(uint8_t index) {
    if (!m_impl->loading.empty()) m_impl->waitForFonts();
    // The index must be below kFontCount. The system keeps ownership of the font.
    return m_impl->fonts[index].get();
}

glyphs::FontMetrics FontSystem::metrics(TextWeight weight) {
    // Follows the language that is set now, so the result can change with it. When no font of the
    // row could be loaded, the metrics are default ones.
    for (uint8_t index : fallbackRow(wqt::currentLanguage().language(), weight))
        if (const Font* candidate = font(index)) return candidate->metrics();
    return {};
}

Vec2 FontSystem::layoutText(GlyphGeometry* geometry, std::string_view text, const TextFormat& format,
                            TextColors colors) {
    TextLayout& layout = m_impl->layout;
    layout.shape(text, format);
    layout.breakLines(kInfinity);
    const std::span<const PlacedGlyph> placed = layout.place({});
    if (placed.empty()) return {};
    if (geometry) appendText(*geometry, placed, format.size, colors, GlyphQuads::kUnclipped);
    // The ascent is that of the row's first loaded font, even if the glyphs came from others: 0.95
    // at size 20 gives 19.
    return {layout.widestLine(), format.size * metrics(format.weight).ascent};
}

Vec2 FontSystem::layoutTextBlock(GlyphGeometry* geometry, std::string_view text, const TextFormat& format,
                                 const TextBlock& block, TextColors colors) {
    // A policy that no caller names is laid out as one line that runs on.
    if (!isKnownOverflow(block.overflow)) MORVANE_FAIL("Unknown overflow policy.");
    TextLayout& layout = m_impl->layout;
    layout.shape(text, format);
    layout.breakLines(block.overflow == TextOverflow::Wrap ? block.width : kInfinity);
    // Truncation works on the lines that breakLines made, so it comes after. A clipped text keeps
    // its full layout and is cut only when its quads are made.
    if (block.overflow == TextOverflow::Truncate) layout.truncate(block.width);
    const std::span<const PlacedGlyph> placed = layout.place(block);
    if (placed.empty()) return {};

    const Vec2 visibleX = block.overflow == TextOverflow::Clip ? Vec2(0, block.width) : GlyphQuads::kUnclipped;
    if (geometry) appendText(*geometry, placed, format.size, colors, visibleX);
    // The descent is subtracted, so a negative one adds height: one line at size 20 with 0.9 and
    // -0.2 is 22 high. Each further line adds kLineSpacing ems.
    const glyphs::FontMetrics line = metrics(format.weight);
    return {inkWidth(placed, format.size),
            format.size * (float(layout.lineCount() - 1) * kLineSpacing + line.ascent - line.descent)};
}

TextBlockSize FontSystem::measureTextBlock(std::string_view text, const TextFormat& format, float maxWidth) {
    TextLayout& layout = m_impl->layout;
    layout.shape(text, format);
    // Breaks at maxWidth as Wrap does, but places no glyphs.
    layout.breakLines(maxWidth);
    return {layout.widestLine(), layout.lineCount()};
}

float FontSystem::glyphAdvance(std::string_view text, const TextFormat& format, int index) {
    // The whole text is shaped on each call, so walking a text this way costs one shaping per
    // character.
    m_impl->layout.shape(text, format);
    return index < 0 ? 0 : m_impl->layout.advance(size_t(index), size_t(index) + 1);
}

float FontSystem::prefixAdvance(std::string_view text, const TextFormat& format, int count) {
    m_impl->layout.shape(text, format);
    // Clamped before the conversion, as -1 would turn into a huge size_t.
    return m_impl->layout.advance(0, size_t(std::max(count, 0)));
}

bool FontSystem::buildIcon(GlyphGeometry& geometry, int slot, uint32_t color, Vec2 position, Vec2 size) {
    // The album path takes sRGB-encoded colours, as pictures already have, so the linear one is
    // encoded first: a channel of 128 becomes about 188.
    const uint32_t encoded = packColorRGBA8(linearToSrgb(unpackColorRGBA8(color)));
    return appendAlbumEntry(geometry, font(kIconAlbum), kIconAlbum, slot, encoded, position, size);
}

bool FontSystem::buildPicture(GlyphGeometry& geometry, int slot, uint32_t color, Vec2 position, Vec2 size) {
    // Alpha is forced to full, so 0x00336699 is passed on as 0xFF336699.
    return appendAlbumEntry(geometry, font(kPictureAlbum), kPictureAlbum, slot, color | kAlphaMask, position, size);
}

} // namespace morvane
