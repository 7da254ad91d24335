#pragma once

#include "engine/core/LocId.h"
#include "engine/reflect/Property.h"
#include "ui/signals/Signal.h"
#include "ui/widgets/value/Slider.h"

// The content of the Preferences dialog's tabs. Each control edits its setting at once; the dialog takes the changes
// back on Cancel.

namespace zq {

class LanguageChoiceList;

/// A title in the large size, followed by a divider to the end of the row when asked.
void _guiSectionHeader(LocString title, bool withDivider);

/// The slider changes nothing while it is dragged; on release, and when a value is typed, it gives `signal` the scale
/// in whole percent. `drag` holds the value between the frames of a drag.
void _guiUiScaleSlider(const DeclaredProperty<float>& scale, Signal signal, zgui::PendingFloat& drag, zgui::ZoneId id);

/// Language, theme, and the sound, scale and number punctuation of the desktop interface.
void _guiGeneralTab(LanguageChoiceList* languages);
/// How the scene and its grid are drawn, and the desktop's frame rate.
void _guiEditorTab();
/// The desktop's frame-rate limit: a box that turns it on, and while it is on a slider for the rate, from 10 to 240
/// frames a second. Ticking the box again brings back the rate that the slider showed last, or 120 at first. A side
/// label puts the slider's track of `trackWidth` beside it; a narrow panel puts the label above the track.
void guiFrameRateLimit(zgui::Slider::LabelStyle labelStyle, float trackWidth = 0);
/// Features still being tried out. False when there is none to show.
bool hasExperimentalRows();
/// The consent to share usage data, read at the next start.
void _guiTroubleshootTab();
void _guiExperimentalTab();

} // namespace zq
