#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvane::slpp {

/// The GLSL that goes into every stage of a file's programs: the file's own code, and the text of its directives.
/// All line numbers count from 1.
class SharedSource {
public:
    /// Appends text that is copied from the preprocessed text, where it starts on `line`.
    void appendCopied(std::string_view text, int line) { append(text, line, 1); }
    /// Appends text that stands for the construct on `line` of the preprocessed text.
    void appendGenerated(std::string_view text, int line) { append(text, line, 0); }
    /// Appends a `#line` directive with its line break.
    void appendLineMarker(std::string_view marker, int line);

    const std::string& text() const { return m_text; }
    int lineCount() const { return static_cast<int>(m_lines.size()); }
    /// The line of the preprocessed text that gave line `sharedLine`.
    int preprocessedLine(int sharedLine) const { return m_lines[sharedLine - 1]; }
    /// With markers, the GLSL compiler's messages already name source files and lines.
    bool hasLineMarkers() const { return m_hasLineMarkers; }

private:
    bool atLineStart() const { return m_text.empty() || m_text.back() == '\n'; }
    void append(std::string_view text, int line, int lineStep);

    std::string m_text;
    std::vector<int> m_lines;
    bool m_hasLineMarkers = false;
};

} // namespace morvane::slpp
