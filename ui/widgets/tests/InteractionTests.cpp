/*
 * Plays the pointer over small interfaces and checks what widgets report, draw and open. A test
 * builds its widgets in a lambda that GuiDriver runs in every frame, so results are counted into
 * variables outside it, and a changed variable shows after the next frame. Labels written with a
 * leading "@" are looked up without it. Several tests run twice, on the window and on a headset
 * surface, by giving the driver a SpatialPlacement. Signals are read from the global `g_signals`,
 * which holds the payload of the request still pending.
 */
#include <gtest/gtest.h>

#include "tests/support/ExpectAssertion.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Indicators.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/testing/GuiDriver.h"
#include "ui/widgets/text/TextInput.h"
#include "ui/widgets/value/Pickers.h"
#include "ui/widgets/value/Slider.h"
#include "ui/widgets/value/Toggles.h"
#include "ui/widgets/zone/ValueDrag.h"

namespace zgui {
namespace {

using test::GuiDriver;

// The default window reaches from (-400, -300) to (400, 300), with y growing upwards. Content
// starts at the top left, so this point at the lower right is clear of the small widgets.
constexpr Vec2 kEmptySpot{300, -200};

TEST(Buttons, OnlyAPressAndReleaseOnOneEnabledButtonTriggersIt) {
    // Counts triggers per button. Button 2 is disabled, and each button sends its own number as
    // payload.
    std::array<int, 3> triggers{};
    GuiDriver driver([&] {
        for (int i = 0; i < 3; ++i)
            triggers[i] += gui().add(Button{.label = LocString::literal(std::to_string(i)),
                                            .signal = SignalPayload{Signal::Undo, i},
                                            .zone = {.enabled = i < 2}});
    });
    driver.click("1");
    driver.click("2");
    // A press on button 0 that is let go on button 1 must trigger neither, which leaves button 1
    // with the count of its earlier click.
    driver.moveTo(driver.boxOf("0").center());
    driver.press();
    driver.moveTo(driver.boxOf("1").center());
    driver.release();
    EXPECT_EQ(triggers, (std::array{0, 1, 0}));
    // The payload is the number of the button that was clicked, not a count of requests.
    EXPECT_EQ(g_signals.pending(Signal::Undo), 1);
}

TEST(Buttons, TheChainedSettersGiveASignalWithItsPayloadAPopoverAndATooltipForEachState) {
    bool enabled = true;
    GuiDriver driver([&] {
        // The setters work on the temporary and hand it on, so the chain can stand inside `add`.
        gui().add(ActionButton{.label = "@Act", .zone = {.enabled = enabled}}
                      .setSignal(Signal::Undo, 3)
                      .setPopover([] { gui().add(Body{.label = "@Inside"}); })
                      .setTooltips(Tooltip{.title = "@Can"}, Tooltip{.title = "@Cannot"}));
        gui().add(Button{.label = "@Press"}.setSignal(Signal::Redo, 2));
    });
    // A primary click sends the signal; it does not need the popover, which answers to the
    // secondary button.
    driver.click("Act");
    EXPECT_EQ(g_signals.pending(Signal::Undo), 3);
    driver.click("Press");
    EXPECT_EQ(g_signals.pending(Signal::Redo), 2);

    // The popover keeps the toolkit's defaults: a secondary click opens it, and the button carries the hold mark.
    EXPECT_NE(test::findIcon(driver.drawList(), SvgIcon::Hold), nullptr);
    driver.click(driver.boxOf("Act").center(), &ZoneInput::secondary);
    EXPECT_TRUE(driver.shows("Inside"));
    driver.click(kEmptySpot);

    // Texts are compared whole, so "Cannot" does not count as "Can". Leaving the button first lets
    // the old tooltip go and the new enabled state be drawn before the pointer rests there again.
    for (const bool state : {true, false}) {
        enabled = state;
        driver.moveTo(kEmptySpot);
        driver.frame();
        driver.moveTo(driver.boxOf("Act").center());
        driver.wait(1);
        EXPECT_EQ(driver.shows("Can"), state);
        EXPECT_EQ(driver.shows("Cannot"), !state);
    }
}

TEST(Buttons, QuickClicksAreCounted) {
    std::string heard;
    GuiDriver driver([&] {
        gui().add(Image{.onSingleClick = [&] { heard += '1'; },
                        .onDoubleClick = [&] { heard += '2'; },
                        .zone = {.width = 50, .height = 50}});
    });
    // The second click follows the first after 0.1 s and counts as a double click; the third comes
    // after a full second and is a single one again, hence "121".
    for (const double pause : {0.0, 0.1, 1.0}) {
        driver.wait(pause);
        // 20 units in from the window's top left corner on both axes, inside the image of 50 by
        // 50.
        driver.click(Vec2{-380, 280});
    }
    EXPECT_EQ(heard, "121");
}

TEST(Buttons, ACountThatCyclesMatchesEveryNthOfARunOfQuickPressesAndAnyCountMatchesAManualRequest) {
    // A double press, counted in pairs: the 2nd, 4th and 6th press of a quick run trigger; a pause starts a new run.
    const TriggerCondition everySecond{.event = TriggerEvent::OnPrimaryPress, .pressCount = 2, .pressCycle = 2};
    std::string heard;
    int press = 0;
    GuiDriver driver([&] {
        // The number of the current press is written down, so the string shows which presses
        // triggered and not just how many.
        if (gui().add(CustomButton{.activate = everySecond, .zone = {.width = 50, .height = 50}}))
            heard += std::to_string(press);
    });
    const auto pressAt = [&](double pause) {
        driver.wait(pause);
        // Raised before the click, because the content runs inside it and writes this number.
        ++press;
        driver.click(Vec2{-380, 280});
    };
    for (int quick = 0; quick < 6; ++quick)
        pressAt(0.05);
    // Press 7 comes after a second and starts a new run as its first, so it stays silent. Press 8
    // is the second of that run and triggers.
    pressAt(1.0);
    pressAt(0.05);
    EXPECT_EQ(heard, "2468");

    // The count and the location are not asked of a manual request, and the child-triggered rule takes any location.
    const struct {
        // Each row sets a condition against something that happened. The refusals are a press on a
        // descendant where the condition names no such location, and a closing condition met by a
        // zone that is closed already. In the last row the fourth press matches count 1 with a
        // cycle of 3, which takes presses 1, 4, 7 and so on.
        TriggerCondition condition;
        TriggerOccurrence occurred;
        bool matches;
    } cases[] = {
        {{.event = TriggerEvent::Manual, .pressCount = 3},
         {.events = TriggerEvent::Manual,
          .clickCount = 1,
          .location = TriggerLocation::Outside,
          .zoneState = TriggerZoneState::OnClosed},
         true},
        {{.event = TriggerEvent::ChildTriggeredOrCanceled},
         {.events = TriggerEvent::ChildTriggeredOrCanceled,
          .location = TriggerLocation::Descendent,
          .zoneState = TriggerZoneState::OnOpened},
         true},
        {{.event = TriggerEvent::OnPrimaryPress},
         {.events = TriggerEvent::OnPrimaryPress,
          .clickCount = 1,
          .location = TriggerLocation::Descendent,
          .zoneState = TriggerZoneState::OnOpened},
         false},
        {closesOn(TriggerEvent::OnPrimaryPress),
         {.events = TriggerEvent::OnPrimaryPress,
          .clickCount = 1,
          .location = TriggerLocation::Self,
          .zoneState = TriggerZoneState::OnClosed},
         false},
        {{.event = TriggerEvent::OnPrimaryPress, .pressCount = 1, .pressCycle = 3},
         {.events = TriggerEvent::OnPrimaryPress,
          .clickCount = 4,
          .location = TriggerLocation::Self,
          .zoneState = TriggerZoneState::OnClosed},
         true},
    };
    for (size_t index = 0; index < std::size(cases); ++index)
        EXPECT_EQ(cases[index].condition.matches(cases[index].occurred), cases[index].matches) << index;
}

TEST(Buttons, ADoubleClickThatTheEventsTimedCountsThroughSlowFrames) {
    std::string heard;
    GuiDriver driver([&] {
        gui().add(Image{.onSingleClick = [&] { heard += '1'; },
                        .onDoubleClick = [&] { heard += '2'; },
                        .zone = {.width = 50, .height = 50}});
    });
    const Vec2 spot{-380, 280};
    for (const bool timedAsDouble : {false, true}) {
        driver.wait(1.0);
        driver.click(spot);
        // Each frame of the click took longer than the whole click.
        driver.wait(0.6);
        driver.moveTo(spot);
        // Written by hand because `press` fills in only the pressed and held flags. The pause of
        // 0.6 s makes the second click a single one by the clock, so only the flag can turn it
        // into a double.
        driver.input.primary = {.pressed = true, .held = true, .doubleClick = timedAsDouble};
        driver.frame();
        driver.release();
    }
    // The first round gives two single clicks, the second a single one and then the double that
    // the flag announced.
    EXPECT_EQ(heard, "1112");
}

TEST(Buttons, InTheHeadsetControlsActOnTheTriggersPressAndOnTheWindowOnTheRelease) {
    // Each control stands at the top left, and the pointer is just inside its start.
    const ZoneParams box{.width = 80, .height = 40};
    // The box covers x from -400 to -320 and y from 260 to 300, so this lies 10 in from its left
    // edge and halfway up.
    constexpr Vec2 kOnControl{-390, 280};
    bool ticked = false;
    const struct {
        const char* what;
        // Adds the control and tells whether it acted in this frame, whatever form its own result
        // takes.
        std::function<bool()> add;
    } controls[] = {
        {"action button", [&] { return gui().add(ActionButton{.label = "@A", .zone = box}); }},
        {"button", [&] { return gui().add(Button{.label = "@A", .zone = box}); }},
        {"close button", [&] { return gui().add(CloseButton{.zone = box}); }},
        {"custom button", [&] { return gui().add(CustomButton{.zone = box}); }},
        {"tab",
         [&] {
             // Has to stay open while the tab is added, which it does until the return.
             const auto group = gui().add(TabGroup{});
             return gui().add(Tab{.label = "@A", .zone = box});
         }},
        {"detail tab", [&] { return gui().add(DetailTab{.label = "@A", .zone = box}); }},
        {"checkbox", [&] { return gui().add(Checkbox{.label = "@A", .value = &ticked, .zone = box}); }},
        {"switch", [&] { return gui().add(Switch{.label = "@A", .value = &ticked, .zone = box}); }},
        {"image",
         [&] {
             // An image reports through a callback, so the flag turns that into a result like the
             // others'.
             bool clicked = false;
             gui().add(Image{.onClick = [&] { clicked = true; }, .zone = box});
             return clicked;
         }},
        {"hittable row", [&] { return gui().add(Row{.hittable = true, .zone = box}).triggered; }},
        {"clickable table",
         [&] { return gui().add(Table{.hitTarget = true, .clickable = true, .zone = box}).triggered; }},
    };
    for (const auto& [what, add] : controls) {
        for (const bool inHeadset : {false, true}) {
            SCOPED_TRACE(fmt::format("{} {}", what, inHeadset ? "in the headset" : "on the window"));
            int acts = 0;
            // Every frame adds its result, so a control that acted on both press and release would
            // end at 2.
            GuiDriver driver([&] { acts += add(); }, GuiDriver::kWindowSize, {},
                             inHeadset ? std::optional(SpatialPlacement{}) : std::nullopt);
            driver.moveTo(kOnControl);
            driver.press();
            // Checked before the release: in the headset the control has acted by now, on the
            // window it has not.
            EXPECT_EQ(acts, inHeadset ? 1 : 0);
            driver.wait(0.2);
            driver.release();
            driver.frame();
            // The same total for both. In the headset the release must add nothing to what the
            // press did.
            EXPECT_EQ(acts, 1);
        }
    }
}

TEST(Choices, DetailTabsAndOptionsTakeTheirColoursFromTheTheme) {
    const ColorTable& table = colorTableForTheme(kDarkTheme);
    GuiDriver driver([] {
        const auto panel = gui().add(Panel{.stretchH = true, .stretchV = true});
        gui().add(DetailTab{.label = "@Chosen", .selected = true});
        gui().add(DetailTab{.label = "@Other"});
        gui().add(Option{.label = "@Open", .detail = "@Ctrl+O"});
        gui().add(Body{.label = "@Plain"});
    });
    // The theme is set after the driver's first frame, so the colours are read from the second.
    driver.input.theme = kDarkTheme;
    driver.frame();
    // The frontmost rounded box under a text: the control that holds it.
    const auto boxUnder = [&](std::string_view text) -> const DrawItem* {
        // Each match replaces the one before, and as later items are drawn on top, the last one
        // left is the frontmost. Null if no rounded box lies there.
        const DrawItem* found = nullptr;
        for (const DrawItem& item : driver.drawList().items)
            if (item.look.kind == LookKind::RoundedBox && item.borderBox.contains(driver.boxOf(text).center()))
                found = &item;
        return found;
    };

    // A text item's background is its ink, so these compare letter colours; the box under the text
    // gives the fill.
    EXPECT_EQ(driver.find("Chosen")->background, table[ColorToken::gray_800]);
    EXPECT_EQ(driver.find("Other")->background, table[ColorToken::gray_500]);
    const DrawItem* tab = boxUnder("Other");
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->background, table[ColorToken::background_layer_1]);

    // The option is measured under the pointer, where it has the fill of a hovered row.
    driver.moveTo(driver.boxOf("Open").center());
    driver.frame();
    const DrawItem* option = boxUnder("Open");
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->background, table[ColorToken::gray_100]);
    const DrawItem* detail = driver.find("Ctrl+O");
    EXPECT_EQ(detail->background, table[ColorToken::disabled_content]);
    // The shortcut beside an option is told apart by its colour, not by a smaller size.
    EXPECT_EQ(detail->text.style.size, driver.find("Plain")->text.style.size);
}

TEST(Containers, ASelectedRowFillsWithItsTokenAndWithNoTokenTheLightGrey) {
    const ColorTable& table = colorTableForTheme(kDarkTheme);
    // `fill` is what the row is given and `shown` what it should draw. The first two rows expect
    // the same grey, once as the fallback for no token and once because it was asked for.
    const struct {
        ColorToken fill, shown;
    } cases[] = {{ColorToken::none, ColorToken::gray_200},
                 {ColorToken::gray_200, ColorToken::gray_200},
                 {ColorToken::blue_500, ColorToken::blue_500}};
    for (const auto& [fill, shown] : cases) {
        SCOPED_TRACE(enumName(fill));
        GuiDriver driver([fill] {
            const auto panel = gui().add(Panel{.stretchH = true, .stretchV = true});
            const auto row = gui().add(Row{.hugH = true, .hugV = true, .selected = true, .selectedFillColor = fill});
            gui().add(Body{.label = "@Chosen"});
        });
        driver.input.theme = kDarkTheme;
        driver.frame();
        // The loop keeps the last rectangle under the text, which is the frontmost.
        const DrawItem* row = nullptr;
        for (const DrawItem& item : driver.drawList().items)
            if (item.look.kind == LookKind::Rect && item.borderBox.contains(driver.boxOf("Chosen").center()))
                row = &item;
        if (!row) {
            // An assertion that leaves the test would skip the remaining colours, so this records
            // the failure and goes on. The `continue` also keeps the null pointer from being read
            // below.
            ADD_FAILURE() << "the selected row has no fill";
            continue;
        }
        EXPECT_EQ(row->background, table[shown]);
    }
}

TEST(Buttons, TheHoldMarkSitsInTheLowerEndCornerFurtherInInTheHeadset) {
    for (const bool inHeadset : {false, true}) {
        for (const bool mirrored : {false, true}) {
            SCOPED_TRACE(std::string(inHeadset ? "in the headset" : "on the window") + (mirrored ? ", mirrored" : ""));
            GuiDriver driver(
                [] {
                    gui().add(ActionButton{
                        .label = "@Held",
                        .zone = {.popover =
                                     Popover{.content = [] {}, .open = opensOn(TriggerEvent::OnSecondaryPress)}}});
                },
                GuiDriver::kWindowSize, {}, inHeadset ? std::optional(SpatialPlacement{}) : std::nullopt);
            driver.input.mirrored = mirrored;
            driver.frame();
            const DrawItem* button = test::findIcon(driver.drawList(), SvgIcon::Hold);
            ASSERT_NE(button, nullptr);
            // The mark is 6 units high in both cases; only its distance from the corner grows.
            const float inset = inHeadset ? 6 : 3;
            const Rect2f mark = button->iconBox();
            EXPECT_FLOAT_EQ(mark.min.y, button->paddingBox.min.y + inset);
            EXPECT_FLOAT_EQ(mark.max.y - mark.min.y, 6);
            // The end side is the right one, and the left one when the interface is mirrored. The
            // lower edge is `min.y`, as y grows upwards.
            if (mirrored)
                EXPECT_FLOAT_EQ(mark.min.x, button->paddingBox.min.x + inset);
            else
                EXPECT_FLOAT_EQ(mark.max.x, button->paddingBox.max.x - inset);
        }
    }
}

TEST(Popovers, AContextMenuOpensInsideTheWindowAndClosesOnAChoiceOrOutside) {
    int chosen = 0;
    const auto menu = [&] { chosen += gui().add(Option{.label = "@Choose me", .closePopup = true}); };
    GuiDriver driver([&] { const auto view = gui().add(Row{.zone = {.popover = Popover{.content = menu}}}); });

    // 5 units from the window's lower right corner, where a menu that opened down and to the right
    // of the pointer would run over the edge.
    driver.click({395, -295}, &ZoneInput::secondary);
    // The rectangle is built from half the window's size, 400 by 300, around the origin.
    EXPECT_TRUE(Rect2f::fromCenter({}, GuiDriver::kWindowSize / 2).contains(driver.boxOf("Choose me")));
    driver.click("Choose me");
    EXPECT_FALSE(driver.shows("Choose me"));

    driver.click(Vec2{}, &ZoneInput::secondary);
    EXPECT_TRUE(driver.shows("Choose me"));
    // Closes the menu without choosing, so the count stays at the one choice made above.
    driver.click(kEmptySpot);
    EXPECT_FALSE(driver.shows("Choose me"));
    EXPECT_EQ(chosen, 1);
}

TEST(Popovers, OneWithoutContentIsReportedAndTheFrameGoesOn) {
    GuiDriver driver([&] {
        gui().add(ActionButton{.label = "@Empty", .zone = {.popover = Popover{}}});
        gui().add(Body{.label = "@After it"});
    });
    // Made after the driver, whose first frame adds the button with its popover closed. The report
    // is expected from the click that tries to open it.
    const morvane::test::ExpectAssertion reported{"A popover needs its content"};
    driver.click(driver.boxOf("Empty").center(), &ZoneInput::secondary);
    // Added after the faulty button, so its presence shows that the rest of the frame was still
    // built.
    EXPECT_TRUE(driver.shows("After it"));
}

TEST(Popovers, AnOptionOfAContextMenuIsChosenOnTheReleaseOfEitherButtonAndOneOfAListOnThePrimaryPress) {
    for (const bool inHeadset : {false, true}) {
        SCOPED_TRACE(inHeadset ? "in the headset" : "on the window");
        int fromMenu = 0, fromList = 0;
        const auto menu = [&] { fromMenu += gui().add(Option{.label = "@From the menu", .closePopup = true}); };
        const auto list = [&] { fromList += gui().add(Option{.label = "@From the list", .closePopup = true}); };
        GuiDriver driver(
            [&] {
                // The row carries the menu and covers the empty spot too, so a secondary click
                // there opens it. The button inside has a list of its own, opened by a primary
                // press.
                const auto view = gui().add(Row{.spacing = 200, .zone = {.popover = Popover{.content = menu}}});
                gui().add(ActionButton{.label = "@List",
                                       .zone = {.popover = Popover{.content = list,
                                                                   .placement = Placement::Below,
                                                                   .open = opensOn(TriggerEvent::OnPrimaryPress)}}});
            },
            GuiDriver::kWindowSize, {}, inHeadset ? std::optional(SpatialPlacement{}) : std::nullopt);

        for (ButtonInput ZoneInput::* button : {&ZoneInput::secondary, &ZoneInput::primary}) {
            const bool secondary = button == &ZoneInput::secondary;
            SCOPED_TRACE(secondary ? "the secondary button" : "the primary button");
            driver.click(kEmptySpot, &ZoneInput::secondary);
            ASSERT_TRUE(driver.shows("From the menu"));
            // The count runs on through both buttons, so each round compares with its own start.
            const int before = fromMenu;
            driver.moveTo(driver.boxOf("From the menu").center());
            // The menu was opened by a press, and the option waits for a release. Either button
            // will do, also the primary one, which did not open the menu.
            driver.press(button);
            EXPECT_EQ(fromMenu, before) << "a press in the menu chooses nothing";
            EXPECT_TRUE(driver.shows("From the menu"));
            driver.release(button);
            driver.frame();
            EXPECT_EQ(fromMenu, before + 1) << "its release chooses";
            EXPECT_FALSE(driver.shows("From the menu"));
        }

        driver.click(driver.boxOf("List").center());
        ASSERT_TRUE(driver.shows("From the list"));
        driver.moveTo(driver.boxOf("From the list").center());
        // Here the press itself chooses, and the count is read before the release. The later check
        // shows that letting go does not choose a second time.
        driver.press();
        EXPECT_EQ(fromList, 1) << "the press chooses from a list that a press opened";
        driver.release();
        driver.frame();
        EXPECT_EQ(fromList, 1);
        EXPECT_FALSE(driver.shows("From the list"));
    }
}

TEST(Popovers, OnTheHeadsetAPopoverStandsOffItsOwnersFaceAndIsMetWhereTheRayCrossesIt) {
    // The popover below its owner covers the top of a tall button; the pointer is 6 units below the popover, or 6
    // units inside its lower edge, where the ray crosses the surface's middle.
    const struct {
        const char* what;
        Vec3 direction;
        float aboveEdge;
        int inside, under;
    } cases[] = {
        {"straight in, below the popover", {0, 0, -1}, -6, 0, 1},
        {"falling as it goes in, the ray meets the popover in front first", {0, -1, -1}, -6, 1, 0},
        {"rising, it passes under the popover's edge", {0, 1, -1}, 6, 0, 1},
    };
    for (const auto& [what, direction, aboveEdge, insideCount, underCount] : cases) {
        int inside = 0, under = 0;
        const auto content = [&] { inside += gui().add(ActionButton{.label = "@Inside"}); };
        GuiDriver driver(
            [&] {
                gui().add(
                    ActionButton{.label = "@Owner",
                                 .zone = {.popover = Popover{.content = content, .placement = Placement::Below}}});
                under += gui().add(Button{.label = "@Under", .zone = {.width = 300, .height = 100}});
            },
            GuiDriver::kWindowSize, {}, SpatialPlacement{});
        driver.click(driver.boxOf("Owner").center(), &ZoneInput::secondary);
        ASSERT_TRUE(driver.shows("Inside")) << what;
        // Its back stands 12 in front of the owner's face, and its button is 8 deep, with its label on its face.
        EXPECT_EQ(driver.find("Inside")->depth - driver.find("Owner")->depth, 20) << what;
        const std::vector<Rect2f> panels = driver.boxesOf(LookKind::Panel);
        ASSERT_EQ(panels.size(), 1u) << what;
        // `min.y` is the popover's lower edge, so an offset of -6 lies below it and 6 above it.
        const Vec2 point{driver.boxOf("Owner").center().x, panels[0].min.y + aboveEdge};
        const std::vector<Rect2f> tall = driver.boxesOf(LookKind::Pill);
        // The button "Under" is the one pill in the list; the owner has another look.
        ASSERT_EQ(tall.size(), 1u) << what;
        // Without this the count for the button underneath could be 0 just because the pointer had
        // missed it.
        ASSERT_TRUE(tall[0].contains(point)) << what;

        // The pointer is given where the ray crosses the surface. With the direction (0, -1, -1)
        // the ray is 12 higher at a depth of 12 in front: 6 below the popover's edge becomes 6
        // above it, and the popover is hit. With (0, 1, -1) it is 12 lower there, so 6 above the
        // edge becomes 6 below, and the ray passes to the button behind.
        driver.input.pointerDirection = direction;
        driver.click(point);
        EXPECT_EQ(inside, insideCount) << what;
        EXPECT_EQ(under, underCount) << what;
    }
}

TEST(Popovers, OnTheHeadsetASliderInAPopoverFollowsTheRayWhereItMeetsThePopover) {
    // The value that a press and a drag on the track give, with the ray slanting along x or straight in: the ray is
    // aimed at the same points of the popover's plane each time, so the slant must not move the value.
    const auto pressAndDrag = [](Vec3 direction) {
        // Starts at the middle, so both the press at 0.75 and the drag to 0.3 have to move it to
        // meet the checks.
        float value = 0.5f;
        const auto content = [&] { gui().add(SliderAtom{.value = &value, .zone = {.width = 200}}); };
        GuiDriver driver(
            [&] {
                gui().add(
                    ActionButton{.label = "@Owner",
                                 .zone = {.popover = Popover{.content = content, .placement = Placement::Below}}});
            },
            GuiDriver::kWindowSize, {}, SpatialPlacement{});
        driver.click(driver.boxOf("Owner").center(), &ZoneInput::secondary);
        const std::vector<DrawItem> sliders = driver.itemsOf(LookKind::Slider);
        const std::vector<DrawItem> panels = driver.itemsOf(LookKind::Panel);
        EXPECT_EQ(sliders.size(), 1u);
        EXPECT_EQ(panels.size(), 1u);
        // The lambda returns a value, so the fatal assertions, which need a void function, cannot
        // be used. The -1 values fail the comparisons instead, and the empty vectors are not read.
        if (sliders.empty() || panels.empty()) return std::pair{-1.f, -1.f};
        const Rect2f track = sliders[0].contentBox;
        // The popover floats in front of the surface: where the ray crosses the surface lies off the point aimed at.
        const float depth = panels[0].depth;
        EXPECT_GT(depth, 12);
        const auto aimAt = [&](float along) {
            const Vec2 point{track.min.x + along * track.width(), track.center().y};
            // Goes back along the ray from the popover's plane to the surface. With direction (1,
            // 0, -1) and a depth of 20, the factor is -20 and the result lies 20 further right;
            // the ray then passes through the wanted point 20 in front of the surface.
            return point - Vec2(direction.x, direction.y) * (depth / direction.z);
        };
        driver.input.pointerDirection = direction;
        driver.moveTo(aimAt(0.75f));
        driver.press();
        // Taken before the drag goes on to change the value.
        const float pressed = value;
        driver.moveTo(aimAt(0.6f));
        driver.moveTo(aimAt(0.3f));
        driver.release();
        return std::pair{pressed, value};
    };
    const auto [pressedStraight, draggedStraight] = pressAndDrag({0, 0, -1});
    // Loose bounds, which show that the press and the drag took effect. The slanted rays are then
    // held closely to the straight one's results.
    EXPECT_GT(pressedStraight, 0.6f);
    EXPECT_LT(draggedStraight, 0.4f);
    for (const Vec3 direction : {Vec3(1, 0, -1), Vec3(-0.7f, 0.2f, -1)}) {
        const auto [pressed, dragged] = pressAndDrag(direction);
        EXPECT_NEAR(pressed, pressedStraight, 1e-4f) << direction.x;
        EXPECT_NEAR(dragged, draggedStraight, 1e-4f) << direction.x;
    }
}

TEST(Tooltips, TheyWaitForARestAndThenFollowThePointerAlongARow) {
    GuiDriver driver([] {
        gui().add(
            ActionButton{.label = "@A", .zone = {.tooltip = Tooltip{.title = "@About A", .shortcut = Signal::Undo}}});
        gui().add(ActionButton{.label = "@B", .zone = {.tooltip = zq::makeInfoMessage("@About B", "@More")}});
    });
    // Set on the interface that the driver has made, so it can come only after the driver. It
    // gives the same text for every signal, and the tooltip puts that in brackets.
    gui().shortcutText = [](SignalPayload) { return LocString("@Ctrl+Z"); };
    driver.moveTo(driver.boxOf("A").center());
    // The pointer has arrived but has not rested yet.
    EXPECT_FALSE(driver.shows("About A"));
    driver.wait(0.5);
    EXPECT_TRUE(driver.shows("(Ctrl+Z)"));
    // One frame is enough here: while a tooltip shows, the neighbour's follows without another
    // wait.
    driver.moveTo(driver.boxOf("B").center());
    EXPECT_TRUE(driver.shows("More"));

    // A second away from both buttons ends that, and the next tooltip has to be waited for again.
    driver.moveTo(kEmptySpot);
    driver.wait(1);
    driver.moveTo(driver.boxOf("A").center());
    EXPECT_FALSE(driver.shows("About A"));
}

TEST(Tooltips, AMessageThatIsDisabledWithTheFieldBesideItStillExplainsItself) {
    for (const bool enabled : {true, false}) {
        GuiDriver driver([&] {
            gui().add(Message{
                .message = {.title = "@Needs a layer"}, .kind = Message::Kind::Alert, .zone = {.enabled = enabled}});
        });
        // Hovering finds the marker by its icon, since the message draws no text until its tooltip
        // shows.
        EXPECT_TRUE(driver.restingShows(driver.iconAt(SvgIcon::MessageAlert), "Needs a layer")) << enabled;
    }
}

TEST(Tooltips, AnInformationMarkerShowsACardOfAHeadingOverItsWrappedText) {
    constexpr float kMaxWidth = 200;
    GuiDriver driver([] {
        gui().add(Message{.message = zq::makeInfoMessage(
                              "@Units", "@The scale that one unit of the scene takes in the written file", kMaxWidth)});
    });
    driver.moveTo(driver.iconAt(SvgIcon::MessageInfo));
    driver.wait(0.1);
    const DrawItem* heading = driver.find("Units");
    const DrawItem* text = driver.find("The scale that one unit of the scene takes in the written file");
    ASSERT_TRUE(heading && text);
    // A heading, not a second line of body text, and the card's own title line is not there as well.
    EXPECT_EQ(heading->text.style.font, TextData::Font::Bold);
    EXPECT_GT(heading->text.style.size, text->text.style.size);
    // Counts whole matches over the list: a card that drew its title in the tooltip's own line too
    // would give 2.
    EXPECT_EQ(
        std::ranges::count_if(driver.drawList().items,
                              [](const DrawItem& item) { return std::string_view(item.text.text.text()) == "Units"; }),
        1);
    // Of the two differences the one between facing edges is positive and the other negative, so
    // the larger is the gap whichever stands on top. With the heading from 100 to 120 and the text
    // from 60 to 88, they are -60 and 12.
    const float gap =
        std::max(text->borderBox.min.y - heading->borderBox.max.y, heading->borderBox.min.y - text->borderBox.max.y);
    EXPECT_NEAR(gap, 12, 0.5f);
    // The card, in the tooltip's panel, keeps 16 free on each side and wraps the text within its greatest width.
    const DrawItem* panel = nullptr;
    // Looks for the smallest box around both texts: a candidate replaces the current one only if
    // it lies inside it, so the window's larger boxes give way to the tooltip's panel.
    for (const DrawItem& item : driver.drawList().items)
        if (item.look.kind != LookKind::Text && item.borderBox.contains(heading->borderBox) &&
            item.borderBox.contains(text->borderBox) && (!panel || panel->borderBox.contains(item.borderBox)))
            panel = &item;
    ASSERT_TRUE(panel);
    const Rect2f card = panel->contentBox;
    EXPECT_NEAR(heading->borderBox.min.x - card.min.x, 16, 0.5f);
    // A lower bound only, because wrapped lines may end short of the right edge.
    EXPECT_GE(card.max.x - text->borderBox.max.x, 16 - 0.5f);
    EXPECT_LE(card.width(), kMaxWidth + 0.5f);
    // The measurer makes a line exactly as high as the font size, so more than 1.5 sizes means at
    // least two lines.
    EXPECT_GT(text->borderBox.height(), 1.5f * text->text.style.size);
}

TEST(Tooltips, AClickWhereATooltipLiesGoesToItsOwner) {
    // A large picture whose tooltip shows a picture too, as a result of a search does, and a button at the window's
    // foot, whose tooltip the window's edge lifts over the pointer.
    struct Case {
        // The name goes into the failure messages; `owner` adds the widget and tells whether it
        // was clicked in this frame.
        const char* name;
        Vec2 windowSize;
        std::function<bool()> owner;
    };
    const Case cases[] = {
        {"a picture with a picture in its tooltip", GuiDriver::kWindowSize,
         [] {
             bool clicked = false;
             gui().add(Image{
                 .onClick = [&] { clicked = true; },
                 .zone = {.width = 200, .height = 200, .tooltip = Tooltip{.body = [] {
                                                           gui().add(Image{.zone = {.width = 120, .height = 120}});
                                                           gui().add(Body{.label = "@Preview"});
                                                       }}}});
             return clicked;
         }},
        {"a button at the window's foot",
         {300, 44},
         [] {
             return gui().add(ActionButton{.label = "@Erase", .zone = {.tooltip = Tooltip{.title = "@About Erase"}}});
         }},
    };
    for (const Case& tried : cases) {
        int clicks = 0;
        Rect2f owner;
        GuiDriver driver(
            [&] {
                const auto column = gui().add(Col{.hugH = true, .hugV = true});
                clicks += tried.owner();
                // Must follow the owner directly, as it asks for the last child added. `match` can
                // be null, as when no earlier layout exists yet, and `owner` then stays as it was.
                if (const Zone* laidOut = gui().frame().lastChild.zone->match) owner = laidOut->box;
            },
            tried.windowSize);
        // Gives the lookup above an earlier layout to find, so that `owner` holds the widget's box
        // before it is used.
        driver.frame();
        // The pointer rests near the owner's top, and its tooltip shows below it, over the owner.
        const Vec2 rest{owner.min.x + 12, owner.max.y - 4};
        const auto showTooltip = [&] {
            // A second away from the owner lets the last tooltip go, so each call begins from the
            // same state.
            driver.moveTo(kEmptySpot);
            driver.wait(1);
            driver.moveTo(rest);
            driver.wait(1);
            const std::vector<Rect2f> tips = driver.boxesOf(LookKind::Panel);
            // An empty rectangle stands for no tooltip or several panels, and the checks on it
            // then fail.
            return tips.size() == 1 ? tips[0].intersection(owner) : Rect2f{};
        };
        const Rect2f over = showTooltip();
        ASSERT_FALSE(over.isEmpty()) << tried.name << ": the tooltip shows over its owner";

        // The middle and two opposite corners of the overlap, 2 units inside so that rounding does
        // not put them on its edge.
        for (const Vec2 point : {over.center(), over.min + Vec2(2), over.max - Vec2(2)}) {
            // The press in the frame in which the pointer comes onto the tooltip, and in the one after.
            for (const bool moveFirst : {false, true}) {
                // The points were worked out from the first overlap and mean something only if the
                // tooltip returns to the same place.
                ASSERT_EQ(showTooltip(), over) << tried.name;
                if (moveFirst) {
                    driver.moveTo(point);
                    EXPECT_EQ(driver.boxesOf(LookKind::Panel).size(), 1u) << tried.name << ": the tooltip stays";
                }
                // Clicks add up over all points, so each one is compared with the count just
                // before it.
                const int before = clicks;
                driver.click(point);
                EXPECT_EQ(clicks, before + 1) << tried.name << (moveFirst ? ": a click on" : ": a click onto")
                                              << " the tooltip over the owner at " << point.x << ", " << point.y;
            }
        }
    }
}

// The ways to give a widget its tooltips: the field for the enabled state alone, the setter for
// both states, or the setter with another text for the disabled state afterwards.
enum class TooltipsSet { EnabledOnly, ThroughSetter, SetterThenDisabled };

struct TooltipCase {
    bool enabled;
    TooltipsSet set;
    // The one text that should show, or empty when neither may.
    std::string_view shown;
};

template <class Widget>
void addWithTooltips(Widget widget, const TooltipCase& tried) {
    // The widget is taken by value, so its zone can be changed here before it is added.
    widget.zone.enabled = tried.enabled;
    if (tried.set == TooltipsSet::EnabledOnly)
        widget.zone.tooltip = Tooltip{.title = "@About it"};
    else
        widget.setTooltip(Tooltip{.title = "@About it"});
    // Has to come after the setter, which fills the tooltip for the disabled state as well and
    // would overwrite this one.
    if (tried.set == TooltipsSet::SetterThenDisabled) widget.zone.disabledTooltip = Tooltip{.title = "@Why not"};
    gui().add(widget);
}

TEST(Tooltips, ADisabledWidgetShowsItsDisabledTooltipOrOneSetForBothStates) {
    bool on = false;
    float amount = 0.5f;
    int32_t chosen = 0;
    std::string text;
    // The button shows the chosen entry.
    const std::array<LocString, 2> choices{LocString("@Target"), LocString("@Second")};
    // Wraps each kind of widget in a function of one type, so that the loops can run over all of
    // them. Each shows the text "Target", by which the pointer finds it.
    const std::vector<std::pair<const char*, std::function<void(const TooltipCase&)>>> kinds{
        {"switch", [&](const TooltipCase& c) { addWithTooltips(Switch{.label = "@Target", .value = &on}, c); }},
        {"slider", [&](const TooltipCase& c) { addWithTooltips(Slider{.label = "@Target", .value = &amount}, c); }},
        {"picker", [&](const TooltipCase& c) { addWithTooltips(Picker{.value = &chosen, .labels = choices}, c); }},
        {"text input",
         [&](const TooltipCase& c) { addWithTooltips(TextInput{.bind = &text, .placeholder = "@Target"}, c); }},
        {"tab", [&](const TooltipCase& c) { addWithTooltips(Tab{.label = "@Target"}, c); }},
        {"option", [&](const TooltipCase& c) { addWithTooltips(Option{.label = "@Target"}, c); }},
    };
    // Without a disabled tooltip a disabled widget stays silent; with the setter it shows the
    // common text, unless one for the disabled state replaced it.
    const std::array cases{TooltipCase{true, TooltipsSet::EnabledOnly, "About it"},
                           TooltipCase{false, TooltipsSet::EnabledOnly, ""},
                           TooltipCase{true, TooltipsSet::ThroughSetter, "About it"},
                           TooltipCase{false, TooltipsSet::ThroughSetter, "About it"},
                           TooltipCase{true, TooltipsSet::SetterThenDisabled, "About it"},
                           TooltipCase{false, TooltipsSet::SetterThenDisabled, "Why not"}};
    for (const auto& [name, add] : kinds)
        for (const TooltipCase& tried : cases) {
            // A new driver for each case, so that no tooltip or resting time carries over.
            GuiDriver driver([&] { add(tried); });
            driver.moveTo(driver.boxOf("Target").center());
            driver.wait(1);
            // Names the kind, the state and the number of the TooltipsSet value in a failure
            // message.
            const std::string where = std::string(name) + (tried.enabled ? ", enabled, " : ", disabled, ") +
                                      std::to_string(static_cast<int>(tried.set));
            EXPECT_EQ(driver.shows("About it"), tried.shown == "About it") << where;
            EXPECT_EQ(driver.shows("Why not"), tried.shown == "Why not") << where;
        }
}

TEST(Tooltips, WhileItsPopoverShowsARowOrAnActionButtonKeepsItsTooltipBackAndAButtonDoesNot) {
    enum class Owner { ActionButton, Button, Row };
    const struct {
        Owner owner;
        const char* name;
        // Whether the tooltip stays away while the popover is open.
        bool keepsBack;
    } owners[] = {
        {Owner::ActionButton, "action button", true}, {Owner::Button, "button", false}, {Owner::Row, "row", true}};
    for (const auto& [owner, kind, keepsBack] : owners) {
        GuiDriver driver([&] {
            const Popover popover{.content = [] { gui().add(Body{.label = "@Inside"}); },
                                  .placement = Placement::Below};
            const Tooltip tooltip{.title = "@About it"};
            switch (owner) {
                case Owner::ActionButton:
                    gui().add(ActionButton{.label = "@Target", .zone = {.popover = popover, .tooltip = tooltip}});
                    break;
                case Owner::Button:
                    gui().add(Button{.label = "@Target", .zone = {.popover = popover, .tooltip = tooltip}});
                    break;
                case Owner::Row: {
                    // Named, so that the row is still open when the text is added to it.
                    const auto row =
                        gui().add(Row{.hugH = true, .hugV = true, .zone = {.popover = popover, .tooltip = tooltip}});
                    gui().add(Body{.label = "@Target"});
                    break;
                }
            }
        });
        // The popover opens on its default, the secondary button, and the pointer stays on the
        // owner, where it rests for a second.
        driver.click(driver.boxOf("Target").center(), &ZoneInput::secondary);
        driver.wait(1);
        ASSERT_TRUE(driver.shows("Inside")) << kind;
        // The pointer rested long enough for a tooltip, so its absence comes from the open popover
        // and not from the wait.
        EXPECT_EQ(driver.shows("About it"), !keepsBack) << kind;
        // Once the popover has closed, all show their tooltips.
        driver.click(kEmptySpot);
        driver.moveTo(driver.boxOf("Target").center());
        driver.wait(1);
        EXPECT_FALSE(driver.shows("Inside")) << kind;
        EXPECT_TRUE(driver.shows("About it")) << kind;
    }
}

TEST(Tooltips, ALongTitleWrapsAtTheTooltipWidthAndAShortOneKeepsOneLine) {
    std::string longTitle;
    // 300 characters, each half the font size wide, would be 150 font sizes in one line.
    for (int i = 0; i < 60; ++i)
        longTitle += "word ";
    const struct {
        std::string title;
        bool wraps;
    } cases[] = {{"Short", false}, {longTitle, true}};
    for (const auto& [title, wraps] : cases) {
        GuiDriver driver([&] {
            gui().add(ActionButton{.label = "@A", .zone = {.tooltip = Tooltip{.title = LocString::literal(title)}}});
        });
        driver.moveTo(driver.boxOf("A").center());
        driver.wait(0.5);
        const Rect2f box = driver.boxOf(title);
        const Rect2f button = driver.boxOf("A");
        EXPECT_LE(box.max.x - box.min.x, kTooltipWrapWidth) << title;
        // The button's label is one line high and serves as the measure; anything above 1.5 times
        // that has wrapped.
        EXPECT_EQ(box.max.y - box.min.y > 1.5f * (button.max.y - button.min.y), wraps) << title;
    }
}

TEST(Dialogs, TheLatestOneTakesAllClicksAndIsCancelledFirst) {
    // `second` is set by the button inside the first dialog, so the dialog added earlier in the
    // frame is the one that opens later.
    bool first = true, second = false;
    int behind = 0;
    GuiDriver driver([&] {
        behind += gui().add(Button{.label = "@Behind"});
        gui().add(Dialog{.content = [] { gui().add(Body{.label = "@Second"}); }, .open = &second, .panel = true});
        gui().add(Dialog{.content = [&] { second |= gui().add(Button{.label = "@More"}); },
                         .open = &first,
                         .closesOutside = true,
                         .panel = true});
    });
    driver.click("More");
    // Depth follows the order of opening, not the order in which the dialogs are added.
    EXPECT_GT(driver.find("Second")->depth, driver.find("More")->depth);
    // The second dialog takes this click and does not close on clicks outside, so nothing changes
    // and the button behind is not reached.
    driver.click("Behind");
    EXPECT_TRUE(first && second && gui().wasShowingDialog());

    // One cancel closes one dialog, the topmost; the first stays open.
    driver.input.cancelPressed = true;
    driver.frame();
    EXPECT_TRUE(first && !second);
    // Now the first dialog is on top, and it does close on a click outside. That click is used up
    // by the closing, so `behind` is still 0, and it takes another click to reach the button.
    driver.click("Behind");
    EXPECT_FALSE(first || gui().wasShowingDialog());
    EXPECT_EQ(behind, 0);
    driver.click("Behind");
    EXPECT_EQ(behind, 1);
}

TEST(Dialogs, AForcedStateOverridesTheOpenFlagWhichReceivesIt) {
    for (const bool forced : {false, true}) {
        // Starts as the opposite of the forced state, so both rounds show that the flag is
        // overwritten.
        bool open = !forced;
        GuiDriver driver([&] {
            gui().add(
                Dialog{.content = [] { gui().add(Body{.label = "@Inside"}); }, .open = &open, .forceOpen = forced});
        });
        driver.frame();
        EXPECT_EQ(open, forced);
        EXPECT_EQ(driver.shows("Inside"), forced);
    }
}

TEST(Dialogs, ADialogThatOpensOverAnOpenPopoverOrListTakesTheClickOnItsButton) {
    std::vector<LocString> labels;
    for (int i = 0; i < 40; ++i)
        labels.push_back(LocString::literal("Entry " + std::to_string(i)));
    int32_t index = 0;
    // 700 by 550 in a window of 800 by 600, large enough to lie over the dialog's button.
    const auto cover = [] { const auto area = gui().add(Col{.zone = {.width = 700, .height = 550}}); };
    const struct {
        std::string_view name;
        std::function<void()> opener;
        // The text to click so that the popover or list opens; the picker shows its chosen entry,
        // number 0.
        std::string_view opens;
    } cases[] = {
        {"popover",
         [&] {
             gui().add(ActionButton{.label = "@Menu",
                                    .zone = {.popover = Popover{.content = cover,
                                                                .placement = Placement::Below,
                                                                .open = opensOn(TriggerEvent::OnPrimaryPress)}}});
         },
         "Menu"},
        {"list", [&] { gui().add(Picker{.value = &index, .labels = labels}); }, "Entry 0"},
    };
    // A desktop adds its dialogs before the bars whose popovers and lists cover them.
    for (const bool dialogFirst : {false, true})
        for (const auto& [name, opener, opens] : cases) {
            // Closed at first, because the popover or list has to be open before the dialog
            // appears.
            bool open = false;
            int saves = 0;
            const auto dialog = [&] {
                gui().add(Dialog{
                    .content = [&] { saves += gui().add(Button{.label = "@Save"}); }, .open = &open, .panel = true});
            };
            GuiDriver driver([&] {
                if (dialogFirst) dialog();
                opener();
                if (!dialogFirst) dialog();
            });
            const std::string order = dialogFirst ? " added after the dialog" : " added before the dialog";
            driver.click(opens);
            ASSERT_FALSE(driver.boxesOf(LookKind::Panel).empty()) << name << order;
            // It covers the dialog that opens; the pointer goes to the dialog's button in a frame of its own.
            open = true;
            driver.frame();
            driver.moveTo(driver.boxOf("Save").center());
            driver.click("Save");
            EXPECT_EQ(saves, 1) << name << order;
            // A single panel is left, the dialog's own, so the popover or list has closed. The
            // words after it complete the message of a failure.
            EXPECT_EQ(driver.boxesOf(LookKind::Panel).size(), 1u) << name << order << " stays open behind the dialog";
        }
}

TEST(Scrolling, TheWheelAndTheThumbReachTheEndOfALongList) {
    float offset = 0;
    int clicks = 0;
    GuiDriver driver([&] {
        const auto list = gui().add(Col{.spacing = 0, .zone = {.overflow = Overflow::Scroll}});
        // The offset is taken as the list opens, so it tells where this frame draws it.
        offset = list.scrollOffset.y;
        for (int i = 0; i < 1000; ++i)
            clicks += gui().add(ActionButton{.label = LocString::literal(std::to_string(i)), .stretchy = true});
    });
    driver.input.wheel = -1;
    // The wheel is set first and used by the frame of this move, which brings the pointer onto the
    // list; afterwards the driver clears it.
    driver.moveTo({});
    EXPECT_NEAR(offset, 300, 0.01);
    EXPECT_FALSE(driver.shows("0"));

    // The scroll bar is the last item drawn, and entry 1 of its thumbs is the vertical one.
    driver.moveTo(driver.drawList().items.back().thumbs[1].box.center());
    driver.press();
    // Far below the window's edge at -300, so the thumb has to stop at the end of its track.
    driver.moveTo({0, -1000});
    driver.release();
    // The last button ends exactly at the window's lower edge, with no space left under it.
    EXPECT_EQ(driver.itemsOf(LookKind::RoundedBox).back().borderBox.min.y, -300);
    EXPECT_TRUE(driver.shows("999"));
    // Neither the press on the thumb nor the release far below may reach a button in the list.
    EXPECT_EQ(clicks, 0);
}

TEST(Scrolling, TheWheelScrollsEveryListUnderThePointerThatOverflowsAndNoneBesideIt) {
    // A list inside a list, and a list beside them; the pointer rests on the inner list.
    float outer = 0, inner = 0, beside = 0;
    const auto rows = [](int count) {
        // 40 rows of 24 make 960, more than the 400 of the outer lists and the 200 of the inner
        // one, so all three overflow.
        for (int i = 0; i < count; ++i)
            gui().add(Spacer{.size = 24});
    };
    GuiDriver driver([&] {
        const auto row = gui().add(Row{.alignV = Align::Start});
        {
            const auto list =
                gui().add(Col{.spacing = 0, .zone = {.width = 300, .height = 400, .overflow = Overflow::Scroll}});
            outer = list.scrollOffset.y;
            {
                const auto nested = gui().add(
                    Col{.spacing = 0, .hugV = true, .zone = {.maxDims = {200, 200}, .overflow = Overflow::Scroll}});
                inner = nested.scrollOffset.y;
                rows(40);
            }
            rows(40);
        }
        const auto other =
            gui().add(Col{.spacing = 0, .zone = {.width = 300, .height = 400, .overflow = Overflow::Scroll}});
        beside = other.scrollOffset.y;
        rows(40);
    });
    // 100 to the right of the window's top left corner and 100 below it, inside the inner list of
    // 200 by 200 and so inside the outer one too.
    driver.moveTo({-300, 200});
    driver.input.wheel = -1;
    driver.frame();
    driver.frame();
    EXPECT_GT(outer, 0);
    EXPECT_GT(inner, 0);
    // This list overflows as well, so it stays still only because the pointer is not over it.
    EXPECT_EQ(beside, 0);
}

TEST(Scrolling, AListThatHugsItsContentShowsItAllUpToItsGreatestHeightAndScrollsBeyond) {
    constexpr float kRow = 24, kGreatest = 100;
    // 2 rows take 48 and show whole; 10 would take 240 and are cut to 100.
    for (const int rows : {2, 10}) {
        float viewHeight = 0;
        GuiDriver driver([&] {
            const auto list = gui().add(Col{
                .spacing = 0, .hugV = true, .zone = {.maxDims = {kInfinity, kGreatest}, .overflow = Overflow::Scroll}});
            viewHeight = list.viewSize.y;
            for (int i = 0; i < rows; ++i)
                gui().add(Spacer{.size = kRow});
        });
        // The height is read as the list opens, before its rows are added, so the first frame
        // cannot know it yet.
        driver.frame();
        EXPECT_EQ(viewHeight, std::min(rows * kRow, kGreatest)) << rows;
    }
}

TEST(Dragging, ARowIsDroppedOnTheNearestTargetOfItsGroup) {
    std::vector<int> drops;
    GuiDriver driver([&] {
        for (int i = 0; i < 3; ++i) {
            const auto row =
                gui().add(Row{.hugV = true, .hittable = true, .zone = {.height = 20, .dragGroup = 1, .dropGroup = 1}});
            gui().add(Body{.label = LocString::literal(std::to_string(i))});
            // Counted for the row that receives the drop, not for the one that is dragged.
            if (row.dropped) drops.push_back(i);
        }
    });
    // A plain click, which must not count as a drop: the list of drops below holds a single entry.
    driver.click("1");
    driver.moveTo(driver.boxOf("0").center());
    driver.press();
    // 13 below the middle of the last label, more than half of the row's height of 20, so the
    // pointer is past the row and the drop goes to the nearest one.
    driver.moveTo({0, driver.boxOf("2").center().y + 13});
    driver.release();
    EXPECT_EQ(drops, std::vector{2});
}

TEST(Dragging, AHandleJumpsToAPressBesideItAndKeepsItsOffsetWhenGrabbed) {
    // Equal steps along the track multiply the value by equal factors, so halfway between 1 and
    // 100 lies 10.
    const ValueMapping mapping{.min = 1, .max = 100, .logarithmic = true};
    float value = 1;
    GuiDriver driver([&] {
        const ZoneResult track =
            gui().leaf(ZoneGui::idOf(), {.style = {.minDims = {800, 20}, .hitMode = HitMode::Target}});
        // Yields a position only while the handle is being moved; otherwise the value is left
        // alone.
        if (const auto moved = ZoneGui::_dragValues(track, {mapping.positionOf(value), 0}, {.grabReach = {10, 10}}))
            value = *mapping.valueAt(moved->x);
    });
    // The track runs from -400 to 400, so 0 is its middle. The handle stood at the left end, out
    // of reach, and jumps to the press.
    driver.click(Vec2{0, 290});
    EXPECT_FLOAT_EQ(value, 10);
    // 8 beside the handle and within the reach of 10, so the handle is grabbed where it is. A jump
    // would go to 408 / 800 = 0.51 and give about 10.47.
    driver.click(Vec2{8, 290});
    EXPECT_FLOAT_EQ(value, 10);
    driver.press();
    // Beyond the right end, where the position stops at 1 and the value at 100.
    driver.moveTo({2000, 0});
    EXPECT_FLOAT_EQ(value, 100);

    // A logarithmic range cannot start at 0, so there is no value to return. The empty range below
    // gives position 0 instead of dividing by its width of zero.
    EXPECT_FALSE((ValueMapping{.min = 0, .max = 1, .logarithmic = true}.valueAt(0.5f)));
    EXPECT_EQ((ValueMapping{.min = 3, .max = 3}.positionOf(3)), 0);
}

TEST(Dragging, AWrapModeOfNoKnownKindIsReportedAndTheHandleStays) {
    // Made before the driver, so it stands ready through every frame, including the first.
    morvane::test::ExpectAssertion reported("Unknown wrap mode.");
    bool held = false;
    std::optional<Vec2> moved;
    GuiDriver driver([&] {
        const ZoneResult track =
            gui().leaf(ZoneGui::idOf(), {.style = {.minDims = {800, 20}, .hitMode = HitMode::Target}});
        held = track.held;
        // 4 names no wrap mode. The result is overwritten in each frame, so the check sees the
        // frame of the last move.
        moved = ZoneGui::_dragValues(track, {0.25f, 0}, {.wrap = static_cast<DragWrap>(4)});
    });
    driver.moveTo(Vec2{0, 290});
    driver.press();
    driver.moveTo(Vec2{100, 290});
    // Shows that the drag was under way; without it an empty result could simply mean that the
    // track was not pressed.
    ASSERT_TRUE(held);
    EXPECT_FALSE(moved);
}

TEST(Progress, ItNeverRoundsUpToDone) {
    // 99.9 per cent would round to 100 and look finished, so the number is cut down to 99.
    GuiDriver driver([] { gui().add(Progress{.title = "@Working", .fraction = 0.999f}); });
    EXPECT_TRUE(driver.shows("99%"));
    EXPECT_EQ(driver.itemsOf(LookKind::Progress).front().contentBox.height(), 6);
}

} // namespace
} // namespace zgui

namespace zgui {
namespace {

TEST(Progress, ItsCloseButtonStaysWhereItWasWhileTheDetailChanges) {
    // The longest text comes first and sets the position that the shorter and the empty ones are
    // compared with. The panel leaves 280 - 2 * 16 = 248 for it, too narrow for one line at
    // ordinary text sizes.
    std::string detail = "Chair: Reducing the polygons of every layer of the asset";
    int closes = 0;
    GuiDriver driver([&] {
        const auto row = gui().add(Row{.hugH = true, .hugV = true});
        const auto panel = gui().add(Panel{.zone = {.width = 280, .padding = Insets::all(16)}});
        closes += gui().add(
            Progress{.title = "@Exporting", .detail = LocString::literal(detail), .fraction = 0.3f, .closable = true});
    });
    // Both coordinates are compared with this first position and not with the previous one, so
    // small shifts cannot add up unnoticed.
    const Vec2 first = driver.iconAt(SvgIcon::PanelClose);
    for (const char* next : {"Chair: Writing", "Table: Reducing the polygons of every layer of the asset", ""}) {
        detail = next;
        driver.frame();
        const Vec2 now = driver.iconAt(SvgIcon::PanelClose);
        EXPECT_FLOAT_EQ(now.x, first.x) << next;
        EXPECT_FLOAT_EQ(now.y, first.y) << next;
    }
    // Clicks the first position after all the changes, so the button not only is drawn there but
    // also answers there.
    driver.click(first);
    EXPECT_EQ(closes, 1);
}

} // namespace
} // namespace zgui
