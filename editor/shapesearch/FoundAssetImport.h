#pragma once

#include "editor/shapesearch/AssetTable.h"
#include "engine/core/Result.h"
#include "engine/math/Pose.h"

namespace zq {
class Editor;
class Coordinator;
} // namespace zq

namespace zq::shape_search {

class ShapeSearchEngine;

/// Where a found asset is imported: the panel's editor and coordinator. The coordinator may be null.
struct ImportContext {
    zq::Editor* editor = nullptr;
    zq::Coordinator* coordinator = nullptr;
};

/// What to import and how.
struct FoundAssetImport {
    FoundAsset match;
    /// Replace the selected children of the current scope, or all of them when none is selected.
    bool swap = false;
    /// The asset's volume as sculpt layers, else its mesh as a model.
    bool asVolume = true;
    /// The local pose of the node whose shape was searched; the asset lands at this pose times the match's.
    morvane::Pose queryPose;
    /// Set, when not null, once the import has placed its content. Owned by the caller, who outlives the import.
    bool* importDone = nullptr;
};

/// The name of the import's undo step.
inline constexpr const char* kImportStepName = "Import mesh from Contoura";

/// Fetches the match's file and brings it into the current scope as one undo step, on later frames. The result says
/// only whether the import could start: "[ShapeSearch] How did this operation start while there was other pending
/// work?" while another transaction group is open. Every later failure is shown as a toast and leaves the scene as it
/// was. Main thread.
morvane::Result importFoundAsset(const ImportContext& context, ShapeSearchEngine& engine,
                                 const FoundAssetImport& request);

/// True on the first call after the editor's document has become another one since the previous call. Main thread.
bool documentChanged(const zq::Editor& editor);

} // namespace zq::shape_search
