/*
 * Finds a line's origin, clamping numbers outside the map; an empty map gives the default
 * location.
 */
#include "engine/shader/preprocessor/PreprocessedText.h"

#include <algorithm>

namespace morvane::slpp {

SourceLocation SourceMap::locate(int line) const {
    if (lines.empty()) return {};
    return lines[std::clamp(line, 1, static_cast<int>(lines.size())) - 1];
}

} // namespace morvane::slpp
