/*
 * Turns a source font into a ".glyphs" file. HarfBuzz supplies the glyph, advance, outline and
 * kerning of a character, `SourceFont` scales them from font units to ems, and a `GlyphFileWriter`
 * gathers them. An outline passes through HarfBuzz's drawing callbacks into an `OutlinePen`, which
 * turns lines and cubic curves into the quadratic ones that the writer takes. A glyph has to be
 * begun before its shape is added, and the file is written last.
 */
#include "generators/fonts/FontConversion.h"

#include <cmath>
#include <memory>
#include <utility>

#include <hb-ot.h>

#include "generators/fonts/GlyphFileWriter.h"

namespace morvane::glyphs {
namespace {

constexpr char32_t kReplacementMark = 0xFFFD;
/// Symbols that the interface writes and no source font draws, each with the glyph of the same shape that stands in.
constexpr std::pair<char32_t, char32_t> kStandIns[] = {{U'∎', U'■'}};
/// How far, in ems, the quadratic curves may stray from a cubic one.
constexpr float kCurveTolerance = 0.001f;

template <class T>
using Owned = std::unique_ptr<T, void (*)(T*)>;

/// The Latin letters and the punctuation of the interface's languages. Every pair of them is measured.
const CharacterSet& kernedCharacters() {
    // Built on first use and then shared. The initialization of a local static is thread-safe,
    // which matters here because fonts are converted on several threads.
    static const CharacterSet characters = charactersIn(
        {{U' ', U'~'}, {U'®', U'ÿ'}, {U'¡', U'«'}, {U'Œ', U'œ'}, {U'–', U'—'}, {U'‘', U'„'}, {U'…', U'…'}});
    return characters;
}

/// Takes an outline in font units and keeps it in ems.
struct OutlinePen {
    float emsPerUnit;
    std::vector<icons::Contour> contours = {};
    // The current point, still in font units: scaling happens when a curve is stored.
    Vec2 position = {};

    void moveTo(Vec2 to) {
        contours.emplace_back();
        position = to;
    }
    void quadraticTo(Vec2 control, Vec2 to) {
        contours.back().push_back({position * emsPerUnit, control * emsPerUnit, to * emsPerUnit});
        position = to;
    }
    void cubicTo(Vec2 b, Vec2 c, Vec2 d) {
        // Copied, because `quadraticTo` moves `position` while `pointAt` still needs the cubic
        // curve's start.
        const Vec2 a = position;
        // The error of one quadratic curve is bounded by the third difference, and falls with the cube of their number.
        const float error = std::sqrt(3.0f) / 36 * length(d - a + (b - c) * 3) * emsPerUnit;
        // An error of 0.02 ems is 20 times the tolerance; the cube root is 2.7, so 3 curves are
        // drawn. A quadratic curve that HarfBuzz has raised to a cubic one has no error and gets a
        // single curve.
        const int count = std::max(1, int(std::ceil(std::cbrt(error / kCurveTolerance))));
        const auto pointAt = [&](float t) {
            const Vec2 middle = lerp(b, c, t);
            return lerp(lerp(lerp(a, b, t), middle, t), lerp(middle, lerp(c, d, t), t), t);
        };
        for (int i = 1; i <= count; ++i) {
            // Ends on `d` itself, so that rounding leaves no gap before the next curve.
            const Vec2 to = i == count ? d : pointAt(float(i) / float(count));
            // A quadratic curve passes (from + 2 * control + to) / 4 halfway. Solved for the
            // control point, this makes it meet the cubic one there: with both ends at 0 and the
            // middle at 1, the control lies at 2.
            quadraticTo(pointAt((float(i) - 0.5f) / float(count)) * 2 - (position + to) / 2, to);
        }
    }
};

Owned<hb_draw_funcs_t> makePenFunctions() {
    Owned<hb_draw_funcs_t> functions{hb_draw_funcs_create(), hb_draw_funcs_destroy};
    hb_draw_funcs_set_move_to_func(
        functions.get(),
        [](hb_draw_funcs_t*, void* pen, hb_draw_state_t*, float x, float y, void*) {
            static_cast<OutlinePen*>(pen)->moveTo({x, y});
        },
        nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(
        functions.get(),
        [](hb_draw_funcs_t*, void* pen, hb_draw_state_t* state, float x, float y, void*) {
            // A control point halfway makes the curve a straight line. `state` still holds the
            // line's start.
            static_cast<OutlinePen*>(pen)->quadraticTo(Vec2(state->current_x + x, state->current_y + y) / 2, {x, y});
        },
        nullptr, nullptr);
    // Quadratic curves arrive here too.
    hb_draw_funcs_set_cubic_to_func(
        functions.get(),
        [](hb_draw_funcs_t*, void* pen, hb_draw_state_t*, float x1, float y1, float x2, float y2, float x, float y,
           void*) { static_cast<OutlinePen*>(pen)->cubicTo({x1, y1}, {x2, y2}, {x, y}); },
        nullptr, nullptr);
    return functions;
}

/// Lengths come out in ems.
class SourceFont {
public:
    explicit SourceFont(const FontSource& source) {
        const Owned<hb_blob_t> blob{hb_blob_create_from_file(source.fileName.c_str()), hb_blob_destroy};
        const Owned<hb_face_t> face{hb_face_create(blob.get(), source.faceIndex), hb_face_destroy};
        // A file that cannot be opened gives an empty blob, and that a face without glyphs, so
        // this check covers it too.
        if (hb_face_get_glyph_count(face.get()) == 0) throw std::runtime_error("Cannot read " + source.fileName);
        // The font keeps the face alive, and the face the blob, so both locals may go. A new
        // font's scale is its units per em, hence the factor below.
        m_font.reset(hb_font_create(face.get()));
        m_emsPerUnit = 1.0f / float(hb_face_get_upem(face.get()));
    }

    FontMetrics metrics() const {
        return {metric(HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER), metric(HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER),
                metric(HB_OT_METRICS_TAG_CAP_HEIGHT)};
    }

    /// 0, the font's mark for a missing glyph, when it has none.
    hb_codepoint_t glyphOf(char32_t code) const {
        hb_codepoint_t glyph = 0;
        return hb_font_get_nominal_glyph(m_font.get(), code, &glyph) ? glyph : 0;
    }

    float advance(hb_codepoint_t glyph) const { return float(unitsOfAdvance(glyph)) * m_emsPerUnit; }

    std::vector<icons::Contour> outline(hb_codepoint_t glyph) const {
        OutlinePen pen{m_emsPerUnit};
        hb_font_get_glyph_shape(m_font.get(), glyph, m_penFunctions.get(), &pen);
        return std::move(pen.contours);
    }

    // Shapes the two characters as a text and compares the first one's advance with its advance
    // alone. If 600 units become 560, the result is -0.04 at 1000 units per em. The features
    // turned off could merge or replace glyphs, and the difference would then not be kerning.
    float kerning(char32_t first, char32_t second) {
        static constexpr hb_feature_t kNoSubstitutions[] = {{HB_TAG('l', 'i', 'g', 'a'), 0, 0, HB_FEATURE_GLOBAL_END},
                                                            {HB_TAG('c', 'a', 'l', 't'), 0, 0, HB_FEATURE_GLOBAL_END},
                                                            {HB_TAG('c', 'c', 'm', 'p'), 0, 0, HB_FEATURE_GLOBAL_END},
                                                            {HB_TAG('l', 'o', 'c', 'l'), 0, 0, HB_FEATURE_GLOBAL_END}};
        const uint32_t pair[] = {first, second};
        hb_buffer_t* buffer = m_buffer.get();
        // Clearing also resets direction and script, so they are set anew for each pair.
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf32(buffer, pair, 2, 0, 2);
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, HB_SCRIPT_LATIN);
        hb_shape(m_font.get(), buffer, kNoSubstitutions, std::size(kNoSubstitutions));
        const hb_position_t shaped = hb_buffer_get_glyph_positions(buffer, nullptr)[0].x_advance;
        return float(shaped - unitsOfAdvance(glyphOf(first))) * m_emsPerUnit;
    }

private:
    hb_position_t unitsOfAdvance(hb_codepoint_t glyph) const {
        return hb_font_get_glyph_h_advance(m_font.get(), glyph);
    }

    float metric(hb_ot_metrics_tag_t tag) const {
        hb_position_t position = 0;
        hb_ot_metrics_get_position_with_fallback(m_font.get(), tag, &position);
        return float(position) * m_emsPerUnit;
    }

    Owned<hb_font_t> m_font{nullptr, hb_font_destroy};
    Owned<hb_buffer_t> m_buffer{hb_buffer_create(), hb_buffer_destroy};
    Owned<hb_draw_funcs_t> m_penFunctions = makePenFunctions();
    float m_emsPerUnit = 0;
};

// Empty if the first character is not a kerned one. The second has to be both kerned and
// requested, and pairs without an adjustment are left out.
std::vector<KerningPair> kerningPairsOf(SourceFont& font, char32_t first, const CharacterSet& characters) {
    std::vector<KerningPair> pairs;
    if (!kernedCharacters().contains(first)) return pairs;
    for (char32_t second : kernedCharacters()) {
        if (!characters.contains(second)) continue;
        if (const float adjustment = font.kerning(first, second); adjustment != 0)
            pairs.push_back({second, adjustment});
    }
    return pairs;
}

} // namespace

void convertFont(const FontSource& source, const CharacterSet& characters, const std::string& fileName) {
    SourceFont font{source};
    GlyphFileWriter writer{FileKind::Font, font.metrics()};
    for (char32_t code : characters + CharacterSet{kReplacementMark}) {
        hb_codepoint_t glyph = font.glyphOf(code);
        for (const auto& [wanted, standIn] : kStandIns)
            if (glyph == 0 && code == wanted) glyph = font.glyphOf(standIn);
        // Control characters, such as line breaks in texts, are dropped, and so is what the font
        // lacks. The replacement mark stays even then, drawn as glyph 0.
        if (code < U' ' || (glyph == 0 && code != kReplacementMark)) continue;
        writer.beginGlyph(code, font.advance(glyph), kerningPairsOf(font, code, characters));
        writer.addShape(font.outline(glyph));
    }
    writer.write(fileName);
}

} // namespace morvane::glyphs
