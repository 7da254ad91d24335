#pragma once

#include "engine/core/EnumFlags.h"
#include "engine/core/LocId.h"
#include "engine/math/Color.h"
#include "ui/theme/SvgIcon.h"
#include "ui/widgets/zone/ZoneStyle.h"

namespace morvane {
class Texture;
}

namespace zgui {

enum class LookKind {
    None,
    Rect,
    Panel,
    RoundedBox,
    Pill,
    Icon,
    Custom,
    Bar,
    Text,
    Divider,
    Switch,
    Checkbox,
    Slider,
    Progress,
    ColorArea,
    HueBar,
    SatBar,
    ValBar
};

enum class CustomButtonType { Material, Model };

/// The sides of its padding box that a RoundedBox's icon is set against. On an axis with neither of its sides the icon
/// is centred.
enum class IconAnchor : uint32_t { None = 0, MaxX = 1, MinX = 2, MaxY = 4, MinY = 8 };
MORVANE_ENUM_FLAGS(IconAnchor);

struct Picture {
    /// Not owned: it must live until the frame has been drawn.
    Texture* texture = nullptr;
    bool keepAspect = false;
};

/// How the renderer draws a zone.
struct ZoneLook {
    LookKind kind = LookKind::None;
    float cornerRadius = 0;
    /// An Icon fills a square as high as its content box, from the box's lower left corner. On a RoundedBox the icon is
    /// a square as high as `iconSize`, placed in the padding box by `iconAnchor`, `iconInset` away from the sides that
    /// it is set against.
    SvgIcon icon = SvgIcon::None;
    IconAnchor iconAnchor = IconAnchor::None;
    Vec2 iconInset{}, iconSize{};
    /// Of the mark, the check, the selection of a text, or the track of a slider.
    StateColors content;
    uint32_t secondContent = 0;
    Picture picture;
    CustomButtonType customType = CustomButtonType::Material;
    /// The material or the model.
    uint64_t customReference = 0;
    /// What a colour area or bar is editing.
    hsvcolor pickedColor;
    /// Of a panel: where its tail stands out of its edge, toward the owner of a popover, in fractions of its half sizes
    /// from its start to its end sides; none where both are 0. On a corner the tail stands on the y side, next to the
    /// corner.
    Vec2 tail{};
};

/// How far a panel's tail stands out of its edge, in interface units; its base is twice as wide, so that its tip is a
/// right angle.
inline constexpr float kPanelTailLength = 8;

/// The weight of a widget's text, as its descriptor asks for it.
enum class Weight { Regular, Medium, Bold };

struct TextData {
    /// The faces of the text fonts, from the lightest.
    enum class Font { Regular, Medium, Bold, ExtraBold };
};

/// How a zone's text is drawn.
struct ZoneExtra {
    TextData::Font font = TextData::Font::Regular;
    float size = 0;
    /// Extra space between letters, in ems.
    float tracking = 0;

    bool operator==(const ZoneExtra&) const = default;
};

/// Indices count code points.
struct TextSelection {
    int start = 0, end = 0, caret = 0;
};

struct ZoneText {
    LocString text;
    ZoneExtra style;
    /// Only while the text is being edited.
    std::optional<TextSelection> selection;
};

/// The font metrics that layout and text editing need.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;

    /// The size of the block of lines; a `wrapWidth` of 0 breaks lines only at line feeds.
    virtual Vec2 measure(std::string_view text, const ZoneExtra& style, float wrapWidth) const = 0;
    /// The width of the first `count` code points of one line.
    virtual float advance(std::string_view text, const ZoneExtra& style, int count) const = 0;
};

/// Half the size of the block of lines of a zone's text, wrapped at `maxWidth` when that is above 0: what the layout
/// sizes a text zone by. A zone without text measures nothing.
Vec2 textHalfSize(const TextMeasurer& measurer, const ZoneText& text, float maxWidth);

} // namespace zgui
