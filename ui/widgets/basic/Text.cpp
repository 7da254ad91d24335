/*
 * Turns the text widgets into leaf requests of the zone GUI and shortens text to a width. Each
 * `addTo`, and `addTitle`, has `textRequest` fill in what the widgets share, passes it a face and
 * a font size picked by the zone's size, and hands the request to `leaf`; `Body` also sets
 * vertical alignment and a selection first. `truncateTextToWidth` stands apart: it measures with
 * the engine's measurer and adds nothing to the GUI.
 */
#include "ui/widgets/basic/Text.h"

#include "engine/core/Assert.h"
#include "engine/core/Utf8.h"
#include "ui/theme/Theme.h"

namespace zgui {
namespace {

// At the same place in the rows a heading is larger than a title: the fifth entries are 22 and 16.
constexpr SizeRow kHeadingFont{14, 16, 18, 20, 22, 28, 36, 45, 52, 82};
constexpr SizeRow kTitleFont{0, 11, 12, 14, 16, 18, 20, 22, 25};
constexpr SizeRow kDetailFont{0, 0, 11, 12, 14, 16, 18};
constexpr float kSpacedTracking = 0.06f;

// `Widget` needs the members zone, label, color, horizontal and stretchy. The label's colour goes
// in the background slot, which leaves `look.content` to the caller.
template <class Widget>
ZoneRequest textRequest(const ZoneGui& gui, const Widget& widget, ZoneExtra style, const char* kind) {
    ZoneRequest request = gui.frame().applyParams(widget.zone);
    request.style.debugName = kind;
    request.look.kind = LookKind::Text;
    request.style.mainAlign = widget.horizontal;
    request.style.stretch[0] = widget.stretchy;
    request.style.background = gui.colors(widget.color);
    request.text = {.text = hasText(widget.label) ? widget.label : LocString{}, .style = style};
    return request;
}

// Steps by whole code points, so that the cut does not split a multi-byte character; a shorter
// text comes back whole. The result views the storage of `text`.
std::string_view firstCodePoints(std::string_view text, int count) {
    CodePointIterator at{text};
    for (; count > 0 && !at.atEnd(); --count)
        ++at;
    return text.substr(0, at.offset());
}

using Font = TextData::Font;

/// The face of running text of the given weight.
Font bodyFaceOf(Weight weight) {
    switch (weight) {
        case Weight::Medium: return Font::Medium;
        case Weight::Bold: return Font::Bold;
        case Weight::Regular: break;
    }
    return Font::Regular;
}

/// The face of bold text of the given weight.
Font boldFaceOf(Weight weight) {
    switch (weight) {
        case Weight::Regular: return Font::Bold;
        case Weight::Bold: return Font::ExtraBold;
        default: MORVANE_FAIL("Unknown"); return Font::Bold;
    }
}

} // namespace

ZoneResult Body::addTo(ZoneGui& gui, ZoneId id) const {
    ZoneRequest request = textRequest(gui, *this, {bodyFaceOf(weight), kBodyFont[gui.sizeOf(zone)]}, "Body");
    request.style.crossAlign = vertical;
    request.look.content = StateColors::all(gui.color(ColorToken::blue_500));
    request.text.selection = selection;
    return gui.leaf(id, request, ChildRecord::Zone);
}

void Detail::addTo(ZoneGui& gui, ZoneId id) const {
    gui.leaf(id, textRequest(gui, *this, {Font::Regular, kDetailFont[gui.sizeOf(zone)], spaced ? kSpacedTracking : 0},
                             "Detail"));
}

void Heading::addTo(ZoneGui& gui, ZoneId id) const {
    gui.leaf(id, textRequest(gui, *this, {boldFaceOf(weight), kHeadingFont[gui.sizeOf(zone)]}, "Heading"));
}

void ZoneGui::addTitle(const Heading& title, std::source_location site) {
    leaf(title.zone.id.value_or(idOf(site)),
         textRequest(*this, title, {boldFaceOf(title.weight), kTitleFont[sizeOf(title.zone)]}, "Title"));
}

std::string truncateTextToWidth(std::string_view text, std::string_view suffix, float maxWidth) {
    const ZoneExtra style{.size = zq::themeFont(zq::ThemeFontToken::DetailFont)};
    const auto fits = [&](std::string_view candidate) {
        return gui().engine().measurer().measure(candidate, style, 0).x <= maxWidth;
    };
    if (text.empty() || fits(text)) return std::string(text);

    // Shorter and shorter heads of the text, in code points, until one fits with the suffix.
    constexpr int kHeadLengths[] = {17, 13, 9, 5};
    // A text of 10 code points gives itself plus the suffix for 17 and 13, and is first cut at 9.
    // The last resort is the suffix, which is returned without being measured.
    for (const int count : kHeadLengths) {
        std::string candidate = std::string(firstCodePoints(text, count)).append(suffix);
        if (fits(candidate)) return candidate;
    }
    return std::string(suffix);
}

} // namespace zgui
