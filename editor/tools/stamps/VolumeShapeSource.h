#pragma once

#include <memory>
#include <string>

#include "editor/tools/stamps/VolumeShapeTreeCache.h"

namespace morvane {
class SdFormula;
}

namespace zq {

class ParametricStampCache;
class StampCache;

/// The one view that the stamp browser and the tools have of the three sources of stamp shapes: the stamp folders, the
/// stamp cache that reads stamp files and the parametric stamp cache that loads plug-ins. It holds the selected item,
/// turns a selection into a load in the right cache, and deletes the user's stamps. It owns none of the caches.
/// Main thread only.
class VolumeShapeSource {
public:
    enum class BusyState : int32_t { Idle, Busy, Unavailable };

    /// Wires the caches in; any may be null, which leaves the source `Unavailable`. With nothing selected yet, the
    /// stamp cache's selected stamp becomes the selection, without a new load.
    void setCaches(VolumeShapeTreeCache* treeCache, StampCache* stampCache, ParametricStampCache* parametricCache);

    /// `Unavailable` while a cache is missing; `Busy` while any cache has work.
    BusyState getBusyState() const;
    /// Where the browser stands below its stamp folder; empty at the top.
    std::string currentFolderLabel() const;
    /// The empty item while a cache is missing.
    VolumeShapeItem getSelectedItem() const;
    /// The formula of the plug-in that the parametric stamp cache has loaded, while a plug-in is the selection: the
    /// shape of a brush whose source is a parametric stamp. Null while a cache is missing, while anything else is
    /// selected and until the plug-in has loaded.
    std::shared_ptr<morvane::SdFormula> getParametricFormula() const;

    /// Makes the item the selection and has its cache load it. True when a load was asked for or the shape was loaded
    /// already; false for a folder, which stays selected, and for a plug-in while parametric stamps are off.
    bool selectItem(const VolumeShapeItem& item);
    /// The user's own stamps and plug-ins may be deleted while no listing and no stamp read runs.
    bool canDeleteItem(const VolumeShapeItem& item) const;
    /// Deletes the item's file and forgets it in the caches and the listing. False, with nothing changed, when the item
    /// may not be deleted or its file could not be; a file that could not be deleted is reported as an assertion.
    bool deleteItem(const VolumeShapeItem& toDelete);

    /// After the caches' update, once a frame: a stamp that the stamp cache made becomes the selection, and the folder
    /// in view is listed again so that it shows. True when a stamp was made since the last call.
    bool takeAddedStamp();

    VolumeShapeTreeCache* treeCache() const { return m_treeCache; }
    StampCache* stampCache() const { return m_stampCache; }
    ParametricStampCache* parametricCache() const { return m_parametricCache; }

private:
    VolumeShapeTreeCache* m_treeCache = nullptr;
    StampCache* m_stampCache = nullptr;
    ParametricStampCache* m_parametricCache = nullptr;
    VolumeShapeItem m_selected;
};

} // namespace zq
