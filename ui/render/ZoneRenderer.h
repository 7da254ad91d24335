#pragma once

#include <array>
#include <optional>
#include <unordered_set>
#include <vector>

#include "ui/widgets/zone/DrawList.h"

namespace morvane {

class ColorPickerView;
class MaterialSphereRenderer;
class PanelShapes;
class PatchRenderer;
class Portals;
class PrimitiveDraw;
class StampRenderer;
class UiClippingSystem;
struct PatchPlacement;

/// The half size of an item's picture: its content box, or, to keep the texture's aspect, the largest box of that
/// aspect that fits in it, about the same centre.
Vec2 pictureHalfExtents(const zgui::DrawItem& item);

/// The band that frames a picture in the colour of its state, as a selected or hovered image is: across the picture's
/// edge, rounded as the picture is, as wide as the border on a panel, and a tenth of the rounding where it lies on
/// none.
struct PictureFrame {
    /// The band's outer edge, `width` out of the picture's.
    Rect2f box;
    float cornerRadius = 0, width = 0;
};

/// None for an item that is not a picture of a Rect with an outline, or whose band has no width.
std::optional<PictureFrame> pictureFrameOf(const zgui::DrawItem& item);

/// The sides of a box that are rounded, as `RoundedSides`: all but those where it joins a neighbour in a compact row or
/// column.
uint32_t roundedSidesOf(const zgui::DrawItem& item);

/// The wider of the border's two sides across x.
float sideBorderOf(const zgui::DrawItem& item);

/// The solid bodies of a rounded box, a pill and a check box, as large as the item's border box and in its background,
/// rimmed in its border colour, or its background where it has none.
void addRoundedBoxShape(PatchRenderer& patches, const PatchPlacement& at, const zgui::DrawItem& item, float rounding);
void addPillShape(PatchRenderer& patches, const PatchPlacement& at, const zgui::DrawItem& item);
void addCheckboxShape(PatchRenderer& patches, const PatchPlacement& at, const zgui::DrawItem& item, float rounding);

/// The mark of a check box: none up to a quarter of its value, a dash up to three quarters, a check beyond.
std::optional<zq::SvgIcon> checkMarkOf(const zgui::DrawItem& item);

/// A panel's tail, in the coordinates of its surface: a triangle whose base lies on the panel's edge, centred on `base`
/// and running `halfWidth` along the edge each way, and whose tip stands out at `tip`.
struct PanelTail {
    Vec2 base, tip;
    float halfWidth = 0;

    /// From the base toward the tip, of unit length.
    Vec2 outward() const;
    /// The corners of the triangle: the two ends of the base, counter-clockwise, then the tip.
    std::array<Vec2, 3> corners() const;
};

/// None for an item that is not a panel with a tail. The tail keeps clear of the panel's rounded corners.
std::optional<PanelTail> panelTailOf(const zgui::DrawItem& item);

/// Where an edited text shows its selection and its caret, in the x of its surface. The selection is empty where its
/// ends meet.
struct TextMarks {
    float selectionStart = 0, selectionEnd = 0;
    std::optional<float> caret;
};

/// None for a text that is not being edited. Both marks stay within the content box.
std::optional<TextMarks> textMarksOf(const zgui::DrawItem& item, const PrimitiveDraw& draw);

/// Turns the zone toolkit's draw list into what the logical screen draws: a portal for each panel, boxes for the
/// widgets, and text, icons and pictures through the primitive drawer, each cut to its panel and its clip box. Surface
/// coordinates are the logical screen's: pixels from the top left corner, with y up, so that rows below the top have
/// negative y. Main thread.
class ZoneRenderer {
public:
    /// Without a colour picker view, pickers draw nothing; without the sphere or stamp renderer, neither do material
    /// swatches or model previews. With the patch renderer, filled boxes, pills, switches, sliders and progress
    /// bars are solid and bevelled; without it they are flat.
    ZoneRenderer(PrimitiveDraw& draw, Portals& portals, PanelShapes& shapes, UiClippingSystem& clipping,
                 ColorPickerView* colorPicker = nullptr, MaterialSphereRenderer* materialSpheres = nullptr,
                 StampRenderer* stamps = nullptr, PatchRenderer* patches = nullptr)
        : m_draw(draw),
          m_portals(portals),
          m_shapes(shapes),
          m_clipping(clipping),
          m_colorPicker(colorPicker),
          m_materialSpheres(materialSpheres),
          m_stamps(stamps),
          m_patches(patches) {}

    /// For this frame; later lists lie over earlier ones.
    void draw(const zgui::DrawList& list);

private:
    void drawItem(const zgui::DrawItem& item, uint32_t portalWord);
    void drawBox(const Rect2f& box, float cornerRadius, uint32_t fill, uint32_t border, uint32_t portalWord,
                 bool late = false);
    void drawTextItem(const zgui::DrawItem& item, uint32_t portalWord);
    void drawIcon(const zgui::DrawItem& item, uint32_t color);
    void drawPicture(const zgui::DrawItem& item, uint32_t portalWord);
    void drawControl(const zgui::DrawItem& item, uint32_t portalWord);
    /// Where a solid shape of the item stands, `raise` in front of the screen; marks its panel as holding solids.
    PatchPlacement solidPlacement(const zgui::DrawItem& item, float raise, uint32_t portalWord);
    void drawSolidBox(const zgui::DrawItem& item, float cornerRadius, uint32_t portalWord);
    void drawSolidPill(const zgui::DrawItem& item, uint32_t portalWord);
    void drawSolidCheckbox(const zgui::DrawItem& item, uint32_t portalWord);
    void drawCheckMark(const zgui::DrawItem& item);
    void drawSolidControl(const zgui::DrawItem& item, uint32_t portalWord);
    void drawColorPicker(const zgui::DrawItem& item, uint16_t portalId);
    void drawPreview(const zgui::DrawItem& item, uint32_t portalWord);
    /// The model or stamp thumbnail of a Model custom button, framed; nothing without a background.
    void drawModelPreview(const zgui::DrawItem& item, uint32_t portalWord);
    /// `panelId` is the portal of the panel.
    void drawTail(const zgui::DrawItem& panel, uint16_t panelId);

    PrimitiveDraw& m_draw;
    Portals& m_portals;
    PanelShapes& m_shapes;
    UiClippingSystem& m_clipping;
    ColorPickerView* m_colorPicker;
    MaterialSphereRenderer* m_materialSpheres;
    StampRenderer* m_stamps;
    PatchRenderer* m_patches;
    std::vector<uint16_t> m_portalIds;
    /// The panels on which a solid box or control has been drawn this frame: their flat boxes from then on lie over
    /// the solid ones, and those before under them.
    std::unordered_set<uint16_t> m_panelsWithSolids;
};

} // namespace morvane
