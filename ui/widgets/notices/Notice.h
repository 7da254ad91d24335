#pragma once

#include "engine/core/NamedEnum.h"
#include "ui/widgets/ZoneGui.h"

// What toasts and alerts have in common.
namespace zq {

MORVANE_NAMED_ENUM(ToastVariant, int32_t, Neutral, Informative, Positive, Negative, Warning);

/// Lower ones are shown first.
int noticePriority(ToastVariant variant, bool hasButton);
zgui::ColorToken noticeBackground(ToastVariant variant);
void playNoticeSound(ToastVariant variant);

/// Adds the variant's icon and the text, in white.
void addNoticeText(ToastVariant variant, const LocString& text);

} // namespace zq
