#pragma once

#include <span>
#include <vector>

#include "engine/math/Pose.h"
#include "ui/widgets/zone/DrawList.h"

namespace morvane {

class ColorPickerView;
class MaterialSphereRenderer;
class PatchRenderer;
class Portals;
class PrimitiveDraw;
class StampRenderer;
class UiClippingSystem;

/// Draws what the zone toolkit laid out on its spatial surfaces as flat panels in the scene: boxes, with their rounded
/// corners, as triangles, and text and icons standing on them, each surface where `rugFromSurface` places its units
/// around its origin. Each box lies in the depth where the layout put its zone, so that a popover floats in front of
/// its panel: on the face that the zone's children stand on, and a little in front of the drawn zone that holds it.
/// Each panel is a portal of `portals` in the scene, which fills it: what the panel holds carries the portal's id and
/// shows only where the panel is in front, inside its edge. What a scrolled box holds is cut off at the box's edge by a
/// clip space of `clipping` in the room where it overhangs; what lies wholly outside its box or its panel is left out.
/// Without the portals, or past the most that they hold, a panel is drawn as a box and cuts what it holds with a clip
/// space too. With the patch renderer, filled rounded boxes, pills, switches, sliders and progress bars are bevelled
/// slabs in the scene's list instead, each set back by how far it stands out of its face, so that what stands on it,
/// its own text and icon among them, stays in front.
/// Material swatches, model previews and the colour picker's area and bars are handed to their renderers' lists of the
/// scene, which the scene's views draw, standing on the face of their zones; without those renderers they show nothing.
/// Main thread.
class SpatialZoneRenderer {
public:
    explicit SpatialZoneRenderer(PrimitiveDraw& draw, UiClippingSystem* clipping = nullptr,
                                 PatchRenderer* patches = nullptr, ColorPickerView* colorPicker = nullptr,
                                 MaterialSphereRenderer* materialSpheres = nullptr, StampRenderer* stamps = nullptr,
                                 Portals* portals = nullptr)
        : m_draw(draw),
          m_clipping(clipping),
          m_patches(patches),
          m_colorPicker(colorPicker),
          m_materialSpheres(materialSpheres),
          m_stamps(stamps),
          m_portals(portals) {}

    /// `rugFromSurface` holds one pose for each of the list's spaces, in their order.
    void draw(const zgui::DrawList& list, std::span<const Pose> rugFromSurface);

private:
    void drawBox(const Rect2f& box, float cornerRadius, uint32_t color, float z);
    /// `surface` carries the list's units into the room; the preview stands on the face at `z`.
    void drawPreview(const zgui::DrawItem& item, const Pose& surface, float z);
    /// The model or stamp thumbnail of a Model custom button, framed; nothing without a background.
    void drawModelPreview(const zgui::DrawItem& item, const Pose& surface, float z);
    void drawColorPicker(const zgui::DrawItem& item, const Pose& surface, float z);
    /// The solid body of a panel, behind its portal.
    void drawPanelBody(const zgui::DrawItem& panel, const Pose& surface);
    /// The tail of a panel whose face stands at `z`.
    void drawTail(const zgui::DrawItem& panel, float z);
    void drawSwitch(const zgui::DrawItem& item, float z);
    void drawSlider(const zgui::DrawItem& item, float z);
    void drawProgress(const zgui::DrawItem& item, float z);
    void drawCheckbox(const zgui::DrawItem& item, float z);
    /// `surface` carries the list's units into the room; the slab's front stands at `z`.
    void drawSolidBox(const zgui::DrawItem& item, const Pose& surface, float z);
    void drawSolidControl(const zgui::DrawItem& item, const Pose& surface, float z);
    /// `z` is the middle of its zone.
    void drawSolidCheckbox(const zgui::DrawItem& item, const Pose& surface, float z);
    void drawCheckMark(const zgui::DrawItem& item, float z);
    void drawText(const zgui::DrawItem& item, float z);
    /// The scroll thumbs of a box, in front of what the list draws within their reach.
    void drawThumbs(const zgui::DrawList& list, const zgui::DrawItem& item, float z);
    void drawDropOutline(const zgui::DrawItem& item);
    void drawDebugOutlines(const zgui::DrawList& list, std::span<const Pose> rugFromSurface);
    void drawIcon(const zgui::DrawItem& item, uint32_t color, float z);
    void drawPicture(const zgui::DrawItem& item, float z);
    /// The portal of a panel on `surface`, and its id; 0 when it gets none.
    uint16_t openPortal(const zgui::DrawItem& panel, const Pose& surface);
    /// The clip space of `box` on the surface at `frame`, made once a frame for each box and surface.
    uint16_t clipSpaceOf(const Rect2f& box, const zgui::SpatialPlacement& space, const Pose& frame);

    PrimitiveDraw& m_draw;
    UiClippingSystem* m_clipping;
    PatchRenderer* m_patches;
    ColorPickerView* m_colorPicker;
    MaterialSphereRenderer* m_materialSpheres;
    StampRenderer* m_stamps;
    Portals* m_portals;
    struct MadeClip {
        Rect2f box;
        Pose frame;
        uint16_t id;
    };
    std::vector<MadeClip> m_clips;
};

} // namespace morvane

namespace zgui {

/// A rim `width` wide inside the edge of `box`, whose corners are rounded by `cornerRadius`, in the plane at `z` of the
/// draw's current transform, seen from both sides.
void drawRoundedOutline(PrimitiveDraw& draw, const Rect2f& box, float cornerRadius, float width, uint32_t color,
                        float z);

} // namespace zgui
