/*
 * Reads text back from rendered vertices. A context hook runs after each render and hands the draw
 * data to read(), which recognises glyph quads by their texture coordinates in the font atlas,
 * groups them into rows by the top of their line, sorts each row by pen position and restores the
 * blanks from the gaps. The results replace those of the frame before, so references taken from
 * the accessors show the latest frame.
 */
#include "engine/devui/testing/DeveloperWindowText.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include <imgui_internal.h>

namespace morvane::test {

namespace {

// Both pointers lead into the atlas's own fonts, so an entry serves only within the read that
// built the map.
struct GlyphOfFont {
    const ImFont* font;
    const ImFontGlyph* glyph;
};

/// A glyph's place in the font atlas, by the texture coordinates of its top-left corner, which no other glyph shares.
uint64_t atlasKey(ImVec2 uv) {
    // The bits of u fill the upper half and those of v the lower, so only exactly equal
    // coordinates match.
    return uint64_t(std::bit_cast<uint32_t>(uv.x)) << 32 | std::bit_cast<uint32_t>(uv.y);
}

std::unordered_map<uint64_t, GlyphOfFont> glyphsOfAtlas(const ImFontAtlas& atlas) {
    std::unordered_map<uint64_t, GlyphOfFont> glyphs;
    for (const ImFont* font : atlas.Fonts)
        for (const ImFontGlyph& glyph : font->Glyphs)
            if (glyph.Visible) glyphs.emplace(atlasKey({glyph.U0, glyph.V0}), GlyphOfFont{font, &glyph});
    return glyphs;
}

/// A glyph as drawn: where its pen stood on the line, and how far it moved the pen.
struct DrawnGlyph {
    float pen, advance, space;
    unsigned codepoint;
};

void appendUtf8(std::string& text, unsigned codepoint) {
    // Room for the four bytes that a code point takes at most, and for the closing zero.
    char bytes[5] = {};
    ImTextCharToUtf8(bytes, codepoint);
    text += bytes;
}

} // namespace

DeveloperWindowText::DeveloperWindowText() : m_context(ImGui::GetCurrentContext()) {
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_RenderPost;
    // The hook holds this object's address, so the object must stay in place until the destructor
    // removes the hook.
    hook.UserData = this;
    hook.Callback = [](ImGuiContext*, ImGuiContextHook* self) {
        if (const ImDrawData* frame = ImGui::GetDrawData())
            static_cast<DeveloperWindowText*>(self->UserData)->read(*frame);
    };
    m_hook = ImGui::AddContextHook(m_context, &hook);
}

DeveloperWindowText::~DeveloperWindowText() {
    ImGui::RemoveContextHook(m_context, m_hook);
}

void DeveloperWindowText::read(const ImDrawData& frame) {
    const std::unordered_map<uint64_t, GlyphOfFont> glyphs = glyphsOfAtlas(*ImGui::GetIO().Fonts);
    m_lastFrame.clear();
    m_lastRows.clear();
    for (int list = 0; list < frame.CmdListsCount; ++list) {
        const ImVector<ImDrawVert>& vertices = frame.CmdLists[list]->VtxBuffer;
        // Each glyph is a quad of four vertices, its corners clockwise from the top left.
        std::map<float, std::vector<DrawnGlyph>> rows;
        // Other shapes have other vertex counts, so the search moves on by one vertex until a quad
        // matches, and then skips the whole quad.
        for (int at = 0; at + 3 < vertices.Size; ++at) {
            const auto found = glyphs.find(atlasKey(vertices[at].uv));
            if (found == glyphs.end()) continue;
            const ImFontGlyph& glyph = *found->second.glyph;
            const ImDrawVert* quad = &vertices[at];
            // One matching corner is not enough: the other corners must carry the glyph's
            // coordinates too.
            if (quad[1].uv.x != glyph.U1 || quad[2].uv.y != glyph.V1 || quad[3].uv.x != glyph.U0) continue;
            const float height = glyph.Y1 - glyph.Y0;
            if (height <= 0) continue;
            // A glyph 8 units high in the font and drawn 12 pixels high has a scale of 1.5. Taking
            // its scaled Y0 from the top of the quad gives the top of the line, which is the same
            // for tall and short letters; rounding keeps tiny differences from splitting a row.
            const float scale = (quad[2].pos.y - quad[0].pos.y) / height;
            const float top = std::round(quad[0].pos.y - glyph.Y0 * scale);
            const ImFont& font = *found->second.font;
            const ImFontGlyph* space = font.FindGlyphNoFallback(' ');
            rows[top].push_back({.pen = quad[0].pos.x - glyph.X0 * scale,
                                 .advance = glyph.AdvanceX * scale,
                                 .space = (space ? space->AdvanceX : font.FallbackAdvanceX) * scale,
                                 .codepoint = glyph.Codepoint});
            at += 3;
        }
        // The map is ordered by its key, which is what puts the rows from the top down.
        for (auto& [top, row] : rows) {
            std::ranges::sort(row, {}, &DrawnGlyph::pen);
            Row& drawn =
                m_lastRows.emplace_back(Row{.list = frame.CmdLists[list], .top = top, .left = row.front().pen});
            // Starting at the first glyph gives the row no leading blanks. Later, with a space 4
            // wide, a glyph at 30 after a pen at 22 gives lround(8 / 4) = 2 blanks.
            float pen = row.front().pen;
            for (const DrawnGlyph& glyph : row) {
                // The pen moved further than the last glyph took it over blanks, each as wide as a space.
                const long blanks = glyph.space > 0 ? std::lround((glyph.pen - pen) / glyph.space) : 0;
                if (blanks > 0) drawn.text.append(size_t(blanks), ' ');
                appendUtf8(drawn.text, glyph.codepoint);
                pen = glyph.pen + glyph.advance;
            }
            drawn.right = pen;
            m_lastFrame += drawn.text;
            m_lastFrame += '\n';
        }
    }
}

} // namespace morvane::test
