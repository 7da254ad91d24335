#include "ui/widgets/notices/Notice.h"

#include <iterator>

#include "engine/audio/SoundEvent.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"

namespace zq {
namespace {

using namespace zgui;

struct NoticeStyle {
    int priority, priorityWithButton;
    ColorToken background;
    SvgIcon icon;
    SoundEvent sound;
};

/// The same dark gray in every theme, which the white text reads on; the themed grays lighten in the dark themes.
constexpr ColorToken kNeutralBackground = ColorToken::static_gray_700;

const NoticeStyle& styleOf(ToastVariant variant) {
    static constexpr NoticeStyle kStyles[] = {
        {8, 5, kNeutralBackground, SvgIcon::None, SoundEvent::TOAST_NEUTRAL},
        {7, 4, ColorToken::accent_background_default, SvgIcon::MessageInfo, SoundEvent::TOAST_INFORMATIVE},
        {6, 3, ColorToken::positive_background_default, SvgIcon::MessageCheckCircle, SoundEvent::TOAST_POSITIVE},
        {2, 1, ColorToken::negative_background_default, SvgIcon::MessageWarning, SoundEvent::TOAST_NEGATIVE},
        {9, 9, kNeutralBackground, SvgIcon::None, SoundEvent::TOAST_WARNING}};
    // A kind that no one has named yet waits behind the others and looks like a warning, without its sound.
    static constexpr NoticeStyle kUnknown{9, 9, kNeutralBackground, SvgIcon::None, SoundEvent::TOAST_NEUTRAL};
    const auto index = static_cast<size_t>(variant);
    return index < std::size(kStyles) ? kStyles[index] : kUnknown;
}

} // namespace

int noticePriority(ToastVariant variant, bool hasButton) {
    return hasButton ? styleOf(variant).priorityWithButton : styleOf(variant).priority;
}

ColorToken noticeBackground(ToastVariant variant) {
    return styleOf(variant).background;
}

void playNoticeSound(ToastVariant variant) {
    playSoundEvent(styleOf(variant).sound);
}

void addNoticeText(ToastVariant variant, const LocString& text) {
    // Messages carry file names, which can be of any length.
    constexpr float kWidest = 720;
    constexpr StateTokens kWhite = StateTokens::all(ColorToken::static_white);
    if (const SvgIcon icon = styleOf(variant).icon; icon != SvgIcon::None)
        gui().add(Icon{.icon = icon, .color = kWhite, .zone = {.margin = Insets::symmetric(7, 0)}});
    else
        gui().add(Spacer{.size = 8});
    gui().add(Body{
        .label = text,
        .color = kWhite,
        .zone = {.maxDims = {kWidest, kInfinity}, .overflow = Overflow::Wrap, .margin = Insets::sides(0, 0, 8, 0)}});
}

} // namespace zq
