/*
 * Tests the value widgets and the text editor by playing pointer and keyboard input into a GUI
 * that is redrawn from a callback. Most tests hand GuiDriver a function that adds widgets bound to
 * local variables; the driver runs it for each frame, and the test then reads the variables, the
 * returned flags and the drawn items. A frame has already been drawn when the driver's constructor
 * returns, so boxes can be looked up at once. Later changes to the input or to captured variables
 * show only after another frame. The TextEditor and NumericKeypad tests call those classes
 * directly.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/core/Path.h"
#include "engine/core/PendingFile.h"
#include "engine/core/Translations.h"
#include "engine/core/Utf8.h"
#include "engine/window/input/KeyCode.h"
#include "tests/support/ExpectAssertion.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/testing/GuiDriver.h"
#include "ui/widgets/text/TextInput.h"
#include "ui/widgets/value/NumericInput.h"
#include "ui/widgets/value/NumericKeypad.h"
#include "ui/widgets/value/Pickers.h"
#include "ui/widgets/value/Slider.h"
#include "ui/widgets/value/Toggles.h"

namespace zgui {
namespace {

using test::GuiDriver;

constexpr Vec2 kEmptySpot{300, -200};

// Turns an edit key into a one-character string, so that keys and ordinary text can be joined with
// + and typed in one go, as in U"yz" + key(KeyCode::Enter). A shifted arrow extends the selection.
std::u32string key(KeyCode code, bool shift = false) {
    return {editCode(code, shift)};
}

TEST(Toggles, AClickAnywhereOnTheRowFlipsOnceAndAHalfMarkGoesOff) {
    bool plain = false, mixed = false;
    GuiDriver driver([&] {
        gui().add(Switch{.label = "@Plain", .value = &plain, .stretchy = true});
        gui().add(Checkbox{.label = "@Mixed", .value = &mixed, .indeterminate = true});
    });
    const Rect2f track = driver.itemsOf(LookKind::Switch).front().contentBox;
    // A stretchy switch puts its track at the far end of the row: the window is 800 wide and
    // centred on zero, so its right edge is at 400.
    EXPECT_EQ(track.max.x, 400);
    driver.click(track.center());
    EXPECT_TRUE(plain);
    // The click's frame stores false; while the caller keeps the half mark, the next frame holds the value on again.
    driver.input.pointer = driver.boxOf("Mixed").center();
    // Press and release are sent one by one so that the value is read right after the release,
    // before a further frame turns it on again.
    driver.press();
    driver.release();
    EXPECT_FALSE(mixed);
}

TEST(Toggles, ABoxOrATrackAddedAloneFlipsItsValueWhenClickedAndOneInARowFlipsOnce) {
    bool ticked = false, mixed = true, on = false, inRow = false;
    int boxTriggers = 0;
    GuiDriver driver([&] {
        // Held in a variable to the end of the callback, so that the widgets added after it stand
        // inside the column.
        const auto column = gui().add(Col{.hugH = true, .hugV = true});
        // Only this box's result is summed. The count is 1 after its own click and has to be still
        // 1 at the end, so clicks on the other widgets do not show up as triggers of this one.
        boxTriggers += gui().add(CheckboxAtom{.value = &ticked, .zone = {.id = 1}});
        gui().add(CheckboxAtom{.value = &mixed, .indeterminate = true, .zone = {.id = 2}});
        gui().add(SwitchAtom{.value = &on});
        gui().add(Checkbox{.label = "@Row", .value = &inRow});
    });
    const std::vector<DrawItem> boxes = driver.itemsOf(LookKind::Checkbox);
    const std::vector<DrawItem> tracks = driver.itemsOf(LookKind::Switch);
    ASSERT_EQ(boxes.size(), 3u);
    ASSERT_EQ(tracks.size(), 1u);
    // Alone, a box is 24 square and a track 48 by 24.
    EXPECT_EQ(boxes[0].borderBox.width(), 24);
    EXPECT_EQ(tracks[0].borderBox.width(), 48);

    driver.click(boxes[0].borderBox.center());
    EXPECT_TRUE(ticked);
    EXPECT_EQ(boxTriggers, 1);
    driver.input.pointer = boxes[1].borderBox.center();
    driver.press();
    driver.release();
    EXPECT_FALSE(mixed);
    driver.click(tracks[0].borderBox.center());
    EXPECT_TRUE(on);
    driver.click(tracks[0].borderBox.center());
    EXPECT_FALSE(on);
    // The row keeps a click on its box: one flip, not two.
    driver.click(boxes[2].borderBox.center());
    EXPECT_TRUE(inRow);
    EXPECT_EQ(boxTriggers, 1);
}

TEST(Toggles, AMixedBoxHoldsItsValueOnAndABoxOrKnobAnswersItsClickAsTheFramesBeforeAndAfterIt) {
    bool mixed = false, plain = false, on = false;
    GuiDriver driver([&] {
        gui().add(CheckboxAtom{.value = &mixed, .indeterminate = true, .zone = {.id = 1}});
        gui().add(Checkbox{.label = "@Plain", .value = &plain});
        gui().add(SwitchAtom{.value = &on});
    });
    EXPECT_TRUE(mixed) << "a box showing the half mark holds its value on";

    const auto clickOnce = [&](Vec2 point) {
        driver.input.pointer = point;
        driver.press();
        driver.release();
    };
    const uint32_t paper = gui().color(ColorToken::gray_25);
    clickOnce(driver.boxOf("Plain").center());
    EXPECT_TRUE(plain);
    // The release frame stores true but still draws the box in the unticked colour; a check that
    // expects the ticked look must run one more frame.
    EXPECT_EQ(driver.itemsOf(LookKind::Checkbox).at(1).background, paper) << "the box as it stood before the click";
    driver.frame();
    EXPECT_NE(driver.itemsOf(LookKind::Checkbox).at(1).background, paper);

    clickOnce(driver.itemsOf(LookKind::Switch).at(0).borderBox.center());
    EXPECT_TRUE(on);
    // The switch, unlike the box, already reacts in the release frame: its animated position reads
    // 0.5 before any further frame has run.
    EXPECT_EQ(driver.itemsOf(LookKind::Switch).at(0).animatedPosition.x, 0.5f) << "the knob sets out in the same frame";

    clickOnce(driver.itemsOf(LookKind::Checkbox).at(0).borderBox.center());
    EXPECT_FALSE(mixed) << "a click on a mixed box turns it off";
    driver.frame();
    EXPECT_TRUE(mixed);
}

TEST(Toggles, AnEmphasizedSwitchThatCannotActFadesItsTrackAsABackgroundAndACheckboxAsContent) {
    bool on = true;
    GuiDriver driver([&] {
        gui().add(Switch{.label = "@Switch", .value = &on, .emphasized = true, .zone = {.enabled = false}});
        gui().add(Checkbox{.label = "@Checkbox", .value = &on, .emphasized = true, .zone = {.enabled = false}});
    });
    EXPECT_EQ(driver.itemsOf(LookKind::Switch).at(0).background, gui().color(ColorToken::disabled_background));
    EXPECT_EQ(driver.itemsOf(LookKind::Checkbox).at(0).background, gui().color(ColorToken::disabled_content));
}

TEST(Toggles, ACheckMarkIsDrawnInTheThemesGray50OnAnAccentBoxAsOnANeutralOne) {
    bool ticked = true;
    for (const int theme : {kLightTheme, kDarkTheme}) {
        SCOPED_TRACE(theme);
        GuiDriver driver([&] {
            gui().add(Checkbox{.label = "@Plain", .value = &ticked});
            gui().add(Checkbox{.label = "@Emphasized", .value = &ticked, .emphasized = true});
            gui().add(CheckboxAtom{.value = &ticked, .fill = StateTokens::all(ColorToken::accent_background_default)});
        });
        driver.input.theme = theme;
        driver.frame();
        const ColorTable& table = colorTableForTheme(theme);
        const std::vector<DrawItem> boxes = driver.itemsOf(LookKind::Checkbox);
        // Boxes come back in the order in which they were added: 0 is plain, 1 is emphasized and 2
        // is the bare atom whose own fill is the accent colour. The tick has the same colour on
        // all three.
        ASSERT_EQ(boxes.size(), 3u);
        EXPECT_EQ(boxes[1].background, table[ColorToken::accent_background_default]) << "the emphasized box";
        for (size_t index = 0; index < boxes.size(); ++index)
            EXPECT_EQ(boxes[index].content, table[ColorToken::gray_50]) << index;
    }
}

TEST(Divider, EachSizeClassGivesItsLineItsThicknessAndColour) {
    // XSmall and XLarge have no visible line: they are drawn with thickness 0 and a plain white
    // token. They still produce a draw item, which is why the number of items must equal the
    // number of cases.
    const struct {
        Size size;
        float thickness;
        ColorToken color;
    } cases[] = {{Size::XSmall, 0, ColorToken::static_white},
                 {Size::Small, 1, ColorToken::gray_200},
                 {Size::Medium, 2, ColorToken::gray_200},
                 {Size::Large, 4, ColorToken::gray_800},
                 {Size::XLarge, 0, ColorToken::static_white}};
    GuiDriver driver([&] {
        const auto column = gui().add(Col{.hugH = true});
        for (const auto& line : cases)
            gui().add(Divider{.opacity = 0, .zone = {.size = line.size}});
    });
    const std::vector<DrawItem> lines = driver.itemsOf(LookKind::Divider);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t index = 0; index < lines.size(); ++index) {
        const auto& [size, thickness, color] = cases[index];
        EXPECT_EQ(lines[index].borderBox.height(), thickness) << int(size);
        EXPECT_EQ(lines[index].background, gui().color(color)) << int(size);
    }
}

TEST(ColorSwatch, ASelectedChipIsRingedInBlueAndKeepsItsSize) {
    constexpr uint32_t kClay = 0xFF3060C0;
    GuiDriver driver([&] {
        const auto row = gui().add(Row{.spacing = 8});
        gui().add(ColorSwatch{.color = kClay});
        gui().add(ColorSwatch{.color = kClay, .selected = true});
    });
    std::vector<DrawItem> chips;
    for (const DrawItem& item : driver.itemsOf(LookKind::RoundedBox))
        if (item.background == kClay) chips.push_back(item);
    ASSERT_EQ(chips.size(), 2u);
    const DrawItem &plain = chips[0], &selected = chips[1];
    EXPECT_EQ(selected.outline, gui().color(ColorToken::static_blue_900));
    EXPECT_NE(plain.outline, selected.outline);
    EXPECT_EQ(plain.paddingBox, plain.borderBox);
    // The ring is 3 units thick and lies inside the border box: the padding box moves in by 3 on
    // every side while the outer size stays that of the plain chip, so selecting one does not
    // shift its neighbours.
    EXPECT_EQ(selected.paddingBox.min, selected.borderBox.min + Vec2(3));
    EXPECT_EQ(selected.paddingBox.max, selected.borderBox.max - Vec2(3));
    EXPECT_EQ(selected.borderBox.max - selected.borderBox.min, plain.borderBox.max - plain.borderBox.min);
}

TEST(Slider, ADragWritesAsItGoesOrOnlyWhenItEnds) {
    // All four pairings of policy and pending cell must end at the same value; only the moment of
    // the write differs. The middle of a logarithmic track from 1 to 100 is the geometric mean,
    // the root of 1 * 100, which is 10.
    for (const UpdatePolicy policy : {UpdatePolicy::Continuous, UpdatePolicy::OnRelease}) {
        for (const bool hasCell : {false, true}) {
            float value = 1;
            PendingFloat cell;
            GuiDriver driver([&] {
                gui().add(Slider{.value = &value,
                                 .min = 1,
                                 .max = 100,
                                 .logarithmic = true,
                                 .updatePolicy = policy,
                                 .pending = hasCell ? &cell : nullptr});
            });
            driver.moveTo(driver.itemsOf(LookKind::Slider).front().contentBox.center());
            driver.press();
            EXPECT_FLOAT_EQ(value, policy == UpdatePolicy::Continuous ? 10 : 1);
            // The pointer leaves the track in y but keeps x at 0, the middle of the window, so the
            // value must stay at 10: a held slider follows the pointer only along its own axis.
            driver.moveTo({0, -250});
            driver.release();
            EXPECT_FLOAT_EQ(value, 10);
        }
    }
}

TEST(Slider, WithAPendingCellOnlyTheEndOfAnEditWritesTheValueAndTriggers) {
    float value = 1;
    PendingFloat cell;
    ZoneFlags flags;
    GuiDriver driver([&] {
        // Overwritten in each frame, so a check on the flags speaks of the last frame that ran and
        // has to come right after the step it is about.
        flags = gui().add(Slider{.value = &value,
                                 .min = 1,
                                 .max = 100,
                                 .logarithmic = true,
                                 .updatePolicy = UpdatePolicy::OnRelease,
                                 .pending = &cell});
    });
    const Rect2f track = driver.itemsOf(LookKind::Slider).front().contentBox;
    // A press without movement holds the cell's value, as a drag does, and the bound value waits for the release.
    const struct {
        Vec2 to;
        float stored;
    } drags[] = {{track.center(), 10}, {{track.max.x + 100, track.center().y}, 100}};
    // The value goes 1, 10, 100 over the two drags. Each target differs from the value stored
    // before it, which is what lets the check on value inside the loop show that nothing was
    // written before the release.
    for (const auto& [to, stored] : drags) {
        driver.moveTo(track.center());
        driver.press();
        driver.moveTo(to);
        EXPECT_TRUE(flags.held);
        EXPECT_FALSE(flags.triggered);
        EXPECT_FLOAT_EQ(cell.value, stored);
        EXPECT_NE(value, stored);
        driver.release();
        EXPECT_FALSE(flags.held);
        EXPECT_TRUE(flags.triggered);
        EXPECT_FLOAT_EQ(value, stored);
        driver.frame();
        EXPECT_FALSE(flags.triggered) << "a release triggers once";
    }
    // A typed value has no drag to wait for: it is written as the edit ends.
    driver.click("100.00");
    driver.type(U"50");
    driver.type(key(KeyCode::Enter));
    EXPECT_TRUE(flags.triggered);
    EXPECT_FLOAT_EQ(value, 50);
}

TEST(Slider, BesideItsLabelATrackOfAGivenWidthStandsBetweenTheLabelAndTheValue) {
    float value = 0.25f;
    GuiDriver driver([&] {
        const auto column = gui().add(Col{.zone = {.width = 400}});
        gui().add(
            Slider{.label = "@Strength", .value = &value, .labelStyle = Slider::LabelStyle::Side, .trackWidth = 100});
    });
    const Rect2f track = driver.itemsOf(LookKind::Slider).front().borderBox;
    const Rect2f label = driver.boxOf("Strength"), shown = driver.boxOf("25%");
    EXPECT_FLOAT_EQ(track.width(), 100);
    EXPECT_LE(label.max.x, track.min.x);
    EXPECT_LE(track.max.x, shown.min.x);
    // One row: the three share a line.
    EXPECT_LT(std::abs(label.center().y - track.center().y), 1);
    EXPECT_LT(std::abs(shown.center().y - track.center().y), 1);
}

TEST(Slider, ASnappedDragStillReachesBothEndsExactly) {
    // Rounding down to two digits would turn 12345 into 12000 and 175 into 170, which is below the
    // minimum. Neither end is a snapped number, so the slider has to give the ends out unsnapped.
    static const RoundDownToNSignificantDigits twoDigits(2);
    float value = 5000;
    GuiDriver driver([&] { gui().add(Slider{.value = &value, .min = 175, .max = 12345, .snap = &twoDigits}); });
    const Rect2f track = driver.itemsOf(LookKind::Slider).front().contentBox;
    const struct {
        Vec2 to;
        float stored;
    } drags[] = {{{track.max.x + 100, track.center().y}, 12345}, {{track.min.x - 100, track.center().y}, 175}};
    for (const auto& [to, stored] : drags) {
        driver.moveTo(track.center());
        driver.press();
        driver.moveTo(to);
        driver.release();
        EXPECT_EQ(value, stored);
    }
    // The middle of 175 to 12345 is 6260, which snaps to 6200. Applying the snap to a number
    // already snapped changes nothing, so equality shows that the stored value went through it.
    driver.moveTo(track.center());
    driver.press();
    driver.release();
    EXPECT_EQ(value, twoDigits.apply(value)) << "between the ends a dragged value is snapped";
    EXPECT_GT(value, 175);
    EXPECT_LT(value, 12345);
}

TEST(Slider, WithoutAFormatterAShareShowsWholePercentAndOtherRangesTwoDecimals) {
    // Zero to one and minus one to one count as shares and are shown times 100 with a percent
    // sign: -0.25 becomes -25%. Zero to ten is an ordinary range, so 2.5 becomes 2.50.
    const struct {
        float min, max, value;
        const char* shown;
    } cases[] = {{0, 1, 0.5f, "50%"}, {-1, 1, -0.25f, "-25%"}, {0, 10, 2.5f, "2.50"}};
    for (const auto& [min, max, initial, shown] : cases) {
        float value = initial;
        GuiDriver driver([&] { gui().add(Slider{.value = &value, .min = min, .max = max, .editable = false}); });
        EXPECT_TRUE(driver.shows(shown)) << shown;
    }
}

TEST(Slider, ADegenerateRangeOrTrackNeverWritesNaN) {
    // Each case would make a plain mapping divide by zero or take a bad logarithm: equal ends
    // leave a range of 0, the log of 0 is minus infinity, the log of -1 is not a number, and a
    // track 1 unit wide leaves next to no length to divide by. A width of 0 here means no fixed
    // width, and the slider stretches instead.
    const struct {
        float min, max;
        bool logarithmic;
        float width;
    } cases[] = {{5, 5, false, 0}, {5, 5, true, 0}, {0, 100, true, 0}, {-1, 100, true, 0}, {0, 1, false, 1}};
    for (const auto& [min, max, logarithmic, width] : cases) {
        float value = 0.5f;
        GuiDriver driver([&] {
            gui().add(Slider{.value = &value,
                             .min = min,
                             .max = max,
                             .logarithmic = logarithmic,
                             .stretchy = width == 0,
                             .zone = {.width = width}});
        });
        const Rect2f track = driver.itemsOf(LookKind::Slider).front().contentBox;
        for (const Vec2 point : {track.min, track.center(), track.max}) {
            driver.moveTo(point);
            driver.press();
            driver.moveTo(point + Vec2(40, 0));
            driver.release();
            EXPECT_TRUE(std::isfinite(value)) << min << " " << max << " " << logarithmic << " " << width;
        }
    }
}

TEST(Slider, ATypedValueIsBroughtIntoRangeHoweverTheEditEnds) {
    // With a range of 0 to 360, Repeat takes 370 to 370 - 360 = 10 and -10 to 350, Clamp takes 370
    // to 360, and Inside refuses 370 and keeps the old value. Text that is no number, or none at
    // all, also keeps it.
    const struct {
        DragWrap wrap;
        std::u32string typed;
        float stored;
    } cases[] = {{DragWrap::Repeat, U"370", 10},      {DragWrap::Repeat, U"-10", 350},
                 {DragWrap::Clamp, U"370", 360},      {DragWrap::Inside, U"370", 1.23456f},
                 {DragWrap::Clamp, U"abc", 1.23456f}, {DragWrap::Clamp, U"", 1.23456f}};
    for (const auto& [wrap, typed, stored] : cases) {
        // Enter, Escape and Tab end the edit from the keys; the last way is a press outside the field.
        for (const std::optional<KeyCode> ending : {std::optional(KeyCode::Enter), std::optional(KeyCode::Escape),
                                                    std::optional(KeyCode::Tab), std::optional<KeyCode>()}) {
            // The value has more digits than the 1.23 on show. If an edit that stores nothing
            // wrote the shown text back, the result would be 1.23 and the comparison would fail.
            float value = 1.23456f;
            GuiDriver driver([&] { gui().add(Slider{.label = "@Angle", .value = &value, .max = 360, .wrap = wrap}); });
            driver.click("1.23");
            driver.type(typed);
            // Escape stores the typed number just as Enter and Tab do; it does not undo the edit.
            ending ? driver.type(key(*ending)) : driver.click(kEmptySpot);
            EXPECT_FLOAT_EQ(value, stored) << (ending ? int(*ending) : -1);
            EXPECT_FALSE(gui().wasEditingText());
        }
    }
}

TEST(Slider, ATypedValueUnderAWrapModeOfNoKnownKindIsReportedAndNotStored) {
    morvane::test::ExpectAssertion reported("Unknown wrap mode.");
    float value = 1.23456f;
    GuiDriver driver(
        [&] { gui().add(Slider{.label = "@Angle", .value = &value, .max = 360, .wrap = static_cast<DragWrap>(4)}); });
    driver.click("1.23");
    driver.type(U"370");
    driver.type(key(KeyCode::Enter));
    EXPECT_FLOAT_EQ(value, 1.23456f);
}

TEST(NumericInput, TheButtonsStayInRangeAndWalkAList) {
    int32_t count = 9, huge = 2'000'000'000;
    float listed = 0.25f;
    GuiDriver driver([&] {
        gui().add(NumericInput{.value = &count, .max = 10, .step = 3});
        gui().add(NumericInput{.value = &huge, .max = INT32_MAX, .logarithmic = true});
        gui().add(NumericInput{.value = &listed, .max = 2, .list = {0.1, 0.3, 0.7}});
    });
    // Each field draws two icons, the minus and then the plus, so field n, counted from 0, has
    // icons 2n and 2n + 1: 1 is the plus of count, 3 the plus of huge, 4 and 5 the minus and plus
    // of listed.
    const auto clickIcon = [&](size_t index) {
        driver.click(driver.itemsOf(LookKind::Icon)[index].contentBox.center());
    };
    clickIcon(1);
    clickIcon(3);
    // 9 + 3 is 12, cut to the maximum of 10. Doubling 2,000,000,000 would not fit in a signed
    // 32-bit number, so the result must be held at INT32_MAX and not wrap to a negative one.
    EXPECT_EQ(count, 10);
    EXPECT_EQ(huge, INT32_MAX);
    // 0.25 is not in the list, so the first press goes to the next listed value, 0.3. At either
    // end a further press changes nothing: 0.7 stays 0.7 and 0.1 stays 0.1.
    for (const auto& [icon, expected] : {std::pair{5, 0.3f}, {5, 0.7f}, {5, 0.7f}, {4, 0.3f}, {4, 0.1f}, {4, 0.1f}}) {
        clickIcon(icon);
        EXPECT_EQ(listed, expected);
    }
}

TEST(NumericInput, TheButtonsWalkAListInItsOwnOrder) {
    // Counts listed from many to few: the plus moves toward the end of the list, whose values fall.
    int32_t count = 24;
    // The maximum of 3 is a place in the list, the index of its last entry, and not a limit on the
    // value; read as a value it would forbid 72, 24 and 8.
    GuiDriver driver([&] { gui().add(NumericInput{.value = &count, .max = 3, .list = {72, 24, 8, 3}}); });
    constexpr size_t kMinus = 0, kPlus = 1;
    for (const auto& [icon, expected] :
         {std::pair{kPlus, 8}, {kPlus, 3}, {kPlus, 3}, {kMinus, 8}, {kMinus, 24}, {kMinus, 72}, {kMinus, 72}}) {
        driver.click(driver.itemsOf(LookKind::Icon)[icon].contentBox.center());
        EXPECT_EQ(count, expected);
    }
}

TEST(NumericInput, InAListTheStepMovesThePlaceAndMinAndMaxBoundThePlace) {
    // Places 1 to 4 of six: the first and last values are never reached, and every press skips one value.
    constexpr size_t kMinus = 0, kPlus = 1;
    // Places count from 0, so 1 to 4 hold 2, 4, 8 and 16. From 2 at place 1 the plus goes to place
    // 3, which is 8; from 8 at place 3 it would reach 5 and is held at 4, which is 16. From 4 at
    // place 2 the minus would reach 0 and is held at 1, which is 2.
    const struct {
        int32_t start;
        size_t button;
        int32_t expected;
    } cases[] = {{2, kPlus, 8},
                 {8, kPlus, 16},
                 {16, kPlus, 16},
                 {8, kMinus, 2},
                 {4, kMinus, 2},
                 {1, kPlus, 4},
                 // Not listed: the neighbour in value, then the step from there is not taken again.
                 {5, kPlus, 8},
                 {40, kPlus, 16},
                 {3, kMinus, 2}};
    // 40 is above every listed value, so a plus has no neighbour to go to and ends at the highest
    // allowed place, 16. The start of 1 is listed but below the bounds, and one plus takes it from
    // place 0 to place 2, which is 4.
    for (const auto& [start, button, expected] : cases) {
        int32_t value = start;
        GuiDriver driver([&] {
            gui().add(NumericInput{.value = &value, .min = 1, .max = 4, .step = 2, .list = {1, 2, 4, 8, 16, 32}});
        });
        driver.click(driver.itemsOf(LookKind::Icon)[button].contentBox.center());
        EXPECT_EQ(value, expected) << start << (button == kPlus ? " up" : " down");
    }
}

TEST(NumericInput, ALogarithmicWholeNumberDoublesAndHalvesAsAShiftDoes) {
    // Halving rounds toward minus infinity, so a negative odd number goes down as a positive one does.
    constexpr int kMinus = 0, kPlus = 1;
    // 5 halves to 2 and -5 to -3, where an integer division in C++ would give -2. By the same rule
    // -1 halves to -1 and never reaches 0, while 1 does.
    const struct {
        int32_t start;
        int button;
        int32_t expected;
    } cases[] = {{5, kPlus, 10}, {5, kMinus, 2}, {-5, kPlus, -10}, {-5, kMinus, -3}, {-1, kMinus, -1}, {1, kMinus, 0}};
    for (const auto& [start, button, expected] : cases) {
        int32_t value = start;
        GuiDriver driver(
            [&] { gui().add(NumericInput{.value = &value, .min = -100, .max = 100, .logarithmic = true}); });
        driver.click(driver.itemsOf(LookKind::Icon)[size_t(button)].contentBox.center());
        EXPECT_EQ(value, expected) << start << (button == kPlus ? " doubled" : " halved");
    }
}

// A field is typed into through the popup that the zone GUI holds: it hands itself to the popup's bind each time it is
// drawn, its value opens the popup's popover, and the popup's finish tells whether a typed value was stored.
TEST(NumericInput, ItIsTypedThroughThePopupInstalledInTheZoneGui) {
    float length = 2.5f, listed = 0.3f;
    int changes = 0;
    GuiDriver driver([&] {
        changes += gui().add(NumericInput{.value = &length, .max = 10, .step = 0});
        changes += gui().add(NumericInput{.value = &listed, .step = 0, .list = {0.1, 0.3, 0.7}});
    });
    struct {
        std::vector<const float*> bound;
        int drawn = 0, finished = 0;
        bool stored = false;
    } popup;
    // The driver's first frame ran with the popup that was there before, so nothing is counted yet
    // and the next frame gives exactly one bind and one finish. std::get throws for a field bound
    // to another type than float; both fields here are bound to floats.
    gui().setNumericInputPopup(
        NumericInputPopup([&](const NumericInput& input) { popup.bound.push_back(std::get<float*>(input.value)); },
                          [&] {
                              ++popup.drawn;
                              gui().add(Body{.label = "@Typing here"});
                          },
                          [&] {
                              ++popup.finished;
                              // Reads the flag and clears it, so one stored value is reported once
                              // and not again in each later frame.
                              return std::exchange(popup.stored, false);
                          }));
    driver.frame();
    EXPECT_EQ(popup.bound, std::vector<const float*>{&length}) << "a field with a list of values is not typed into";
    EXPECT_EQ(popup.finished, 1);

    driver.click("2.50");
    EXPECT_TRUE(driver.shows("Typing here"));
    EXPECT_GT(popup.drawn, 0);
    EXPECT_FALSE(driver.shows("OK")) << "the popup installed in place of the first one draws in its place";
    // Bind and finish come in pairs, once per drawing of the field, also while the popover is
    // open, so neither may be skipped when the other is called.
    EXPECT_EQ(size_t(popup.finished), popup.bound.size());
    EXPECT_EQ(changes, 0);
    popup.stored = true;
    driver.frame();
    EXPECT_EQ(changes, 1) << "the field reports what the popup's finish reports";
}

TEST(NumericInput, ItsPopoverReadsUnitsAndIgnoresNonsense) {
    float length = 1;
    GuiDriver driver([&] {
        gui().add(NumericInput{.label = "@Length", .value = &length, .max = 10, .formatter = &formatMetricLength});
    });
    driver.click("1.00 m");
    // Enter on text that is no length neither stores nor closes: the Cancel button clicked below
    // is still there, and the value still reads 1.00 m when the field is opened again.
    driver.type(U"abc" + key(KeyCode::Enter));
    driver.frame();
    EXPECT_EQ(length, 1);
    driver.click("Cancel");

    driver.click("1.00 m");
    driver.type(U"5 cm");
    driver.click("OK");
    EXPECT_FLOAT_EQ(length, 0.05f);
    EXPECT_FALSE(driver.shows("Cancel"));
}

TEST(NumericInput, ATypedNumberIsHeldWithinTheLimitsAndCutTowardZeroForAWholeNumber) {
    // Limits are applied to the number and a whole number loses its fraction toward zero: 7.9
    // gives 7, -2.7 gives -2, and -9.5 in -5 to 5 gives -5. Where the minimum is above the
    // maximum, 10 to 0, the minimum wins for 3 and for -40 alike. Text that is no number keeps the
    // 3.
    const struct {
        bool whole;
        double min, max;
        std::u32string typed;
        double stored;
    } cases[] = {{false, 0, 10, U"12", 10},  {false, 0, 10, U"-3", 0},     {false, 0, 10, U"2.5", 2.5},
                 {true, 0, 100, U"7.9", 7},  {true, 0, 100, U"-0.5", 0},   {true, -5, 5, U"-2.7", -2},
                 {true, -5, 5, U"-9.5", -5}, {false, 10, 0, U"3", 10},     {true, 10, 0, U"-40", 10},
                 {true, 0, 100, U"abc", 3},  {false, 0, 10, U"nothing", 3}};
    for (const auto& [whole, min, max, typed, stored] : cases) {
        int32_t integer = 3;
        float real = 3;
        GuiDriver driver([&] {
            if (whole)
                gui().add(NumericInput{.value = &integer, .min = min, .max = max, .step = 0});
            else
                gui().add(NumericInput{.value = &real, .min = min, .max = max, .step = 0});
        });
        driver.click(whole ? "3" : "3.00");
        driver.type(typed);
        driver.click("OK");
        EXPECT_FLOAT_EQ(whole ? float(integer) : real, float(stored))
            << utf32ToUtf8(typed) << " in " << min << ".." << max;
    }
}

TEST(NumericInput, ItsFieldTakesTheKeysAfterOneClickOrTwoWhetherOrNotItsTooltipShowed) {
    const struct {
        double rest;
        int clicks;
    } cases[] = {{0.0, 1}, {1.0, 1}, {0.0, 2}};
    for (const auto& [rest, clicks] : cases) {
        SCOPED_TRACE(testing::Message() << rest << " s, " << clicks << " clicks");
        float length = 1;
        GuiDriver driver([&] {
            gui().add(NumericInput{
                .label = "@X", .value = &length, .max = 10, .compact = true, .formatter = &formatMetricLength});
        });
        // The field shows the same text as the value, so the value is found before the popover opens.
        const Vec2 value = driver.boxOf("1.00 m").center();
        driver.moveTo(value);
        driver.wait(rest);
        ASSERT_EQ(driver.shows("X"), rest > 0) << "the label shows as the tooltip of a compact field";
        // The second click of a double click lands on the value again, beside the popover's field.
        for (int click = 0; click < clicks; ++click)
            driver.click(value);
        ASSERT_TRUE(driver.shows("OK"));
        EXPECT_TRUE(gui().wasEditingText()) << "the popover's field takes the keys";
        // The field's text is replaced by the typed 8. A number without a unit counts in metres
        // here, so 8 is stored as 8.
        driver.type(U"8");
        driver.type(key(KeyCode::Enter));
        driver.frame();
        EXPECT_FLOAT_EQ(length, 8);
        EXPECT_FALSE(driver.shows("OK"));
    }
}

TEST(NumericInput, WhileDisabledItsValueShowsTheDisabledTooltipOrNone) {
    const Tooltip hint{.title = "@Hint"}, why{.title = "@Why"};
    // A disabled field does not fall back to its ordinary tooltip: with just that one given,
    // nothing is shown. A null in the last column stands for no tooltip, and the checks below test
    // for it before they compare text.
    const struct {
        bool enabled;
        std::optional<Tooltip> tooltip, disabledTooltip;
        const char* shown;
    } cases[] = {{true, hint, {}, "Hint"}, {false, hint, {}, nullptr}, {false, hint, why, "Why"}};
    for (const auto& [enabled, tooltip, disabledTooltip, shown] : cases) {
        SCOPED_TRACE(testing::Message() << enabled << " " << (shown ? shown : "none"));
        int32_t count = 5;
        GuiDriver driver([&] {
            gui().add(
                NumericInput{.value = &count,
                             .max = 10,
                             .zone = {.enabled = enabled, .tooltip = tooltip, .disabledTooltip = disabledTooltip}});
        });
        driver.moveTo(driver.boxOf("5").center());
        driver.wait(1);
        EXPECT_EQ(driver.shows("Hint"), shown && std::string_view(shown) == "Hint");
        EXPECT_EQ(driver.shows("Why"), shown && std::string_view(shown) == "Why");
    }
}

TEST(NumericKeypad, ItStartsFromTheShownNumberAndEditsItAKeyAtATime) {
    using Key = NumericKeypad::Key;
    // Starting text loses its unit, its group marks and the zeros that end its fraction: 12.50
    // becomes 12.5 and 12.00 becomes 12, while 100 has no fraction and keeps its zeros. A first
    // digit takes the place of a lone 0. Deleting the last digit leaves 0 again, not an empty
    // text.
    const struct {
        std::string_view shown;
        char32_t decimalPoint, grouping;
        std::vector<std::pair<Key, char32_t>> keys;
        std::u32string_view typed;
    } cases[] = {
        {"12.50", U'.', U',', {}, U"12.5"},
        {"12.00", U'.', U',', {}, U"12"},
        {"100", U'.', U',', {}, U"100"},
        {"0.50 cm", U'.', U',', {}, U"0.5"},
        {"1 234,50", U',', U' ', {}, U"1234,5"},
        // Where the language groups with ".", a "." is a group mark, as the field reads it.
        {"1.234,50", U',', U'.', {}, U"1234,5"},
        {"1.000", U',', U'.', {}, U"1000"},
        {"1.5", U',', U'.', {}, U"15"},
        // Elsewhere it is the decimal point of a text in the punctuation of the United States.
        {"1.5", U',', U'\u00a0', {}, U"1,5"},
        {"0", U'.', U',', {{Key::Digit, U'5'}, {Key::Decimal, 0}, {Key::Digit, U'2'}, {Key::Sign, 0}}, U"\u22125.2"},
        {"0", U'.', U',', {{Key::Sign, 0}, {Key::Digit, U'5'}}, U"\u22125"},
        {"-3", U'.', U',', {{Key::Sign, 0}}, U"3"},
        {"7", U'.', U',', {{Key::Backspace, 0}}, U"0"},
        {"12", U'.', U',', {{Key::Backspace, 0}}, U"1"},
        {"3.14", U'.', U',', {{Key::Decimal, 0}}, U"3."},
        {"3.14", U'.', U',', {{Key::Decimal, 0}, {Key::Digit, U'5'}}, U"3.5"},
        {"m", U'.', U',', {{Key::Decimal, 0}}, U"0."},
        {"42", U'.', U',', {{Key::Clear, 0}, {Key::Digit, U'8'}}, U"8"},
    };
    for (const auto& [shown, decimalPoint, grouping, keys, typed] : cases) {
        NumericKeypad keypad;
        keypad.reset(shown, decimalPoint, grouping);
        // The point pressed in a number that has one already drops the old fraction and starts a
        // new one: 3.14 becomes 3. and then, with a 5, 3.5. Where no number was shown, the point
        // gives 0. instead. The sign key adds or removes a minus written as U+2212, not the ASCII
        // hyphen.
        for (const auto& [pressed, digit] : keys)
            keypad.press(pressed, digit);
        EXPECT_EQ(keypad.text(), typed) << shown << " with " << keys.size() << " keys";
    }
}

TEST(NumericInput, WithoutAKeyboardItsPopoverIsAKeypadWhoseOkStoresTheNumber) {
    // EXPECT_TRUE does not stop the test, so a key that is not found is reported and a default
    // point is returned; the box must not be read through the null pointer.
    const auto keyAt = [](GuiDriver& driver, std::string_view label) {
        const DrawItem* key = driver.find(label);
        EXPECT_TRUE(key) << label << " is a key";
        return key ? key->contentBox.center() : Vec2();
    };
    float length = 2.5f;
    int32_t count = 4;
    GuiDriver driver([&] {
        gui().add(NumericInput{.label = "@Length", .value = &length, .max = 10, .step = 0});
        gui().add(NumericInput{.label = "@Count", .value = &count, .min = -5, .max = 5, .step = 0});
    });
    driver.input.keyboard = false;
    driver.click("2.50");
    for (const std::string_view label : {"7", "8", "9", "4", "5", "6", "1", "2", "3", "±", "0", "."})
        keyAt(driver, label);
    EXPECT_TRUE(driver.shows("2.5")) << "the field shows the number without its zero";
    EXPECT_FALSE(gui().wasEditingText()) << "nothing takes keys that are not there";
    driver.type(U"9");
    driver.frame();
    EXPECT_TRUE(driver.shows("2.5")) << "typed keys go nowhere";

    // Clear, 1, 2, the point and 5 make 12.5, which the range brings down to 10.
    driver.click(driver.iconAt(SvgIcon::Cancel));
    for (const std::string_view label : {"1", "2", ".", "5"})
        driver.click(keyAt(driver, label));
    EXPECT_TRUE(driver.shows("12.5"));
    EXPECT_FLOAT_EQ(length, 2.5f) << "nothing is stored before OK";
    driver.click("OK");
    EXPECT_FLOAT_EQ(length, 10);
    EXPECT_FALSE(driver.shows("OK"));

    // A minus alone is no number: OK keeps the popover open and the value. Then 2.7 makes minus 2.7, which an integer
    // takes as minus 2.
    driver.click("4");
    driver.click(driver.iconAt(SvgIcon::Cancel));
    driver.click(keyAt(driver, "±"));
    // The left arrow is the keypad's backspace. After clear and sign it leaves the minus standing
    // alone, the one text here that OK has to refuse.
    driver.click(driver.iconAt(SvgIcon::ArrowLeft));
    ASSERT_TRUE(driver.shows("\u2212"));
    driver.click("OK");
    EXPECT_EQ(count, 4);
    ASSERT_TRUE(driver.shows("OK"));
    for (const std::string_view label : {"2", ".", "7"})
        driver.click(keyAt(driver, label));
    driver.click("OK");
    EXPECT_EQ(count, -2);
    EXPECT_FALSE(driver.shows("OK"));
}

TEST(NumericInput, TheKeypadReadsItsNumberInTheUnitThatTheFieldShowed) {
    // The keypad shows a bare number, so OK has to give it back the unit it was shown in: 12.50 cm
    // is edited as 12.5 and must come out as 0.125. The maximum of 1000 leaves room for a misread
    // 12.5, 50 or 25, which a tight range could hide by cutting it.
    const struct {
        const FormatFloat& formatter;
        float value;
        const char* shown;
    } cases[] = {
        {formatMetricLength, 0.125f, "12.50 cm"}, {formatTime, 0.05f, "50.0 ms"}, {formatPercent, 0.25f, "25.0%"}};
    for (const auto& [formatter, value, shown] : cases) {
        float stored = value;
        GuiDriver driver([&] {
            gui().add(
                NumericInput{.label = "@Value", .value = &stored, .max = 1000, .step = 0, .formatter = &formatter});
        });
        driver.input.keyboard = false;
        driver.click(shown);
        driver.click("OK");
        EXPECT_FLOAT_EQ(stored, value) << shown;
        EXPECT_FALSE(driver.shows("OK")) << shown;
    }
}

TEST(NumericInput, InALanguageThatGroupsWithAPointTheKeypadKeepsTheWholeNumber) {
    const Path folder = *Path::createTempDirectory("keypad");
    // Each file gives one language its group mark and decimal mark. The doubled braces are fmt's
    // way to write a literal brace, so that only the two single pairs are filled in.
    for (const auto& [file, grouping, decimal] : {std::tuple{"en_US.json", ",", "."}, {"de_DE.json", ".", ","}}) {
        ASSERT_TRUE(replaceFile(folder / file, fmt::format(R"({{"Display.DigitGrouping": {{"__value__": "{}"}},
                                                             "Display.DecimalSeparator": {{"__value__": "{}"}},
                                                             "Dialog.Ok": {{"__value__": "OK"}},
                                                             "Dialog.Cancel": {{"__value__": "Cancel"}}}})",
                                                           grouping, decimal)));
    }
    std::optional<wqt::LoadedLanguage> german;
    wqt::setLanguage(german.emplace(wq::Language::deDE, wqt::loadFallbackLanguage(folder), folder));
    int32_t count = 1000;
    float length = 1234.5f;
    GuiDriver driver([&] {
        gui().add(NumericInput{.label = "@Count", .value = &count, .max = 5000, .step = 0});
        gui().add(NumericInput{.label = "@Length", .value = &length, .max = 5000, .step = 0});
    });
    driver.input.keyboard = false;
    // If the point were read as a decimal mark, 1.000 would be edited as 1 and OK would store 1 in
    // place of 1000.
    const struct {
        const char* shown;
        const char* typed;
    } fields[] = {{"1.000", "1000"}, {"1.234,50", "1234,5"}};
    for (const auto& [shown, typed] : fields) {
        driver.click(shown);
        EXPECT_TRUE(driver.shows(typed)) << shown;
        driver.click("OK");
        EXPECT_FALSE(driver.shows("OK")) << shown;
    }
    EXPECT_EQ(count, 1000);
    EXPECT_FLOAT_EQ(length, 1234.5f);
    // The language set above is shared state; it goes back to English before german is destroyed
    // and before another test runs.
    wqt::setLanguage(wq::Language::enUS);
}

TEST(Picker, ItOpensPicksAndCloses) {
    const LocString labels[] = {"@One", "@A much longer second", "@Three"};
    // Out of the range of three labels on purpose. The picker shows the nearest entry, Three,
    // which is why that text is the one to click to open the list.
    int32_t index = 7;
    int choices = 0;
    GuiDriver driver([&] { choices += gui().add(Picker{.value = &index, .labels = labels, .closePopups = false}); });
    // The longest label has 20 characters at 7 units each in the driver's text, so the button is
    // sized for the widest label and not for the one it shows.
    EXPECT_GT(driver.itemsOf(LookKind::RoundedBox).front().borderBox.width(), 20 * 7);
    driver.click("Three");
    driver.click("One");
    EXPECT_EQ(index, 0);
    EXPECT_EQ(choices, 1);
    EXPECT_FALSE(driver.shows("Three"));
}

TEST(Picker, AnEntryFunctionIsAskedForTheBoundValueAsItStandsAndDecidesWhetherAChoiceCloses) {
    const LocString names[] = {"@Zero", "@One", "@Two"};
    int32_t index = 7;
    int choices = 0;
    // Must cope with 7 as well as with 0 to 2, since the picker asks for the bound value without
    // clamping it. The clamp on the names index keeps an unexpected value from reading past the
    // array. No closePopup is set, so choosing an entry leaves the list open.
    const auto entry = [&](int32_t i) {
        return Option{.label = i == 7 ? LocString("@Seven") : names[std::clamp(i, 0, 2)], .selected = i == index};
    };
    GuiDriver driver(
        [&] { choices += gui().add(Picker{.value = &index, .entry = entry, .count = 3, .closePopups = false}); });
    EXPECT_TRUE(driver.shows("Seven")) << "the shown entry is clamped";
    driver.click("Seven");
    driver.click("One");
    EXPECT_EQ(index, 1);
    EXPECT_EQ(choices, 1);
    EXPECT_TRUE(driver.shows("Two")) << "the picker closed a list whose entries stay open";
}

TEST(Picker, WithIconsItShowsTheClampedEntryAndAChoiceClosesTheList) {
    const LocString labels[] = {"@One", "@Two", "@Three"};
    const SvgIcon icons[] = {SvgIcon::Cancel, SvgIcon::ArrowLeft, SvgIcon::ChevronDown};
    int32_t index = 7;
    GuiDriver driver([&] { gui().add(Picker{.value = &index, .labels = labels, .icons = icons}); });
    EXPECT_TRUE(driver.shows("Three"));
    EXPECT_EQ(driver.itemsOf(LookKind::Icon).front().look.icon, SvgIcon::ChevronDown);
    driver.click("Three");
    driver.click("Two");
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(driver.shows("One")) << "the list stayed open";
}

// The chevron is an icon of the size class of the frame that the picker stands in, whatever the picker's own.
TEST(Picker, ItsChevronIsAnIconOfTheSizeAroundThePicker) {
    const LocString labels[] = {"@One", "@Two"};
    int32_t index = 0;
    for (const Size size : {Size::Small, Size::Medium, Size::Large}) {
        GuiDriver driver([&] {
            const auto column = gui().add(Col{.zone = {.size = size}});
            gui().add(Picker{.value = &index, .labels = labels, .zone = {.size = Size::XLarge}});
        });
        const auto icons = driver.itemsOf(LookKind::Icon);
        const auto chevron =
            std::ranges::find_if(icons, [](const DrawItem& icon) { return icon.look.icon == SvgIcon::ChevronDown; });
        ASSERT_NE(chevron, icons.end()) << int(size);
        EXPECT_FLOAT_EQ(chevron->contentBox.height(), kIconSize[size]) << int(size);
        EXPECT_FLOAT_EQ(chevron->contentBox.width(), kIconSize[size]) << int(size);
    }
}

// A justified picker's label stands at the start of its row, and its button fills the rest.
TEST(Picker, AJustifiedPickersButtonFillsTheRowBesideItsLabel) {
    const LocString labels[] = {"@One", "@Two"};
    int32_t index = 0;
    GuiDriver driver([&] {
        gui().add(Picker{.label = "@Grid",
                         .value = &index,
                         .labels = labels,
                         .justify = true,
                         .labelStyle = Picker::LabelStyle::Side});
    });
    const Rect2f label = driver.boxOf("Grid");
    const DrawItem button = driver.itemsOf(LookKind::RoundedBox).front();
    // The row spans the window, which is centred on the origin.
    EXPECT_FLOAT_EQ(label.min.x, -GuiDriver::kWindowSize.x / 2);
    EXPECT_FLOAT_EQ(button.borderBox.max.x, GuiDriver::kWindowSize.x / 2);
    EXPECT_GE(button.borderBox.min.x, label.max.x);
    EXPECT_LE(button.borderBox.min.x - label.max.x, 8) << "the button reaches back to the label, a row's spacing away";
}

TEST(Picker, AChoiceClosesThePopoverAroundThePickerOnlyWhenItClosesPopups) {
    const LocString labels[] = {"@One", "@Two"};
    // The picker starts by showing One, so clicking that opens its list and clicking Two chooses.
    // With closePopups false the picker is still on show afterwards, now reading Two; with true
    // the popover around it has gone as well. In both rounds the list itself closes.
    for (const bool closePopups : {false, true}) {
        int32_t index = 0;
        GuiDriver driver([&] {
            const auto list = [&] { gui().add(Picker{.value = &index, .labels = labels, .closePopups = closePopups}); };
            gui().add(ActionButton{
                .label = "@Look",
                .zone = {.popover = Popover{.content = list, .open = opensOn(TriggerEvent::OnPrimaryPress)}}});
        });
        driver.click("Look");
        ASSERT_TRUE(driver.shows("One")) << closePopups;
        driver.click("One");
        ASSERT_TRUE(driver.shows("Two")) << closePopups;
        driver.click("Two");
        EXPECT_EQ(index, 1) << closePopups;
        EXPECT_EQ(driver.shows("Two"), !closePopups) << closePopups;
        EXPECT_FALSE(driver.shows("One")) << "the list stayed open " << closePopups;
    }
}

TEST(Picker, ItsButtonHasAHairlineAndFourUnitsOfPaddingAndLightensWhatItStandsOnWhenDisabled) {
    const LocString labels[] = {"@One", "@Two"};
    int32_t index = 0;
    bool enabled = true;
    GuiDriver driver([&] {
        const auto panel = gui().add(Col{.color = ColorToken::gray_75});
        gui().add(Picker{.value = &index, .labels = labels, .zone = {.enabled = enabled}});
    });
    driver.input.theme = kDarkTheme;
    driver.frame();
    const DrawItem button = driver.itemsOf(LookKind::RoundedBox).front();
    for (const int axis : {0, 1}) {
        // Five units are a line of 1 and a padding of 4.
        EXPECT_FLOAT_EQ(button.contentBox.min[axis] - button.borderBox.min[axis], 5) << axis;
        EXPECT_FLOAT_EQ(button.borderBox.max[axis] - button.contentBox.max[axis], 5) << axis;
    }
    const ColorTable& table = colorTableForTheme(kDarkTheme);
    EXPECT_EQ(button.background, table[ColorToken::gray_100]);

    enabled = false;
    driver.frame();
    driver.frame();
    const DrawItem disabled = driver.itemsOf(LookKind::RoundedBox).front();
    // The disabled button is the panel's colour moved a tenth of the way to white, and so depends
    // on what lies beneath it; the fixed disabled token would look the same on any ground.
    EXPECT_EQ(disabled.background, blendPackedColor(table[ColorToken::gray_75], table[ColorToken::static_white], 0.1f));
    EXPECT_NE(disabled.background, table[ColorToken::disabled_background]);
}

TEST(Picker, InAPopoverOpenedByASecondaryClickItsListChoosesByAClickAlone) {
    const LocString labels[] = {"@One", "@Two"};
    int32_t index = 0;
    GuiDriver driver([&] {
        const auto list = [&] { gui().add(Picker{.value = &index, .labels = labels, .closePopups = false}); };
        gui().add(ActionButton{.label = "@Look", .zone = {.popover = Popover{.content = list}}});
    });
    driver.click(driver.boxOf("Look").center(), &ZoneInput::secondary);
    driver.moveTo(driver.boxOf("One").center());
    driver.press();
    ASSERT_TRUE(driver.shows("Two"));
    // The button is still held from the press that opened the list. Letting go over an entry must
    // not count as a choice; a full click on it is needed.
    driver.moveTo(driver.boxOf("Two").center());
    driver.release();
    EXPECT_EQ(index, 0) << "the press that opened the list chose from it";
    ASSERT_TRUE(driver.shows("Two"));
    driver.click("Two");
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(driver.shows("Look"));
}

TEST(Cancel, AnEscClosesTheOpenListOrMenuAndGoesNoFurther) {
    const LocString labels[] = {"@One", "@Two"};
    int32_t index = 0;
    const struct {
        std::string_view name;
        std::function<void()> content;
        std::string_view opener, entry;
    } cases[] = {
        {"picker", [&] { gui().add(Picker{.value = &index, .labels = labels}); }, "One", "Two"},
        {"menu",
         [] {
             gui().add(Dropdown{.label = "@File", .content = [] {
                                    // The menu's content asks for Esc to close it, naming the
                                    // parent of the zone it is drawn in; the picker and the
                                    // popover in this table make no such call.
                                    gui().engine().closeOnCancel(*gui().frame().result.zone->parent);
                                    gui().add(Option{.label = "@Open"});
                                }});
         },
         "File", "Open"},
        {"popover",
         [] {
             gui().add(ActionButton{.label = "@Look",
                                    .zone = {.popover = Popover{.content = [] { gui().add(Body{.label = "@Front"}); },
                                                                .open = opensOn(TriggerEvent::OnPrimaryPress)}}});
         },
         "Look", "Front"},
    };
    for (const auto& [name, content, opener, entry] : cases) {
        GuiDriver driver(content);
        // Returns whether the GUI used the Esc. False leaves the key for whatever else listens to
        // it, which is right when nothing is open; true lets the caller keep one press from doing
        // two things.
        const auto escape = [&] {
            driver.input.cancelPressed = true;
            driver.frame();
            return gui().engine().tookCancel();
        };
        EXPECT_FALSE(escape()) << name << " was closed";
        driver.click(opener);
        ASSERT_TRUE(driver.shows(entry)) << name;
        EXPECT_TRUE(escape()) << name;
        driver.frame();
        EXPECT_FALSE(driver.shows(entry)) << name << " stays open";
        EXPECT_FALSE(escape()) << name << " was closed";
    }
}

TEST(Cancel, AnEscClosesAListOpenInAPopoverBeforeThePopover) {
    const LocString labels[] = {"@One", "@Two"};
    int32_t index = 0;
    GuiDriver driver([&] {
        const auto list = [&] { gui().add(Picker{.value = &index, .labels = labels, .closePopups = false}); };
        gui().add(
            ActionButton{.label = "@Look",
                         .zone = {.popover = Popover{.content = list, .open = opensOn(TriggerEvent::OnPrimaryPress)}}});
    });
    driver.click("Look");
    driver.click("One");
    ASSERT_TRUE(driver.shows("Two"));

    // One is the text on the picker's button in the popover, Two stands just in the list. The
    // first Esc takes away Two and leaves One, the second takes One too.
    driver.input.cancelPressed = true;
    driver.frame();
    driver.frame();
    EXPECT_FALSE(driver.shows("Two"));
    EXPECT_TRUE(driver.shows("One")) << "the popover closed with the list";
    driver.input.cancelPressed = true;
    driver.frame();
    driver.frame();
    EXPECT_FALSE(driver.shows("One"));
}

TEST(Cancel, EachEscClosesTheInnermostOfAListInAPopoverInADialog) {
    const LocString labels[] = {"@One", "@Two"};
    int32_t index = 0;
    bool dialogOpen = true;
    GuiDriver driver([&] {
        const auto list = [&] { gui().add(Picker{.value = &index, .labels = labels, .closePopups = false}); };
        const auto content = [&] {
            gui().add(ActionButton{
                .label = "@Look",
                .zone = {.popover = Popover{.content = list, .open = opensOn(TriggerEvent::OnPrimaryPress)}}});
        };
        gui().add(Dialog{.content = content, .open = &dialogOpen, .panel = true});
    });
    driver.click("Look");
    driver.click("One");
    ASSERT_TRUE(driver.shows("Two"));

    // From the inside out: the first Esc closes the list with Two, the second the popover with the
    // picker reading One, the third the dialog with Look. A null means that nothing is left to be
    // seen.
    const struct {
        const char* closed;
        const char* shown;
    } steps[] = {{"Two", "One"}, {"One", "Look"}, {"Look", nullptr}};
    for (const auto& [closed, shown] : steps) {
        driver.input.cancelPressed = true;
        driver.frame();
        EXPECT_TRUE(gui().engine().tookCancel()) << closed;
        driver.frame();
        EXPECT_FALSE(driver.shows(closed)) << closed;
        if (shown) EXPECT_TRUE(driver.shows(shown)) << "the Esc that closed " << closed << " closed more";
    }
    EXPECT_FALSE(dialogOpen);
}

TEST(Dropdown, HoveringMovesTheOpenMenuAlongTheBar) {
    GuiDriver driver([] {
        const auto bar = gui().add(Row{.hugV = true});
        gui().add(
            Dropdown{.label = "@File", .content = [] { gui().add(Option{.label = "@Open", .closePopup = true}); }});
        gui().add(
            Dropdown{.label = "@Edit", .content = [] { gui().add(Option{.label = "@Undo", .closePopup = true}); }});
    });
    driver.moveTo(driver.boxOf("File").center());
    EXPECT_FALSE(driver.shows("Open"));
    driver.click("Edit");
    driver.moveTo(driver.boxOf("File").center());
    EXPECT_TRUE(driver.shows("Open") && !driver.shows("Undo"));
    driver.click("Open");
    EXPECT_FALSE(driver.shows("Open"));
}

TEST(ColorAtoms, TheAreaClampsTheHueWrapsAndEachBarEditsItsOwnComponent) {
    hsvcolor color{0.1f, 0.1f, 0.1f};
    GuiDriver driver([&] {
        gui().add(ColorAreaAtom{.color = &color});
        gui().add(HueBarAtom{.color = &color});
        gui().add(SatBarAtom{.color = &color});
        gui().add(ValBarAtom{.color = &color});
    });
    // Drags from the middle of a widget by an offset. The press alone already moves the component
    // to the middle, so the starting 0.1 does not matter to the result.
    const auto drag = [&](LookKind kind, Vec2 by) {
        const Vec2 centre = driver.itemsOf(kind).front().contentBox.center();
        driver.moveTo(centre);
        driver.press();
        driver.moveTo(centre + by);
        driver.release();
    };
    drag(LookKind::ColorArea, {600, 48});
    drag(LookKind::HueBar, {600, 48});
    // In the area, 600 to the right is held at saturation 1, and 48 in y lifts the value from 0.5
    // to 0.75. On the hue bar, as wide as the 800 unit window, 0.5 + 600 / 800 is 1.25, which
    // wraps round to 0.25; the 48 in y has no effect there.
    EXPECT_EQ(color, (hsvcolor{0.25f, 1, 0.75f}));
    drag(LookKind::SatBar, {-600, 0});
    EXPECT_EQ(color, (hsvcolor{0.25f, 0, 0.75f}));
    drag(LookKind::ValBar, {600, 0});
    EXPECT_EQ(color, (hsvcolor{0.25f, 0, 1}));
}

TEST(TextInput, ClicksSelectACharacterAWordOrEverything) {
    std::string text = "hello world", other = "other";
    GuiDriver driver([&] {
        gui().add(TextInput{.bind = &other});
        gui().add(TextInput{.bind = &text});
    });
    // Aims 2 units into the w: six characters of 7 units each come before it, so the nearest gap
    // between characters is 6.
    const Vec2 onW = Vec2{driver.boxOf(text).min.x + 6 * 7 + 2, driver.boxOf(text).center().y};
    // The first click opens the field, and the wait of one second makes the next one count as a
    // single click. The three that follow are then the first, second and third of one series: a
    // caret at 6, the word from 6 to 11, and the whole text.
    driver.click(onW);
    driver.wait(1);
    for (const auto& [start, end] : {std::pair{6, 6}, {6, 11}, {0, 11}}) {
        driver.click(onW);
        EXPECT_EQ(driver.find(text)->text.selection->start, start);
        EXPECT_EQ(driver.find(text)->text.selection->end, end);
    }
    driver.type(U"é");
    driver.click("other");
    driver.type(U"x");
    EXPECT_EQ(text, "é");
    EXPECT_EQ(other, "x");
}

TEST(TextInput, APressOpensTheEditWhichEnterCommitsAndEscapeOrAPressOutsideEndsKeepingTheText) {
    std::string text = "abc";
    TextInputResult result;
    GuiDriver driver([&] {
        result = gui().add(TextInput{.bind = &text, .zone = {.width = 200}});
        gui().add(Body{.label = "@elsewhere"});
    });
    // Opens the field with a press and checks the press and the release: opened is true for the
    // first only. The expected selection of 0 to 3 holds because each text met here, abc, xyz and
    // abc again, has three characters. A failed ASSERT leaves just this lambda, not the test.
    const auto open = [&] {
        driver.moveTo(driver.boxOf(text).center());
        driver.press();
        EXPECT_TRUE(result.editing && result.opened && !result.closed && !result.committed) << text;
        EXPECT_EQ(result.text, text);
        const std::optional<TextSelection> selected = driver.find(text)->text.selection;
        ASSERT_TRUE(selected.has_value());
        EXPECT_EQ(std::tuple(selected->start, selected->end, selected->caret), std::tuple(0, 3, 3)) << "all selected";
        driver.release();
        EXPECT_TRUE(result.editing && !result.opened);
    };

    open();
    driver.type(U"x");
    EXPECT_EQ(text, "x") << "the typing replaces the selection and reaches the bound text in its frame";
    EXPECT_TRUE(result.editing);
    driver.type(U"yz" + key(KeyCode::Enter));
    EXPECT_TRUE(result.committed && result.closed && !result.editing);
    EXPECT_EQ(result.text, "xyz");
    // The closing flags and the text last for one frame; a caller that misses that frame reads an
    // empty text.
    driver.frame();
    EXPECT_FALSE(result.editing || result.closed || result.committed);
    EXPECT_TRUE(result.text.empty());

    open();
    driver.type(U"abc" + key(KeyCode::Escape));
    EXPECT_TRUE(result.closed && !result.committed && !result.editing);
    EXPECT_EQ(text, "abc") << "Escape keeps what was typed";

    open();
    driver.type(U"uvw");
    driver.moveTo(driver.boxOf("elsewhere").center());
    driver.press();
    EXPECT_TRUE(result.closed && !result.committed && !result.editing);
    EXPECT_EQ(result.text, "uvw");
    EXPECT_EQ(text, "uvw");
}

TEST(TextInput, WhatOpensTheEditDependsOnTheFieldsEditAction) {
    std::string text = "name";
    TextInput::EditAction action = TextInput::EditAction::DoublePress;
    // Empty means that the owner asks for nothing, true asks for the field to be open and false
    // for it to be closed.
    std::optional<bool> request;
    TextInputResult result;
    GuiDriver driver([&] {
        result = gui().add(TextInput{.bind = &text, .editAction = action, .editRequest = request});
        gui().add(Body{.label = "@elsewhere"});
    });
    const Vec2 field = driver.boxOf(text).center();
    driver.moveTo(field);
    for (const auto& [shift, command] : {std::pair{false, false}, {true, false}, {false, true}}) {
        driver.input.shiftDown = shift;
        driver.input.commandDown = command;
        driver.press();
        EXPECT_TRUE(result.pressed && !result.editing) << "a single press of a field that needs two";
        EXPECT_EQ(result.pressedWithShift, shift);
        EXPECT_EQ(result.pressedWithCommand, command);
        driver.release();
        // The wait keeps the next press from being taken as the second half of a double press.
        driver.wait(1);
    }
    driver.input.shiftDown = driver.input.commandDown = false;
    driver.press();
    driver.release();
    driver.press();
    EXPECT_TRUE(result.editing && result.opened && !result.pressed) << "the second press of a double press opens it";
    driver.type(key(KeyCode::Enter));

    // A field that the pointer cannot open is a plain text, which only its owner opens and closes.
    action = TextInput::EditAction::None;
    driver.frame();
    EXPECT_TRUE(driver.itemsOf(LookKind::RoundedBox).front().background == 0) << "it looks quiet";
    driver.click(field);
    driver.click(field);
    EXPECT_FALSE(result.editing);
    request = true;
    driver.frame();
    EXPECT_TRUE(result.editing && result.opened);
    driver.frame();
    EXPECT_TRUE(result.editing && !result.opened);
    request = false;
    driver.frame();
    EXPECT_TRUE(result.closed && !result.editing);

    // Only a field that the pointer cannot open is closed by its owner.
    action = TextInput::EditAction::SinglePress;
    request.reset();
    driver.frame();
    driver.click(field);
    EXPECT_TRUE(result.editing);
    request = false;
    driver.frame();
    EXPECT_TRUE(result.editing) << "it stays open until it is finished or the user presses elsewhere";
}

TEST(TextInput, ItShowsItsTextOrItsValueOrItsPlaceholderAndCentresNumbers) {
    // The field prefers its text, then the value, then the placeholder; showValue puts the value
    // first even though a text is given. A numeric field is centred, the others are aligned to the
    // start.
    const struct {
        const char *text, *value;
        bool showValue, numeric;
        std::string_view shown;
        Align align;
    } cases[] = {
        {"@Mine", "@Given", false, false, "Mine", Align::Start},
        {"@Mine", "@Given", true, false, "Given", Align::Start},
        {"", "@Given", false, false, "Given", Align::Start},
        {"", "", false, false, "Nothing yet", Align::Start},
        {"@12.5", "", false, true, "12.5", Align::Center},
    };
    for (const auto& c : cases) {
        GuiDriver driver([&] {
            gui().add(TextInput{.text = LocString(c.text),
                                .value = LocString(c.value),
                                .showValue = c.showValue,
                                .placeholder = "@Nothing yet",
                                .numeric = c.numeric,
                                .zone = {.width = 200}});
        });
        const DrawItem* shown = driver.find(c.shown);
        ASSERT_NE(shown, nullptr) << c.shown;
        EXPECT_EQ(shown->textAlign, c.align) << c.shown;
    }
}

TEST(TextInput, ADisabledFieldThatIsPressedHoldsTheKeysUntilThePointerLeavesIt) {
    std::string text = "1920";
    GuiDriver driver([&] {
        gui().add(TextInput{.bind = &text, .numeric = true, .zone = {.enabled = false}});
        gui().add(Body{.label = LocString::literal("elsewhere")});
    });
    const Vec2 field = driver.boxOf(text).center();
    driver.moveTo(field);
    driver.frame();
    EXPECT_FALSE(gui().wasTakingKeys()) << "resting on it is not aiming the typing at it";

    // A press on the disabled field makes the GUI claim the keys without editing anything.
    // wasTakingKeys is true while wasEditingText is false, so code that guards shortcuts has to
    // ask the first.
    driver.click(field);
    driver.type(U"8192");
    EXPECT_TRUE(gui().wasTakingKeys()) << "the digits would reach the shortcuts";
    EXPECT_FALSE(gui().wasEditingText());
    EXPECT_EQ(text, "1920") << "a disabled field takes no text";

    driver.moveTo(driver.boxOf("elsewhere").center());
    driver.frame();
    driver.frame();
    EXPECT_FALSE(gui().wasTakingKeys());
    driver.moveTo(field);
    driver.frame();
    EXPECT_FALSE(gui().wasTakingKeys()) << "until it is pressed again";
}

TEST(TextEditor, LimitsHoldForTypingOverwritingAndPasting) {
    std::string clipboard = "xy\nzw";
    ZoneInput input{.getClipboard = [&] { return clipboard; }};
    // Runs the keys on a new editor, with End first so that they act at the end of the starting
    // text and not wherever reset leaves the cursor.
    const auto after = [&](const char* start, TextEditor::Limits limits, std::u32string keys) {
        TextEditor editor;
        editor.reset(start, limits);
        input.typed = key(KeyCode::End) + keys;
        editor.type(input);
        return editor.text();
    };
    const std::u32string selectOne = key(KeyCode::Left, true), paste = key(KeyCode::Paste);
    // Full at five characters, the first ! is refused. After Insert the second would overwrite,
    // but at the end there is no character to replace, so it is refused too.
    EXPECT_EQ(after("hello", {5}, U"!" + key(KeyCode::Insert) + U"!"), "hello");
    // Three shifted Left keys select llo. The paste then has room for three characters: its line
    // break is dropped and its w is cut, which leaves xyz.
    EXPECT_EQ(after("hello", {5}, selectOne + selectOne + selectOne + paste), "hexyz");
    EXPECT_EQ(after("1", {.numeric = true}, U"a.5,"), "1.5");
    // DeleteWordLeft goes back to the word start after the bracket and takes baz) with it; PageUp
    // moves nothing.
    EXPECT_EQ(after("foo bar(baz)", {}, key(KeyCode::DeleteWordLeft) + key(KeyCode::PageUp) + U"!"), "foo bar(!");
    // Text that is not UTF-8 arrives as the converter's "Error"; a replacement character is text like any other.
    clipboard = "\xFF";
    EXPECT_EQ(after("kept", {}, selectOne + paste), "kepError");
    clipboard = "\xEF\xBF\xBD";
    EXPECT_EQ(after("kept", {}, selectOne + paste), "kep\xEF\xBF\xBD");
    EXPECT_EQ(after("a\xC3", {}, U"!"), "Error!");
}

TEST(TextEditor, ADragMovesTheCursorsEndByCharactersOrWholeWordsAndLeavesEverythingSelected) {
    // Words at 0-5, 6-9 and 10-15.
    const struct {
        bool press;
        int position, clickCount;
        TextSelection selected;
    } steps[] = {
        {true, 3, 1, {3, 3, 3}},      {false, 8, 1, {3, 8, 8}},  {false, 1, 1, {1, 3, 1}},    {true, 7, 2, {6, 9, 9}},
        {false, 2, 2, {0, 9, 0}},     {false, 7, 2, {6, 9, 6}},  {false, 12, 2, {6, 15, 15}}, {false, 2, 2, {0, 15, 0}},
        {false, 12, 2, {10, 15, 10}}, {false, 7, 2, {6, 15, 6}}, {false, 8, 2, {6, 15, 6}},   {true, 4, 3, {0, 15, 15}},
        {false, 2, 3, {0, 15, 15}},
    };
    TextEditor editor;
    editor.reset("hello big world", {});
    // One editor goes through all the steps, each starting from the selection that the last one
    // left, so their order matters. Passing an end of the selection in a word drag moves that end
    // and keeps the opposite one: 6 to 15 dragged to 2 becomes 0 to 15 with the caret at 0, and
    // dragging on to 12 then moves the start to 10. After a triple click a drag changes nothing.
    for (const auto& [press, position, clickCount, selected] : steps) {
        if (press)
            editor.press(position, clickCount);
        else
            editor.drag(position, clickCount);
        const TextSelection got = editor.selection();
        EXPECT_EQ(std::tuple(got.start, got.end, got.caret), std::tuple(selected.start, selected.end, selected.caret))
            << (press ? "press at " : "drag to ") << position << " after " << clickCount << " clicks";
    }
}

TEST(TextEditor, WordsStartAfterSeparatorsAndEndBeforeThem) {
    // Word starts are 0, 4, 8 and 12; ends are 3, 7, 10 and the length, 15.
    const std::u32string_view text = U"one two(三四) end";
    const struct {
        int position, left, right, end;
    } cases[] = {{0, 0, 4, 3},   {3, 0, 4, 3},    {4, 0, 8, 7},    {8, 4, 12, 10},
                 {9, 8, 12, 10}, {11, 8, 12, 15}, {12, 8, 15, 15}, {15, 12, 15, 15}};
    for (const auto& [position, left, right, end] : cases) {
        EXPECT_EQ(editWordLeft(text, position), left) << position;
        EXPECT_EQ(editWordRight(text, position), right) << position;
        EXPECT_EQ(editWordEnd(text, position), end) << position;
    }
    // 8 follows a bracket directly and begins a word; 11 is a blank after a bracket, and 15 is
    // past the last character, so neither begins one.
    EXPECT_TRUE(editIsWordBoundary(text, 8));
    EXPECT_FALSE(editIsWordBoundary(text, 11));
    EXPECT_FALSE(editIsWordBoundary(text, 15));

    // Set up for the two reads outside 0 to 14: -1 and the length, 15. Both are reported and give
    // ?, so a caller still gets a character to go on with.
    const morvane::test::ExpectAssertion outside("Bad position", 2);
    EXPECT_EQ(editGetChar(text, -1), U'?');
    EXPECT_EQ(editGetChar(text, 15), U'?');
    EXPECT_EQ(editGetChar(text, 8), U'三');
}

TEST(TextEditor, RandomEditsMatchAPlainStringAndUndoToTheStart) {
    for (unsigned seed = 0; seed < 200; ++seed) {
        // Seeding with the loop counter makes every run try the same edits, so a failure can be
        // repeated.
        std::mt19937 random(seed);
        std::u32string model = U"größe 日本";
        size_t cursor = model.size();
        ZoneInput input{.typed = key(KeyCode::End), .getClipboard = [] { return "π²"; }};
        // Each step appends a key to the typed text and makes the same edit to the plain string,
        // with cursor counted in UTF-32 units, one per code point; the editor then gets all 30 at
        // once.
        for (int step = 0; step < 30; ++step) {
            switch (random() % 5) {
                case 0: input.typed += U'😀', model.insert(cursor++, 1, U'😀'); break;
                case 1: input.typed += key(KeyCode::Paste), model.insert(cursor, U"π²"), cursor += 2; break;
                // Subtracts 1 only when the cursor is above 0; an unsigned 0 would otherwise wrap.
                case 2: input.typed += key(KeyCode::Left), cursor -= cursor > 0; break;
                // At the end of the text erase is given the length as its position, which the
                // standard string allows and which removes nothing.
                case 3: input.typed += key(KeyCode::Delete), model.erase(cursor, 1); break;
                default:
                    input.typed += key(KeyCode::Backspace);
                    if (cursor > 0) model.erase(--cursor, 1);
            }
        }
        TextEditor editor;
        editor.reset("größe 日本", {});
        editor.type(input);
        ASSERT_EQ(editor.text(), utf32ToUtf8(model));
        // Thirty undos cover the case that every step was an edit; where moves or empty deletes
        // left fewer, the surplus must do nothing. A paste has to count as one edit, though it
        // adds two characters.
        editor.type({.typed = std::u32string(30, editCode(KeyCode::Undo))});
        ASSERT_EQ(editor.text(), "größe 日本");
    }
}

} // namespace
} // namespace zgui
