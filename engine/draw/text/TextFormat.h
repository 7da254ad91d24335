#pragma once

#include <cstdint>

namespace morvane {

enum class TextWeight : int32_t { Regular, Medium, Bold, ExtraBold };

struct TextFormat {
    /// The em, in the caller's units.
    float size = 0;
    TextWeight weight = TextWeight::Regular;
    /// Extra advance after each character, in ems.
    float tracking = 0;
};

/// Packed sRGB, with red in the lowest byte.
struct TextColors {
    uint32_t fill = 0xFFFFFFFF;
    /// Without alpha there is no shadow.
    uint32_t shadow = 0;
};

enum class TextAlignment : int32_t { Left, Center, Right };

/// How much of the spare width lies to the left of a line.
constexpr float alignedFraction(TextAlignment alignment) {
    return alignment == TextAlignment::Center ? 0.5f : alignment == TextAlignment::Right ? 1.0f : 0.0f;
}

/// What becomes of a line that is wider than its block.
enum class TextOverflow : int32_t {
    Wrap = 1,
    Truncate, ///< One line, which ends in an ellipsis.
    Clip,
};

/// The room for lines of text. It spans x from 0 to `width`, and the first baseline lies at y = 0.
struct TextBlock {
    float width = 0;
    TextOverflow overflow = TextOverflow::Wrap;
    TextAlignment alignment = TextAlignment::Left;
    /// Moves the text to the left within the block.
    float scroll = 0;
};

/// From one baseline to the next, in ems.
inline constexpr float kLineSpacing = 1.4f;

} // namespace morvane
