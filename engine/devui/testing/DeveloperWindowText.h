#pragma once

#include <string>
#include <vector>

#include <imgui.h>

namespace morvane::test {

/// The texts that the developer windows drew, read back from the glyphs of each frame that Dear ImGui renders on the
/// current context while this lives, for tests that read what a window says: a line for each row of glyphs of a
/// window, the windows in the order in which they are drawn. A glyph cut at a clip rectangle as its text was laid out
/// is not read; one that only the scissor hides is. Ends before the context does.
class DeveloperWindowText {
public:
    DeveloperWindowText();
    DeveloperWindowText(const DeveloperWindowText&) = delete;
    DeveloperWindowText& operator=(const DeveloperWindowText&) = delete;
    ~DeveloperWindowText();

    /// A row of glyphs as drawn: the draw list that holds it, where its glyphs stand, and its text.
    struct Row {
        const ImDrawList* list;
        float top, left, right;
        std::string text;
    };

    /// The texts of the frame rendered last; empty before one has been.
    const std::string& lastFrame() const { return m_lastFrame; }
    /// The rows of the frame rendered last, those of each draw list from the top down.
    const std::vector<Row>& lastRows() const { return m_lastRows; }

private:
    void read(const ImDrawData& frame);

    ImGuiContext* m_context;
    unsigned m_hook = 0;
    std::string m_lastFrame;
    std::vector<Row> m_lastRows;
};

} // namespace morvane::test
