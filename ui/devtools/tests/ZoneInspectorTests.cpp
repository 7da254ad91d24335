/*
 * Drives the zone inspector over small widget trees and checks what it selects, prints, draws and
 * launches. A test makes a GuiDriver with a function that builds the tree, calls start() to turn
 * recording on, makes the inspector, rests the pointer on a text and calls handleF1(). The
 * property lines, tree rows and overlay outlines then describe that selection. A second F1 soon
 * after the first runs the editor command, which is checked through a file that a child process
 * writes. The toolkit's time is the driver's clock, while the wait for that process runs in real
 * time.
 */
#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "engine/core/File.h"
#include "engine/core/Hash.h"
#include "engine/devui/testing/DeveloperWindowText.h"
#include "engine/devui/testing/HeadlessImGui.h"
#include "tests/support/LogCapture.h"
#include "ui/devtools/ZoneInspector.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/testing/GuiDriver.h"
#include "ui/widgets/testing/WidgetGallery.h"
#include "ui/widgets/value/Pickers.h"

namespace zq {
namespace {

using morvane::Path;
using morvane::PathRoot;
using testing::Contains;
using testing::ElementsAre;
using zgui::gui;
using zgui::test::GuiDriver;

/// The inspector looks at the driver's toolkit, which records paths and call sites from the second frame on.
class Inspecting : public testing::Test {
protected:
    void SetUp() override {
        // Switched on before a driver builds its widgets, because the tests compare a zone's
        // recorded line with the line of its add call.
        zgui::recordCallSites(true);
        morvane::settings::textEditor.set("");
    }
    void TearDown() override {
        zgui::recordCallSites(false);
        morvane::settings::textEditor.set("");
    }

    static void start(GuiDriver& driver) {
        // gui() has to mean the driver's toolkit here, so make the driver first. The frame comes
        // after the switch so that it is recorded.
        gui().engine().debug().recording = true;
        driver.frame();
    }
    /// Rests the pointer on the text, and runs the frames that hit-test it.
    static void hover(GuiDriver& driver, std::string_view text) {
        // Texts are looked up without the "@" that starts the labels in the code. The number of
        // frames matters too: the hit-time test counts exactly two from here.
        driver.moveTo(driver.boxOf(text).center());
        driver.frame();
        driver.frame();
    }
    /// Presses F1 twice over "Open source" and waits for what the editor command writes into the file, up to its
    /// closing ";". The command is a program of its own, which a busy machine may be slow to start.
    static std::optional<std::string> argumentsAfterF1Twice(const Path& written);
};

// The line of the second button's add call, or 0 until twoButtons has run once.
int g_buttonLine = 0;

// The second button's four margins all differ, so a mix-up of sides would show: 3 left, 1 top, 5
// right and 2 bottom.
void twoButtons() {
    const auto row = gui().add(zgui::Row{.spacing = 8, .zone = {.padding = zgui::Insets::all(4)}});
    gui().add(zgui::Button{.label = "@Apply"});
    // The + 1 holds only while the add call stands directly below. A line put between them, even a
    // comment, would make the checks of the source line fail.
    g_buttonLine = __LINE__ + 1;
    gui().add(zgui::Button{.label = "@Open source",
                           .zone = {.overflow = zgui::Overflow::Truncate, .margin = zgui::Insets::sides(3, 1, 5, 2)}});
}

// The caller must remove the file first, since old contents ending in ";" would end the wait at
// once. The presses are a tenth of a second apart on the driver's clock, which counts as a double
// press.
std::optional<std::string> Inspecting::argumentsAfterF1Twice(const Path& written) {
    GuiDriver driver(twoButtons);
    start(driver);
    ZoneInspector inspector(gui().engine());
    hover(driver, "Open source");
    inspector.handleF1();
    driver.clock.advance(0.1);
    driver.frame();
    inspector.handleF1();

    // The child process does not follow the driver's clock, so the deadline uses the steady clock.
    // A file that is missing or has no closing ";" yet is read again 50 milliseconds later, and
    // after five minutes the caller gets nullopt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (auto text = written.readAll(); text && text->ends_with(";")) return text;
    }
    return std::nullopt;
}

/// Reads a number pair "[x y]" that follows `title` in one of the lines.
Vec2 pairAfter(const std::vector<std::string>& lines, std::string_view title) {
    // The first line that starts with the title decides, so the title needs its exact blanks, as
    // in "Border  Box:". From "Border  Box: [120 24]" it reads (120, 24). If no line fits, the
    // test is marked as failed but goes on with a default pair.
    for (const std::string& line : lines) {
        if (!line.starts_with(title)) continue;
        Vec2 pair;
        EXPECT_EQ(std::sscanf(line.c_str() + title.size(), " [%f %f]", &pair.x, &pair.y), 2) << line;
        return pair;
    }
    ADD_FAILURE() << "No line " << title;
    return {};
}

TEST_F(Inspecting, F1OverAButtonSelectsItsZoneAndShowsTheBoxesOfItsLayout) {
    GuiDriver driver(twoButtons);
    start(driver);
    ZoneInspector inspector(gui().engine());
    hover(driver, "Open source");
    inspector.handleF1();
    ASSERT_FALSE(inspector.selected().empty());
    const auto found = gui().engine().laidOutZones().findByPath(inspector.selected());
    // A path can lead to several zones when siblings share an id, so the test makes sure that it
    // means one.
    ASSERT_EQ(found.size(), 1u);
    const zgui::ZoneId id = found.front()->id;
    ASSERT_TRUE(zgui::callSiteOf(id));
    EXPECT_EQ(zgui::callSiteOf(id)->line, uint32_t(g_buttonLine));

    // The button's own item of the draw list: the boxes that the renderer draws.
    const zgui::DrawItem* drawn = nullptr;
    // The loop does not stop at a match, so the last one wins and an enclosing box earlier in the
    // list is passed over. Text items are skipped because the label covers the same centre.
    for (const zgui::DrawItem& item : driver.drawList().items)
        if (item.borderBox.contains(driver.boxOf("Open source").center()) && item.look.kind != zgui::LookKind::Text)
            drawn = &item;
    ASSERT_NE(drawn, nullptr);
    const auto lines = inspector.propertyLines();
    const auto sizeOf = [](const Rect2f& box) { return box.max - box.min; };
    // These sizes are read back from text and compared exactly, which works only while the text
    // shows them in full.
    EXPECT_EQ(pairAfter(lines, "Border  Box:"), sizeOf(drawn->borderBox));
    EXPECT_EQ(pairAfter(lines, "Padding Box:"), sizeOf(drawn->paddingBox));
    EXPECT_EQ(pairAfter(lines, "Content Box:"), sizeOf(drawn->contentBox));
    // The margin adds 3 + 5 = 8 to the width and 1 + 2 = 3 to the height.
    EXPECT_EQ(pairAfter(lines, "Margin  Box:"), sizeOf(drawn->borderBox) + Vec2(8, 3));
    EXPECT_THAT(lines, Contains("Margin:  H=[3.00 5.00] V=[1.00 2.00]"));
    EXPECT_THAT(lines, Contains("StretchToMax:       (F, F, F)"));
    // The number of the way that the zone lets its content overflow.
    static_assert(static_cast<int>(zgui::Overflow::Truncate) == 3);
    EXPECT_THAT(lines, Contains("Overflow Id:        3"));
    EXPECT_THAT(lines, Contains(fmt::format("Margin  Box Z:    {:.2f}", found.front()->depth)));
    EXPECT_THAT(lines, Contains(fmt::format("ZoneInspectorTests.cpp:{} {}", g_buttonLine, 5)));
}

TEST_F(Inspecting, TheChosenZonesSourceLineHasItsEditButtonBeforeIt) {
    GuiDriver driver(twoButtons);
    start(driver);
    ZoneInspector inspector(gui().engine());
    hover(driver, "Open source");
    inspector.handleF1();
    ASSERT_FALSE(inspector.selected().empty());

    const morvane::test::HeadlessImGui imgui({1600, 1000});
    const morvane::test::DeveloperWindowText text;
    // ImGui applies the position and size to the next window only, so they are given again in each
    // frame. Just the last of the three frames is checked, which leaves the window two frames to
    // settle.
    for (int frame = 0; frame < 3; ++frame) {
        ImGui::GetIO().DeltaTime = 1.f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({1600, 1000});
        inspector.drawDebugWindow(false);
        ImGui::Render();
    }
    // Whatever editor command is set, the line that names the source has its button before it.
    EXPECT_THAT(text.lastFrame(),
                testing::ContainsRegex(fmt::format("Edit +ZoneInspectorTests\\.cpp:{} 5", g_buttonLine)));
}

TEST_F(Inspecting, TheHitTimesCountFromTheFirstHitOfTheZonesRunOfHitsAndFromItsLastHit) {
    GuiDriver driver(twoButtons);
    start(driver);
    ZoneInspector inspector(gui().engine());
    hover(driver, "Open source");
    inspector.handleF1();
    // One frame, `seconds` after the one before, with the pointer on `onto`.
    const auto afterFrame = [&](double seconds, std::string_view onto) {
        driver.input.pointer = driver.boxOf(onto).center();
        // The frame that follows the wait takes kFrameSeconds itself, so that much is taken off:
        // the step then ends exactly `seconds` after the last one.
        driver.wait(seconds - GuiDriver::kFrameSeconds);
        return inspector.propertyLines();
    };
    // The hover's frames have been hitting it for two frames already.
    constexpr double kHovered = 2 * GuiDriver::kFrameSeconds;
    // The time since the start runs on after the pointer leaves: 0.5, then 0.75, then 1.75, each
    // on top of the hover. The time since the end stays 0 during hits and then counts from the
    // last one: 0.25, then 0.25 + 1 = 1.25.
    const struct {
        double seconds;
        const char* onto;
        double sinceStart, sinceEnd;
        bool isHit;
    } steps[] = {
        {0.5, "Open source", kHovered + 0.5, 0, true},
        {0.25, "Apply", kHovered + 0.75, 0.25, false},
        {1, "Apply", kHovered + 1.75, 1.25, false},
        // Back on it, the hits start again.
        {2, "Open source", 0, 0, true},
        {0.5, "Open source", 0.5, 0, true},
    };
    // The steps share one inspector and one clock, so each builds on those before it and their
    // order matters.
    for (const auto& step : steps) {
        const auto lines = afterFrame(step.seconds, step.onto);
        SCOPED_TRACE(fmt::format("{} s later over {}", step.seconds, step.onto));
        EXPECT_THAT(lines, Contains(fmt::format("SecSinceHitStart:   {:3.2f}", step.sinceStart)));
        EXPECT_THAT(lines, Contains(fmt::format("SecSinceHitEnd:     {:3.2f}", step.sinceEnd)));
        EXPECT_THAT(lines, Contains(fmt::format("IsHit:              {}", step.isHit)));
    }
}

TEST_F(Inspecting, F1TwiceRunsTheEditorCommandWithTheFileAndTheLineAsArguments) {
    // The command below is formatted twice. Here fmt fills in this path and turns {{file}} into
    // {file}, which the inspector fills in later. The script writes its remaining arguments one to
    // a line, so the ";" comes last and tells the waiting loop that the file is complete.
    const Path written(PathRoot::TempDirectory, "zone-inspector-editor-arguments.txt");
    written.remove();
    // The program's words stay whole: no shell splits the file's path or reads the semicolon.
    settings::textEditor.set(fmt::format(
        R"cmd(python3 -c "import sys; open(sys.argv[1], 'w').write(chr(10).join(sys.argv[2:]))" {} {{file}} {{line}} ;)cmd",
        written.toString()));
    const std::optional<std::string> arguments = argumentsAfterF1Twice(written);
    ASSERT_TRUE(arguments);
    const std::string expected =
        fmt::format("{}\n{}\n;", findZoneSource("ZoneInspectorTests.cpp").toString(), g_buttonLine);
    EXPECT_EQ(*arguments, expected);
    EXPECT_TRUE(
        findZoneSource("ZoneInspectorTests.cpp").toString().ends_with("ui/devtools/tests/ZoneInspectorTests.cpp"));
    written.remove();
}

TEST_F(Inspecting, F1TwiceOpensTheLineInTheDevelopersEditorByDefault) {
    const Path written(PathRoot::TempDirectory, "zone-inspector-default-editor.txt");
    written.remove();
    settings::textEditor.set(settings::textEditor.defaultValue());
    // The editor that the developer names, given the line and the file as most editors take them.
    const std::string editor = fmt::format(
        R"cmd(python3 -c "import sys; open(sys.argv[1], 'w').write(chr(10).join(sys.argv[2:]) + chr(10) + ';')" {})cmd",
        written.toString());
    // A child process inherits the environment, so VISUAL has to be set before F1 is pressed. This
    // script adds the closing ";" itself, as the default command passes only the line and the
    // file.
    ASSERT_EQ(setenv("VISUAL", editor.c_str(), 1), 0);
    // Two programs start one after the other: the script, then the editor it names.
    const std::optional<std::string> arguments = argumentsAfterF1Twice(written);
    // Done before the ASSERT, which leaves the test when it fails and would keep VISUAL set for
    // the tests after it.
    unsetenv("VISUAL");
    ASSERT_TRUE(arguments);
    EXPECT_EQ(*arguments, fmt::format("+{}\n{}\n;", g_buttonLine, findZoneSource("ZoneInspectorTests.cpp").toString()));
    written.remove();
}

TEST_F(Inspecting, F1AfterTheDoubleClickTimeOnlySelectsAgain) {
    const morvane::test::LogCapture log(morvane::LogLevel::Info);
    GuiDriver driver(twoButtons);
    start(driver);
    ZoneInspector inspector(gui().engine());
    hover(driver, "Open source");
    inspector.handleF1();
    // After two seconds the next press selects again and starts a new pair. The third press comes
    // a tenth of a second after that one and so counts as its second.
    driver.clock.advance(2);
    driver.frame();
    inspector.handleF1();
    EXPECT_FALSE(inspector.selected().empty());
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("in editor"), std::string::npos) << line;
    // Twice in time, but with no command set, it only says so.
    driver.clock.advance(0.1);
    driver.frame();
    inspector.handleF1();
    EXPECT_THAT(log.lines(), Contains(testing::HasSubstr("no command is set in debug.textEditor")));
}

TEST(EditorCommand, WordsAreSplitAtBlanksAndFormattedWithoutAShell) {
    const struct {
        const char* command;
        std::vector<std::string> words;
        // Null means that the command must split into exactly `words`. Otherwise the message has
        // to end with this text, whatever comes before it.
        const char* error;
    } cases[] = {
        {"code --goto {file}:{line}", {"code", "--goto", "/src/a b.cpp:12"}, nullptr},
        {R"(vim "+{line}" "{file}")", {"vim", "+12", "/src/a b.cpp"}, nullptr},
        {"python {py} {file} {line}", {"python", "s.py", "/src/a b.cpp", "12"}, nullptr},
        {"echo {{literal}} $(rm -rf x); `y`", {"echo", "{literal}", "$(rm", "-rf", "x);", "`y`"}, nullptr},
        // The arguments take fmt's format specifications.
        {"edit +{line:04} {file:.4}", {"edit", "+0012", "/src"}, nullptr},
        // The errors are fmt's.
        {"edit {path}", {}, "argument not found"},
        {"edit {file", {}, "missing '}' in format string"},
        {"edit file}", {}, "unmatched '}' in format string"},
        {R"(edit "{file})", {}, "unmatched '\"' in the editor command"},
        {"   ", {}, "the editor command names no program"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.command);
        const auto words = editorCommand(entry.command, "/src/a b.cpp", 12, "s.py");
        if (entry.error) {
            ASSERT_FALSE(words.ok());
            EXPECT_THAT(words.error().text(), testing::EndsWith(entry.error));
        } else {
            ASSERT_TRUE(words.ok()) << words.error().text();
            EXPECT_EQ(*words, entry.words);
        }
    }
}

// Fixed ids let the test put a path together by hand and give two siblings the same id.
constexpr zgui::ZoneId kList = 0x51, kTwin = 0x52;

TEST_F(Inspecting, SiblingsOfOneIdPrintAsTwoBranches) {
    GuiDriver driver([] {
        const auto list = gui().add(zgui::Col{.zone = {.id = kList}});
        gui().add(zgui::Body{.label = "@first", .zone = {.id = kTwin}});
        gui().add(zgui::Body{.label = "@second", .zone = {.id = kTwin}});
    });
    start(driver);
    ZoneInspector inspector(gui().engine());
    const zgui::Zone* list = nullptr;
    for (const auto& row : inspector.treeRows(false))
        if (row.zone->id == kList) list = row.zone;
    ASSERT_NE(list, nullptr);
    // The list's path with kTwin added fits both bodies, so the output ends in two branches: "|"
    // for the first and a backslash for the last. An id that no zone has is printed in hex as
    // missing, not dropped.
    ZonePath path = zgui::pathOf(*list);
    path.push_back(kTwin);
    const auto lines = inspector.printPath(path, "");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_THAT(lines[lines.size() - 2], testing::StartsWith("|-["));
    EXPECT_THAT(lines.back(), testing::StartsWith("\\-["));
    EXPECT_THAT(inspector.printPath({}, ""), ElementsAre("Empty path"));
    EXPECT_THAT(inspector.printPath({0xdead}, "  "), ElementsAre("  [ 0]: n/a MISSING 0.dead"));
}

TEST_F(Inspecting, EachRowIsKeyedByTheHashOfItsWholePath) {
    // The keys of the collapsed set are MurmurHash3 of the ids from the root, so a row keeps its state however deep.
    GuiDriver driver(twoButtons);
    start(driver);
    ZoneInspector inspector(gui().engine());
    inspector.boring = true;
    const auto rows = inspector.treeRows(false);
    ASSERT_GT(rows.size(), 3u);
    std::set<uint32_t> keys;
    for (const auto& row : rows) {
        const ZonePath path = zgui::pathOf(*row.zone);
        uint32_t whole = morvane::murmurHash3_x86_32(path.data(), path.size() * sizeof(zgui::ZoneId));
        // Hashes of 0 and 0xffffffff are both replaced by 2, so neither value is used as a key.
        // The test has to repeat that rule to get the same key.
        if (whole == 0 || whole == ~0u) whole = 2;
        EXPECT_EQ(row.key, whole) << inspector.rowText(row) << " at depth " << path.size();
        keys.insert(row.key);
    }
    // This holds because no two siblings in this tree share an id: rows with the same path would
    // get the same key.
    EXPECT_EQ(keys.size(), rows.size());
}

// Adds the kind of the zone itself, then goes down into its children. The set keeps one of each,
// so it tells which kinds occur and not how often.
void collectKinds(const zgui::Zone& zone, std::set<std::string>& kinds) {
    kinds.emplace(zoneTypeName(zone));
    for (const zgui::Zone& child : zone.children())
        collectKinds(child, kinds);
}

TEST_F(Inspecting, EveryZoneIsShownAsTheKindOfWidgetThatMadeIt) {
    // The build function below refers to the gallery and to dialogOpen whenever it runs, so both
    // are declared before the driver and outlive it.
    zgui::test::WidgetGallery gallery;
    bool dialogOpen = true;
    GuiDriver driver([&] {
        gallery.add({800, 700});
        const auto table = gui().add(zgui::Table{.columns = 2});
        gui().add(zgui::DetailTab{.label = "@Recent"});
        gui().add(zgui::Image{});
        gui().add(zgui::Spacer{.size = 4});
        gui().add(zgui::Dropdown{.label = "@View", .content = [] {}});
        gui().add(zgui::Dialog{
            .content = [] { gui().add(zgui::Body{.label = "@In a dialog"}); }, .open = &dialogOpen, .panel = true});
    });
    start(driver);
    std::set<std::string> kinds;
    collectKinds(*gui().engine().laidOutRoot(), kinds);
    for (const char* kind :
         {"Root",         "RootSpace",  "Row",           "Col",          "Panel",      "Table",        "TabGroup",
          "ActionButton", "Button",     "CloseButton",   "CustomButton", "Tab",        "TabAtom",      "DetailTab",
          "Option",       "Body",       "Detail",        "Heading",      "Title",      "Divider",      "Spacer",
          "Icon",         "Image",      "ColorSwatch",   "Checkbox",     "Switch",     "CheckboxAtom", "SwitchAtom",
          "Slider",       "SliderAtom", "NumericInput",  "Dropdown",     "Picker",     "Message",      "Status",
          "Progress",     "Dialog",     "ColorAreaAtom", "HueBarAtom",   "SatBarAtom", "ValBarAtom",   "TextInput"})
        EXPECT_TRUE(kinds.contains(kind)) << kind;
    // The inner zones of a widget, such as the bar of a progress block, are plain zones; no look names a zone.
    EXPECT_TRUE(kinds.contains("Zone"));
    for (const char* look : {"RoundedBox", "Pill", "Rect", "Text", "Bar", "ColorArea"})
        EXPECT_FALSE(kinds.contains(look)) << look;
}

TEST_F(Inspecting, TheTreeHidesTheRootLevelUnlessBoringAndCollapsesAllButTheFocusedPath) {
    GuiDriver driver(twoButtons);
    start(driver);
    ZoneInspector inspector(gui().engine());
    const auto plain = inspector.treeRows(false);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain.front().indent, 0);
    EXPECT_THAT(inspector.rowText(plain.front()), testing::Not(testing::HasSubstr("Root")));
    inspector.boring = true;
    const auto boring = inspector.treeRows(false);
    EXPECT_THAT(inspector.rowText(boring.front()), testing::HasSubstr("Root"));
    EXPECT_GT(boring.size(), plain.size());

    // Back to the view that `plain` was taken in, since the row counts below are compared with it.
    inspector.boring = false;
    hover(driver, "Apply");
    inspector.handleF1();
    // Passing true does more than filter this one list: the collapsed state stays, and the later
    // call with false returns just as many rows.
    const auto focused = inspector.treeRows(true);
    EXPECT_LT(focused.size(), plain.size() + 1);
    const auto leaf = std::ranges::find_if(focused, [](const auto& row) { return row.selectedLeaf; });
    ASSERT_NE(leaf, focused.end());
    EXPECT_EQ(zgui::pathOf(*leaf->zone), inspector.selected());
    EXPECT_THAT(inspector.rowText(*leaf), testing::StartsWith(">"));
    // Every node off the path was collapsed; expanding brings them back.
    const auto after = inspector.treeRows(false);
    EXPECT_EQ(after.size(), focused.size());
    // `after` is a list of its own, so toggling does not disturb the loop. Only rows on show are
    // toggled; a collapsed row hidden under another one would stay closed.
    for (const auto& row : after)
        if (row.expander == '+') inspector.toggleCollapsed(row.key);
    EXPECT_EQ(inspector.treeRows(false).size(), plain.size());
}

TEST_F(Inspecting, TheOverlayOutlinesTheBoxesOfTheChosenScope) {
    GuiDriver driver(twoButtons);
    start(driver);
    ZoneInspector inspector(gui().engine());
    zgui::ZoneDebug& debug = gui().engine().debug();
    debug.overlay = true;
    driver.frame();
    EXPECT_TRUE(driver.drawList().outlines.empty()) << "nothing is selected";

    hover(driver, "Open source");
    inspector.handleF1();
    const zgui::Zone& button = *gui().engine().laidOutZones().findByPath(inspector.selected()).front();
    // The outlines are made during a frame, so the boxes are chosen before it. The margin box
    // comes first and starts where the zone's own `box` does, so that box includes the margin.
    debug.boxes = {.margin = true, .border = true};
    driver.frame();
    const auto& outlines = driver.drawList().outlines;
    ASSERT_EQ(outlines.size(), 2u);
    EXPECT_EQ(outlines[0].box.min, button.box.min);
    // Colours as packed, red in the lowest byte: the margin box red, the border box yellow.
    EXPECT_EQ(outlines[0].color, 0xff0000ffu);
    // From the top byte down this is alpha ff, blue 00, green ff and red ff, which makes yellow.
    EXPECT_EQ(outlines[1].color, 0xff00ffffu);
    // y grows upwards, so the bottom margin lies at the box's minimum.
    EXPECT_EQ(outlines[1].box.min, button.box.min + Vec2(3, 2));
    // Kept as a copy, because the frames below make new outlines and the centre lines are compared
    // with this box.
    const Rect2f border = outlines[1].box;

    // The centre lines cross at the middle of the border box and span it, inside the margin.
    debug.boxes = {.border = false, .centerLines = true};
    driver.frame();
    ASSERT_EQ(driver.drawList().outlines.size(), 2u);
    // Each line is a box with no height or no width. For a border box from (10, 20) to (50, 40)
    // the centre is (30, 30), so one runs from (10, 30) to (50, 30) and the other from (30, 20) to
    // (30, 40).
    const Rect2f across = driver.drawList().outlines[0].box, upright = driver.drawList().outlines[1].box;
    EXPECT_EQ(across.min, Vec2(border.min.x, border.center().y));
    EXPECT_EQ(across.max, Vec2(border.max.x, border.center().y));
    EXPECT_EQ(upright.min, Vec2(border.center().x, border.min.y));
    EXPECT_EQ(upright.max, Vec2(border.center().x, border.max.y));
    EXPECT_EQ(driver.drawList().outlines[0].color, 0xffffffffu) << "white";

    // Assigning a new value puts the fields left out, such as the centre lines, back to their
    // defaults. The border is switched off by name.
    debug.boxes = {.border = false, .padding = true, .content = true};
    driver.frame();
    ASSERT_EQ(driver.drawList().outlines.size(), 2u);
    EXPECT_EQ(driver.drawList().outlines[0].color, 0xff00ffffu) << "the padding box yellow";
    EXPECT_EQ(driver.drawList().outlines[1].color, 0xff00ff00u) << "the content box green";

    debug.scope = zgui::OutlineScope::SelectedPath;
    driver.frame();
    // Padding and content are still chosen, so each zone on the path adds two outlines: a path of
    // four ids gives eight.
    EXPECT_EQ(driver.drawList().outlines.size(), 2 * inspector.selected().size());
    debug.scope = zgui::OutlineScope::All;
    // Turning the overlay off wins over the scope, even when that is All.
    debug.overlay = false;
    driver.frame();
    EXPECT_TRUE(driver.drawList().outlines.empty());
}

} // namespace
} // namespace zq
