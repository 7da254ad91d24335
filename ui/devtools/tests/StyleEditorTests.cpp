/*
 * Tests the UI style editor by drawing it without a device and pressing its controls by their
 * ImGui ids. The results are read from the theme in use, the files on disk or the drawn rows. The
 * fixture points the application's theme at a temporary copy of the shipped files and back again
 * afterwards. A test draws a frame before it looks up a window, then press() sends a control's id
 * and draws two more. The helpers at the top turn file text into lines, and draw lists into an
 * outline to match from the top down.
 */
#include <algorithm>
#include <optional>

#include <gmock/gmock.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "engine/core/Path.h"
#include "engine/core/PendingFile.h"
#include "engine/devui/testing/DeveloperWindowText.h"
#include "engine/devui/testing/HeadlessImGui.h"
#include "ui/devtools/StyleEditor.h"
#include "ui/theme/Theme.h"

namespace zq {
namespace {

using morvane::Path;
using morvane::PathRoot;

constexpr const char* kWindow = "UI Style Editor";

// Drops whatever follows the last newline: "a\nb\n" gives a and b, while "a\nb" gives only a.
// Empty lines are kept, so two texts can be compared by position.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

/// A separator as drawn: a horizontal line in the separator colour.
struct DrawnSeparator {
    float y, left, right;
};

/// The separators of a draw list, read from its vertices in the style's separator colour, a line for each height.
std::vector<DrawnSeparator> separatorsOf(const ImDrawList& list) {
    // Anything else drawn in this packed colour is picked up too, so a test that relies on the
    // result gives separators a colour of their own before it draws.
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Separator);
    std::vector<ImVec2> points;
    for (const ImDrawVert& vertex : list.VtxBuffer)
        if (vertex.col == colour) points.push_back(vertex.pos);
    // Sorting by height lets the loop compare each point with the last line begun. A line keeps
    // the y of its topmost vertex: heights 98.5 and 101.5 make one line, while 103 is 4.5 below
    // the first and starts another.
    std::ranges::sort(points, {}, &ImVec2::y);
    std::vector<DrawnSeparator> lines;
    for (const ImVec2& point : points) {
        // A line of one pixel is drawn a pixel and a half above and below its middle, to blend its edges.
        if (lines.empty() || point.y - lines.back().y > 4) lines.push_back({point.y, point.x, point.x});
        lines.back().left = std::min(lines.back().left, point.x);
        lines.back().right = std::max(lines.back().right, point.x);
    }
    std::erase_if(lines, [](const DrawnSeparator& line) { return line.right - line.left < 20; });
    return lines;
}

/// What a window and the child windows in it drew from the top down: their rows of text, with runs of blanks as one,
/// and "---" for a separator.
std::vector<std::string> outlineOf(const test::DeveloperWindowText& text, const ImGuiWindow& window) {
    // A row belongs to the window if it was drawn into one of these lists. Only direct children
    // are added, so text in a child of a child is left out.
    std::vector<const ImDrawList*> lists{window.DrawList};
    for (const ImGuiWindow* child : window.DC.ChildWindows)
        lists.push_back(child->DrawList);
    std::vector<std::pair<float, std::string>> entries;
    for (const auto& row : text.lastRows()) {
        if (std::ranges::find(lists, row.list) == lists.end()) continue;
        // Leading blanks go, but one blank at the end stays: "  a   b " becomes "a b ".
        std::string words;
        for (const char c : row.text)
            if (c != ' ' || (!words.empty() && words.back() != ' ')) words += c;
        entries.emplace_back(row.top, words);
    }
    for (const ImDrawList* list : lists)
        for (const DrawnSeparator& line : separatorsOf(*list))
            entries.emplace_back(line.y, "---");
    // Pairs sort by height and, at equal heights, by text. This merges the rows and separators of
    // all the lists into one order.
    std::ranges::sort(entries);
    std::vector<std::string> outline;
    for (auto& [y, entry] : entries)
        outline.push_back(std::move(entry));
    return outline;
}

/// The style editor in a Dear ImGui context of its own, with no device, editing a copy of the shipped theme files.
class StyleEditorWindow : public testing::Test {
protected:
    void SetUp() override {
        const auto folder = Path::createTempDirectory("style-editor");
        ASSERT_TRUE(folder);
        m_folder = *folder;
        for (const char* name : {"colors.yaml", "sizes.yaml", "fonts.yaml"})
            ASSERT_TRUE(m_shipped.join(name).copyTo(m_folder.join(name)));
        // The theme folder is shared by the whole application, so it must be the copy before the
        // editor draws; otherwise edits would go to the shipped files.
        useThemeFolder(m_folder);

        m_imgui.emplace(ImVec2(1600, 1200));
    }
    void TearDown() override {
        m_imgui.reset();
        // Goes back to the shipped files before the copy is deleted, so that later tests do not
        // use a folder that is gone.
        useThemeFolder(m_shipped);
        m_folder.deleteDirectory();
    }

    // Draws one whole frame holding the editor's window. ImGui needs a positive time step, End()
    // has to follow even when Begin() returns false, and Render() completes the draw lists that
    // the outline helpers read.
    void frame() {
        ImGui::GetIO().DeltaTime = 1.f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowSize({1400, 1100});
        if (ImGui::Begin(kWindow)) drawUiStyleEditor();
        ImGui::End();
        ImGui::Render();
    }
    /// Presses a control as the navigation keys would, in the next frame.
    void press(ImGuiID id) {
        // ActivateItem only queues the id. The first frame acts on it, and the second draws what
        // came of it, such as the popup that a swatch opens.
        ImGui::ActivateItem(id);
        frame();
        frame();
    }
    // Works only once a frame has drawn the window. A missing one throws, so the test fails with
    // its name instead of following a null pointer.
    static ImGuiWindow& window(const char* name) {
        ImGuiWindow* found = ImGui::FindWindowByName(name);
        if (!found) throw std::runtime_error(fmt::format("no window {}", name));
        return *found;
    }

    const Path m_shipped{PathRoot::DataDirectory, "vireo"};
    Path m_folder;
    std::optional<test::HeadlessImGui> m_imgui;
};

TEST_F(StyleEditorWindow, PickingASwatchRewritesOnlyItsEntryAndTheColourIsReadAtTheNextStart) {
    const auto before = m_folder.join("colors.yaml").readAll();
    ASSERT_TRUE(before);
    frame();
    // The hovered colour of AboutLabel, in the table of the colours tab.
    const ImGuiID table = window(kWindow).GetID("colors");
    // ImGui hashes a label with the id of its scope as the seed, so the swatch's id can be rebuilt
    // outside the table. The last digit is the element state: 0 for default, 1 for hovered.
    press(ImHashStr("##AboutLabel1", 0, table));
    const std::string popupName = fmt::format("##Popup_{:08x}", window(kWindow).GetID("colorPicker"));
    ImGuiWindow& popup = window(popupName.c_str());
    ASSERT_TRUE(popup.Active);

    const auto names = paletteNames(false);
    const std::string current = applicationThemeMaps().colors.at("AboutLabel").hovered.name;
    const auto chosen = std::ranges::find_if(names, [&](const std::string& name) { return name != current; });
    ASSERT_NE(chosen, names.end());
    // The popup scopes each entry by its position in paletteNames(false) and then by its name, so
    // the index has to come from that same list.
    const int index = static_cast<int>(chosen - names.begin());
    press(ImHashStr(chosen->c_str(), 0, popup.GetID(index)));

    const auto after = m_folder.join("colors.yaml").readAll();
    ASSERT_TRUE(after);
    const auto oldLines = linesOf(*before), newLines = linesOf(*after);
    // The loop below uses one index for both files, so their line counts must agree first. A pick
    // therefore replaces a line and adds none.
    ASSERT_EQ(oldLines.size(), newLines.size());
    std::vector<std::string> changed;
    for (size_t line = 0; line < oldLines.size(); ++line)
        if (oldLines[line] != newLines[line]) changed.push_back(newLines[line]);
    EXPECT_THAT(changed, testing::ElementsAre(testing::EndsWith("name: " + *chosen)));
    EXPECT_EQ(ElementStateColors::fromToken(ThemeColorToken::AboutLabel, ElementState::Hovered).r,
              themedPaletteColor(*chosen, themeVariant())->r);

    // A new run reads the folder afresh.
    const Theme restarted(m_folder, ThemeVariant::Dark);
    const color4 shown = restarted.color(ThemeColorToken::AboutLabel, ElementState::Hovered);
    const auto expected = themedPaletteColor(*chosen, ThemeVariant::Dark);
    ASSERT_TRUE(expected);
    EXPECT_EQ(shown.r, expected->r);
    EXPECT_EQ(shown.g, expected->g);
    EXPECT_EQ(shown.b, expected->b);
}

TEST_F(StyleEditorWindow, TheLightestVariantChangesEveryLookupAndIsNotSaved) {
    const auto before = m_folder.join("colors.yaml").readAll();
    frame();
    // The test expects to start in the dark variant: this colour has to come back after the press
    // on "Dark". That press also leaves the variant as it was for later tests.
    const color4 dark = ElementStateColors::fromToken(ThemeColorToken::AboutLabel);
    press(window(kWindow).GetID("Lightest"));
    EXPECT_EQ(themeVariant(), ThemeVariant::Lightest);
    EXPECT_NE(ElementStateColors::fromToken(ThemeColorToken::AboutLabel).r, dark.r);
    EXPECT_EQ(m_folder.join("colors.yaml").readAll(), before);
    press(window(kWindow).GetID("Dark"));
    EXPECT_EQ(ElementStateColors::fromToken(ThemeColorToken::AboutLabel).r, dark.r);
}

TEST_F(StyleEditorWindow, ASizeEditWritesTheWholeSizeMapInNameOrder) {
    frame();
    press(window(kWindow).GetID("Size"));
    const auto& sizes = applicationThemeMaps().sizes;
    ASSERT_FALSE(sizes.empty());
    // Name and value are copied before the press, so the expected value does not move with the
    // edit.
    const std::string first = sizes.begin()->first;
    const float was = sizes.begin()->second;
    // The "+" step of the first size's field.
    ImGuiWindow& editor = window(kWindow);
    const ImGuiID field = editor.GetID(first.c_str());
    // The field's step buttons are scoped under its label, so this id is "+" hashed with the
    // field's id as the seed.
    press(ImHashStr("+", 0, field));
    EXPECT_EQ(applicationThemeMaps().sizes.at(first), was + 1);
    EXPECT_EQ(ThemeMaps::read(m_folder).sizes, applicationThemeMaps().sizes);
    const auto text = m_folder.join("sizes.yaml").readAll();
    ASSERT_TRUE(text);
    size_t last = 0;
    for (const auto& [name, value] : sizes) {
        const size_t at = text->find(name + ":");
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GE(at, last) << name;
        last = at;
    }
}

TEST_F(StyleEditorWindow, ATokenThatTheFilesLackIsOfferedWithItsDefaultAndKeepsWhatIsChosenForIt) {
    ASSERT_TRUE(replaceFile(m_folder / "colors.yaml",
                            "- AboutLabel: {ElementStateColors: {default: {PrismelColor: {name: white, isStatic: "
                            "true, opacity: 1}}}}"));
    ASSERT_TRUE(replaceFile(m_folder / "sizes.yaml", "- {Spacing: 6}"));
    ASSERT_TRUE(replaceFile(m_folder / "fonts.yaml", "- {}"));
    // SetUp has already loaded the full copies, so the folder must be read again for the three
    // short files to count.
    useThemeFolder(m_folder);
    EXPECT_EQ(applicationThemeMaps().colors.size(), size_t(ThemeColorToken::Count));
    EXPECT_EQ(applicationThemeMaps().sizes.size(), size_t(ThemeSizeToken::Count));
    EXPECT_EQ(applicationThemeMaps().fonts.size(), size_t(ThemeFontToken::Count));
    // The 6 comes from the file. The tokens checked after it are not in the files and show their
    // defaults, which for the colour is magenta in both variants.
    EXPECT_EQ(themeSize(ThemeSizeToken::Spacing), 6);
    EXPECT_EQ(themeSize(ThemeSizeToken::VisualsXRayBaseOpacity), 32);
    EXPECT_EQ(themeFont(ThemeFontToken::DetailFont), 14);
    for (const ThemeVariant variant : {ThemeVariant::Darkest, ThemeVariant::Lightest})
        EXPECT_EQ(Theme(applicationThemeMaps(), variant).color(ThemeColorToken::OrbitPivot, ElementState::Down),
                  color4(1, 0, 1, 1));

    frame();
    press(window(kWindow).GetID("Color"));
    // Near the top of the table, where its rows are drawn.
    press(ImHashStr("##AboutInfoBackground0", 0, window(kWindow).GetID("colors")));
    const std::string popupName = fmt::format("##Popup_{:08x}", window(kWindow).GetID("colorPicker"));
    ImGuiWindow& popup = window(popupName.c_str());
    ASSERT_TRUE(popup.Active);
    const std::string chosen = paletteNames(false).front();
    press(ImHashStr(chosen.c_str(), 0, popup.GetID(0)));

    EXPECT_EQ(ElementStateColors::fromToken(ThemeColorToken::AboutInfoBackground).rgb(),
              themedPaletteColor(chosen, themeVariant()).value());
    const auto saved = m_folder.join("colors.yaml").readAll();
    ASSERT_TRUE(saved);
    // The file written above names only AboutLabel, so this entry can only come from the edit.
    EXPECT_NE(saved->find("AboutInfoBackground:"), std::string::npos);
    EXPECT_EQ(
        Theme(m_folder, ThemeVariant::Dark).color(ThemeColorToken::AboutInfoBackground, ElementState::Default).rgb(),
        themedPaletteColor(chosen, ThemeVariant::Dark).value());

    press(window(kWindow).GetID("Size"));
    press(ImHashStr("+", 0, window(kWindow).GetID("AboutLabelHeight")));
    // One "+" step adds 1, so 33 means that the field started from a default of 32.
    EXPECT_EQ(themeSize(ThemeSizeToken::AboutLabelHeight), 33);
    EXPECT_EQ(ThemeMaps::read(m_folder).sizes.at("AboutLabelHeight"), 33);
}

TEST_F(StyleEditorWindow, EachTabStandsUnderTheTabsSeparatorAndTheColourTableUnderItsHeaderRow) {
    // A colour that nothing else in the window is drawn in.
    ImGui::GetStyle().Colors[ImGuiCol_Separator] = {0.1f, 0.9f, 0.3f, 1};
    const test::DeveloperWindowText text;
    using testing::StartsWith;
    struct Case {
        const char* tab;
        std::vector<testing::Matcher<std::string>> top;
    };
    const Case cases[] = {
        {"Color",
         {kWindow, "Color Font Size Tools", "---", "Darkest Dark Light Lightest",
          "Component Default Hovered Down Disabled", "---", StartsWith("None "),
          StartsWith("AboutInfoBackground gray-75 ")}},
        {"Font", {kWindow, "Color Font Size Tools", "---", StartsWith("pick ")}},
        {"Size",
         {kWindow, "Color Font Size Tools", "---", testing::EndsWith(" None"), testing::EndsWith(" AboutLabelHeight")}},
        {"Tools", {kWindow, "Color Font Size Tools", "---", "Tool Colors", "---", "Tool Values"}},
    };
    frame();
    for (const Case& tab : cases) {
        SCOPED_TRACE(tab.tab);
        press(window(kWindow).GetID(tab.tab));
        auto outline = outlineOf(text, window(kWindow));
        // Checked before the resize, which would pad a short outline with empty rows. Rows beyond
        // the expected ones are cut off and not compared.
        ASSERT_GE(outline.size(), tab.top.size()) << testing::PrintToString(outline);
        outline.resize(tab.top.size());
        EXPECT_THAT(outline, testing::ElementsAreArray(tab.top));
    }

    // The line under the header spans all five of its columns.
    press(window(kWindow).GetID("Color"));
    const auto& rows = text.lastRows();
    const auto header = std::ranges::find_if(rows, [](const auto& row) { return row.text.starts_with("Component"); });
    ASSERT_NE(header, rows.end());
    // Only the window's own draw list is searched, so the header's line must not move into a child
    // window. The lines are sorted by height, which makes the first one below the header's top the
    // nearest.
    const auto separators = separatorsOf(*window(kWindow).DrawList);
    const auto below =
        std::ranges::find_if(separators, [&](const DrawnSeparator& line) { return line.y > header->top; });
    ASSERT_NE(below, separators.end());
    EXPECT_LE(below->left, header->left);
    EXPECT_GE(below->right, header->right);
}

} // namespace
} // namespace zq
