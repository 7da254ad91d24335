#pragma once

#include <array>
#include <optional>
#include <vector>

#include "editor/document/records/Primitive.h"
#include "editor/tools/brush/GestureReshape.h"
#include "engine/core/LocId.h"
#include "engine/math/ControllerGestures.h"
#include "ui/signals/Payloads.h"

namespace zq {

class InputBinder;
class InteractionArbiter;
class ToolShared;

/// One button of a brush's shape palette. Name and icon follow the class, unless the tool names the button itself.
struct BrushShapeEntry {
    PrimClass primClass = PrimClass::Ellipsoid;
    /// The button's tooltip.
    LocString name;
    int32_t icon = 0;
    /// As the maker of the entry gives it; a brush clears it on its stamp entry.
    bool flagA = false;
    /// False for the curves, CubicBezier and Spline.
    bool flagB = true;
};

/// A class outside the palette is reported, and gets no name and icon 0.
BrushShapeEntry makeShapeOption(int32_t primClass, bool flag);
/// The same, with the button named `label` in place of the class's name.
BrushShapeEntry makeShapeOption(int32_t primClass, bool flag, const char* label);
/// The names that the brushes which move the surface give their falloff shapes, where the primitive list has an
/// ellipsoid and a cuboid.
inline constexpr const char* kSphereLabel = "Literal.ShapeSphere";
inline constexpr const char* kCubeLabel = "Literal.ShapeCube";

/// Where the brush's shape comes from.
enum class BrushSource : int32_t { Primitive, Stamp, ParametricStamp };

/// Whether the class's footprint is as wide as it is deep: its x and y sizes go together.
bool hasEvenFootprint(PrimClass type);

/// Multiplies `value` by e^(4 · amount · |amount| · dt); an amount of at most 0.01 either way changes nothing. A frame
/// counts for at most a tenth of a second: a key held for one slow frame was tapped, not held for all of it.
void applyExponentialDrag(float& value, float amount, float dt);

/// What the size controls of a frame are given besides the input.
struct SizeControlsInput {
    /// The uniform scale asked for in this frame, as by the gizmo's scale knob; 1 for none. It comes on top of what the
    /// size inputs change.
    float factor = 1;
    /// The size moves in quarter steps between powers of two, relative to `referenceScale`.
    bool snap = false;
    float referenceScale = 1;
    /// The brush rests on the shape gizmo, whose handles size it.
    bool gizmoPlacement = false;
    /// In the headset, the primary controller is a stylus, whose held barrel button drags the size.
    bool stylus = false;
    /// The tool's hardness, or null.
    float* hardness = nullptr;
};

/// The brush of a tool: its palette and choice of shape, the shape's parameters, and where it is placed for each kind
/// of input. The parameters and the two choices live in the coordinator's tool-state tables, which the brush edits
/// in place once it is bound to them. Main thread only.
class BrushState {
public:
    /// The palette must not be empty, and `selected` must index it.
    BrushState(std::vector<BrushShapeEntry> primitives, int32_t selected);

    /// Points the brush at the tool's entries of the "shape", "brushFormat" and "primitiveParameters" tables, and
    /// takes the choices that they hold. Any may be null.
    void bind(int32_t* shape, int32_t* format, ShapeParams* params);

    /// The shape of the brush at `pose`. Only a Spline uses `sweptFrom`, and sweeps to `pose` from it.
    PosedSdFunction makeSdFunction(const Pose& pose, const Pose& sweptFrom) const;

    const BrushShapeEntry& currentEntry() const;
    PrimClass primClass() const { return currentEntry().primClass; }
    int32_t selectedPrimitive() const { return m_selectedPrimitive; }
    const std::vector<BrushShapeEntry>& primitives() const { return m_primitives; }
    BrushSource sourceKind() const { return m_sourceKind; }
    /// Null until bound.
    ShapeParams* shapeParams() const { return m_shapeParams; }

    /// Where the shape comes from; written to the bound "brushFormat" entry too.
    void setSourceKind(BrushSource source);
    /// Picks a palette entry. The classes whose footprint is round or even take the larger of their x and y sizes for
    /// both.
    void selectPrimitive(int32_t index);
    /// Back to the default shape at the present size. Does nothing for a stamp.
    void resetShapeParameters();

    /// Whether a tool that stamps with the shape source's stamps uses this brush; those tools say so on every update.
    /// Picking a primitive for such a brush also empties the shape source.
    bool usesStampSource() const { return m_usesStampSource; }
    void setUsesStampSource(bool uses) { m_usesStampSource = uses; }

    /// The palette's tab: 0 the primitives, 1 the stamps. It shows the shape's source until a tab is chosen.
    int32_t brushFormat() const { return m_brushFormat; }
    void setBrushFormat(int32_t format) { m_brushFormat = format; }

    /// For the input that is in use: the bound entry's, once the brush is bound to one.
    PlacementMode placementMode(bool spatial) const {
        return m_placementValues[spatial] ? PlacementMode(*m_placementValues[spatial]) : m_placementMode[spatial];
    }
    PlacementMode previousPlacementMode(bool spatial) const { return m_previousPlacementMode[spatial]; }
    /// Makes `mode` current, in the bound entries too, and remembers the one before, if it differs.
    void setPlacement(bool spatial, PlacementMode mode);
    /// Points the placements at the tool's "placementMode" entries for the mouse, the pen (which follows the mouse)
    /// and the hands, and takes the placements that they hold. Any may be null.
    void bindPlacement(int32_t* mouse, int32_t* pen, int32_t* spatial);

    /// Once a frame: the size and hardness keys, the drag that scrubs the size, and the stylus carried sideways
    /// while its barrel button is held long, which sizes the brush by e^(5 x) for x metres toward the dominant hand's
    /// side of the room.
    void updateSize(InputBinder& input, const InteractionArbiter& arbiter, const SizeControlsInput& controls);
    /// Resizes the shape about its centre, as the gizmo's scale knob does.
    void scaleShape(float factor);

    /// Once a frame: while the shape quick-tune runs, the corner of the brush's box follows the support hand's tip
    /// from where it was when the quick-tune started, and the support stick and the thumb rests tune the shape's
    /// parameters, and the sides keys step an n-gon's side count; a curve brush's end follows the support hand
    /// instead. With `snap`, sizes are multiples of `gridStep`.
    void updateShapeQuickTune(InputBinder& input, const InteractionArbiter& arbiter, const ToolShared& tools, bool snap,
                              float gridStep);
    /// What the quick-tune shows of the brush this frame: its outline and handle, and the guide through the handle.
    struct ReshapePreview {
        uint32_t kind = kReshapeBox;
        ReshapeFrame frame;
        Vec3 size;
        Pose brush;
        float viewScale = 1;
        ReshapeGuide guide;
    };
    const std::optional<ReshapePreview>& reshapePreview() const { return m_reshapePreview; }
    const ReshapeFrame& quickTune() const { return m_quickTune; }

private:
    void resizeByStylus(InputBinder& input, bool gizmoPlacement);

    std::array<PlacementMode, 2> m_placementMode{PlacementMode::Gizmo, PlacementMode::Free};
    std::array<PlacementMode, 2> m_previousPlacementMode{PlacementMode::Surface, PlacementMode::Gizmo};
    int32_t m_brushFormat = 0;
    BrushSource m_sourceKind = BrushSource::Primitive;
    int32_t m_selectedPrimitive;
    std::vector<BrushShapeEntry> m_primitives;
    BrushShapeEntry m_stampEntry;
    BrushShapeEntry m_parametricStampEntry;
    bool m_usesStampSource = false;

    /// Each of the size and quick-tune controls keeps to the one axis that its stick first leaned along.
    ThumbstickAxisLock m_sizeFilterState = ThumbstickAxisLock::Free;
    ThumbstickAxisLock m_tuneFilterState = ThumbstickAxisLock::Free;
    /// When the uniform and the in-plane resize modifiers were last held, in the binder's seconds.
    double m_resizeModifierTime = -kInfinity;
    double m_resizeInPlaneModifierTime = -kInfinity;
    ReshapeState m_reshapeState;
    ReshapeFrame m_quickTune;
    std::optional<ReshapePreview> m_reshapePreview;
    /// The size factor that the size controls have gathered and not yet applied.
    float m_sizeMultiplier = 1;

    int32_t* m_selectedPrimitiveValue = nullptr;
    int32_t* m_sourceKindValue = nullptr;
    ShapeParams* m_shapeParams = nullptr;
    /// The pointer's placement and the hands'; the pen's entry follows the pointer's.
    std::array<int32_t*, 2> m_placementValues{};
    int32_t* m_penPlacementValue = nullptr;
};

/// Asks for a placement mode with its sound, unless it is current; the shared tool state makes the change in its next
/// update.
void setPlacementMode(const BrushState& brush, bool spatial, PlacementMode mode);

} // namespace zq
