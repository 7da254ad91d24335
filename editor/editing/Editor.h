#pragma once

#include <chrono>
#include <string_view>

#include "editor/document/records/RefArt.h"
#include "editor/editing/autosave/Autosave.h"
#include "editor/editing/picking/HitTest.h"
#include "editor/editing/picking/HoverState.h"
#include "editor/editing/status/EditorFeedback.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/files/DocumentStamp.h"
#include "editor/settings/EditorDocumentId.h"
#include "engine/core/async/Future.h"
#include "exchange/options/ExportOptions.h"
#include "exchange/payload/ExportProgressTracker.h"
#include "ui/theme/SvgIcon.h"

namespace morvane {
class ComposedProgressTracker;
class SimpleProgressTracker;
class SculptLayer;
class SculptState;
struct RaytraceSnapshotRequest;
struct RaytraceStillProgress;
class TransactionStack;
enum class UpresMethod : int32_t;
} // namespace morvane

namespace zq {

struct MeshConversion;

class EditorHooks;
class IMaterialStrategy;
struct DocumentServices;
struct ClipboardEntry;
struct ModelAndInstances;
struct EditorCheckpoint;
struct NodeGraphCheckpoint;
using EditorCheckpointStateRef = std::shared_ptr<const EditorCheckpoint>;
enum class ReorderCommand : int32_t;

/// The exclusive group that an export holds while it reads the document, which nothing may change meanwhile.
inline constexpr std::string_view kExportGroupName = "Export consistent state";

enum class ChildFilter {
    All,
    Selected,
    /// The selected children if there are any, and otherwise all.
    SelectedOrAll,
};

struct ScopeChange {
    /// The focused nodes come along, and keep their place in the scene.
    bool dragSelection = false;
    /// With `dragSelection`, ends the copying that the drag was doing first.
    bool dropCopies = false;
    /// Records the cleared selection and a discarded empty scope, in place of the operation's own group.
    XaGroupRef clearGroup;
};

/// A move in progress, which the instance cache shows on the focused nodes until `transformFocused` commits it.
struct LiveMove {
    /// In the scene.
    Pose transform;
    /// See `Pose::fractionalPower`.
    int32_t copies = 0;
};

struct SculptVolumeInstances {
    cow<SculptState> state;
    std::vector<Pose> poses;
    /// The name of its layers; empty for the default.
    std::string name;
};

/// What `Editor::openDocument` leaves to finish.
struct OpenedDocument {
    /// Completes on the sculpt thread once every layer has been read: success, or the first layer that could not be.
    /// After a failure the document on disk must not be saved over.
    Future<Result> layers;
    /// The layers that could not be read and stay empty, whole once `layers` is ready.
    std::shared_ptr<std::vector<const SculptLayer*>> unreadableLayers;
    /// The load's progress, which the sculpt thread advances as it reads the layers and then builds their surfaces.
    std::shared_ptr<SimpleProgressTracker> progress;
    /// Parts that the program cannot show; they are kept, and saved again as they were.
    std::vector<LocId> warnings;
};

/// A point that `Editor::snap` could snap to, to be drawn as a small sphere.
struct SnapMarker {
    static constexpr float kRadius = 0.005f;

    Vec3 position;
    color4 color;
};

/// The open document, and the operations on it. Those that take a group record its checkpoint before their first
/// change. "Children" are those of the scope. A broken precondition is reported, and gives false or a null node. All of
/// it belongs to the main thread. The folder in which each section is defined is named in its heading.
class Editor {
public:
    /// In voxels per unit.
    static constexpr float kDefaultResolution = 512;

    /// It is not usable until `newDocument`. The graph and the hooks must outlive it.
    explicit Editor(NodeGraph& graph, EditorHooks* hooks = nullptr);
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;
    ~Editor();

    NodeGraph& graph() { return m_graph; }
    const NodeGraph& graph() const { return m_graph; }
    SculptLayerManager& sculptLayers() const { return m_graph.layerManager(); }
    /// As of the last `updateInstanceCache`.
    const InstanceCache& instanceCache() const { return m_instanceCache; }
    EditorHooks& hooks() const { return m_hooks; }

    // State that tools and panels write.

    /// Used up by `detectHits`.
    std::optional<HoverQuery> hoverQuery;
    LiveMove liveMove;
    /// The occurrences to highlight: the outliner's or, if that is empty, the one whose context menu is open.
    ScopePath outlinerPath;
    ScopePath menuPath;
    /// Left by `addCamera` for the viewport to pick up.
    NodeRef lastAddedCamera;
    RefArtList refArt;
    /// The reference images are drawn and can be touched. It belongs to the session, like `scopeIsolated`.
    bool showRefArt = true;
    /// Open while a reference image is being dragged.
    std::optional<EditorXaGroup> refArtDragGroup;
    /// Only what lies inside the scope is drawn and picked; the nodes' own visibility stays as it is. It belongs to the
    /// session, not the document: undo leaves it alone, and a new document keeps it.
    bool scopeIsolated = false;
    /// Set by `undo` and `redo`; the command dispatch clears it in each frame.
    bool undoRedoThisFrame = false;
    /// The scene files' own functions, unless a test replaces them. Without them no document is autosaved, and no
    /// autosave is deleted.
    AutosaveStorage autosaveStorage;

    // The document

    /// An empty, untitled, clean document with no history. All groups but `refArtDragGroup` must have been closed.
    void newDocument();
    bool hasDocument() const { return m_undoStack != nullptr; }
    const EditorDocumentId& documentId() const { return m_documentId; }
    bool hasUnsavedChanges() const;
    /// For a change of the document that is no undo step of its own, such as showing or hiding a node: the document
    /// needs saving all the same.
    void markChangedWithoutUndo() { ++m_unrecordedChanges; }
    /// Whether there is also a file to revert to.
    bool hasUnsavedChangesToFile() const;

    // document/

    /// What a save writes: a compact snapshot, and the state of the undo stack that it stands for, taken together so
    /// that a step made while the file is written does not count as saved.
    struct SaveSnapshot {
        std::unique_ptr<NodeGraphCheckpoint> scene;
        int64_t stateHash = 0;
        /// Of `markChangedWithoutUndo`.
        int64_t unrecordedChanges = 0;
    };
    /// With a null scene, and a report, when the graph cannot be captured.
    SaveSnapshot captureForSave() const;
    /// After the snapshot has been written to the file of `id`: the document is that file's, and clean as of the
    /// snapshot.
    void markSaved(const SaveSnapshot& snapshot, EditorDocumentId id);
    /// Replaces the document by the snapshot that a file gave: clean, without history, under the file's identity. The
    /// snapshot gets fresh generations first.
    void openDocument(NodeGraphCheckpoint& snapshot, EditorDocumentId id);
    /// Replaces the document by the one at `path`, clean and with no history. On failure nothing changes. Its layers
    /// are still being read on the sculpt thread when it returns.
    ResultOf<OpenedDocument> openDocument(const Path& path, const DocumentServices& services);
    /// Refused while a change is under way, such as a stroke that has not ended, of which a file would hold half.
    Result canSave() const;
    /// Writes the document to `target`, which becomes its identity, and marks it clean as it was when written. An
    /// invalid target is a cancelled dialog. On failure the identity and the clean state stay as they were. The file
    /// that the document was opened from or last saved to is replaced only while it is as this editor left it, and a
    /// target only while it is not read-only, has no other names and its folder is there, unless `replaceChanged`
    /// says to: otherwise the save fails with "File.ChangedOnDisk_s" or the error that `DocumentServices` names.
    Result saveDocument(const Path& target, const DocumentServices& services, bool replaceChanged = false);

    // identity/

    /// Makes the identity current, and deletes the autosave of the document that it leaves, unless that is being
    /// written or was itself opened from the autosave folder. A titled document is also remembered among the recent
    /// ones, and its folder is where the dialogs start next.
    void setDocumentId(EditorDocumentId id);
    /// The empty path unless the document is titled.
    Path getTitledPath() const;
    /// Where the save and import dialogs start: the last titled document's folder, as long as it exists.
    Path getSaveFolder() const;
    bool isAutosaveInFlight() const { return m_autosaveFuture.valid() && !m_autosaveFuture.isReady(); }

    // undo/

    TransactionStack& undoStack() const { return *m_undoStack; }
    bool canOpenXaGroup(bool exclusive = false) const;
    bool isExclusiveGroupOpen() const { return m_exclusiveGroupCount > 0; }
    /// One for each `EditorXaGroup` that holds a group open: a group opened inside another counts apart.
    int32_t openGroupCount() const { return m_exclusiveGroupCount + m_groupCount; }
    /// Whether an export holds the document (`kExportGroupName`).
    bool isExportRunning() const;
    /// False when there is no such step, or a group is open.
    bool undo();
    bool redo();
    std::shared_ptr<const EditorCheckpoint> captureCheckpoint() const;
    /// The user stays in the current scope, as far as it still exists.
    void restoreCheckpoint(const EditorCheckpoint& checkpoint);

    // scope/

    const ScopePath& scopePath() const { return m_scopePath; }
    ScopeElement scopeGet() const { return m_scopePath.back(); }
    /// Null, with a report, if it is gone.
    NodeRef scopeNode() const { return m_graph.deref(scopeGet().node); }
    /// The link through which the scope was entered, or else the scope.
    ScopeElement scopeGetInstanceNode() const;
    NodeType scopeGetType() const;
    /// The outermost one on the path, or null.
    NodeRef getScopeCsgTree() const;
    bool isScopeInCsg() const;
    /// In the scope node's own frame.
    Aabb3f getScopeBound() const;
    Pose sceneFromScope() const { return m_scopePath.sceneFromScope(m_graph); }
    Pose sceneFromScopeNode() const { return m_scopePath.sceneFromScopeNode(m_graph); }

    /// These clear the selection, and answer whether the scope changed. A leaf that nodes are dragged into becomes a
    /// group; an empty scope that is left is deleted.
    bool scopeIn(XaGroupRef group, ScopeElement child, const ScopeChange& change = {});
    bool scopeOut(XaGroupRef group, const ScopeChange& change = {});
    /// Leaves and enters scopes one by one.
    bool setScopePath(XaGroupRef group, std::vector<ScopeElement> target);
    /// The same without sounds.
    bool setScopePathFlagged(XaGroupRef group, std::vector<ScopeElement> target);
    /// These three change nothing but the path.
    void assignScopePath(std::vector<ScopeElement> elements);
    void doScopeOut();
    bool scopeOutToDepth(int depth);
    /// Hands `visit` each level of the path inside the root, outermost first, as the scope's breadcrumb lists them:
    /// its index in the path, its icon and name, and whether it was entered through a link. Links themselves are not
    /// listed, so their indices are missing.
    void forEachScopeElement(const std::function<void(int32_t position, SvgIcon icon, const LocId& name,
                                                      bool enteredThroughLink)>& visit) const;

    // selection/

    void selectNode(XaGroupRef group, ScopeElement child, bool select = true);
    /// Scopes to the parent of the path's last node first.
    bool selectFullPath(XaGroupRef group, std::vector<ScopeElement> path);
    void selectAllInScope(XaGroupRef group);
    void clearSelection(XaGroupRef group);
    void invertSelectionInScope(XaGroupRef group);
    void deleteSelected(XaGroupRef group);
    void hideSelection(XaGroupRef group);
    void unhideAll(XaGroupRef group);

    std::vector<NodeRef> childrenInScope(ChildFilter filter) const;
    /// Records the checkpoint if there is a child to visit.
    void forEachChildInScope(XaGroupRef group, ChildFilter filter, const std::function<void(NodeRef)>& visit);
    /// Null unless exactly one child is selected.
    NodeRef getSoleSelectedChild() const;
    ScopeElement getSoleSelectedChildElement() const;
    /// Walks the subtrees of the selected children of the scope, as `walkNodeTree` does with links followed: the
    /// first selected child and all below it first.
    void walkSelectedSubtrees(const std::function<bool(NodeRef)>& visit) const;
    /// The material that the layers and CSG trees of the selected subtrees share, or else the first material of the
    /// document that is in use.
    MaterialHandle defaultMaterial() const;
    /// The selected children of that type, and the nodes of it in the selected groups, also through links.
    std::vector<NodeRef> collectSelectedOfType(NodeType type) const;

    /// Focuses the node alone, through the copy that is selected or else hovered.
    void focusChild(NodeRef child);
    void clearFocusAndCopyIndex();
    void resetFocusedRepetition(XaGroupRef group);
    void dropDragCopies(XaGroupRef group);
    /// Moves each focused child to where the copy is through which it is focused.
    void bakeFocusedCopies(XaGroupRef group);
    /// `delta` is in the scene. Drag copies get their share of it; see `Pose::fractionalPower`.
    void transformFocused(XaGroupRef group, const Pose& delta, int32_t copies = 1);
    void setSceneFromNode(NodeRef node, const Pose& pose);
    /// Removes, once a frame, the layers left empty (the selected ones only with `includeSelectedLayers`) and then the
    /// hidden originals that no link shows any more. A removal is no undo step of its own: undoing the step before it
    /// brings back what it removed. None is made while there is something to redo or an exclusive group is open.
    void collectGarbage(bool includeSelectedLayers);

    // nodes/

    /// Poses are in the scene. `isNew` marks a layer that waits for its first stroke.
    NodeRef addLayer(XaGroupRef group, const Pose& pose, float resolution = kDefaultResolution, bool isNew = true);
    NodeRef addLayerToInnerScope(const Pose& pose, float resolution, bool isNew);
    /// A leaf holds no children: a shared leaf scope becomes a group that holds it, any other is left for its parent,
    /// so that what is added next goes beside it. Nothing changes in a scope that can hold children.
    void leaveLeafScope(XaGroupRef group);
    NodeRef addCsgTree(XaGroupRef group, NodeRef parent, const Pose& pose, float resolution = kDefaultResolution);
    /// This pose is in the scope's space.
    NodeRef addCamera(XaGroupRef group, const Pose& pose, const CameraConfig& config);
    /// A group with a layer for each pose of each volume. The sculpt thread fills them; `filled`, when given, gets
    /// one future for each layer, which completes once the layer holds its volume.
    NodeRef addGroup(XaGroupRef group, const Pose& placement, std::span<const SculptVolumeInstances> items,
                     MaterialHandle material, std::vector<Future<bool>>* filled = nullptr);
    /// A Model node for one model placed once, else a Group of the models, with a Link to a shared Group for each
    /// placement of a model placed several times. Null, with a report, in a leaf or CSG scope.
    NodeRef addModels(XaGroupRef group, const Pose& pose, std::vector<ModelAndInstances> models);
    void duplicateScopeLayer(XaGroupRef group);

    /// Whether anything moved.
    bool reorder(XaGroupRef group, ReorderCommand command);
    NodeRef groupSelection(XaGroupRef group, const Pose& pose);
    void ungroupSelection(XaGroupRef group);
    /// Replaces each focused child by a link to it.
    std::vector<NodeRef> makeLinks(XaGroupRef group);
    void unlinkSelection(XaGroupRef group);
    /// Gives the subtrees that it moved. Their local poses stay as they are.
    std::vector<NodeRef> reparentFocusedTo(XaGroupRef group, NodeRef newParent);
    /// The node becomes a group that holds a copy of what it was.
    void convertLeafToGroup(XaGroupRef group, NodeRef node);

    /// Of the selected children, or of the CSG tree that they are members of.
    void setMaterialOnSelection(XaGroupRef group, MaterialHandle material);
    /// The rest act on `ChildFilter::SelectedOrAll`. This fills all layers with a colour: sRGB, as RGBA8.
    void paintBucketSelection(XaGroupRef group, uint32_t color);
    /// The sculpting symmetry of all layers in those children.
    void setLayerMirrorOnSelection(XaGroupRef group, bool enable);
    void setLayerRadialOnSelection(XaGroupRef group, bool enable);
    void setLayerRadialCountOnSelection(XaGroupRef group, int32_t count);
    void setLayerSymmetryOnSelection(XaGroupRef group, const LayerSymmetry& symmetry);
    /// The repetition of the children themselves.
    void setMirrorOnSelection(XaGroupRef group, bool enable);
    void setRadialOnSelection(XaGroupRef group, bool enable);
    void setRadialCountOnSelection(XaGroupRef group, int32_t count);
    void setRepetitionOnSelection(XaGroupRef group, const Repetition& repetition);

    /// The sole selected child if it is a layer or shows one, with its scene pose and its own bounds.
    NodeRef getActiveLayer(Pose* pose = nullptr, Aabb3f* bounds = nullptr) const;
    MaterialHandle getActiveMaterial() const;
    /// Without those that only links show.
    std::vector<NodeRef> getCameraNodes() const;

    // clipboard/

    /// May be null.
    const std::shared_ptr<const ClipboardEntry>& clipboard() const { return m_clipboard; }
    void setClipboard(std::shared_ptr<const ClipboardEntry> entry) { m_clipboard = std::move(entry); }
    /// Null, with a report, when nothing is selected.
    std::shared_ptr<const ClipboardEntry> makeClipboardEntry(const Pose& viewPose = {}) const;
    bool copySelection(const Pose& viewPose = {});
    /// `pasteClipboardEntry`, after which the new nodes are the selection.
    std::vector<ScopeElement> pasteClipboard(XaGroupRef group, const ClipboardEntry& entry,
                                             IMaterialStrategy* strategy = nullptr);

    // forms/

    /// `color` is sRGB, as RGBA8; its alpha is ignored.
    FormAPI getFormAPI(XaGroupRef group, NodeRef node, uint32_t color = 0);
    /// Each frame, after `updateInstanceCache`: if the sculpt thread is idle, has it evaluate one CSG tree that
    /// changed.
    void updateCsgForms();
    /// A CSG tree of the instance cache changed and `updateCsgForms` has yet to evaluate it.
    bool awaitsCsgUpdate() const;
    void convertCsgTreesToLayers(XaGroupRef group);
    NodeRef convertCsgTreeToLayer(XaGroupRef group, NodeRef tree);
    /// Starts turning the selected models of the scope into sculpt layers: each distinct model is converted once, on
    /// the sculpt thread, into a new form of `meshToMorvane.resolution` voxels across its largest extent. Null when
    /// no model is selected. `finishMeshConversion` makes the nodes layers once every job is done.
    std::shared_ptr<MeshConversion> convertMeshToSculpt(XaGroupRef group,
                                                        std::shared_ptr<ComposedProgressTracker> progress);
    /// False, with no node changed, when a conversion failed or the progress was cancelled. Otherwise every selected
    /// Model node, or Link to one, becomes a Layer node that holds its model's new form.
    bool finishMeshConversion(XaGroupRef group, MeshConversion& conversion);
    /// The node becomes a Layer that holds `form`, keeping its place, pose and repetition.
    void convertNodeToLayer(XaGroupRef group, NodeRef node, FormHandle form);
    /// These give a future for each job on the sculpt thread, which is false if it was cancelled or failed.
    std::vector<Future<bool>> changeResolution(XaGroupRef group, std::span<const InstanceCache::Instance> instances,
                                               UpresMethod method, double factor,
                                               std::shared_ptr<ComposedProgressTracker> progress = {});
    /// `target` is in voxels per unit of the scene.
    std::vector<Future<bool>> setResolution(XaGroupRef group, std::span<const InstanceCache::Instance> instances,
                                            double target, std::shared_ptr<ComposedProgressTracker> progress = {});

    // export/

    /// Writes the scene as a mesh file as the options say, on the async pool; the document may go on changing. Its
    /// destination's folder is made first. A caller that shows or cancels the progress passes its tracker, and keeps
    /// the options and the tracker unchanged until the future completes.
    Future<Result> exportScene(meshio::ExportOptions options,
                               std::shared_ptr<meshio::ExportProgressTracker> tracker = {});

    /// Brings the sculpt surfaces and their ray-tracing data up to date before a still: lists the drawn instances with
    /// the document at `scenePose` (with `shownOnly`, only those that stand out: in scope, and selected while anything
    /// is selected), builds their data on the sculpt thread and delivers its results. Returns once the sculpt thread
    /// is idle, or after `kSculptFlushPatience` when it does not become so. Main thread.
    void flushSculptUpdates(const Pose& scenePose = {}, bool shownOnly = false);
    /// Renders one ray-traced still of the drawn sculpt instances, unless the request names its own; the future holds
    /// the image writer's result, or "Error.RaytraceNothingToRender" without an instance and
    /// "Error.RaytraceSetupFail" without a device or room on it, or while the ray tracer's programs are being made.
    /// Main thread.
    /// With `progress`, the still renders a few rows a frame, as the main thread's executor runs, and can be stopped.
    Future<Result> renderRaytraceImage(RaytraceSnapshotRequest request,
                                       std::shared_ptr<RaytraceStillProgress> progress = {});
    static constexpr std::chrono::seconds kSculptFlushPatience{30};

    // picking/

    const HoverState& hoverState() const { return m_hitState; }
    HoverState& hoverState() { return m_hitState; }
    /// Each frame: this fills the hover state from the `hoverQuery`, and the next marks the nodes as it says.
    void detectHits(bool inScopeOnly);
    void applyHoverState();
    std::optional<SurfaceHit> raycastSurface(Ray& ray, bool inScopeOnly) const;
    /// The nearest origin of a form in the scope or of the scope itself, however far away.
    std::optional<Pose> snap(const Pose& query, const std::function<void(const SnapMarker&)>& showMarker = {}) const;

    // status/

    /// Each frame, and whenever the cache is needed after an edit.
    const EditorFeedback& updateInstanceCache();
    /// As of the last update.
    const EditorFeedback& feedback() const { return m_feedback; }

private:
    friend class EditorXaGroup;
    friend bool autosaveIfNeeded(Editor&, Executor&, Executor&, Executor&);

    static constexpr int64_t kNeverSaved = -2;
    /// The pseudo-root and the root.
    static constexpr size_t kRootPathLength = 2;

    /// `newDocument`, with this identity.
    void clearDocument(EditorDocumentId id);
    /// Cuts the path back to what the graph still holds.
    void repairScopePath();
    bool canScopeInto(NodeRef node, bool dragSelection) const;
    void prepareDrag(XaGroupRef group, const ScopeChange& change);
    void dragFocusedIntoScope(XaGroupRef group, const Pose& sceneFromOldScope);
    NodeRef makeLink(NodeRef child);
    void unlink(NodeRef link);
    void editLayersOfSelection(XaGroupRef group, const std::function<void(LayerSymmetry&, SymmetryLocks&)>& edit);
    /// Focuses the selection, bakes it onto the copies picked, runs `edit` on every node and clears the focus.
    void editRepetitionOfSelection(XaGroupRef group, const std::function<void(NodeRef)>& edit);
    /// Whether the sculpt thread was given work.
    bool updateCsgForm(int32_t instance);
    /// Lets go of a write that has ended. The first failure is shown to the user; all of them are logged.
    void takeFinishedAutosave();
    /// Only when its description names the document.
    void deleteAutosaveOf(const EditorDocumentId& document) const;

    NodeGraph& m_graph;
    EditorHooks& m_hooks;
    InstanceCache m_instanceCache;
    EditorFeedback m_feedback;
    ScopePath m_scopePath;
    /// What the last hit detection found.
    HoverState m_hitState;
    std::shared_ptr<const ClipboardEntry> m_clipboard;

    std::unique_ptr<TransactionStack> m_undoStack;
    int32_t m_exclusiveGroupCount = 0;
    int32_t m_groupCount = 0;

    EditorDocumentId m_documentId;
    /// The folder of the last titled document that was made current.
    std::optional<Path> m_saveFolder;
    /// Of the newest autosave write; it holds the outcome until the next write starts.
    Future<Result> m_autosaveFuture;
    /// Without history, the state after the last edit, until it is autosaved.
    EditorCheckpointStateRef m_unrecordedState;
    bool m_autosaveFailureShown = false;
    /// The undo stack's state hash when the document was last new, opened or saved.
    int64_t m_savedStateId = kNeverSaved;
    /// The file that the document was last read from or written to, as it was then.
    struct SeenFile {
        Path path;
        DocumentStamp stamp;
    };
    std::optional<SeenFile> m_seenFile;
    /// Changes made outside the undo stack, and how many of them the file holds.
    int64_t m_unrecordedChanges = 0;
    int64_t m_savedUnrecordedChanges = 0;
};

/// Of the path's last node.
Pose computeSceneFromScopePath(const NodeGraph& graph, std::span<const ScopeElement> path);

} // namespace zq
