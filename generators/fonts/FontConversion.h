#pragma once

#include <string>

#include "generators/fonts/CharacterSets.h"

namespace morvane::glyphs {

struct FontSource {
    std::string fileName;
    /// Within a collection.
    unsigned faceIndex = 0;
};

/// Writes those of the characters that the font has, and a replacement mark. Throws std::runtime_error on failure.
void convertFont(const FontSource& source, const CharacterSet& characters, const std::string& fileName);

} // namespace morvane::glyphs
