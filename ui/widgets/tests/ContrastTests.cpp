/*
 * Draws the widget gallery in the light and the dark theme and checks that each enabled text
 * contrasts enough with the box behind it. The check works on the draw list alone: it pairs a text
 * with the nearest filled box drawn before it. It is repeated with the pointer on each text and
 * with the button pressed there, since both can change colours.
 */
#include <gtest/gtest.h>

#include "tests/support/Contrast.h"
#include "ui/widgets/testing/GuiDriver.h"
#include "ui/widgets/testing/WidgetGallery.h"

namespace zgui {
namespace {

using morvane::test::contrastRatio;
using morvane::test::kReadableContrast;
using test::GuiDriver;

constexpr Vec2 kGallerySize{800, 700};

// A shape with a background of 0 has no fill, so the search goes on to what lies behind it.
bool isBacking(const DrawItem& item) {
    switch (item.look.kind) {
        case LookKind::Panel:
        case LookKind::Rect:
        case LookKind::RoundedBox:
        case LookKind::Pill: return item.background != 0;
        default: return false;
    }
}

/// Each enabled text against the frontmost filled box under its middle, or against its own selection.
void expectReadableTexts(const DrawList& list, int theme, std::string_view when) {
    const ColorTable& table = colorTableForTheme(theme);
    int checked = 0;
    for (size_t i = 0; i < list.items.size(); ++i) {
        const DrawItem& item = list.items[i];
        if (item.look.kind != LookKind::Text || *item.text.text.text() == 0) continue;
        // For a text item `background` is the colour of its letters; for a box it is the fill.
        const uint32_t ink = item.background;
        if (ink == table[ColorToken::disabled_content]) continue;
        uint32_t paper = 0;
        // Walks back from the text towards the first item and stops at the first hit, the
        // frontmost box. At index 0 the loop ends at once.
        for (size_t j = i; j-- > 0 && !paper;)
            if (isBacking(list.items[j]) && list.items[j].borderBox.contains(item.contentBox.center()))
                paper = list.items[j].background;
        ASSERT_NE(paper, 0u) << item.text.text.text();
        EXPECT_GE(contrastRatio(ink, paper), kReadableContrast)
            << fmt::format("\"{}\" {:08x} on {:08x} in theme {} {}", item.text.text.text(), ink, paper, theme, when);
        // An empty selection paints nothing. Otherwise the item's `content` is the colour behind
        // the selected letters.
        const std::optional<TextSelection>& selection = item.text.selection;
        if (selection && selection->start != selection->end)
            EXPECT_GE(contrastRatio(ink, item.content), kReadableContrast) << item.text.text.text() << " selected";
        ++checked;
    }
    // Keeps the test from passing on an empty or nearly empty list.
    EXPECT_GT(checked, 30);
}

TEST(Contrast, EveryEnabledTextReadsOnWhatLiesBehindItAtRestUnderThePointerAndPressed) {
    for (const int theme : {kLightTheme, kDarkTheme}) {
        test::WidgetGallery gallery;
        GuiDriver driver([&] { gallery.add(kGallerySize); }, kGallerySize);
        // The driver's first frame ran before this was set, so another is needed to draw in the
        // theme.
        driver.input.theme = theme;
        driver.frame();
        expectReadableTexts(driver.drawList(), theme, "at rest");

        // Gathered beforehand, because hovering and pressing replace the list.
        std::vector<Vec2> texts;
        for (const DrawItem& item : driver.itemsOf(LookKind::Text))
            texts.push_back(item.contentBox.center());
        for (const Vec2 point : texts) {
            driver.moveTo(point);
            expectReadableTexts(driver.drawList(), theme, fmt::format("hovering {}, {}", point.x, point.y));
            driver.press();
            expectReadableTexts(driver.drawList(), theme, fmt::format("pressing {}, {}", point.x, point.y));
            driver.release();
            // Closes what the press may have opened, such as the picker's list, so that it does
            // not cover the next text.
            driver.input.cancelPressed = true;
            driver.frame();
        }
    }
}

} // namespace
} // namespace zgui
