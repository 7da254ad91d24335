/*
 * Grows the shared GLSL and records, for each line begun, which preprocessed line it came from.
 */
#include "engine/shader/language/SharedSource.h"

namespace morvane::slpp {

void SharedSource::appendLineMarker(std::string_view marker, int line) {
    if (!atLineStart()) m_text += '\n';
    appendCopied(marker, line);
    m_hasLineMarkers = true;
}

void SharedSource::append(std::string_view text, int line, int lineStep) {
    while (!text.empty()) {
        // Text that continues an unfinished line adds no entry; the line keeps its first origin.
        if (atLineStart()) m_lines.push_back(line);
        const size_t lineBreak = text.find('\n');
        const std::string_view piece = text.substr(0, lineBreak == text.npos ? lineBreak : lineBreak + 1);
        m_text += piece;
        text.remove_prefix(piece.size());
        line += lineStep;
    }
}

} // namespace morvane::slpp
