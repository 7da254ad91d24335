#pragma once

#include <array>

#include "ui/theme/ColorToken.h"
#include "ui/widgets/zone/ZoneStyle.h"

// The sizes and colours that widgets share.
namespace zgui {

enum class Size { XXXSmall, XXSmall, XSmall, Small, Medium, Large, XLarge, XXLarge, XXXLarge, XXXXLarge };

constexpr Size smaller(Size size) {
    return size == Size::XXXSmall ? size : static_cast<Size>(static_cast<int>(size) - 1);
}

/// One measure for each size class.
struct SizeRow {
    std::array<float, static_cast<size_t>(Size::XXXXLarge) + 1> values;

    constexpr float operator[](Size size) const { return values[static_cast<size_t>(size)]; }
};

/// The depth of a widget that has a face: a button, a tab, a field or a control, in the headset.
inline constexpr float kWidgetDepth = 8;

inline constexpr SizeRow kControlHeight{0, 0, 20, 24, 32, 40, 48};
inline constexpr SizeRow kContentSpacing{0, 0, 6, 7, 8, 9, 10};
inline constexpr SizeRow kIconSize{0, 0, 14, 16, 18, 20, 22};
inline constexpr SizeRow kBodyFont{0, 0, 12, 14, 16, 18, 20, 22, 25};

/// Controls in the headset, pressed by a ray or a finger at arm's length, are rounder, up to half their height.
constexpr float controlCornerRadius(Size size, bool inHeadset) {
    return std::min(inHeadset ? 12.f : 8.f, kControlHeight[size] / 2);
}

using StateTokens = PerState<ColorToken>;

inline constexpr StateTokens kNeutralContent{ColorToken::neutral_content_default, ColorToken::neutral_content_hover,
                                             ColorToken::neutral_content_down, ColorToken::disabled_content};
inline constexpr StateTokens kStrongContent{ColorToken::gray_800, ColorToken::gray_900, ColorToken::gray_900,
                                            ColorToken::gray_400};

/// One colour unless disabled.
constexpr StateTokens contentOf(ColorToken token) {
    return {token, token, token, ColorToken::disabled_content};
}

} // namespace zgui
