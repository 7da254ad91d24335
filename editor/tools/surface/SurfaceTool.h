#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "editor/document/graph/NodeRef.h"
#include "editor/tools/Tool.h"
#include "editor/tools/brush/BrushState.h"
#include "engine/core/Clock.h"
#include "engine/core/containers/Cow.h"
#include "sculpt/ops/deform/SurfaceDeformation.h"

namespace morvane {
class SculptState;
}

namespace zq {

class AlphaTexturesManager;
class InstanceCache;

/// One dab of a surface tool, as the stroke step hands it to each layer.
struct SurfaceStrokeArgs {
    ToolShared& shared;
    const InstanceCache& instances;
    XaGroupRef undoGroup;
    /// Only the selected instances take the dab.
    bool restrictedOnly = false;
    /// In the scene; its scale is the brush's radius.
    Pose dabPose;
    /// The step fills its `deformerPoses` for each instance.
    SurfaceDeformation::Desc& desc;
    /// Sets what else of `desc` depends on the instance, given its index in `instances`, before its job.
    std::function<void(int32_t instance, SurfaceDeformation::Desc& desc)> fitToInstance = {};
};

/// What a surface tool keeps between runs.
struct SurfaceToolSettings {
    bool useAlpha = false;
    float alphaTiling = 1;
    float alphaMidValue = 0;
    float alphaIntensity = 1;
    SurfaceDeformation::DeformationMode mode = SurfaceDeformation::DeformationMode::Buildup;

    bool operator==(const SurfaceToolSettings&) const = default;
};

/// A tool whose dabs move or recolour the surface under the brush instead of stamping a shape: the sculpt thread
/// measures the plane under each dab, deforms the mesh of the region and writes it back into the layer. A stroke is
/// one undo step. Main thread only.
class SurfaceTool : public Tool {
public:
    /// With a square and a round brush, the square chosen.
    explicit SurfaceTool(SurfaceDeformation::DeformationMode mode);
    SurfaceTool(SurfaceDeformation::DeformationMode mode, std::vector<BrushShapeEntry> palette);
    ~SurfaceTool() override;

    std::optional<BrushState*> brushState() override { return &m_brushState; }
    ToolName supportTool() const override { return ToolName::Smooth; }
    float feedbackIntensity() const override { return strength(1.0f); }

    void onInteractionBegin(Editor& editor, ToolShared& shared) override;
    void onInteractionEnd(Editor& editor, ToolShared& shared, bool canceled) override;
    bool owesEdit() const override { return m_owedDab.has_value(); }
    void prepare(const ToolPrepareInput& input) override;
    void update(const Tool::UpdateInput& input) override;
    void layoutSettingsUI(Coordinator& coordinator) override;
    void draw(const Tool::DrawInput& input) override;

    /// The brush alphas, a page of five by three at a time: a click selects one, and a user's own alpha can be
    /// deleted from its popover. Images are imported from a file dialog, which is offered only while `importOffered`.
    static void _showTexturesPopover(AlphaTexturesManager& alphas, bool importOffered);

    /// Once after any setting changed.
    bool settingsChanged() override;
    /// {"use_alpha", "alpha_tiling", "alpha_midValue", "alpha_intensity", "mode"}.
    nlohmann::json saveSettings() const override;
    /// Reads the members that are present; anything but an object changes nothing. A member of the wrong type throws
    /// the JSON reader's type error, after the members before it were read. A mode that names no deformation is
    /// passed over.
    void loadSettings(const nlohmann::json& json) override;

    /// One dab on one node, for every shown instance of a layer and every symmetric copy; other nodes are ignored.
    /// Nothing waits for the jobs.
    static void _applyStroke(SurfaceStrokeArgs& args, Editor& editor, NodeRef node);
    /// `_applyStroke` for every layer that the scene shows; with a selection only its instances take the dab.
    static void applyToEveryLayer(Editor& editor, ToolShared& shared, XaGroupRef undoGroup, const Pose& dabPose,
                                  SurfaceDeformation::Desc& desc);

    /// The dabs that the last stroke step queued, until a frame finds the sculpt thread done with them.
    int unfinishedDabs() const { return m_queuedDabs; }

    /// Sub mode: the dabs dig instead of building up.
    int32_t polarityInverted = 0;
    SurfaceToolSettings settings;

protected:
    /// The dab of this frame in the scene, with the brush's radius as its scale, or nothing.
    struct Dab {
        Pose pose;
        float radius = 0;
        float hardnessRadius = 0;
        SurfaceDeformation::Shape shape = SurfaceDeformation::Shape::Sphere;
        /// The press between the tool's least pressure and 1, as the brush was measured.
        float pressure = 0;
        /// The press itself, from 0 to 1.
        float trigger = 0;
        /// Whether the cursor was mirrored, -1, or not, 1.
        float cursorScaleSign = 1;
    };

    /// The description of one dab, before the stroke step places its copies.
    virtual SurfaceDeformation::Desc describeDab(const ToolShared& shared, const Dab& dab) const;
    /// The selected brush alpha as the settings project it, or nothing with the alpha off.
    std::optional<SurfaceDeformation::HeightTexture> alphaOf(const ToolShared& shared) const;
    /// Whether the cursor shows that the tool takes material away or fills in.
    virtual bool drawsRed() const { return polarityInverted != 0; }
    /// The spacing of dabs along a stroke, as a share of the brush's diameter.
    virtual float spacingFactor() const;

    /// The brush's outline at the cursor, its size times `scale`.
    void drawCursor(const Tool::DrawInput& input, float scale) const;
    /// The brush's radius and deformer shape as the brush state makes it, with the press.
    Dab measureBrush(const ToolShared& shared) const;
    /// In a frame that finds the sculpt thread busy: keeps where the stroke began and the brush where the stroke now
    /// stands, which the next idle frame goes on to, also after the stroke has been let go. True when busy.
    bool waitForSculptThread(const Tool::UpdateInput& input);
    /// The brush of this frame's stroke: the one measured now while the stroke is applied, else the one that an ended
    /// stroke still owes, which it hands over. Nothing when neither is there.
    std::optional<Dab> strokeBrush(const Tool::UpdateInput& input);
    /// After `placeDab` gave `placed` from what a stroke that has been let go still owed: the dab where it was let
    /// go, which no later frame of the stroke places. Nothing while the stroke runs, or for a single dab.
    std::optional<Dab> closingDab(const Tool::UpdateInput& input, const Dab& placed) const;
    /// The dab that this frame places, or nothing: the stroke's spacing, or the single dab's drag.
    std::optional<Dab> placeDab(const Tool::UpdateInput& input);
    /// The brush of a stroke that the sculpt thread kept waiting: applied once it is idle, also after the stroke ended.
    std::optional<Dab> m_owedDab;
    /// Queues the plane measurement and the dab for every layer.
    void applyDab(const Tool::UpdateInput& input, const Dab& dab, SurfaceDeformation::Desc desc);

    BrushState m_brushState;
    std::shared_ptr<SurfaceDeformation::AveragePlaneSlot> m_averagePlane;

    /// Flips Add and Sub mode on the polarity input or signal.
    void togglePolarity(const Tool::UpdateInput& input);

private:
    /// Single dab: puts a layer that the dab reaches back as it was before the stroke, or keeps that state on the
    /// stroke's first frame, and counts it among the layers that this frame touched.
    void _restoreOrCaptureLayer(const Tool::UpdateInput& input, NodeRef layer, std::vector<NodeRef>& touched);
    void restoreUntouchedLayers(const Tool::UpdateInput& input, const std::vector<NodeRef>& touched);

    /// Learns from how long the last queued dabs took how many the next frame may queue.
    void noteFinishedDabs();
    /// The first applied frame of a stroke keeps where it began: the single dab's centre, or the way's start.
    void noteStrokeStart(const Dab& brush);

    int m_queuedDabs = 0;
    /// The frames that found the sculpt thread still at them.
    int m_busyFrames = 0;
    Clock::time_point m_dabsQueuedAt;
    /// The most dabs that one frame may queue: shrinks where the sculpt thread fell behind, grows while it keeps up.
    /// 0 until a stroke's dabs were seen done.
    int m_dabLimit = 0;
    std::optional<Pose> m_lastDabPose;
    std::vector<std::pair<NodeRef, cow<SculptState>>> m_savedStates;
    SurfaceToolSettings m_lastSeenSettings;
    bool m_strokeStarted = false;
    Vec3 m_strokeStartPosition;
    Vec3 m_strokeStartAxis;
};

/// Whether an instance of the cache takes a surface dab: shown, a layer's, and selected where only those are.
bool takesSurfaceDab(const InstanceCache& cache, int32_t instance, bool restrictedOnly);

} // namespace zq
