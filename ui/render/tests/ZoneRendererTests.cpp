/*
 * Builds draw lists, by hand or by running a small interface through GuiDriver, hands them to
 * ZoneRenderer for the window or to SpatialZoneRenderer for the room, and checks what comes out.
 * Nearly all checks read the lists that the renderers fill (panel shapes, triangles, glyph runs,
 * patches, portals, clip spaces) and not pixels, telling the parts of a control apart by the
 * colours given to them. The fixture's draw lists, shapes, portals and clip spaces gather across
 * draws, so a test that draws more than once has to clear them in between, after it has read them.
 * In the room an item names its surface by an index into the list's spaces, and the array of poses
 * passed to the draw holds one pose per space in the same order.
 */
#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "engine/core/Translations.h"
#include "engine/draw/testing/DrawTest.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/draw/text/TextFormat.h"
#include "engine/gpu/Texture.h"
#include "tests/support/ExpectAssertion.h"
#include "ui/render/ColorPickerView.h"
#include "ui/render/FontTextMeasurer.h"
#include "ui/render/MaterialSphereRenderer.h"
#include "ui/render/PanelShapes.h"
#include "ui/render/PatchRenderer.h"
#include "ui/render/Portals.h"
#include "ui/render/SpatialZoneRenderer.h"
#include "ui/render/StampRenderer.h"
#include "ui/render/ZoneRenderer.h"
#include "ui/theme/ColorToken.h"
#include "ui/theme/SvgIcon.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/testing/GuiDriver.h"
#include "ui/widgets/value/Pickers.h"
#include "ui/widgets/value/Toggles.h"
#include "ui/widgets/zone/ZoneDebug.h"

namespace morvane {
namespace {

// Four colours that differ, so that a shape or a vertex can be traced to the part it belongs to by
// its colour alone. As greys they read the same whichever way red and blue are packed.
constexpr uint32_t kTrack = 0xFF202020, kFill = 0xFF808080, kKnob = 0xFFE0E0E0, kBehind = 0xFF404040;
// A control 100 wide and 20 high, so that its knob travels 80 from x = 10.
constexpr Rect2f kBox{{0, -20}, {100, 0}};

// Gives an item whose border, padding and content boxes coincide, so it has no border until a test
// insets the padding box. Its colours stay unset apart from the second content colour, which a
// slider uses for its knob's face; some tests rely on that to see what is drawn without a colour.
// The value travels in animatedPosition.x and may lie beyond 1.
zgui::DrawItem control(zgui::LookKind kind, float value) {
    zgui::DrawItem item;
    item.look = {.kind = kind, .secondContent = kBehind};
    item.borderBox = item.paddingBox = item.contentBox = kBox;
    item.animatedPosition.x = value;
    return item;
}

// Adds panel shapes and portals to the drawing fixture for the tests of both renderers. GoogleTest
// builds a new fixture for each test, so what gathers in its lists has to be cleared only between
// the draws within one test.
class ZoneShapes : public test::DrawTest {
protected:
    /// What one item adds to the early and the late shapes.
    std::pair<std::vector<PanelShape>, std::vector<PanelShape>> shapesOf(const zgui::DrawItem& item) {
        // The shapes of an earlier call are dropped first, since they stay in the lists after a
        // draw; without this the counts checked by the callers would grow with each call. Portals
        // are left alone, as the items drawn this way stand on no panel.
        shapes.clearFrame();
        zgui::DrawList list;
        list.items.push_back(item);
        ZoneRenderer(draw, portals, shapes, clipping).draw(list);
        draw.clear();
        clipping.clear();
        // The pair holds copies of both lists, so a caller may keep one result while it calls
        // again, as the slider's check does with its held knob.
        return {shapes.early, shapes.late};
    }

    // The middle of the shape along x, which for a knob is where the value puts it.
    static float xOf(const PanelShape& shape) { return shape.transform.translation().x; }
    // The inner half size leaves out the rounding, so the corner radius is added to get the true
    // edge: a shape in the middle at 50 with an inner half size of 40 and a radius of 10 ends at
    // 100. This holds for a shape that is neither turned nor scaled.
    static float rightOf(const PanelShape& shape) { return xOf(shape) + shape.innerHalfSize.x + shape.cornerRadius; }

    // Both are members and not locals of a draw, so a test can read them after the renderer that
    // filled them is gone.
    Portals portals{device};
    PanelShapes shapes{device};
};

// Draws each kind of control at several values and compares its shapes with positions worked out
// by hand. The colour fields play other roles from kind to kind: a slider takes its track from the
// content and its fill from the background, a switch its track from the background, and a progress
// bar its fill from the background and its track from the outline.
TEST_F(ZoneShapes, ControlsShowTheirValueAndADropTargetIsOutlined) {
    // The last value overshoots, as an animated one may, and has to show the control at its full
    // end and no further.
    for (const float value : {0.0f, 0.25f, 1.0f, 1.5f}) {
        // The knob's radius is 10, half the height of the box, so its middle runs from 10 to 90: a
        // value of 0.25 puts it at 30, and both 1 and 1.5 at 90.
        const float knobX = 10 + 80 * std::min(value, 1.0f);

        zgui::DrawItem slider = control(zgui::LookKind::Slider, value);
        slider.look.content = zgui::StateColors::all(kTrack);
        // Outline is the ring of the knob here, while its face takes the second content colour
        // that control() set.
        slider.content = kTrack, slider.background = kFill, slider.outline = kKnob;
        const auto [sliderEarly, sliderLate] = shapesOf(slider);
        ASSERT_EQ(sliderEarly.size(), 2u);
        EXPECT_EQ(sliderEarly[0].fillColor, kTrack);
        EXPECT_EQ(sliderEarly[1].fillColor, kFill);
        // The fill ends under the middle of the knob and not at its edge, so at 0.25 its right end
        // is 30. The track has to come before it in the list, as the indices checked above
        // require.
        EXPECT_NEAR(rightOf(sliderEarly[1]), knobX, 1e-3f) << value;
        ASSERT_EQ(sliderLate.size(), 1u);
        EXPECT_NEAR(xOf(sliderLate[0]), knobX, 1e-3f) << value;
        EXPECT_EQ(sliderLate[0].fillColor, kBehind);
        EXPECT_EQ(sliderLate[0].borderColor, kKnob);
        // The knob is as high as the slider at rest, and a unit and a half smaller while it is held.
        EXPECT_FLOAT_EQ(sliderLate[0].cornerRadius, 10) << value;
        slider.pressed = true;
        EXPECT_FLOAT_EQ(shapesOf(slider).second.at(0).cornerRadius, 8.5f) << value;

        zgui::DrawItem toggle = control(zgui::LookKind::Switch, value);
        toggle.background = kTrack, toggle.content = kKnob;
        const auto [switchEarly, switchLate] = shapesOf(toggle);
        ASSERT_EQ(switchLate.size(), 1u);
        EXPECT_NEAR(xOf(switchLate[0]), knobX, 1e-3f) << value;
        EXPECT_EQ(switchLate[0].fillColor, kKnob);

        zgui::DrawItem progress = control(zgui::LookKind::Progress, value);
        progress.background = kFill, progress.outline = kTrack;
        const auto [progressEarly, progressLate] = shapesOf(progress);
        // At a value of 0 the fill is left out altogether, and only the track remains.
        ASSERT_EQ(progressEarly.size(), value > 0 ? 2u : 1u);
        EXPECT_EQ(progressEarly[0].fillColor, kTrack);
        // The fill is a rounded bar that starts as long as it is high, 20, and grows by the 80
        // that are left: at 0.25 it ends at 20 + 20 = 40, not at a quarter of the box, and at 1 it
        // ends at 100.
        if (value > 0) EXPECT_NEAR(rightOf(progressEarly[1]), knobX + 10, 1e-3f) << value;
    }

    // A divider is drawn in the colour that the widget gives its background, as a line across its box.
    zgui::DrawItem divider = control(zgui::LookKind::Divider, 0);
    divider.background = kFill;
    const auto [dividerEarly, dividerLate] = shapesOf(divider);
    ASSERT_EQ(dividerEarly.size(), 1u);
    EXPECT_EQ(dividerEarly[0].fillColor, kFill);

    // Without its colour a progress bar draws nothing.
    EXPECT_TRUE(shapesOf(control(zgui::LookKind::Progress, 0.5f)).first.empty());

    // A plain rectangle without colours of its own, so that the one late shape checked below can
    // come from the drop highlight alone.
    zgui::DrawItem target = control(zgui::LookKind::Rect, 0);
    target.dropHighlight = true;
    const auto [targetEarly, targetLate] = shapesOf(target);
    ASSERT_EQ(targetLate.size(), 1u);
    EXPECT_EQ(targetLate[0].fillColor, 0u);
    // The item carries no theme, and on the window the outline takes its blue from the light
    // theme's table. The room's outline of a drop target is compared with the dark theme's table
    // in a later test.
    EXPECT_EQ(targetLate[0].borderColor, zgui::colorTableForTheme(zgui::kLightTheme)[zgui::ColorToken::static_blue]);
}

// Puts the same item through both renderers, so that a change to how one of them sizes a divider
// shows up against the other. On the window the box is read back from a shape, in the room from
// the extent of its triangles.
TEST_F(ZoneShapes, OnTheWindowAndInTheRoomADividerFillsItsBoxInItsBackgroundWithRoundEndsUnlessSquare) {
    // A Small line across a column, a Large one down a row, a square Medium one, and one of no thickness.
    const struct {
        Rect2f box;
        float cornerRadius;
        // A line of no thickness must add nothing at all, not a shape of zero height.
        bool drawn;
    } cases[] = {{{{0, -1}, {100, 0}}, 1, true},
                 {{{0, -60}, {4, 0}}, 1, true},
                 {{{0, -2}, {100, 0}}, 0, true},
                 {{{0, 0}, {100, 0}}, 1, false}};
    for (const auto& [box, cornerRadius, drawn] : cases) {
        zgui::DrawItem divider = control(zgui::LookKind::Divider, 0);
        divider.look.cornerRadius = cornerRadius;
        divider.borderBox = divider.paddingBox = divider.contentBox = box;
        divider.background = kFill;
        const Vec2 extent = box.max - box.min;
        const float thickness = std::min(extent.x, extent.y);
        const std::vector<PanelShape> early = shapesOf(divider).first;
        ASSERT_EQ(early.size(), drawn ? 1u : 0u) << thickness;
        if (drawn) {
            EXPECT_EQ(early[0].fillColor, kFill);
            for (const int axis : {0, 1})
                EXPECT_NEAR(2 * (early[0].innerHalfSize[axis] + early[0].cornerRadius), extent[axis], 1e-3f);
            // The look's radius only switches the round ends on; their size comes from the
            // thickness. The case that is 4 thick with a radius of 1 gets ends of 2, the one that
            // is 1 thick gets 0.5, and a radius of 0 leaves the line square.
            EXPECT_NEAR(early[0].cornerRadius, cornerRadius != 0 ? thickness / 2 : 0, 1e-3f);
        }

        zgui::DrawList list;
        // The item's space is the index of this entry, and the renderer needs a pose for it. The
        // entry is added before the item refers to it.
        list.spaces.push_back({.kind = zgui::SpaceKind::World});
        list.items.push_back(divider);
        list.items.back().space = 0;
        // With an identity pose and no origin the surface's units are the room's, so vertex
        // positions can be compared with the item's box directly.
        SpatialZoneRenderer(draw, &clipping).draw(list, std::array{Pose::identity()});
        Aabb3f line;
        for (const PrimitiveVertex& vertex : draw.lists().layer(DebugDrawPass::Room).vertices)
            if (vertex.color == kFill) line.extend(vertex.position);
        // The extent starts out empty and grows only by vertices in the divider's colour, so an
        // empty one means that nothing was drawn.
        EXPECT_EQ(!line.isEmpty(), drawn) << thickness;
        if (drawn) {
            EXPECT_NEAR(line.min.x, box.min.x, 1e-3f);
            EXPECT_NEAR(line.max.x, box.max.x, 1e-3f);
            EXPECT_NEAR(line.min.y, box.min.y, 1e-3f);
            EXPECT_NEAR(line.max.y, box.max.y, 1e-3f);
        }
        draw.clear();
        clipping.clear();
    }
}

// Asks for more panels than there are portal ids and checks that the surplus ones vanish together
// with the boxes on them. Had such a box been kept, no portal could cut it off.
TEST_F(ZoneShapes, PanelsBeyondTheMostThatCanBeMaskedAreLeftOutWithTheirContent) {
    constexpr int kPanels = int(Portals::kMaxPortals) + 45;
    zgui::DrawList list;
    // Items name their panel by an index below this count, here from 0 to kPanels - 1.
    list.portalCount = kPanels;
    // Each panel is followed by one box that stands on it, so the number of boxes left over tells
    // how many panels kept their content.
    for (int panel = 0; panel < kPanels; ++panel) {
        zgui::DrawItem back;
        back.look = {.kind = zgui::LookKind::Panel, .cornerRadius = 4};
        back.borderBox = back.paddingBox = back.contentBox = {{0, -40}, {40, 0}};
        back.background = kBehind;
        back.portal = panel;
        list.items.push_back(back);
        zgui::DrawItem box = control(zgui::LookKind::RoundedBox, 0);
        box.background = kFill;
        // The index in the list counts from 0, while the ids handed out by Portals count from 1,
        // with 0 standing for no portal.
        box.portal = panel;
        list.items.push_back(box);
    }
    shapes.clearFrame();
    ZoneRenderer(draw, portals, shapes, clipping).draw(list);
    EXPECT_EQ(portals.portalsLogical.size(), Portals::kMaxPortals);
    // A panel fills its portal and adds no shape of its own, so the early shapes are exactly the
    // boxes, one for each panel that got a portal.
    ASSERT_EQ(shapes.early.size(), Portals::kMaxPortals);
    // Each box lies on its own panel: the portal ids run from 1.
    EXPECT_EQ(shapes.early.back().portalWord & 0xFFFF, Portals::kMaxPortals);
    portals.clearFrame();
    draw.clear();
    clipping.clear();
}

// Selects the last four letters and places the caret after them, then compares both with widths
// measured from the text itself, so that the check does not depend on the font's numbers.
TEST_F(ZoneShapes, AnEditedTextShowsItsSelectionBehindAndItsCaretInItsOwnColour) {
    constexpr uint32_t kInk = 0xFF101010, kSelection = 0xFFF0A050;
    zgui::DrawItem field;
    field.look = {.kind = zgui::LookKind::Text};
    // The selection gives its two ends and then the caret, counted in characters: 5 to 9 is the
    // word "bust", with the caret behind its last letter.
    field.text = {.text = LocString::literal("clay bust"), .style = {.size = 14}, .selection = {{5, 9, 9}}};
    field.borderBox = field.paddingBox = field.contentBox = {{10, -30}, {200, -10}};
    // In a text item the background colours the letters and the caret, and the content colours the
    // selection.
    field.background = kInk, field.content = kSelection;
    const auto [early, late] = shapesOf(field);

    const TextFormat format = textFormatOf(field.text.style);
    // Measures the first five characters only and adds the left edge of the box, 10, where the
    // text begins.
    const float start = 10 + draw.measureText("clay bust", format, 5),
                end = 10 + draw.measureText("clay bust", format, 9);
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(early[0].fillColor, kSelection);
    EXPECT_NEAR(xOf(early[0]) - early[0].innerHalfSize.x, start, 1e-3f);
    EXPECT_NEAR(rightOf(early[0]), end, 1e-3f);
    // The selection goes into the early shapes and the caret into the late ones, which keeps the
    // first behind the letters and the second in front of them.
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].fillColor, kInk);
    EXPECT_NEAR(xOf(late[0]), end, 1e-3f);
}

// Feeds a value outside the enumeration, as damaged or newer data might hold, and requires a
// usable format instead of a failure.
TEST(TextFonts, AFontOfNoKnownKindIsReportedAndDrawnRegular) {
    // One report is expected for as long as this object lives, so the known font below must not
    // add a second.
    const test::ExpectAssertion reported("Unsupported TextData::Font 7", 1);
    EXPECT_EQ(textFormatOf({.font = static_cast<zgui::TextData::Font>(7), .size = 14}).weight, TextWeight::Regular);
    EXPECT_EQ(textFormatOf({.font = zgui::TextData::Font::ExtraBold, .size = 14}).weight, TextWeight::ExtraBold);
}

// Works out the height of a text zone from the metrics of the font and checks the measurer against
// it, once for Latin text and once with the Japanese set of fonts.
TEST(TextMeasurement, ATextZoneHasRoomForItsCapitalsItsLinesAndTwiceItsDescendersInEveryLanguage) {
    // The Japanese row's first font descends further below its capitals than the Latin one rises above them.
    for (const wq::Language language : {wq::Language::enUS, wq::Language::jaJP}) {
        SCOPED_TRACE(int(language));
        // The language is set before the font system is built, and each round builds a new one, so
        // no fonts of the previous language are carried over.
        wqt::setLanguage(language);
        FontSystem fonts;
        const FontTextMeasurer measurer{fonts};
        const zgui::ZoneExtra style{.font = zgui::TextData::Font::Bold, .size = 10};
        const glyphs::FontMetrics metrics = fonts.metrics(TextWeight::Bold);
        // The descender counts twice, which leaves as much room above the capitals as below the
        // baseline and keeps them in the middle. The descent may be stored as a negative number,
        // hence its absolute value. With a cap height of 0.7 and a descent of -0.2, say, a size of
        // 10 gives 10 * (0.7 + 0.4) = 11.
        const float box = style.size * (metrics.capHeight + 2 * std::abs(metrics.descent));
        const Vec2 one = measurer.measure("Save", style, 0);
        EXPECT_NEAR(one.x, fonts.layoutText(nullptr, "Save", {.size = 10, .weight = TextWeight::Bold}).x, 1e-3f);
        EXPECT_NEAR(one.y, box, 1e-3f);
        // A further line adds only the line spacing, not another whole box: the room for capitals
        // and descenders is there once for the text as a whole.
        EXPECT_NEAR(measurer.measure("Save\nas", style, 0).y, box + style.size * kLineSpacing, 1e-3f);
    }
    // The language is set for the whole process and not for this test, so it is put back for the
    // tests that run after it.
    wqt::setLanguage(wq::Language::enUS);
}

// Divide and Justify place zones and have no counterpart for the letters of a text; they fall back
// to the left without a report. Only the value outside the enumeration is reported.
TEST(TextAlignments, StartCentreAndEndAlignTheirTextsAndAnAlignmentOfNoKnownKindIsReportedAndAlignedLeft) {
    const struct {
        zgui::Align align;
        TextAlignment drawn;
    } cases[] = {{zgui::Align::Start, TextAlignment::Left},   {zgui::Align::Center, TextAlignment::Center},
                 {zgui::Align::End, TextAlignment::Right},    {zgui::Align::Divide, TextAlignment::Left},
                 {zgui::Align::Justify, TextAlignment::Left}, {static_cast<zgui::Align>(9), TextAlignment::Left}};
    // Stands before the loop so that it covers all six cases, of which exactly one may report.
    const test::ExpectAssertion reported("Unsupported alignment.", 1);
    for (const auto& [align, drawn] : cases)
        EXPECT_EQ(alignmentOf(align), drawn) << static_cast<int>(align);
}

// Renders the label and looks at its pixels, because on the window a text may be cut when it is
// drawn and not in its geometry. The item and its four overflow modes are the same as in the
// room's version of this test.
TEST_F(ZoneShapes, ATextWiderThanItsBoxSpillsOutCentredUnlessItsBoxClipsOrTruncatesIt) {
    // The window is as wide as it is so that the box, from 180 to 220, lies in its middle and
    // leaves room for the text to spill out to both sides.
    resize(400, 60);
    const Rect2f box{{180, -40}, {220, -20}};
    const struct {
        // Scroll counts among the modes that spill: a text cuts itself off for Clip and Truncate
        // alone.
        zgui::Overflow overflow;
        bool spills;
    } cases[] = {{zgui::Overflow::Contain, true},
                 {zgui::Overflow::Scroll, true},
                 {zgui::Overflow::Clip, false},
                 {zgui::Overflow::Truncate, false}};
    for (const auto& [overflow, spills] : cases) {
        zgui::DrawItem label;
        label.look = {.kind = zgui::LookKind::Text};
        label.text = {.text = LocString::literal("a label much wider than its box"), .style = {.size = 16}};
        label.borderBox = label.paddingBox = label.contentBox = box;
        label.textAlign = zgui::Align::Center;
        label.overflow = overflow;
        // White letters, so that the red channel by itself tells ink from background below.
        label.background = 0xFFFFFFFF;
        zgui::DrawList list;
        list.items.push_back(label);
        ZoneRenderer(draw, portals, shapes, clipping).draw(list);
        // The picture is taken before the shapes and the clip spaces are cleared, as they belong
        // to the frame that is rendered. After it they have to go, or the next case would start
        // with those of this one.
        const test::PixelImage image = renderLogicalScreen();
        shapes.clearFrame();
        clipping.clear();

        // The columns that hold ink.
        uint32_t left = image.width, right = 0;
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x)
                if (image.pixels[y * image.width + x][0] > 0.5f) left = std::min(left, x), right = std::max(right, x);
        // Counts the sides on which ink leaves the box, from 0 to 2, with two pixels of tolerance
        // about its edges at 180 and 220 for blurred edges of letters.
        const int inkOutside = int(left < 178) + int(right > 222);
        // With no ink at all, left keeps the image's width and right stays 0, so this also fails
        // when the label was not drawn.
        ASSERT_LE(left, right) << static_cast<int>(overflow);
        if (spills) {
            // Whole and centred on its box: as much of it stands out on the left as on the right.
            EXPECT_EQ(inkOutside, 2) << static_cast<int>(overflow);
            EXPECT_NEAR((float(left) + float(right)) / 2, 200, 3) << static_cast<int>(overflow);
        } else {
            // Requires that neither side spills, so a text cut on one side only does not pass.
            EXPECT_EQ(inkOutside, 0) << static_cast<int>(overflow);
        }
    }
}

// Reads the corners of the letters instead of pixels, so in the room the geometry itself has to
// end at the box, for Clip as well as for Truncate.
TEST_F(ZoneShapes, InTheRoomATextWiderThanItsBoxSpillsOutCentredUnlessItsBoxClipsOrTruncatesIt) {
    const Rect2f box{{180, -40}, {220, -20}};
    const struct {
        zgui::Overflow overflow;
        bool spills;
    } cases[] = {{zgui::Overflow::Contain, true},
                 {zgui::Overflow::Scroll, true},
                 {zgui::Overflow::Clip, false},
                 {zgui::Overflow::Truncate, false}};
    for (const auto& [overflow, spills] : cases) {
        zgui::DrawList list;
        list.spaces.push_back({.kind = zgui::SpaceKind::World});
        zgui::DrawItem label;
        label.look = {.kind = zgui::LookKind::Text};
        label.text = {.text = LocString::literal("a label much wider than its box"), .style = {.size = 16}};
        label.borderBox = label.paddingBox = label.contentBox = box;
        label.textAlign = zgui::Align::Center;
        label.overflow = overflow;
        label.background = 0xFFFFFFFF;
        label.space = 0;
        list.items = {label};
        SpatialZoneRenderer(draw, &clipping).draw(list, std::array{Pose::identity()});

        // The letters' corners, where their runs place them.
        float left = std::numeric_limits<float>::max(), right = std::numeric_limits<float>::lowest();
        // References into the drawer's lists, not copies: they are read in the loop below and must
        // not be used once draw.clear() has run.
        const std::vector<GlyphVertex>& corners = draw.lists().glyphs.vertices;
        const std::vector<uint32_t>& indices = draw.lists().glyphs.indices;
        // The runs lie two levels down, within the cells of each glyph program, and each one
        // covers a range of the shared index list.
        for (const auto& programs : draw.lists().cells)
            for (const GlyphCell& cell : programs)
                for (const GlyphRun& run : cell.runs)
                    for (uint32_t index = run.firstIndex; index < run.firstIndex + run.indexCount; ++index) {
                        // The index leads to a corner in the text's own plane, and only the
                        // transform of the run places it on the surface. Reading the corner alone
                        // would give positions without the alignment checked here.
                        const Vec2 corner = corners[indices[index]].position;
                        const float x = transformPoint(run.transform, Vec3(corner.x, corner.y, 0)).x;
                        left = std::min(left, x), right = std::max(right, x);
                    }
        draw.clear();
        clipping.clear();
        // The limits start crossed over, so this fails when no run was found at all.
        ASSERT_LE(left, right) << static_cast<int>(overflow);
        if (spills) {
            EXPECT_LT(left, box.min.x - 2) << static_cast<int>(overflow);
            EXPECT_GT(right, box.max.x + 2) << static_cast<int>(overflow);
            EXPECT_NEAR((left + right) / 2, 200, 3) << static_cast<int>(overflow);
        } else {
            // A unit of slack, since the quad about a letter may reach a little beyond its ink.
            EXPECT_GE(left, box.min.x - 1) << static_cast<int>(overflow);
            EXPECT_LE(right, box.max.x + 1) << static_cast<int>(overflow);
        }
    }
}

// Draws the same text and range as the window's test, this time with the ends of the selection in
// reverse order, and once scrolled with nothing selected.
TEST_F(ZoneShapes, InTheRoomAnEditedTextShowsItsSelectionBehindItsLettersAndItsCaretInFront) {
    constexpr uint32_t kInk = 0xFF101010, kSelection = 0xFFF0A050;
    const TextFormat format{.size = 14};
    zgui::DrawList list;
    list.spaces.push_back({.kind = zgui::SpaceKind::World});
    zgui::DrawItem field;
    field.look = {.kind = zgui::LookKind::Text};
    field.borderBox = field.paddingBox = field.contentBox = {{10, -30}, {200, -10}};
    field.background = kInk, field.content = kSelection;
    field.space = 0;
    // A selection that runs from its end back to its start, with the caret at the start; then a caret alone, scrolled.
    const struct {
        // The first two numbers are the ends, in either order, and the third is the caret. Equal
        // ends select nothing.
        zgui::TextSelection selection;
        float scroll;
        bool selected;
    } cases[] = {{{9, 5, 5}, 0, true}, {{3, 3, 3}, 4, false}};
    for (const auto& [selection, scroll, selected] : cases) {
        field.text = {.text = LocString::literal("clay bust"), .style = {.size = 14}, .selection = selection};
        // The scroll moves the text to the left within its box, so it is taken off each expected
        // position below.
        field.textScroll = scroll;
        list.items = {field};
        SpatialZoneRenderer(draw, &clipping).draw(list, std::array{Pose::identity()});

        // Gathers the reach of everything drawn in one colour. This works because the selection
        // and the caret are the only triangles of the field and have a colour each; the letters go
        // to the glyph lists.
        std::map<uint32_t, Aabb3f> extents;
        for (const PrimitiveVertex& vertex : draw.lists().layer(DebugDrawPass::Room).vertices)
            extents[vertex.color].extend(vertex.position);
        // The expected ends are measured from the smaller index to the larger, whichever way the
        // selection was made: for {9, 5, 5} they are still the fifth and the ninth character.
        const float low = 10 + draw.measureText("clay bust", format, 5) - scroll,
                    high = 10 + draw.measureText("clay bust", format, 9) - scroll;
        ASSERT_EQ(extents.contains(kSelection), selected) << selection.caret;
        if (selected) {
            EXPECT_NEAR(extents[kSelection].min.x, low, 1e-3f);
            EXPECT_NEAR(extents[kSelection].max.x, high, 1e-3f);
            // The selection is as high as the box, not as high as the letters.
            EXPECT_NEAR(extents[kSelection].min.y, -30, 1e-3f);
            EXPECT_NEAR(extents[kSelection].max.y, -10, 1e-3f);
        }
        ASSERT_TRUE(extents.contains(kInk)) << selection.caret;
        const float caret = 10 + draw.measureText("clay bust", format, selection.caret) - scroll;
        EXPECT_NEAR(extents[kInk].center().x, caret, 1e-3f);
        // The caret is one unit wide, and it stands centred on the gap between two letters instead
        // of starting there.
        EXPECT_NEAR(extents[kInk].max.x - extents[kInk].min.x, 1, 1e-3f);
        // A larger z is nearer to the viewer on a surface. The comparison needs a selection, so it
        // is skipped for the caret alone.
        if (selected) EXPECT_GT(extents[kInk].min.z, extents[kSelection].max.z);
        EXPECT_FALSE(draw.lists().glyphs.vertices.empty());
        draw.clear();
        clipping.clear();
    }
}

// Checks the flat form of a switch, as drawn without a patch renderer. Its three parts are told
// apart by colour: the rim by the outline, the trough by the background and the knob by the
// content.
TEST_F(ZoneShapes, InTheRoomASwitchShowsItsTrackAndItsKnobWhereItsValueSetsIt) {
    for (const float value : {0.0f, 0.25f, 1.0f, 1.5f}) {
        zgui::DrawList list;
        list.spaces.push_back({.kind = zgui::SpaceKind::World});
        zgui::DrawItem toggle = control(zgui::LookKind::Switch, value);
        toggle.background = kTrack, toggle.content = kKnob, toggle.outline = kFill;
        toggle.space = 0;
        list.items.push_back(toggle);
        SpatialZoneRenderer(draw, &clipping).draw(list, std::array{Pose::identity()});

        // The centre of each colour's triangles, and how far they reach.
        std::map<uint32_t, Aabb3f> extents;
        for (const PrimitiveVertex& vertex : draw.lists().layer(DebugDrawPass::Room).vertices)
            extents[vertex.color].extend(vertex.position);
        ASSERT_TRUE(extents.contains(kTrack)) << value;
        ASSERT_TRUE(extents.contains(kKnob)) << value;
        ASSERT_TRUE(extents.contains(kFill)) << value;
        const Aabb3f& rim = extents[kFill];
        const Aabb3f& track = extents[kTrack];
        const Aabb3f& knob = extents[kKnob];
        EXPECT_NEAR(rim.min.x, 0, 1e-3f);
        EXPECT_NEAR(rim.max.x, 100, 1e-3f);
        // The trough lies within its rim, and in front of it.
        EXPECT_NEAR(track.min.x, 1, 1e-3f);
        // The rim shows one unit wide all round, so in a box from 0 to 100 the trough runs from 1
        // to 99. The trough is laid over the rim instead of being cut out of it, which is why it
        // has to stand in front.
        EXPECT_NEAR(track.max.x, 99, 1e-3f);
        EXPECT_GT(track.min.z, rim.max.z);
        EXPECT_NEAR(knob.center().x, 10 + 80 * std::min(value, 1.0f), 1e-3f) << value;
        EXPECT_NEAR(knob.center().y, -10, 1e-3f) << value;
        // The knob is 20 - 2 * 3 = 14 across, 3 short of the box on each side. Its middle travels
        // as on a slider, from 10 to 90, so at 0 it spans 3 to 17.
        EXPECT_NEAR(knob.max.x - knob.min.x, 14, 1e-3f) << value;
        // In front of its track.
        EXPECT_GT(knob.min.z, track.max.z) << value;
        draw.clear();
        clipping.clear();
    }
}

// Three surfaces are drawn together, and only the first may show a line: the second hangs on the
// hand, and the third has no leader.
TEST_F(ZoneShapes, APointersLineLeadsToASurfaceOfTheRoomInTheColourOfTheApplicatorsTip) {
    // A surface of the room and one on the palette, each with a line that leads to it, in frames of their own.
    zgui::DrawList list;
    // Both ends are given in the frame of the surface and not in the units of its layout, so the
    // origin of the space is not taken off them. That is why the origins below are far apart:
    // mixing the two up would move the line by a thousand units or more.
    const zgui::SpatialPlacement::Leader leader{.start = {10, -20, 300}, .end = {10, -20, 0}};
    list.spaces.push_back({.kind = zgui::SpaceKind::World, .origin = {1000, 0}, .leader = leader});
    list.spaces.push_back({.kind = zgui::SpaceKind::SupportHand, .origin = {2000, 0}, .leader = leader});
    list.spaces.push_back({.kind = zgui::SpaceKind::World, .origin = {3000, 0}});
    // One pose for each space, in order. The first is turned and scaled by 0.0005, so its line of
    // 300 units becomes 0.15 long in the room; the numbers of the rotation are not of unit length
    // and have to be normalized.
    const std::array frames{Pose{normalize(Quat(0.9f, 0.1f, 0.3f, 0)), {0.2f, 1.1f, -0.4f}, 0.0005f},
                            Pose::fromPosition({-0.3f, 1, 0}), Pose::identity()};
    SpatialZoneRenderer(draw, &clipping).draw(list, frames);

    // The position and the colour of each end of a line, in drawing order. All layers are
    // searched, so the test does not fix the one that holds the line.
    std::vector<std::pair<Vec3, uint32_t>> ends;
    for (size_t layer = 0; layer < kDebugDrawPassCount; ++layer) {
        const PrimitiveList& drawn = draw.lists().layer(DebugDrawPass(layer));
        for (const uint32_t index : drawn.lineIndices)
            ends.emplace_back(drawn.vertices[index].position, drawn.vertices[index].color);
    }
    // One line has two indices, so two entries mean one line.
    ASSERT_EQ(ends.size(), 2u) << "only the surface of the room has its line";
    const uint32_t tip = packColorRGBA8(zq::ElementStateColors::fromToken(zq::ThemeColorToken::ApplicatorTip));
    EXPECT_EQ(ends[0].second, tip);
    EXPECT_EQ(ends[1].second, tip);
    // The first index belongs to the start of the leader and the second to its end, each put
    // through the pose of the first surface.
    EXPECT_LT(distance(ends[0].first, frames[0].transformPoint(leader.start)), 1e-5f);
    EXPECT_LT(distance(ends[1].first, frames[0].transformPoint(leader.end)), 1e-5f);
}

// Draws the three controls without a patch renderer, at values on both sides of each threshold of
// the check box and at one beyond the end.
TEST_F(ZoneShapes, InTheRoomSlidersProgressBarsAndCheckBoxesShowTheirValue) {
    // The extent of each colour's triangles, and the banding of the glyphs drawn in a colour.
    const auto drawnInRoom = [&](const zgui::DrawItem& control) {
        zgui::DrawList list;
        list.spaces.push_back({.kind = zgui::SpaceKind::World});
        list.items.push_back(control);
        list.items.back().space = 0;
        SpatialZoneRenderer(draw, &clipping).draw(list, std::array{Pose::identity()});
        // Copied out before the lists are cleared, so that each call returns the result of its own
        // item only.
        std::map<uint32_t, Aabb3f> extents;
        for (const PrimitiveVertex& vertex : draw.lists().layer(DebugDrawPass::Room).vertices)
            extents[vertex.color].extend(vertex.position);
        // The banding of a glyph's vertices serves as its fingerprint: it tells which icon was
        // drawn without looking at its shape. Only vertices in the colour that the check box gives
        // its mark are taken.
        std::set<std::array<float, 4>> marks;
        for (const GlyphVertex& vertex : draw.lists().glyphs.vertices)
            if (vertex.color == kKnob)
                marks.insert({vertex.banding.x, vertex.banding.y, vertex.banding.z, vertex.banding.w});
        draw.clear();
        clipping.clear();
        return std::pair{extents, marks};
    };
    // The banding of each check box mark, drawn on its own.
    const auto bandingOf = [&](zq::SvgIcon icon) {
        draw.addIcon(*zq::SvgIconTable::instance().find(icon), {}, {20, 20}, kKnob);
        std::set<std::array<float, 4>> marks;
        for (const GlyphVertex& vertex : draw.lists().glyphs.vertices)
            marks.insert({vertex.banding.x, vertex.banding.y, vertex.banding.z, vertex.banding.w});
        draw.clear();
        return marks;
    };
    const auto check = bandingOf(zq::SvgIcon::CheckboxCheck), dash = bandingOf(zq::SvgIcon::CheckboxIndeterminate);
    // If both marks had the same banding, the comparison further down could not tell a dash from a
    // check.
    ASSERT_NE(check, dash);

    for (const float value : {0.0f, 0.2f, 0.5f, 0.8f, 1.5f}) {
        const float knobX = 10 + 80 * std::clamp(value, 0.0f, 1.0f);

        zgui::DrawItem slider = control(zgui::LookKind::Slider, value);
        // The knob's face keeps kBehind from control(), so all four parts of the slider have a
        // colour of their own.
        slider.content = kTrack, slider.background = kFill, slider.outline = kKnob;
        const auto [sliderDrawn, sliderMarks] = drawnInRoom(slider);
        ASSERT_TRUE(sliderDrawn.contains(kTrack) && sliderDrawn.contains(kKnob) && sliderDrawn.contains(kBehind))
            << value;
        // The rod runs between the knob's two end positions, filled up to the knob.
        EXPECT_NEAR(sliderDrawn.at(kTrack).min.x, 10 - 2.5f, 1e-3f);
        // The rod is 5 thick with round ends about the knob's end positions, 10 and 90, so it
        // reaches from 7.5 to 92.5 and not over the whole box.
        EXPECT_NEAR(sliderDrawn.at(kTrack).max.x, 90 + 2.5f, 1e-3f);
        if (value > 0) EXPECT_NEAR(sliderDrawn.at(kFill).max.x, knobX, 1e-3f) << value;
        // The rod's fill has to be there even at a value of 0, as at() throws for a colour that
        // was not drawn. The progress bar differs: it drops its fill at 0.
        EXPECT_GT(sliderDrawn.at(kFill).min.z, sliderDrawn.at(kTrack).max.z);
        // A ring round the knob's face, both centred on the value, as high as the slider while it is not held.
        EXPECT_NEAR(sliderDrawn.at(kKnob).center().x, knobX, 1e-3f) << value;
        EXPECT_NEAR(sliderDrawn.at(kKnob).max.x - sliderDrawn.at(kKnob).min.x, 20, 1e-3f) << value;
        EXPECT_NEAR(sliderDrawn.at(kBehind).center().x, knobX, 1e-3f) << value;
        // The face is smaller than the ring behind it by more than a unit, so that the ring stays
        // visible round it.
        EXPECT_LT(sliderDrawn.at(kBehind).max.x - sliderDrawn.at(kBehind).min.x, 20 - 1) << value;
        EXPECT_GT(sliderDrawn.at(kBehind).min.z, sliderDrawn.at(kKnob).max.z);
        slider.pressed = true;
        const auto held = drawnInRoom(slider).first;
        // The radius shrinks by 1.5 while the slider is held, so the ring is 20 - 3 = 17 across.
        EXPECT_NEAR(held.at(kKnob).max.x - held.at(kKnob).min.x, 17, 1e-3f) << value;

        zgui::DrawItem progress = control(zgui::LookKind::Progress, value);
        progress.background = kFill, progress.outline = kTrack;
        const auto progressDrawn = drawnInRoom(progress).first;
        ASSERT_TRUE(progressDrawn.contains(kTrack));
        EXPECT_NEAR(progressDrawn.at(kTrack).max.x, 100, 1e-3f);
        // A fill is drawn for any value above 0 and left out at 0.
        EXPECT_EQ(progressDrawn.contains(kFill), value > 0) << value;
        if (value > 0) {
            EXPECT_NEAR(progressDrawn.at(kFill).min.x, 0, 1e-3f);
            // As on the window, the fill ends half the bar's height beyond the knob's place: a
            // value of 0.2 gives 26 + 10 = 36.
            EXPECT_NEAR(progressDrawn.at(kFill).max.x, knobX + 10, 1e-3f) << value;
            EXPECT_GT(progressDrawn.at(kFill).min.z, progressDrawn.at(kTrack).max.z);
        }

        zgui::DrawItem box = control(zgui::LookKind::Checkbox, value);
        box.look.cornerRadius = 3;
        box.borderBox = box.paddingBox = box.contentBox = {{0, -20}, {20, 0}};
        // The mark takes kKnob, the colour that drawnInRoom collects the banding for.
        box.background = kTrack, box.outline = kFill, box.content = kKnob;
        const auto [boxDrawn, boxMarks] = drawnInRoom(box);
        ASSERT_TRUE(boxDrawn.contains(kTrack) && boxDrawn.contains(kFill)) << value;
        // The border shows as a rim one unit wide, although the boxes of the item coincide.
        EXPECT_NEAR(boxDrawn.at(kTrack).min.x, 1, 1e-3f);
        EXPECT_GT(boxDrawn.at(kTrack).min.z, boxDrawn.at(kFill).max.z);
        // No mark up to a quarter, a dash up to three quarters, a check beyond.
        const std::set<std::array<float, 4>> expected = value > 0.75f   ? check
                                                        : value > 0.25f ? dash
                                                                        : decltype(check){};
        // 0 and 0.2 show no mark, 0.5 shows the dash, 0.8 and 1.5 the check. An empty set means
        // that no glyph in the mark's colour was drawn.
        EXPECT_EQ(boxMarks, expected) << value;
    }
    // Without its colour a progress bar draws nothing.
    EXPECT_TRUE(drawnInRoom(control(zgui::LookKind::Progress, 0.5f)).first.empty());
}

// Draws a box once without and once with a border and reads where the face and the rim begin. The
// rim is a larger shape in the outline colour that lies behind the face.
TEST_F(ZoneShapes, InTheRoomARoundedBoxShowsItsBorderAsARimOfItsOutline) {
    for (const float border : {0.0f, 3.0f}) {
        zgui::DrawList list;
        list.spaces.push_back({.kind = zgui::SpaceKind::World});
        zgui::DrawItem chip = control(zgui::LookKind::RoundedBox, 0);
        chip.look.cornerRadius = 6;
        // The width of the border is not a number of its own: it is the gap between the border box
        // and the padding box.
        chip.paddingBox = chip.contentBox = {kBox.min + Vec2(border), kBox.max - Vec2(border)};
        chip.background = kFill, chip.outline = kKnob, chip.space = 0;
        list.items.push_back(chip);
        SpatialZoneRenderer(draw, &clipping).draw(list, std::array{Pose::identity()});
        std::map<uint32_t, Aabb3f> extents;
        for (const PrimitiveVertex& vertex : draw.lists().layer(DebugDrawPass::Room).vertices)
            extents[vertex.color].extend(vertex.position);
        draw.clear();
        clipping.clear();

        ASSERT_TRUE(extents.contains(kFill)) << border;
        // With a border of 3 the face starts at x = 3 and its top lies at y = -3; with none it
        // fills the box from 0.
        EXPECT_NEAR(extents[kFill].min.x, border, 1e-3f);
        EXPECT_NEAR(extents[kFill].max.y, -border, 1e-3f);
        // Without a border the outline colour does not show.
        ASSERT_EQ(extents.contains(kKnob), border > 0);
        // Without a border there is no rim to measure, and looking it up in the map with [] would
        // only add an empty extent.
        if (border == 0) continue;
        EXPECT_NEAR(extents[kKnob].min.x, 0, 1e-3f);
        EXPECT_NEAR(extents[kKnob].max.x, 100, 1e-3f);
        EXPECT_GT(extents[kFill].min.z, extents[kKnob].max.z);
    }
}

// A rim behind a face may be a full shape, since the face hides its middle. Without a face it has
// to be a real ring, so this test asks for the points that triangles cover and not for their
// extent.
TEST_F(ZoneShapes, InTheRoomABoxWithoutAFaceShowsOnlyTheRimOfItsBorder) {
    // A transparent button: no background, a border in its outline colour.
    for (const zgui::LookKind kind : {zgui::LookKind::RoundedBox, zgui::LookKind::Pill}) {
        zgui::DrawList list;
        list.spaces.push_back({.kind = zgui::SpaceKind::World});
        zgui::DrawItem chip = control(kind, 0);
        chip.look.cornerRadius = 6;
        chip.paddingBox = chip.contentBox = {kBox.min + Vec2(3), kBox.max - Vec2(3)};
        // Only the outline is set. The background that control() left unset is what makes the box
        // transparent.
        chip.outline = kKnob, chip.space = 0;
        list.items.push_back(chip);
        SpatialZoneRenderer(draw, &clipping).draw(list, std::array{Pose::identity()});
        // A reference into the drawer's lists that covers() reads, so it must not be called after
        // the clearing at the end of the loop.
        const PrimitiveList& room = draw.lists().layer(DebugDrawPass::Room);
        // Whether a triangle of the outline colour covers the point, seen along z.
        const auto covers = [&](Vec2 point) {
            // Goes through whole triangles, three indices at a time; the first corner's colour
            // stands for the triangle.
            for (size_t index = 0; index + 2 < room.triangleIndices.size(); index += 3) {
                const PrimitiveVertex* corners[3];
                for (int k = 0; k < 3; ++k)
                    corners[k] = &room.vertices[room.triangleIndices[index + size_t(k)]];
                if (corners[0]->color != kKnob) continue;
                float sides[3];
                for (int k = 0; k < 3; ++k) {
                    const Vec3 a = corners[k]->position, b = corners[(k + 1) % 3]->position;
                    // Twice the signed area of the triangle made by the edge and the point: its
                    // sign tells on which side of the edge the point lies.
                    sides[k] = (b.x - a.x) * (point.y - a.y) - (b.y - a.y) * (point.x - a.x);
                }
                // The point is covered when it lies on the same side of all three edges. Both
                // signs are accepted, because the triangles may wind either way, and a zero
                // counts, so a point on an edge is covered.
                const bool allAbove = sides[0] >= 0 && sides[1] >= 0 && sides[2] >= 0;
                const bool allBelow = sides[0] <= 0 && sides[1] <= 0 && sides[2] <= 0;
                if (allAbove || allBelow) return true;
            }
            return false;
        };
        // The border is 3 wide, so the first two points lie in the middle of its top and left
        // sides.
        EXPECT_TRUE(covers({50, -1.5f})) << int(kind);
        EXPECT_TRUE(covers({1.5f, -10})) << int(kind);
        // The middle of the box, then a point only 2 below the inner edge of the top border, which
        // would be covered if the ring were filled or too wide.
        EXPECT_FALSE(covers({50, -10})) << int(kind);
        EXPECT_FALSE(covers({20, -5})) << int(kind);
        draw.clear();
        clipping.clear();
    }
}

// With a patch renderer, boxes and controls turn into solid forms while plain rectangles stay
// flat. The test compares the depths of both kinds on one tilted surface, where an error in depth
// could not hide behind an axis of the room.
TEST_F(ZoneShapes, InTheRoomBoxesAndControlsAreBevelledSlabsSetBackBehindWhatStandsOnThem) {
    PatchRenderer patches{device, &clipping};
    // Fills the table of patch corners that positions() gives back below; the extent of a slab is
    // worked out from it.
    patches.createPatchLibrary();
    // One surface, 1 mm a unit, turned and lifted; its units run around the origin (1000, 0).
    zgui::DrawList list;
    list.spaces.push_back({.kind = zgui::SpaceKind::World, .origin = {1000, 0}});
    const Pose frame{normalize(quatFromAxisAngle(normalize(Vec3(1, 2, 0)), 0.7f)), {0.1f, 0.5f, 1.2f}, 0.001f};
    // Takes the units of the list to the room: a point at x = 1010 is moved by -1000 to 10 and
    // then comes out 0.01 from the pose's position. Its inverse brings drawn vertices back to the
    // numbers that the boxes are written in.
    const Pose surface = frame * Pose::fromPosition({-1000, 0, 0});
    // All lie at one depth, each within the one before it: the panel holds the controls, and each a row.
    const auto add = [&](zgui::LookKind kind, Rect2f at, uint32_t color, int nesting) -> zgui::DrawItem& {
        // The returned reference points into the list's vector and ends with the next add(), which
        // may move the items. Each caller has to finish with its item before it adds another.
        zgui::DrawItem& item = list.items.emplace_back(control(kind, 0.5f));
        item.borderBox = item.paddingBox = item.contentBox = at;
        // One colour for all the parts, so that everything a control draws can be gathered under a
        // single key.
        item.background = item.content = item.outline = item.look.secondContent = color;
        item.space = 0;
        // As all items have the same depth, the nesting is what sets one in front of another: 0
        // for the panel, 1 for the controls, 2 for the rows.
        item.nesting = nesting;
        return item;
    };
    constexpr uint32_t kPanel = 0xFF000004, kMark = 0xFF000005, kRow = 0xFF000006;
    add(zgui::LookKind::Rect, {{1000, -200}, {1200, 0}}, kPanel, 0);
    // A button with its mark, then controls, each with a row drawn over it as the next item.
    struct Solid {
        zgui::LookKind kind;
        Rect2f box;
        uint32_t color;
    };
    // A colour for each control, none of them shared with the panel, the mark or the rows, as the
    // maps below are keyed by colour.
    const std::array<Solid, 4> solids{Solid{zgui::LookKind::RoundedBox, {{1010, -40}, {1110, -10}}, 0xFF000010},
                                      {zgui::LookKind::Slider, {{1010, -80}, {1110, -60}}, 0xFF000011},
                                      {zgui::LookKind::Switch, {{1010, -120}, {1060, -100}}, 0xFF000012},
                                      {zgui::LookKind::Progress, {{1010, -160}, {1110, -140}}, 0xFF000013}};
    for (const Solid& solid : solids) {
        zgui::DrawItem& item = add(solid.kind, solid.box, solid.color, 1);
        item.look.cornerRadius = 6;
        if (solid.kind == zgui::LookKind::RoundedBox) {
            item.look.icon = zq::SvgIcon::CheckboxCheck;
            item.look.iconSize = Vec2(16);
            // The mark gets a colour of its own, or it could not be told from the button's face.
            item.content = kMark;
        }
        // A small row 5 by 5 within the box of its control, so that it lies over the slab and has
        // to clear its front.
        add(zgui::LookKind::Rect, {solid.box.min + Vec2(40, 5), solid.box.min + Vec2(45, 10)}, kRow, 2);
    }
    SpatialZoneRenderer(draw, &clipping, &patches).draw(list, std::array{frame});

    // The flat panel and rows stay triangles, the rows in front of the panel; the rest are slabs in the scene's list
    // alone.
    std::map<uint32_t, Aabb3f> flat;
    // The different depths at which rows were drawn, with those closer than 0.001 taken as one.
    // One entry in the end means that all four rows stand at the same depth, whichever control
    // they lie on.
    std::vector<float> rowDepths;
    for (const PrimitiveVertex& vertex : draw.lists().layer(DebugDrawPass::Room).vertices) {
        const Vec3 at = surface.inverseTransformPoint(vertex.position);
        flat[vertex.color].extend(at);
        if (vertex.color == kRow &&
            std::ranges::none_of(rowDepths, [&](float z) { return std::abs(z - at.z) < 1e-3f; }))
            rowDepths.push_back(at.z);
    }
    // Two colours among the triangles, the panel's and the rows': a control that also drew a flat
    // shape would add a third.
    EXPECT_EQ(flat.size(), 2u);
    ASSERT_EQ(rowDepths.size(), 1u);
    EXPECT_TRUE(patches.instances(PatchRenderer::List::Overlay).empty());
    // Where each slab's patches reach, in the surface's units.
    std::map<uint32_t, Aabb3f> slabs;
    for (const PatchInstance& instance : patches.instances(PatchRenderer::List::Portal))
        for (uint32_t vertex = 0; vertex < PatchRenderer::kVerticesPerPatch; ++vertex) {
            // A patch has a fixed number of corners, and the table holds them patch after patch,
            // so the id of the patch gives the place of its first one. The instance's model then
            // puts it in the room.
            const Vec3 local = patches.positions()[instance.patchId * PatchRenderer::kVerticesPerPatch + vertex];
            slabs[instance.colorA].extend(surface.inverseTransformPoint(transformPoint(instance.model, local)));
        }
    // Takes the run farthest back, so the check below holds for each glyph that was drawn. The
    // start value stays when there is none, and the assertion after the loop catches that.
    float markZ = std::numeric_limits<float>::max();
    for (const auto& programs : draw.lists().cells)
        for (const GlyphCell& cell : programs)
            for (const GlyphRun& run : cell.runs)
                markZ = std::min(markZ, surface.inverseTransformPoint(transformPoint(run.transform, Vec3())).z);
    ASSERT_LT(markZ, std::numeric_limits<float>::max());

    // The panel is flat, so either end of its extent gives its depth.
    const float panelZ = flat[kPanel].max.z;
    for (size_t index = 0; index < solids.size(); ++index) {
        const Solid& solid = solids[index];
        ASSERT_TRUE(slabs.contains(solid.color)) << index;
        const Aabb3f& slab = slabs[solid.color];
        // It covers its box along x and stands on its middle; a released knob is a little short of the height.
        EXPECT_NEAR(slab.min.x, solid.box.min.x, 0.05f) << index;
        EXPECT_NEAR(slab.max.x, solid.box.max.x, 0.05f) << index;
        EXPECT_NEAR(slab.center().y, solid.box.center().y, 0.05f) << index;
        EXPECT_LE(slab.size().y, solid.box.max.y - solid.box.min.y + 0.05f) << index;
        // Its front stands in front of the panel under it, yet behind its mark and the row over it.
        EXPECT_GT(slab.max.z, panelZ) << index;
        // The button, at index 0, is measured against its mark, the other three against the row on
        // top of them.
        EXPECT_LT(slab.max.z, index == 0 ? markZ : rowDepths[0]) << index;
    }
    patches.clearFrame();
    draw.clear();
    clipping.clear();
}

// Lets the real layout set the depths and checks that the drawing keeps them. The panel, the
// popover and the glyphs are sorted by their z on the surface.
TEST_F(ZoneShapes, InTheRoomAPopoverIsDrawnWhereTheLayoutLiftsItInFrontOfItsPanel) {
    constexpr zgui::ColorToken kPanelToken = zgui::ColorToken::gray_300, kPopoverToken = zgui::ColorToken::gray_500;
    const auto content = [] { zgui::gui().add(zgui::ActionButton{.label = "@Inside"}); };
    zgui::test::GuiDriver driver(
        [&] {
            // The handle stays in scope until the function ends, so the button added after it
            // belongs to the panel.
            const auto panel = zgui::gui().add(zgui::Panel{.color = kPanelToken});
            zgui::gui().add(zgui::ActionButton{
                .label = "@Owner",
                .zone = {.popover = zgui::Popover{
                             .content = content, .placement = zgui::Placement::Below, .color = kPopoverToken}}});
        },
        zgui::test::GuiDriver::kWindowSize, {}, zgui::SpatialPlacement{});
    // The popover names no trigger of its own, and the click with the secondary button is what
    // opens it here.
    driver.click(driver.boxOf("Owner").center(), &zgui::ZoneInput::secondary);
    ASSERT_TRUE(driver.shows("Inside"));
    const zgui::ColorTable& colors = zgui::colorTableForTheme(driver.input.theme);
    const uint32_t panelColor = colors[kPanelToken], popoverColor = colors[kPopoverToken];
    // Both panels are looked up by colour below; equal colours would merge their extents into one.
    ASSERT_NE(panelColor, popoverColor);

    SpatialZoneRenderer(draw, &clipping).draw(driver.drawList(), std::array{Pose::identity()});
    std::map<uint32_t, Aabb3f> drawn;
    for (const PrimitiveVertex& vertex : draw.lists().layer(DebugDrawPass::Room).vertices)
        drawn[vertex.color].extend(vertex.position);
    std::vector<Vec3> glyphs;
    for (const auto& programs : draw.lists().cells)
        for (const GlyphCell& cell : programs)
            for (const GlyphRun& run : cell.runs)
                glyphs.push_back(transformPoint(run.transform, Vec3()));
    draw.clear();
    clipping.clear();

    // Both have to be there before they are looked up with [], which would otherwise put empty
    // extents into the map.
    ASSERT_TRUE(drawn.contains(panelColor) && drawn.contains(popoverColor));
    const Aabb3f &panel = drawn[panelColor], &popover = drawn[popoverColor];
    // Each is flat, at its back, for what it holds stands within it. The panel is as deep as the owner, 8, whose face
    // is 4 in front of the middle; the popover's back stands 12 in front of that face, so 20 in front of the panel's
    // back. Each box stands less than a unit in front of the drawn box that holds it.
    EXPECT_EQ(panel.min.z, panel.max.z);
    EXPECT_EQ(popover.min.z, popover.max.z);
    // The panel's back lies half of its depth of 8 behind the middle, at -4, with a unit of slack
    // for the small steps that keep one box in front of the next.
    EXPECT_NEAR(panel.max.z, -4, 1);
    EXPECT_GE(popover.min.z - panel.max.z, 20);
    EXPECT_LT(popover.min.z - panel.max.z, 22);
    // The labels and marks stand on the faces of their buttons: those over the popover in front of it, the others
    // between.
    const Rect2f popoverBox{{popover.min.x, popover.min.y}, {popover.max.x, popover.max.y}};
    // Counted so that the loop cannot pass without having met a glyph of either kind.
    int onPopover = 0, onPanel = 0;
    for (const Vec3& glyph : glyphs) {
        if (popoverBox.contains({glyph.x, glyph.y})) {
            ++onPopover;
            EXPECT_GT(glyph.z, popover.max.z);
        } else {
            ++onPanel;
            EXPECT_GT(glyph.z, panel.max.z);
            // What stands on the panel must stay behind the popover, or it would show through it.
            EXPECT_LT(glyph.z, popover.min.z);
        }
    }
    EXPECT_GT(onPopover, 0);
    EXPECT_GT(onPanel, 0);
}

/// An owner in the middle of the window whose popover, or tooltip, shows with a tail, and its panel's colour.
struct TailCase {
    // Names the side of the owner on which the popover is placed, and so which of the owner's
    // edges its tail has to reach.
    zgui::Placement placement;
    bool tooltip = false;
    /// Where the owner's edge meets the tail, as fractions of the owner's half sizes, with y up the surface.
    Vec2 ownerEdge;
};

// Set explicitly on the popover or the tooltip, so that its panel and its tail can be found by
// this colour among all the items.
constexpr zgui::ColorToken kTailedToken = zgui::ColorToken::gray_500;

// Builds an owner in the middle of a padded panel, brings its popover or tooltip up with the
// matching gesture and returns the running driver. Without a space it is laid out for the window,
// with one for a surface of the room. The caller keeps the driver for as long as it uses
// references into its draw list.
std::unique_ptr<zgui::test::GuiDriver> tailedPopover(const TailCase& shown,
                                                     std::optional<zgui::SpatialPlacement> space = {}) {
    const auto content = [] { zgui::gui().add(zgui::Body{.label = "@Inside"}); };
    zgui::ZoneParams owner;
    if (shown.tooltip) {
        owner.setTooltip({.title = "@Inside", .placement = shown.placement, .color = kTailedToken});
    } else {
        // Asks for the tail expressly and opens on the release of the primary button, which is
        // what the plain click further down produces.
        owner.popover = zgui::Popover{.content = content,
                                      .placement = shown.placement,
                                      .open = zgui::opensOn(zgui::TriggerEvent::OnPrimaryRelease),
                                      .color = kTailedToken,
                                      .tail = true};
    }
    // The driver runs this function anew for its frames, also after this call has returned, so the
    // owner's parameters are captured by value.
    auto driver = std::make_unique<zgui::test::GuiDriver>(
        [owner] {
            // The padding of 200 on each side leaves room for a popover whichever way it is
            // placed. Without it the layout might have to move the popover, and the tail would
            // leave another side.
            const auto panel = zgui::gui().add(zgui::Panel{.zone = {.padding = zgui::Insets::all(200)}});
            zgui::gui().add(zgui::ActionButton{.label = "@Owner", .zone = owner});
        },
        zgui::test::GuiDriver::kWindowSize, Vec2{}, space);
    if (shown.tooltip) {
        // A tooltip shows after the pointer has rested on its owner, hence the wait in place of a
        // click.
        driver->moveTo(driver->boxOf("Owner").center());
        driver->wait(1);
    } else {
        driver->click(driver->boxOf("Owner").center());
    }
    return driver;
}

// Finds the button by the middle of its label, since the draw item itself does not carry the name.
// The reference points into the driver's draw list and holds until the driver runs another frame,
// which is why the callers copy the box out of it. Throws when no rounded box lies there.
const zgui::DrawItem& ownerOf(const zgui::test::GuiDriver& driver) {
    const Rect2f label = driver.boxOf("Owner");
    for (const zgui::DrawItem& item : driver.drawList().items)
        if (item.look.kind == zgui::LookKind::RoundedBox && item.borderBox.contains(label.center())) return item;
    throw std::runtime_error("no owner");
}

/// How far a point lies outside a box.
float outside(const Rect2f& box, Vec2 point) {
    // On each axis at most one of the two differences is positive, and inside the box neither is,
    // which gives 0. For a box from (0, 0) to (10, 10) the point (13, 14) lies 3 and 4 outside, so
    // the distance is 5.
    return length(max(max(box.min - point, point - box.max), Vec2()));
}

// Fractions run from -1 to 1 over the box, with (0, 0) at its middle. In a box from (0, -20) to
// (100, 0) the fraction (0, -1) gives (50, -20), the middle of the lower edge.
Vec2 pointOn(const Rect2f& box, Vec2 fraction) {
    return (box.min + box.max) / 2 + (box.max - box.min) / 2 * fraction;
}

/// The tip stands out of the popover's box and on the owner's edge that faces it, within the owner's extent along it.
void expectTipOnOwner(Vec2 tip, const Rect2f& popover, const Rect2f& owner, const TailCase& shown) {
    // A tip inside the popover's box would be hidden by the popover's own panel.
    EXPECT_FALSE(popover.contains(tip));
    const Vec2 edge = pointOn(owner, shown.ownerEdge);
    // A case with a vertical part is measured along y, even when it also has a horizontal one: for
    // BelowStart, (-1, -1), the tail still meets the lower edge, and only its place along that
    // edge is nearer to the start.
    const int axis = shown.ownerEdge.y != 0 ? 1 : 0;
    EXPECT_NEAR(tip[axis], edge[axis], 0.5f) << "the tip reaches the owner";
    // On the other axis the tip may lie anywhere along the owner, but strictly between its
    // corners.
    EXPECT_GT(tip[1 - axis], owner.min[1 - axis]);
    EXPECT_LT(tip[1 - axis], owner.max[1 - axis]);
}

// A popover to the left meets the owner's left edge, so its fraction is (-1, 0); one below meets
// the lower edge, which is -1 because y points up. The last case takes the same check through the
// tooltip.
const std::vector<TailCase> kTailCases{
    {zgui::Placement::Left, false, {-1, 0}},        {zgui::Placement::Right, false, {1, 0}},
    {zgui::Placement::Below, false, {0, -1}},       {zgui::Placement::Above, false, {0, 1}},
    {zgui::Placement::BelowStart, false, {-1, -1}}, {zgui::Placement::Above, true, {0, 1}},
};

// Draws each placement and works out the tip of the tail from the shape's transform, to compare it
// with the owner's edge as the layout placed it.
TEST_F(ZoneShapes, OnTheWindowAPopoversTailStandsOutOfTheSideThatFacesItsOwnerAndReachesIt) {
    for (const TailCase& shown : kTailCases) {
        SCOPED_TRACE(testing::Message() << "placement " << int(shown.placement) << (shown.tooltip ? " tooltip" : ""));
        // Owns the driver for the whole round; the popover item and the draw list used below live
        // within it.
        const auto shownDriver = tailedPopover(shown);
        zgui::test::GuiDriver& driver = *shownDriver;
        ASSERT_TRUE(driver.shows("Inside"));
        const uint32_t fill = zgui::colorTableForTheme(driver.input.theme)[kTailedToken];
        // Points into the driver's draw list, which stays as it is because the driver runs no
        // further frame in this round.
        const zgui::DrawItem* popover = nullptr;
        for (const zgui::DrawItem& item : driver.drawList().items)
            if (item.look.kind == zgui::LookKind::Panel && item.background == fill) popover = &item;
        ASSERT_NE(popover, nullptr);
        const Rect2f owner = ownerOf(driver).borderBox;

        // Each round expects exactly two portals, so those of the placement before it have to go
        // first; the clearing after the draw leaves shapes and portals in place for the checks.
        shapes.clearFrame();
        portals.clearFrame();
        ZoneRenderer(draw, portals, shapes, clipping).draw(driver.drawList());
        draw.clear();
        clipping.clear();
        // The tail is a square stood on its corner, in the panel's colour, whose inner half the panel hides: it lies
        // on no panel, over the panels before the popover's and under the popover's own.
        std::vector<PanelShape> tails;
        // The flag in the portal word sets the tail apart from other late shapes that might share
        // the panel's colour.
        for (const PanelShape& shape : shapes.late)
            if (shape.fillColor == fill && (shape.portalWord & kOnNoPanelFlag)) tails.push_back(shape);
        ASSERT_EQ(tails.size(), 1u);
        const PanelShape& tail = tails[0];
        // The outer panel and the popover, in this order.
        ASSERT_EQ(portals.portalsLogical.size(), 2u);
        // The 1 is the number of panels that lie under the tail: the outer one. The popover's own
        // is the second and covers the inner half of the square.
        EXPECT_EQ(tail.portalWord, makePortalWord(onNoPanelPortalId(1), kNoClipSpace));
        EXPECT_EQ(tail.cornerRadius, 0);
        // At 45 degrees the sine and the cosine are equal in size, so the two parts of the turned
        // x axis have to match.
        EXPECT_NEAR(std::abs(tail.transform[0].x), std::abs(tail.transform[0].y), 1e-5f) << "turned on its corner";

        // Its middle lies on the popover's edge, and its tip, the corner farthest out of the popover, on the owner's.
        const Vec2 centre = tail.transform.translation().xy();
        const Rect2f& box = popover->borderBox;
        // The distance to the nearest of the four edges, since the side that the tail leaves by
        // changes with the placement.
        const float onEdge = std::min({std::abs(centre.x - box.min.x), std::abs(centre.x - box.max.x),
                                       std::abs(centre.y - box.min.y), std::abs(centre.y - box.max.y)});
        EXPECT_NEAR(onEdge, 0, 1e-3f);
        // Starts from the middle, which lies on the edge and so counts as not outside. Of the
        // corners of a square standing on its corner, only one points away from the popover.
        Vec2 tip = centre;
        for (const Vec2 corner : {Vec2(1, 1), Vec2(-1, 1), Vec2(1, -1), Vec2(-1, -1)}) {
            // The inner half size reaches the true corner only because the shape has no rounding,
            // as checked above.
            const Vec2 at = transformPoint(tail.transform, Vec3(corner * tail.innerHalfSize, 0)).xy();
            if (outside(box, at) > outside(box, tip)) tip = at;
        }
        expectTipOnOwner(tip, box, owner, shown);
    }
}

// Such a tooltip is placed by the pointer and not by an edge of its owner, so there is no side for
// a tail to point to. The owner's edge in the case is not used and stays at its default.
TEST_F(ZoneShapes, ATooltipBesideThePointerRestShowsNoTail) {
    const auto driver = tailedPopover({.placement = zgui::Placement::AtDwellPoint, .tooltip = true});
    ASSERT_TRUE(driver->shows("Inside"));
    for (const zgui::DrawItem& item : driver->itemsOf(zgui::LookKind::Panel))
        EXPECT_FALSE(panelTailOf(item)) << "tail " << item.tail.x << ", " << item.tail.y;
}

// Uses the same cases and the same check of the tip as on the window, but the tail is a triangle
// in the surface's plane here, read straight from the vertices.
TEST_F(ZoneShapes, InTheRoomAPopoversTailStandsInItsPlaneBesideItAndReachesItsOwner) {
    for (const TailCase& shown : kTailCases) {
        SCOPED_TRACE(testing::Message() << "placement " << int(shown.placement) << (shown.tooltip ? " tooltip" : ""));
        const auto shownDriver = tailedPopover(shown, zgui::SpatialPlacement{});
        zgui::test::GuiDriver& driver = *shownDriver;
        ASSERT_TRUE(driver.shows("Inside"));
        const uint32_t fill = zgui::colorTableForTheme(driver.input.theme)[kTailedToken];
        const Rect2f owner = ownerOf(driver).borderBox;

        portals.clearFrame();
        // No solids, colour areas, material spheres or stamps are needed, so their renderers are
        // null; the portals come last and make the panels portals instead of filled boxes.
        SpatialZoneRenderer(draw, &clipping, nullptr, nullptr, nullptr, nullptr, &portals)
            .draw(driver.drawList(), std::array{Pose::identity()});
        // With the panels as portals, what the room shows in the popover's colour is its tail alone.
        std::vector<Vec3> tail;
        const PrimitiveList& room = draw.lists().layer(DebugDrawPass::Room);
        for (size_t index = 0; index + 2 < room.triangleIndices.size(); index += 3) {
            const PrimitiveVertex& first = room.vertices[room.triangleIndices[index]];
            // The corners of a tail share its colour, so looking at the first one is enough to
            // pass over the other triangles.
            if (first.color != fill) continue;
            EXPECT_EQ(first.portal, makePortalWord(0, kNoClipSpace)) << "not cut off by any panel";
            for (size_t corner = 0; corner < 3; ++corner)
                tail.push_back(room.vertices[room.triangleIndices[index + corner]].position);
        }
        draw.clear();
        clipping.clear();
        // Three corners for each of two triangles, one for each way round, so that the tail does
        // not vanish when the surface is seen from behind.
        ASSERT_EQ(tail.size(), 6u) << "a triangle, seen from both sides";
        ASSERT_EQ(portals.portals3d.size(), 2u);
        // Portals are added in the order of the panels: index 0 is the outer one and 1 the
        // popover's.
        const Mat4& popoverPortal = portals.portals3d[1].transform;
        const Vec2 popoverCentre = popoverPortal.translation().xy();
        // As with panel shapes, a portal's inner half size leaves out the rounding, which is added
        // to get the true edge.
        const Vec2 popoverHalf = portals.portals3d[1].innerHalfSize + Vec2(portals.portals3d[1].cornerRadius);
        const Rect2f box{popoverCentre - popoverHalf, popoverCentre + popoverHalf};
        Vec3 tip = tail[0];
        for (const Vec3& corner : tail) {
            // A tail at another depth than its panel would seem to come loose from it when seen
            // from the side.
            EXPECT_NEAR(corner.z, popoverPortal.translation().z, 1e-4f) << "in the plane of the popover's portal";
            if (outside(box, corner.xy()) > outside(box, tip.xy())) tip = corner;
        }
        expectTipOnOwner(tip.xy(), box, owner, shown);
    }
}

// Draws each icon once directly into the square where it belongs and once through the item, then
// compares the extents of the ink. This way the test needs no knowledge of how much of its square
// an icon fills.
TEST_F(ZoneShapes, OnTheWindowAndInTheRoomAnIconIsASquareAsHighAsItsBoxAtItsLowerLeftAndAButtonsIconIsSetByItsAnchor) {
    const auto inBox = [](zgui::ZoneLook look) {
        zgui::DrawItem item;
        item.look = look;
        item.borderBox = item.paddingBox = item.contentBox = {{0, -40}, {60, 0}};
        // A bare icon is inked in its background colour, while one on a button takes the content
        // colour. The loop sets the content to kKnob for every case, so either way the ink can be
        // found under kKnob.
        item.background = look.kind == zgui::LookKind::Icon ? kKnob : kBehind;
        return item;
    };
    zgui::DrawItem checkBox = control(zgui::LookKind::Checkbox, 1);
    // Names the icon for the reference drawing in the loop, which looks it up from the item's
    // look.
    checkBox.look.icon = zq::SvgIcon::CheckboxCheck;
    // Where each item's icon belongs, in the item's own space.
    const struct {
        const char* name;
        zgui::DrawItem item;
        // Worked out from the anchor, the inset and the size. For the hold mark in the box 60 by
        // 40, set against the right and the lower side with an inset of 6 and a size of 6, x runs
        // from 60 - 12 = 48 to 54 and y from -34 to -28. An icon set against no side lies in the
        // middle and its inset does not count. The square takes the height of the area and starts
        // at its left: 10 by 6 about (30, -20) gives x from 25 to 31.
        Rect2f square;
    } cases[] = {
        {"a bare icon 60 wide and 40 high",
         inBox({.kind = zgui::LookKind::Icon, .icon = zq::SvgIcon::Duplicate}),
         {{0, -40}, {40, 0}}},
        {"a check box's mark, 100 wide and 20 high", checkBox, {{0, -20}, {20, 0}}},
        {"a button's hold mark, 6 in from its lower end corner",
         inBox({.kind = zgui::LookKind::RoundedBox,
                .cornerRadius = 8,
                .icon = zq::SvgIcon::Hold,
                .iconAnchor = zgui::IconAnchor::MaxX | zgui::IconAnchor::MinY,
                .iconInset = Vec2(6),
                .iconSize = Vec2(6)}),
         {{48, -34}, {54, -28}}},
        {"an icon 8 wide and 10 high, 2 and 4 in from the upper start corner",
         inBox({.kind = zgui::LookKind::RoundedBox,
                .icon = zq::SvgIcon::Hold,
                .iconAnchor = zgui::IconAnchor::MinX | zgui::IconAnchor::MaxY,
                .iconInset = {2, 4},
                .iconSize = {8, 10}}),
         {{2, -14}, {12, -4}}},
        {"an icon 10 wide and 6 high set against no side",
         inBox(
             {.kind = zgui::LookKind::RoundedBox, .icon = zq::SvgIcon::Hold, .iconInset = {2, 4}, .iconSize = {10, 6}}),
         {{25, -23}, {31, -17}}},
    };
    const auto glyphsIn = [&](uint32_t color) {
        // Starts out empty and is returned after the lists are cleared, so the reference and the
        // item's own drawing never mix, though both use the same colour.
        Rect2f drawn;
        for (const GlyphVertex& vertex : draw.lists().glyphs.vertices)
            if (vertex.color == color) drawn.extend(vertex.position);
        draw.clear();
        clipping.clear();
        shapes.clearFrame();
        return drawn;
    };
    for (const auto& [name, item, square] : cases) {
        // The icon's own ink, drawn straight into the square, is what the item must show.
        draw.addIcon(*zq::SvgIconTable::instance().find(item.look.icon), square.min, square.max - square.min, kKnob);
        const Rect2f expected = glyphsIn(kKnob);
        // An empty reference would make the comparison below meaningless.
        ASSERT_FALSE(expected.isEmpty()) << name;
        for (const bool inRoom : {false, true}) {
            SCOPED_TRACE(std::string(name) + (inRoom ? " in the room" : " on the window"));
            // A new list for each target, as the item gets a space only when it is drawn in the
            // room.
            zgui::DrawList list;
            list.items.push_back(item);
            list.items.back().content = kKnob;
            if (inRoom) {
                list.spaces.push_back({.kind = zgui::SpaceKind::World});
                list.items.back().space = 0;
                SpatialZoneRenderer(draw, &clipping).draw(list, std::array{Pose::identity()});
            } else {
                ZoneRenderer(draw, portals, shapes, clipping).draw(list);
            }
            const Rect2f drawn = glyphsIn(kKnob);
            ASSERT_FALSE(drawn.isEmpty());
            for (int axis = 0; axis < 2; ++axis) {
                EXPECT_NEAR(drawn.min[axis], expected.min[axis], 0.5f) << "axis " << axis;
                EXPECT_NEAR(drawn.max[axis], expected.max[axis], 0.5f) << "axis " << axis;
            }
        }
    }
}

// Reads depths from a real layout of a tab group and a check box, where items that lie on top of
// each other could otherwise end up at the same depth and flicker or hide one another.
TEST_F(ZoneShapes, InTheRoomATabsMarkerShowsBeforeItsTrackAndACheckBoxInLineWithItsLabel) {
    using enum zgui::ColorToken;
    zgui::test::GuiDriver driver(
        [&] {
            const auto panel = zgui::gui().add(zgui::Panel{.color = gray_300});
            {
                const auto group = zgui::gui().add(zgui::TabGroup{});
                // The inner braces close the tab group before the check box is added, so the box
                // stands beside the tabs on the panel and not among them.
                zgui::gui().add(zgui::Tab{.label = "@One"});
                zgui::gui().add(zgui::Tab{.label = "@Two", .selected = true});
            }
            zgui::gui().add(zgui::Checkbox{.label = "@Box"});
        },
        zgui::test::GuiDriver::kWindowSize, {}, zgui::SpatialPlacement{});
    const zgui::ColorTable& colors = zgui::colorTableForTheme(driver.input.theme);
    const std::vector<zgui::DrawItem> boxes = driver.itemsOf(zgui::LookKind::Checkbox);
    ASSERT_EQ(boxes.size(), 1u);
    const Rect2f box = boxes[0].contentBox;
    const std::vector<zgui::DrawItem> bars = driver.itemsOf(zgui::LookKind::Bar);
    // The track that runs under all the tabs comes first and the marker of the selected one
    // second; the first gives the strip in which the colours are gathered.
    ASSERT_EQ(bars.size(), 2u);
    const Rect2f strip = bars[0].borderBox;

    SpatialZoneRenderer(draw, &clipping).draw(driver.drawList(), std::array{Pose::identity()});
    std::map<uint32_t, Aabb3f> drawn;
    // Starts at the lowest value so that any vertex within the box raises it; in the end it holds
    // the front of everything drawn there.
    float boxFront = -std::numeric_limits<float>::max();
    for (const PrimitiveVertex& vertex : draw.lists().layer(DebugDrawPass::Room).vertices) {
        // Limited to the strip, since other parts of the panel may use the same two greys at other
        // depths.
        if (strip.contains({vertex.position.x, vertex.position.y})) drawn[vertex.color].extend(vertex.position);
        if (box.contains({vertex.position.x, vertex.position.y})) boxFront = std::max(boxFront, vertex.position.z);
    }
    std::optional<float> labelZ;
    for (const auto& programs : draw.lists().cells)
        for (const GlyphCell& cell : programs)
            for (const GlyphRun& run : cell.runs) {
                const Vec3 at = transformPoint(run.transform, Vec3());
                // Picks out the label by its place: a run that starts to the right of the box and
                // between its top and 20 below its bottom. The optional stays empty when there is
                // none, which is checked before it is read.
                if (at.x > box.max.x && at.y < box.max.y && at.y > box.min.y - 20) labelZ = at.z;
            }
    draw.clear();
    clipping.clear();

    // Along the strip under the tabs, the marker is as deep as the track and stands a unit in front of it, so that it
    // shows whole over it.
    ASSERT_TRUE(drawn.contains(colors[gray_200]) && drawn.contains(colors[gray_800]));
    EXPECT_NEAR(drawn[colors[gray_800]].min.z - drawn[colors[gray_200]].max.z, 1, 1e-4f);
    // The box is drawn through the middle of its row, as its label is, and not sunk into the panel at its back.
    ASSERT_TRUE(labelZ);
    // In front of the box but by less than a unit, which is what tells a label in line with its
    // box from one that floats before it.
    EXPECT_GT(*labelZ, boxFront);
    EXPECT_LT(*labelZ - boxFront, 1);
}

// Checks the three ways an item can lie to the box that cuts it: wholly inside, across its edge,
// and wholly outside. Then the same limit is applied by a panel. The surface is turned, so the
// clip spaces have to be oriented boxes.
TEST_F(ZoneShapes, InTheRoomAScrolledBoxAndAPanelCutOffWhatOverhangsThemAndLeaveOutWhatLiesBeyond) {
    // One surface, 1 mm a unit, turned about z and lifted; its units run around the origin (1000, 0).
    zgui::DrawList list;
    list.spaces.push_back({.kind = zgui::SpaceKind::World, .origin = {1000, 0}});
    const Pose frame{normalize(quatFromAxisAngle({0, 0, 1}, 0.4f)), {0.1f, 0.5f, 1.2f}, 0.001f};
    const Rect2f scrolled{{1000, -50}, {1100, 0}};
    // Items refer to this box by its index, 0, through their clip, and to the panel by its portal.
    list.clipBoxes.push_back(scrolled);
    list.portalCount = 1;
    // Leaves clip and portal apart, as an item may be cut by either, by both or by neither.
    const auto box = [&](Rect2f at, uint32_t color, std::optional<int> clip, std::optional<int> portal,
                         zgui::LookKind kind = zgui::LookKind::Rect) {
        zgui::DrawItem item;
        item.look = {.kind = kind};
        item.borderBox = item.paddingBox = item.contentBox = at;
        item.background = color;
        item.space = 0;
        item.clip = clip;
        item.portal = portal;
        list.items.push_back(item);
    };
    constexpr uint32_t kInside = 0xFF000001, kOverhanging = 0xFF000002, kBeyond = 0xFF000003, kPanel = 0xFF000004,
                       kOnPanel = 0xFF000005;
    // The scrolled box runs from y = -50 to 0. This item lies within it, the next one crosses -50,
    // and the third starts 100 below it.
    box({{1010, -40}, {1090, -10}}, kInside, 0, {});
    box({{1050, -80}, {1090, -30}}, kOverhanging, 0, {});
    box({{1010, -200}, {1090, -150}}, kBeyond, 0, {});
    // A panel, and a row on it that runs past its right edge.
    box({{1200, -100}, {1300, 0}}, kPanel, {}, 0, zgui::LookKind::Panel);
    box({{1250, -50}, {1350, -40}}, kOnPanel, {}, 0);

    // The checks count from here, so they hold even if clip spaces exist before the draw.
    const size_t before = clipping.clipSpaces.size();
    SpatialZoneRenderer(draw, &clipping).draw(list, std::array{frame});
    // Where each colour was drawn, and with which clip space.
    std::map<uint32_t, std::set<uint16_t>> clips;
    for (const PrimitiveVertex& vertex : draw.lists().layer(DebugDrawPass::Room).vertices)
        clips[vertex.color].insert(uint16_t(vertex.portal >> 16));
    const auto clipOf = [&](uint32_t color) {
        const auto found = clips.find(color);
        // The upper half of the portal word holds the clip space. An empty result means that the
        // colour was not drawn, or that its vertices disagree about the clip.
        return found == clips.end() || found->second.size() != 1 ? std::optional<uint16_t>() : *found->second.begin();
    };
    EXPECT_EQ(clipOf(kInside), kNoClipSpace) << "what lies wholly inside needs no cut";
    EXPECT_EQ(clipOf(kPanel), kNoClipSpace);
    EXPECT_FALSE(clips.contains(kBeyond)) << "what lies wholly outside is left out";
    // One space for the scrolled box and one for the panel. They are added when an item needs a
    // cut, in the order of those items, which gives the two indices below.
    ASSERT_EQ(clipping.clipSpaces.size(), before + 2);
    EXPECT_EQ(clipOf(kOverhanging), before);
    EXPECT_EQ(clipOf(kOnPanel), before + 1);

    // The scrolled box's space stands where the surface puts the box, as deep as every item that stands out of it.
    const OrientedBox3& space = clipping.clipSpaces[before];
    // The middle of the scrolled box in the surface's units: x = 1050 less the origin of 1000, and
    // y = -25.
    const Vec3 centre = frame.transformPoint({50, -25, 0});
    EXPECT_NEAR(distance(space.center, centre), 0, 1e-6);
    // The box is 100 by 50 units and a unit is 0.001, so its half sizes in the room are 50 * 0.001
    // = 0.05 and 25 * 0.001 = 0.025.
    EXPECT_NEAR(space.halfExtents.x, 0.05f, 1e-6);
    EXPECT_NEAR(space.halfExtents.y, 0.025f, 1e-6);
    // It reaches 100 units before and behind the surface, and no further.
    for (const float z : {99.0f, -99.0f})
        EXPECT_TRUE(space.contains(frame.transformPoint({60, -45, z}))) << z;
    for (const float z : {101.0f, -101.0f})
        EXPECT_FALSE(space.contains(frame.transformPoint({60, -45, z}))) << z;
    // Five units inside the lower edge at -50, then five units outside it, both just in front of
    // the surface.
    EXPECT_TRUE(space.contains(frame.transformPoint({60, -45, 2})));
    EXPECT_FALSE(space.contains(frame.transformPoint({60, -55, 2})));
    // The panel runs from 1200 to 1300, which is 200 to 300 from the origin, so of the points at
    // 295 and 305 only the first may show. The row on it reaches to 350.
    const OrientedBox3& panel = clipping.clipSpaces[before + 1];
    EXPECT_TRUE(panel.contains(frame.transformPoint({295, -45, 2})));
    EXPECT_FALSE(panel.contains(frame.transformPoint({305, -45, 2})));
    draw.clear();
    clipping.clear();
}

// Scrolls and drags in a real layout, then adds one item by hand to the finished list, to check
// three layers in depth: rows, thumb, popover.
TEST_F(ZoneShapes, InTheRoomAScrolledListShowsItsThumbOverItsRowsAndTheRowADragWouldDropOnIsOutlined) {
    using zgui::ColorToken;
    zgui::test::GuiDriver driver(
        [] {
            const auto list = zgui::gui().add(
                zgui::Col{.spacing = 0, .zone = {.maxDims = {kInfinity, 200}, .overflow = zgui::Overflow::Scroll}});
            // 40 rows of 20 make 800, four times the 200 that the list may be high, so it gets a
            // thumb.
            for (int row = 0; row < 40; ++row) {
                const auto line = zgui::gui().add(zgui::Row{.hugV = true,
                                                            .color = ColorToken::gray_300,
                                                            .hittable = true,
                                                            .zone = {.height = 20, .dragGroup = 1, .dropGroup = 1}});
                zgui::gui().add(zgui::Body{.label = LocString::literal(std::to_string(row))});
            }
        },
        zgui::test::GuiDriver::kWindowSize, {}, zgui::SpatialPlacement{});
    // The order makes the drag: the pointer has to be on the first row when it is pressed and then
    // move while held. The further frame lets the layout mark the row now under it.
    driver.moveTo(driver.boxOf("0").center());
    driver.press();
    driver.moveTo(driver.boxOf("3").center());
    driver.frame();
    const zgui::ColorTable& colors = zgui::colorTableForTheme(driver.input.theme);
    const uint32_t rowColor = colors[ColorToken::gray_300], thumbColor = colors[ColorToken::gray_400];
    // The member itself is the test, so this finds the first item whose flag is set.
    const auto target = std::ranges::find_if(driver.drawList().items, &zgui::DrawItem::dropHighlight);
    ASSERT_NE(target, driver.drawList().items.end());
    const Rect2f targetBox = target->borderBox;
    const auto bars = std::ranges::find_if(driver.drawList().items,
                                           [](const zgui::DrawItem& item) { return !item.thumbs[1].box.isEmpty(); });
    ASSERT_NE(bars, driver.drawList().items.end());
    // The boxes of the target and of the thumb are copied, and the popover is placed by the
    // thumb's.
    const Rect2f thumbBox = bars->thumbs[1].box;

    // A popover of its own panel floats over the thumb's upper end.
    zgui::DrawList list = driver.drawList();
    constexpr uint32_t kPopover = 0xFF000030;
    zgui::DrawItem& popover = list.items.emplace_back();
    popover.look.kind = zgui::LookKind::Panel;
    // Reaches 20 below the thumb's top and 40 above it, so the two truly overlap there, though the
    // rest of the thumb stays free.
    popover.borderBox = popover.paddingBox =
        popover.contentBox = {thumbBox.max - Vec2(60, 20), thumbBox.max + Vec2(40)};
    popover.background = kPopover;
    popover.depth = 20;
    popover.space = 0;
    // Takes the next free index and raises the count in one step, so that the index stays below
    // the count.
    popover.portal = list.portalCount++;

    SpatialZoneRenderer(draw, &clipping).draw(list, std::array{Pose::identity()});
    const PrimitiveList& drawn = draw.lists().layer(DebugDrawPass::Room);
    std::map<uint32_t, Aabb3f> extents;
    for (const PrimitiveVertex& vertex : drawn.vertices)
        extents[vertex.color].extend(vertex.position);
    // Brought to floats and back like the colour that is drawn, so that rounding in that
    // conversion cannot make the two differ.
    const uint32_t blue =
        packColorRGBA8(unpackColorRGBA8(zgui::colorTableForTheme(zgui::kDarkTheme)[ColorToken::static_blue]));
    // The outline is drawn with lines, while rows and thumb are triangles, so it is gathered from
    // the line indices.
    Aabb3f outline;
    for (const uint32_t index : drawn.lineIndices)
        if (drawn.vertices[index].color == blue) outline.extend(drawn.vertices[index].position);
    draw.clear();
    clipping.clear();

    // The thumb runs along the strip at the list's right side, in front of the rows that reach under it.
    ASSERT_TRUE(extents.contains(thumbColor) && extents.contains(rowColor));
    const Aabb3f& thumb = extents[thumbColor];
    EXPECT_NEAR(thumb.min.y, thumbBox.min.y, 0.5f);
    EXPECT_NEAR(thumb.max.y, thumbBox.max.y, 0.5f);
    EXPECT_NEAR(thumb.center().x, thumbBox.center().x, 0.5f);
    // The thumb may be narrower than the strip set aside for it, but not wider.
    EXPECT_LE(thumb.max.x - thumb.min.x, thumbBox.size().x);
    EXPECT_GT(thumb.min.z, extents[rowColor].max.z);
    ASSERT_TRUE(extents.contains(kPopover));
    // The thumb stands in front of the rows of its own list, yet must not come through a popover
    // over it.
    EXPECT_LT(thumb.max.z, extents[kPopover].min.z);
    // The fourth row, which the held row would drop on, is outlined in front of it.
    ASSERT_FALSE(outline.isEmpty());
    EXPECT_NEAR(outline.min.x, targetBox.min.x, 1e-3f);
    EXPECT_NEAR(outline.max.x, targetBox.max.x, 1e-3f);
    EXPECT_NEAR(outline.min.y, targetBox.min.y, 1e-3f);
    EXPECT_NEAR(outline.max.y, targetBox.max.y, 1e-3f);
    EXPECT_GT(outline.min.z, extents[rowColor].max.z);
}

/// A picture twice as wide as it is high, kept to its aspect in a square box 100 across with rounding 20, with a border
/// of 1 and the outline of its state.
zgui::DrawItem framedPicture(Texture& texture) {
    // Holds only the address of the texture, so the texture has to outlive every draw of the item.
    // The space and the panel are left for the caller to set.
    zgui::DrawItem image;
    image.look = {
        .kind = zgui::LookKind::Rect, .cornerRadius = 20, .picture = {.texture = &texture, .keepAspect = true}};
    // One unit larger than the padding box on all sides, which is the border that sets the frame's
    // width on a panel.
    image.borderBox = {{-1, -101}, {101, 1}};
    image.paddingBox = image.contentBox = {{0, -100}, {100, 0}};
    image.outline = kKnob;
    return image;
}

TEST_F(ZoneShapes, InTheRoomAPictureKeepsItsAspectAndIsFramedInTheColourOfItsState) {
    // A picture twice as wide as it is high, in a square box 100 across with rounding 20: it is drawn 100 by 50, and
    // framed across its edge, 2 wide alone in the room and as wide as the border, 1, on a panel.
    Texture texture(device, {.width = 4, .height = 2, .format = PixelFormat::R8}, std::vector<uint8_t>(8, 255).data());
    // The item is the same in both rounds and only its portal differs, so a difference in the
    // frame can come from the panel alone.
    for (const bool onPanel : {false, true}) {
        SCOPED_TRACE(onPanel ? "on a panel" : "alone in the room");
        zgui::DrawList list;
        list.spaces.push_back({.kind = zgui::SpaceKind::World});
        zgui::DrawItem image = framedPicture(texture);
        image.space = 0;
        if (onPanel) {
            image.portal = 0;
            list.portalCount = 1;
        }
        list.items.push_back(image);
        SpatialZoneRenderer(draw, &clipping).draw(list, std::array{Pose::identity()});
        Aabb3f frame;
        for (const PrimitiveVertex& vertex : draw.lists().layer(DebugDrawPass::Room).vertices)
            if (vertex.color == kKnob) frame.extend(vertex.position);
        draw.clear();
        clipping.clear();
        ASSERT_FALSE(frame.isEmpty());
        // Half of the frame's width lies outside the picture's edge: 2 / 2 = 1 alone in the room
        // and 1 / 2 = 0.5 on a panel.
        const float reach = onPanel ? 0.5f : 1;
        EXPECT_NEAR(frame.min.x, -reach, 1e-3f);
        EXPECT_NEAR(frame.max.x, 100 + reach, 1e-3f);
        // In a box 100 high a picture of 100 by 50 leaves 25 free above and below, so it spans -75
        // to -25.
        EXPECT_NEAR(frame.min.y, -75 - reach, 1e-3f);
        EXPECT_NEAR(frame.max.y, -25 + reach, 1e-3f);
    }
}

// Lays out the same image with a border of 0 and of 3 at its back and compares the two, so that
// steps which both share, such as the one in front of the ground, cancel out.
TEST_F(ZoneShapes, InTheRoomAPictureStandsInFrontOfWhatItLiesOnByTheBorderAtItsBack) {
    // An image keeps the border at its back that it is given, and takes a hairline on each side and none at its front
    // for the rest: in the room its picture stands that much further in front of the back of its box.
    Texture texture(device, {.width = 2, .height = 2, .format = PixelFormat::R8}, std::vector<uint8_t>(4, 255).data());
    struct Drawn {
        zgui::DrawItem image;
        float pictureDepth = 0;
    };
    const auto drawImage = [&](float back) {
        const zgui::test::GuiDriver driver(
            [&] {
                // The border gives the two sides first, then the back and the front. The sides ask
                // for 6, and the checks below show that they come out as 1.
                zgui::gui().add(
                    zgui::Image{.picture = {.texture = &texture},
                                .zone = {.width = 40, .height = 20, .border = {Vec2(6), Vec2(6), back, 2}}});
            },
            zgui::test::GuiDriver::kWindowSize, {}, zgui::SpatialPlacement{});
        Drawn drawn{.image = driver.itemsOf(zgui::LookKind::Rect).at(0)};
        SpatialZoneRenderer(draw, &clipping).draw(driver.drawList(), std::array{Pose::identity()});
        const std::vector<DebugSprite>& sprites = draw.lists().sceneSprites.unclipped;
        // Expected and not asserted, because an assertion of GoogleTest returns without a value
        // and cannot stand in a function that gives one back. The test for emptiness below guards
        // the read instead.
        EXPECT_EQ(sprites.size(), 1u);
        // Read before the lists are cleared, since sprites is a reference into them.
        if (!sprites.empty()) drawn.pictureDepth = sprites.front().uniforms.transform.translation().z;
        draw.clear();
        clipping.clear();
        return drawn;
    };
    const Drawn flat = drawImage(0), lifted = drawImage(3);
    for (const Drawn* drawn : {&flat, &lifted}) {
        EXPECT_FLOAT_EQ(drawn->image.paddingBox.min.x - drawn->image.borderBox.min.x, 1) << "a hairline";
        EXPECT_FLOAT_EQ(drawn->image.borderBox.max.y - drawn->image.paddingBox.max.y, 1);
    }
    EXPECT_FLOAT_EQ(lifted.image.contentLift, 3);
    // The border at the back is part of the box's thickness, so 3 more at the back makes the box 3
    // thicker.
    EXPECT_FLOAT_EQ(lifted.image.thickness - flat.image.thickness, 3) << "no border at its front";
    // Measured from the back of the image's box, where what it lies on meets it.
    const auto aboveBack = [](const Drawn& drawn) {
        // An item's depth is that of its middle, so its back lies half its thickness behind.
        // Comparing the bare depths would mix in the shift of the middle that the thicker box
        // brings.
        return drawn.pictureDepth - (drawn.image.depth - drawn.image.thickness / 2);
    };
    // The picture rises by exactly the border at its back, neither by half of it nor by more.
    EXPECT_FLOAT_EQ(aboveBack(lifted) - aboveBack(flat), 3);
}

// The counterpart of the room's test with the same item, read from a single panel shape whose
// rounding and border can be checked as numbers.
TEST_F(ZoneShapes, OnTheWindowAPictureKeepsItsAspectAndIsFramedAlongItsRoundedEdgeInTheColourOfItsState) {
    // The same picture on the window: the frame is a rounded band across the picture's edge, not a square about the
    // border box, which would stand apart from the picture's rounded corners.
    Texture texture(device, {.width = 4, .height = 2, .format = PixelFormat::R8}, std::vector<uint8_t>(8, 255).data());
    for (const bool onPanel : {false, true}) {
        SCOPED_TRACE(onPanel ? "on a panel" : "on no panel");
        zgui::DrawList list;
        if (onPanel) {
            zgui::DrawItem panel{.look = {.kind = zgui::LookKind::Panel}, .background = kFill, .portal = 0};
            // Larger than the picture by 10 on all sides, so that the frame lies wholly on the
            // panel.
            panel.borderBox = panel.paddingBox = panel.contentBox = {{-10, -110}, {110, 10}};
            list.items.push_back(panel);
            list.portalCount = 1;
        }
        zgui::DrawItem image = framedPicture(texture);
        if (onPanel) image.portal = 0;
        list.items.push_back(image);
        shapes.clearFrame();
        ZoneRenderer(draw, portals, shapes, clipping).draw(list);
        // The picture may be listed as clipped or not, depending on the panel, so both lists are
        // counted together.
        ASSERT_EQ(draw.lists().logicalSprites.clipped.size() + draw.lists().logicalSprites.unclipped.size(), 1u);
        draw.clear();
        clipping.clear();
        portals.clearFrame();

        std::vector<PanelShape> frames;
        // All three shape lists are searched, as the one that holds the frame may change with the
        // panel.
        for (const std::vector<PanelShape>* drawn : {&shapes.early, &shapes.overSolids, &shapes.late})
            for (const PanelShape& shape : *drawn)
                if (shape.borderColor == kKnob) frames.push_back(shape);
        ASSERT_EQ(frames.size(), 1u);
        const PanelShape& frame = frames.front();
        // Alone the frame is 2 wide, on a panel as wide as the item's border.
        const float width = onPanel ? 1 : 2;
        EXPECT_FLOAT_EQ(frame.borderWidth, width);
        EXPECT_EQ(frame.fillColor, 0u);
        EXPECT_FLOAT_EQ(frame.transform.translation().x, 50);
        EXPECT_FLOAT_EQ(frame.transform.translation().y, -50);
        // The picture is 100 by 50 and rounded by 20; the band's outer edge stands half its width out of it.
        EXPECT_FLOAT_EQ(frame.cornerRadius, 20 + width / 2);
        // For a width of 2 the outer edge stands 1 out: the radius is 21 and the half sizes come
        // to 51 and 26. Half the width lies inside the picture, so no gap shows between it and the
        // frame.
        EXPECT_FLOAT_EQ(frame.innerHalfSize.x + frame.cornerRadius, 50 + width / 2);
        EXPECT_FLOAT_EQ(frame.innerHalfSize.y + frame.cornerRadius, 25 + width / 2);
    }
}

// Draws the slider as a solid in both places, and reads the size of the knob from the scale of its
// patches.
TEST_F(ZoneShapes, OnTheWindowAndInTheRoomASolidSlidersKnobIsFullAtRestAndSmallerWhileHeld) {
    PatchRenderer patches{device, &clipping};
    patches.createPatchLibrary();
    for (const bool inRoom : {false, true}) {
        for (const bool held : {false, true}) {
            SCOPED_TRACE(testing::Message() << (inRoom ? "in the room" : "on the window") << (held ? ", held" : ""));
            // A quarter of the way, so that the knob covers neither end of the rod.
            zgui::DrawItem slider = control(zgui::LookKind::Slider, 0.25f);
            slider.content = kTrack, slider.background = kFill, slider.outline = kKnob;
            slider.pressed = held;
            zgui::DrawList list;
            if (inRoom) {
                list.spaces.push_back({.kind = zgui::SpaceKind::World});
                slider.space = 0;
            }
            list.items.push_back(slider);
            if (inRoom)
                SpatialZoneRenderer(draw, &clipping, &patches).draw(list, std::array{Pose::identity()});
            else
                ZoneRenderer(draw, portals, shapes, clipping, nullptr, nullptr, nullptr, &patches).draw(list);
            // The knob is a button, front and back, whose round face spans four fifths of its half size, in the knob's
            // colour.
            std::vector<float> knobSizes;
            for (const PatchRenderer::List patchList :
                 {PatchRenderer::List::Portal, PatchRenderer::List::Logical, PatchRenderer::List::OverlayInPortal,
                  PatchRenderer::List::Overlay})
                for (const PatchInstance& instance : patches.instances(patchList))
                    if (instance.patchId == uint32_t(Patch::CircularCornerFill) && instance.colorA == kBehind)
                        knobSizes.push_back(length(instance.model.linear()[0]) * 1.25f);
            patches.clearFrame();
            shapes.clearFrame();
            draw.clear();
            clipping.clear();
            // Four quarter circles for the front and four for the back.
            ASSERT_EQ(knobSizes.size(), 8u);
            for (const float size : knobSizes)
                EXPECT_NEAR(size, held ? 10 - 1.5f : 10, 1e-4f);
        }
    }
}

// Counts patches instead of measuring shapes: a side that is squared loses the pieces that round
// it, so the count falls with each joined side.
TEST_F(ZoneShapes, OnTheWindowAndInTheRoomJoinedButtonsAreSquareWhereTheyMeet) {
    PatchRenderer patches{device, &clipping};
    patches.createPatchLibrary();
    for (const bool inRoom : {false, true}) {
        SCOPED_TRACE(inRoom ? "in the room" : "on the window");
        std::optional<zgui::SpatialPlacement> space;
        if (inRoom) space = zgui::SpatialPlacement{};
        zgui::test::GuiDriver driver(
            [] {
                {
                    // The compact row joins its buttons; the inner braces end it before the last
                    // button is added, which therefore stays rounded on all sides.
                    const auto row = zgui::gui().add(zgui::Row{.compact = true});
                    for (const char* label : {"@One", "@Two", "@Three"})
                        zgui::gui().add(zgui::ActionButton{.label = label});
                }
                zgui::gui().add(zgui::ActionButton{.label = "@Apart"});
            },
            zgui::test::GuiDriver::kWindowSize, {}, space);
        // Each button in a colour of its own, so that its patches can be told apart; the last stands alone.
        zgui::DrawList list = driver.drawList();
        // The size of this vector numbers the colours as it grows. Only the copy of the list is
        // recoloured, not the one in the driver.
        std::vector<uint32_t> colors;
        for (zgui::DrawItem& item : list.items)
            if (item.look.kind == zgui::LookKind::RoundedBox)
                colors.push_back(item.background = 0xFF000020 + uint32_t(colors.size()));
        ASSERT_EQ(colors.size(), 4u);
        if (inRoom)
            SpatialZoneRenderer(draw, &clipping, &patches).draw(list, std::array{Pose::identity()});
        else
            ZoneRenderer(draw, portals, shapes, clipping, nullptr, nullptr, nullptr, &patches).draw(list);
        // Counts over all the lists, so that it does not matter into which of them a button's
        // patches go.
        std::map<uint32_t, int> counts;
        for (const PatchRenderer::List patchList : {PatchRenderer::List::Portal, PatchRenderer::List::Logical,
                                                    PatchRenderer::List::OverlayInPortal, PatchRenderer::List::Overlay})
            for (const PatchInstance& instance : patches.instances(patchList))
                ++counts[instance.colorA];
        patches.clearFrame();
        shapes.clearFrame();
        draw.clear();
        clipping.clear();
        // A square side has neither the fillet nor the rounding of a rounded one: the first and the third button
        // lose those of one side, the second those of both.
        const int alone = counts[colors[3]];
        // Rules out that the comparisons hold merely because nothing was drawn.
        EXPECT_GT(alone, 0);
        EXPECT_LT(counts[colors[0]], alone);
        // The first and the third lose one side each and so have equal counts; the one in the
        // middle loses two.
        EXPECT_EQ(counts[colors[2]], counts[colors[0]]);
        EXPECT_LT(counts[colors[1]], counts[colors[0]]);
    }
}

// Runs one frame with the overlay on and checks that the frame of the button comes out in the
// right place and in front of every triangle of the surface.
TEST_F(ZoneShapes, InTheRoomTheDebugOverlayFramesTheZonesOfItsSurfaceInFrontOfAllThatItShows) {
    zgui::test::GuiDriver driver(
        [] {
            const auto panel = zgui::gui().add(zgui::Panel{.color = zgui::ColorToken::gray_300});
            zgui::gui().add(zgui::ActionButton{.label = "@Framed"});
        },
        zgui::test::GuiDriver::kWindowSize, {}, zgui::SpatialPlacement{.origin = {5000, 0}});
    // The overlay belongs to the engine and not to this driver, so it is switched on for a single
    // frame and off again. The outlines remain in the draw list of that frame.
    zgui::ZoneDebug& debug = zgui::gui().engine().debug();
    debug.overlay = true;
    debug.scope = zgui::OutlineScope::All;
    debug.boxes = {.border = true};
    driver.frame();
    debug.overlay = false;
    const zgui::DrawList& list = driver.drawList();
    ASSERT_FALSE(list.outlines.empty());
    const Rect2f button = driver.boxesOf(zgui::LookKind::RoundedBox).at(0);
    // Finds the outline by its place, as it carries no name: the same middle as the button within
    // a unit, and a width from 3 below the button's to 1 above it, which leaves out the zones
    // around and within it.
    const auto framed = std::ranges::find_if(list.outlines, [&](const zgui::DebugOutline& outline) {
        return distance(outline.box.center(), button.center()) < 1 && outline.box.size().x <= button.size().x + 1 &&
               outline.box.size().x >= button.size().x - 3;
    });
    ASSERT_NE(framed, list.outlines.end());
    EXPECT_EQ(framed->space, 0);

    // Drawn on the surface, where it stands in the room: its units run around the origin (5000, 0).
    const Pose frame{normalize(quatFromAxisAngle({0, 0, 1}, 0.4f)), {0.1f, 0.5f, 1.2f}, 0.001f};
    SpatialZoneRenderer(draw, &clipping).draw(list, std::array{frame});
    const PrimitiveList& drawn = draw.lists().layer(DebugDrawPass::Room);
    // Put through the same conversion as drawn colours, so that the comparison can be exact.
    const uint32_t border = packColorRGBA8(unpackColorRGBA8(zgui::OutlineColors::kBorder));
    std::vector<Vec3> corners;
    Aabb3f shown;
    for (const uint32_t index : drawn.lineIndices)
        if (drawn.vertices[index].color == border)
            corners.push_back(frame.inverseTransformPoint(drawn.vertices[index].position));
    // The extent of all that is drawn as triangles, in the units of the surface, to have its front
    // at hand.
    for (const uint32_t index : drawn.triangleIndices)
        shown.extend(frame.inverseTransformPoint(drawn.vertices[index].position));
    draw.clear();
    clipping.clear();
    ASSERT_FALSE(shown.isEmpty());
    const Vec2 origin = list.spaces.at(0).origin;
    // Two opposite corners fix the frame. Outline boxes are in the units of the list, so the
    // origin is taken off before they are compared with the drawn corners.
    for (const Vec2 corner : {framed->box.min, framed->box.max}) {
        const auto at = std::ranges::find_if(
            corners, [&](const Vec3& point) { return distance(Vec2(point.x, point.y), corner - origin) < 1e-2f; });
        ASSERT_NE(at, corners.end()) << corner.x << ", " << corner.y;
        EXPECT_GT(at->z, shown.max.z);
    }
}

// Runs each renderer that can put content on a panel and collects the portal ids that its
// instances carry. The draw is then repeated with the portals used up.
TEST_F(ZoneShapes, InTheRoomEachPanelIsAPortalBeforeItsMiddleAndWhatItHoldsShowsOnlyThere) {
    // Two panels, each with a material swatch, a model preview, a colour area and a solid button: each panel gets the
    // next portal, and all that it holds carries that portal's id. Once the portals are full, a panel is a box again
    // and what it holds carries none.
    constexpr uint64_t kMaterial = 7;
    // The colour areas edit this colour through its address, so it has to outlive the driver.
    hsvcolor picked{0.3f, 0.5f, 0.8f};
    zgui::test::GuiDriver driver(
        [&] {
            for (int panel = 0; panel < 2; ++panel) {
                const auto opened = zgui::gui().add(zgui::Panel{.color = zgui::ColorToken::gray_300});
                zgui::gui().add(zgui::CustomButton{.type = zgui::CustomButtonType::Material, .reference = kMaterial});
                zgui::gui().add(zgui::CustomButton{.type = zgui::CustomButtonType::Model, .reference = 3});
                zgui::gui().add(zgui::ColorAreaAtom{.color = &picked, .zone = {.width = 60, .height = 40}});
                zgui::gui().add(zgui::Button{.label = "@Press"});
            }
        },
        zgui::test::GuiDriver::kWindowSize, {}, zgui::SpatialPlacement{.origin = {5000, 0}});
    const zgui::DrawList& list = driver.drawList();
    const std::vector<zgui::DrawItem> panels = driver.itemsOf(zgui::LookKind::Panel);
    ASSERT_EQ(panels.size(), 2u);
    const Vec2 origin = list.spaces.at(0).origin;
    const Pose frame{normalize(quatFromAxisAngle({0, 0, 1}, 0.4f)), {0.1f, 0.5f, 1.2f}, 0.001f};

    PatchRenderer patches{device, &clipping};
    ColorPickerView picker{device};
    MaterialSphereRenderer spheres{device, &clipping};
    StampRenderer stamps{device};
    const auto drawInRoom = [&] {
        // Set before each draw, so that the swatches find an entry under the number they refer to.
        spheres.materials[kMaterial] = {};
        SpatialZoneRenderer(draw, &clipping, &patches, &picker, &spheres, &stamps, &portals)
            .draw(list, std::array{frame});
    };
    const auto idsOf = [&] {
        std::map<std::string, std::set<uint32_t>> ids;
        for (const MaterialSphereInstance& sphere : spheres.spheres3d)
            ids["swatch"].insert(sphere.portalId);
        for (const StampThumbnailInstance& thumbnail : stamps.thumbnails3d)
            ids["preview"].insert(thumbnail.portalId);
        // The id is stored in another place by each renderer: a field of its own for spheres and
        // thumbnails, the top 8 bits of the flags for the colour area, the bits from the eighth up
        // for patches, and the low 16 bits of the portal word for triangles and glyphs.
        for (const ColorPickerVertex& vertex : picker.inScene.vertices)
            ids["colour area"].insert(vertex.flags >> 24);
        for (const PatchInstance& patch : patches.instances(PatchRenderer::List::Portal))
            ids["button"].insert(patch.flags >> 8);
        for (const PrimitiveVertex& vertex : draw.lists().layer(DebugDrawPass::Room).vertices)
            ids["text and frames"].insert(vertex.portal & 0xFFFF);
        for (const auto& ofSet : draw.lists().cells)
            for (const GlyphRun& run : ofSet[size_t(GlyphPass::Scene)].runs)
                ids["text and frames"].insert(run.portalWord & 0xFFFF);
        return ids;
    };
    /// Whether a box is drawn over the middle of the panel in its colour.
    const auto drawnAsBox = [&](const zgui::DrawItem& panel) {
        const Vec2 middle = panel.borderBox.center() - origin;
        return std::ranges::any_of(
            draw.lists().layer(DebugDrawPass::Room).vertices, [&](const PrimitiveVertex& vertex) {
                const Vec3 onSurface = frame.inverseTransformPoint(vertex.position);
                // Looks for a vertex in the panel's colour at the very middle of the panel, which
                // a filled box puts there and content in other colours does not.
                return vertex.color == panel.background && distance(Vec2(onSurface.x, onSurface.y), middle) < 1e-2f;
            });
    };
    const auto clearAll = [&] {
        // All seven have to be cleared, since idsOf reads what gathered in each of them and would
        // mix the ids of the first draw into the second.
        draw.clear();
        clipping.clear();
        portals.clearFrame();
        patches.clearFrame();
        picker.clearFrame();
        spheres.clearFrame();
        stamps.clearFrame();
    };

    drawInRoom();
    ASSERT_EQ(portals.portals3d.size(), 2u);
    for (size_t index = 0; index < panels.size(); ++index) {
        const zgui::DrawItem& panel = panels[index];
        const PortalInstance& portal = portals.portals3d[index];
        const Vec2 half = panel.borderBox.size() / 2;
        // The rounding cannot exceed half of the shorter side, so the radius is limited as the
        // renderer does it.
        const float radius = std::min(panel.look.cornerRadius, minComponent(half));
        EXPECT_FLOAT_EQ(portal.cornerRadius, radius) << index;
        EXPECT_LT(distance(portal.innerHalfSize, half - Vec2(radius)), 1e-4f) << index;
        EXPECT_EQ(portal.color, panel.background) << index;
        // At the panel's middle, a third of its rounding and one unit before it, in the room.
        const Vec3 middle = frame.transformPoint({panel.borderBox.center() - origin, panel.depth + radius / 3 + 1});
        EXPECT_LT(distance(portal.transform.translation(), middle), 1e-5f) << index;
        EXPECT_FALSE(drawnAsBox(panel)) << "the portal fills panel " << index;
    }
    // The first panel's content carries 1 and the second's 2. A missing number would mean content
    // without its panel, and a 0 content that no portal cuts off.
    const std::set<uint32_t> both{1, 2};
    for (const char* content : {"swatch", "preview", "colour area", "button", "text and frames"})
        EXPECT_EQ(idsOf()[content], both) << content;
    clearAll();

    // Fills the list with empty portals up to its limit, so that no id is left for the two panels.
    portals.portals3d.assign(Portals::kMaxPortals, {});
    drawInRoom();
    EXPECT_EQ(portals.portals3d.size(), Portals::kMaxPortals);
    EXPECT_TRUE(drawnAsBox(panels[0]));
    // The id 0 stands for no portal, so the content is drawn uncut and still shows on its box.
    for (const char* content : {"swatch", "preview", "colour area", "button", "text and frames"})
        EXPECT_EQ(idsOf()[content], std::set<uint32_t>{0}) << content;
    clearAll();
}

// Compares where the solid body of a panel and its portal stand along the normal of the surface,
// then draws two cases that must have no body.
TEST_F(ZoneShapes, InTheRoomAPanelIsASolidSlabInItsColourWhoseFaceLiesBehindItsPortal) {
    // A panel with a button and a switch, in the room and on the window.
    bool on = true;
    // Used by two drivers, first in the room and later on the window, so it captures the switch's
    // value by reference and can be run again.
    const auto content = [&] {
        const auto panel = zgui::gui().add(zgui::Panel{.color = zgui::ColorToken::gray_300});
        zgui::gui().add(zgui::Button{.label = "@Press"});
        zgui::gui().add(zgui::Switch{.label = "@On", .value = &on});
    };
    // An optional, so that this driver can be ended before the next one starts. The items are
    // copied out of it, but the list is a reference that must not be used after the reset.
    std::optional<zgui::test::GuiDriver> inRoom(std::in_place, content, zgui::test::GuiDriver::kWindowSize, Vec2{},
                                                zgui::SpatialPlacement{});
    const zgui::DrawList& list = inRoom->drawList();
    const std::vector<zgui::DrawItem> panels = inRoom->itemsOf(zgui::LookKind::Panel);
    ASSERT_EQ(panels.size(), 1u);
    const zgui::DrawItem& panel = panels.front();
    const Vec2 origin = list.spaces.at(0).origin;
    const Pose frame{normalize(quatFromAxisAngle(normalize(Vec3(1, 2, 0)), 0.7f)), {0.1f, 0.5f, 1.2f}, 0.001f};
    const Pose surface = frame * Pose::fromPosition({-origin, 0});

    PatchRenderer patches{device, &clipping};
    patches.createPatchLibrary();
    SpatialZoneRenderer(draw, &clipping, &patches, nullptr, nullptr, nullptr, &portals).draw(list, std::array{frame});
    ASSERT_EQ(portals.portals3d.size(), 1u);

    // Where the patches of a list reach, in the surface's units.
    const auto reachOf = [&](PatchRenderer::List which) {
        // Gives the box about all corners of the patches in one list. Turning them back to the
        // surface's units first makes it line up with the panel's own box.
        Aabb3f reach;
        for (const PatchInstance& instance : patches.instances(which))
            for (uint32_t vertex = 0; vertex < PatchRenderer::kVerticesPerPatch; ++vertex) {
                const Vec3 local = patches.positions()[instance.patchId * PatchRenderer::kVerticesPerPatch + vertex];
                reach.extend(surface.inverseTransformPoint(transformPoint(instance.model, local)));
            }
        return reach;
    };
    // The body goes into a list of its own, apart from the button and the switch that the panel
    // holds, so it can be measured alone.
    const std::vector<PatchInstance>& body = patches.instances(PatchRenderer::List::Logical);
    ASSERT_FALSE(body.empty()) << "the panel has a body";
    for (const PatchInstance& instance : body) {
        EXPECT_EQ(instance.colorA, panel.background);
        EXPECT_EQ(instance.flags >> 8, 0u) << "in no portal";
        EXPECT_EQ(instance.clipIndex, kNoClipSpace) << "cut by no box";
    }
    // It fills the panel's box, its face a third of the rounding before the middle and its back half of it behind.
    const Aabb3f slab = reachOf(PatchRenderer::List::Logical);
    const float radius = std::min(panel.look.cornerRadius, minComponent(panel.borderBox.size() / 2));
    // The depths checked below are fractions of the radius, and with 0 they would all fall
    // together.
    ASSERT_GT(radius, 0);
    EXPECT_LT(distance(Vec2(slab.min.x, slab.min.y), panel.borderBox.min), 0.05f);
    EXPECT_LT(distance(Vec2(slab.max.x, slab.max.y), panel.borderBox.max), 0.05f);
    // For a radius of 12, for example, the face stands 4 in front of the panel's middle and the
    // back 6 behind it, so the slab is 10 thick.
    EXPECT_NEAR(slab.max.z, panel.depth + radius / 3, 1e-3f);
    EXPECT_NEAR(slab.min.z, panel.depth - radius / 2, 1e-3f);
    // The portal stands before its face: the depth that the panel writes where its portal lies hides the face, and
    // what the portal shows stays in view; the body shows round the portal's edge and behind it.
    const Vec3 portal = surface.inverseTransformPoint(portals.portals3d.front().transform.translation());
    // The portal stands one unit in front of the face. At the same depth the two would fight for
    // the same pixels.
    EXPECT_GT(portal.z, slab.max.z);
    patches.clearFrame();
    portals.clearFrame();
    draw.clear();
    clipping.clear();

    // Ends the first driver before another is made, after the last use of its draw list.
    inRoom.reset();

    // A panel without a colour has no body; nor has one on the window, whose portal is all of it.
    std::optional<zgui::test::GuiDriver> clear(
        std::in_place,
        [] {
            const auto panel = zgui::gui().add(zgui::Panel{.color = zgui::ColorToken::none});
            zgui::gui().add(zgui::Button{.label = "@Press"});
        },
        zgui::test::GuiDriver::kWindowSize, Vec2{}, zgui::SpatialPlacement{});
    SpatialZoneRenderer(draw, &clipping, &patches, nullptr, nullptr, nullptr, &portals)
        .draw(clear->drawList(), std::array{frame});
    // The button is still drawn as a solid, but into another list, so an empty one here speaks for
    // the panel alone.
    EXPECT_TRUE(patches.instances(PatchRenderer::List::Logical).empty());
    clear.reset();
    patches.clearFrame();
    portals.clearFrame();
    draw.clear();
    clipping.clear();

    // Runs the same content as at the start, with nothing changed but the target.
    zgui::test::GuiDriver onWindow(content);
    ZoneRenderer(draw, portals, shapes, clipping, nullptr, nullptr, nullptr, &patches).draw(onWindow.drawList());
    EXPECT_TRUE(patches.instances(PatchRenderer::List::Logical).empty());
    patches.clearFrame();
    portals.clearFrame();
    shapes.clearFrame();
    draw.clear();
    clipping.clear();
}

// Looks at the patches themselves: which pieces a form is built from, how far its rim falls and
// which two colours it carries, in both renderers.
TEST_F(ZoneShapes, OnTheWindowAndInTheRoomPillsAreButtonsCheckBoxesSolidBoxesAndSquareSidesShowTheirBorder) {
    PatchRenderer patches{device, &clipping};
    patches.createPatchLibrary();
    // The three parts that a test may mix up, face, rim and mark, get colours that occur nowhere
    // else.
    constexpr uint32_t kFace = 0xFF000030, kRim = 0xFF000031, kMark = 0xFF000032;
    // What one item adds to the patch lists, drawn on the window or in the room.
    const auto patchesOf = [&](const zgui::DrawItem& drawn, bool inRoom) {
        zgui::DrawList list;
        list.items.push_back(drawn);
        if (inRoom) {
            list.spaces.push_back({.kind = zgui::SpaceKind::World});
            list.items.back().space = 0;
            SpatialZoneRenderer(draw, &clipping, &patches).draw(list, std::array{Pose::identity()});
        } else {
            ZoneRenderer(draw, portals, shapes, clipping, nullptr, nullptr, nullptr, &patches).draw(list);
        }
        // The instances of all lists are copied together before clearFrame empties them, so the
        // result can be kept while the next item is drawn.
        std::vector<PatchInstance> instances;
        for (const PatchRenderer::List which : {PatchRenderer::List::Portal, PatchRenderer::List::Logical,
                                                PatchRenderer::List::OverlayInPortal, PatchRenderer::List::Overlay})
            std::ranges::copy(patches.instances(which), std::back_inserter(instances));
        // The marks drawn in their colour, as glyph runs.
        size_t marks = 0;
        for (const GlyphVertex& vertex : draw.lists().glyphs.vertices)
            marks += vertex.color == kMark;
        patches.clearFrame();
        shapes.clearFrame();
        draw.clear();
        clipping.clear();
        return std::pair{instances, marks};
    };
    const auto countOf = [](const std::vector<PatchInstance>& instances, Patch patch) {
        // Compares the id of each instance with the number of the patch, through a projection onto
        // that member.
        return std::ranges::count(instances, uint32_t(patch), &PatchInstance::patchId);
    };
    // The rim's fall, which the margin sets, as the shading vector of the flat corners carries it.
    const auto marginsOf = [](const std::vector<PatchInstance>& instances, Patch corner) {
        std::set<float> margins;
        for (const PatchInstance& instance : instances)
            if (instance.patchId == uint32_t(corner)) margins.insert(2 - instance.shadingVector.z);
        return margins;
    };
    // The widest extent of the instances of one colour along x.
    const auto widthOf = [&](const std::vector<PatchInstance>& instances, uint32_t color) {
        // Gathers the corners of every instance in the colour and gives the width only. The
        // drawing uses an identity pose, so no turning back is needed.
        Aabb3f reach;
        for (const PatchInstance& instance : instances)
            if (instance.colorA == color)
                for (uint32_t vertex = 0; vertex < PatchRenderer::kVerticesPerPatch; ++vertex)
                    reach.extend(transformPoint(
                        instance.model,
                        patches.positions()[instance.patchId * PatchRenderer::kVerticesPerPatch + vertex]));
        return reach.max.x - reach.min.x;
    };

    for (const bool inRoom : {false, true}) {
        SCOPED_TRACE(inRoom ? "in the room" : "on the window");
        // A pill is a button: round ends of the button's pieces, none of a rounded box's corners, with a rim that
        // falls three quarters of a unit.
        zgui::DrawItem pill = control(zgui::LookKind::Pill, 0);
        pill.background = kFace, pill.outline = kRim;
        const auto [pillPatches, pillMarks] = patchesOf(pill, inRoom);
        // Eight pieces are four corners on the front and four on the back, as for the slider's
        // knob.
        EXPECT_EQ(countOf(pillPatches, Patch::CircularCornerFill), 8);
        EXPECT_EQ(countOf(pillPatches, Patch::CornerFill), 0);
        EXPECT_EQ(marginsOf(pillPatches, Patch::CircularCornerFill), std::set<float>{0.75f});
        EXPECT_TRUE(std::ranges::all_of(pillPatches, [](const PatchInstance& instance) {
            // The first colour of an instance is its face and the second its rim.
            return instance.colorA == kFace && instance.colorB == kRim;
        }));
        EXPECT_NEAR(widthOf(pillPatches, kFace), 100, 0.05f);

        // A check box is a solid rounded box on every corner, rimmed in its border's colour, or its face's without
        // one; its rim falls a unit and a quarter. Its mark stands on it from a quarter of its value.
        for (const float value : {0.2f, 0.8f}) {
            for (const uint32_t rim : {kRim, 0u}) {
                zgui::DrawItem box = control(zgui::LookKind::Checkbox, value);
                box.look.cornerRadius = 4;
                box.borderBox = box.paddingBox = box.contentBox = {{0, -20}, {20, 0}};
                box.background = kFace, box.outline = rim, box.content = kMark;
                const auto [boxPatches, boxMarks] = patchesOf(box, inRoom);
                EXPECT_EQ(countOf(boxPatches, Patch::CornerFill), 8) << value;
                EXPECT_EQ(marginsOf(boxPatches, Patch::CornerFill), std::set<float>{1.25f});
                EXPECT_TRUE(std::ranges::all_of(boxPatches, [&](const PatchInstance& instance) {
                    // An outline of 0 means none is set, and the rim then takes the colour of the
                    // face, so that no dark edge shows.
                    return instance.colorA == kFace && instance.colorB == (rim ? rim : kFace);
                }));
                EXPECT_EQ(boxMarks > 0, value > 0.25f) << value;
            }
        }

        // A rounded box joined on its right shows half its border along that square side, and nothing elsewhere.
        for (const float border : {0.0f, 4.0f}) {
            zgui::DrawItem joined = control(zgui::LookKind::RoundedBox, 0);
            joined.look.cornerRadius = 6;
            joined.paddingBox = {joined.borderBox.min + Vec2(border), joined.borderBox.max - Vec2(border)};
            joined.background = kFace, joined.outline = kRim;
            // Only the second entry is set, and it stands for the right side.
            joined.squareEdges = {false, true, false, false};
            const auto [joinedPatches, joinedMarks] = patchesOf(joined, inRoom);
            ASSERT_FALSE(joinedPatches.empty());
            const PatchInstance& centre = joinedPatches.front();
            // The patch in the middle of the face comes first, and it is the one that carries the
            // border of the square sides.
            ASSERT_EQ(centre.patchId, uint32_t(Patch::Square));
            // Across the face: the box's width less the rounding on its left, front and back alike.
            const float face = 100 - 6.0f * 4 / 5 * (1 + 1.0f / 4);
            // The shader takes the width as a fraction of the face. Here the face is 100 - 4.8 *
            // 1.25 = 94 wide, so a border of 4 shows 2 / 94, about 0.021, and a border of 0 shows
            // nothing.
            EXPECT_NEAR(centre.shadingParameters[1], border / 2 / face, 1e-4f) << border;
            // The left side, and one more that is not joined, keep 0.
            EXPECT_EQ(centre.shadingParameters[0], 0) << border;
            EXPECT_EQ(centre.shadingParameters[3], 0) << border;
        }
    }
}

// Moves the pointer over a live layout and reads the colour of each frame after every step. The
// second button is disabled and has to keep its colour throughout.
TEST_F(ZoneShapes, OnTheWindowAndInTheRoomAModelButtonIsFramedInTheColourOfItsState) {
    // Two model buttons on a panel, the second disabled: each is framed in its background's colour, the panel's at
    // rest and when disabled, and lighter under the pointer and while pressed. The colours a screen file gives the
    // button do not frame it.
    using zgui::ColorToken;
    for (const bool inRoom : {false, true}) {
        SCOPED_TRACE(inRoom ? "in the room" : "on the window");
        const std::optional<zgui::SpatialPlacement> space =
            inRoom ? std::optional(zgui::SpatialPlacement{}) : std::nullopt;
        zgui::test::GuiDriver driver(
            [] {
                const auto panel = zgui::gui().add(zgui::Panel{.color = ColorToken::gray_50});
                zgui::gui().add(zgui::CustomButton{.type = zgui::CustomButtonType::Model, .reference = 1});
                zgui::gui().add(zgui::CustomButton{
                    .type = zgui::CustomButtonType::Model, .reference = 2, .zone = {.enabled = false}});
            },
            zgui::test::GuiDriver::kWindowSize, {}, space);
        const zgui::ColorTable& colors = zgui::colorTableForTheme(driver.input.theme);
        StampRenderer stamps{device};
        const std::vector<zgui::DrawItem> buttons = driver.itemsOf(zgui::LookKind::Custom);
        // The loops below rely on this number and on the order of adding: the first button answers
        // to the pointer, the second does not.
        ASSERT_EQ(buttons.size(), 2u);
        // The frame of each button, in the order they were added. In the room a frame is a band one unit wide across
        // the button's edge, whose inner corners lie one unit inside it.
        const auto frames = [&] {
            std::vector<uint32_t> borders;
            if (!inRoom) {
                // Only the shapes are dropped beforehand, as frames() runs several times; the
                // other lists are cleared at its end.
                shapes.clearFrame();
                ZoneRenderer(draw, portals, shapes, clipping, nullptr, nullptr, &stamps).draw(driver.drawList());
                for (const PanelShape& shape : shapes.late)
                    if (shape.fillColor == 0) borders.push_back(shape.borderColor);
            } else {
                SpatialZoneRenderer(draw, &clipping, nullptr, nullptr, nullptr, &stamps)
                    .draw(driver.drawList(), std::array{Pose::identity()});
                for (const zgui::DrawItem& button : driver.itemsOf(zgui::LookKind::Custom)) {
                    const Rect2f& box = button.borderBox;
                    std::set<uint32_t> band;
                    for (const PrimitiveVertex& vertex : draw.lists().layer(DebugDrawPass::Room).vertices)
                        if (std::abs(vertex.position.x - (box.max.x - 1)) < 1e-3f &&
                            vertex.position.y > box.min.y + 1 && vertex.position.y < box.max.y - 1)
                            band.insert(vertex.color);
                    // More than one colour on that line would mean that something else was drawn
                    // there, and none that the frame is missing; 0 is then recorded, so the
                    // comparison fails without reading an empty set.
                    EXPECT_EQ(band.size(), 1u);
                    borders.push_back(band.empty() ? 0 : *band.begin());
                }
            }
            draw.clear();
            clipping.clear();
            return borders;
        };
        const uint32_t panel = colors[ColorToken::gray_50];

        // Off both buttons, to see them at rest. Each step is followed by a frame, in which the
        // state of the buttons is worked out before they are drawn.
        driver.moveTo({700, 500});
        driver.frame();
        EXPECT_EQ(frames(), (std::vector{panel, panel}));
        driver.moveTo(buttons[0].borderBox.center());
        driver.frame();
        EXPECT_EQ(frames(), (std::vector{colors[ColorToken::gray_100], panel}));
        // The pointer still lies on the first button, so the press goes to it.
        driver.press();
        driver.frame();
        // Three steps in all: the panel's own gray_50 at rest, gray_100 under the pointer and
        // gray_200 while pressed.
        EXPECT_EQ(frames(), (std::vector{colors[ColorToken::gray_200], panel}));
    }
}

} // namespace
} // namespace morvane
