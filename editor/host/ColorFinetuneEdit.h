#pragma once

#include <vector>

#include "engine/core/Namespaces.h"
#include "engine/math/Color.h"

namespace zq {

/// A colour button whose popup picks a colour and fine-tunes it with the mouse: held, key 1 moves hue and saturation,
/// key 2 saturation and value, in HSV or in the CIECAM02 lightness, chroma and hue ("jch") or their CAM02-UCS form
/// ("ucs"). It keeps a history of colours to go back to. One object for each colour edited; main thread.
class ColorFinetuneEdit {
public:
    enum class Mode { Hsv = 1, Jch = 2, Ucs = 3 };

    /// Draws the label, the button and, while it is open, the popup. True when the colour changed.
    bool edit(const char* label, color3& color);

    /// The colour moved by a drag of `delta` pixels with key 1 and key 2 held as given. Out of gamut, it is clipped.
    static color3 finetuned(color3 color, Mode mode, Vec2 delta, bool hueKey, bool valueKey);

    Mode mode = Mode::Hsv;
    std::vector<color3> history;
    bool autoAdd = false;
};

} // namespace zq
