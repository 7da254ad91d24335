/*
 * Passes selection, deletion and newly made stamps on to three caches that it only points to, and
 * keeps the selected item itself in m_selected. selectItem records the item and hands its path to
 * the cache for its kind. deleteItem first asks canDeleteItem, removes the file, and only then
 * clears what the caches and the listing hold of it. takeAddedStamp polls the stamp cache for a
 * new stamp, selects it through selectItem and has the folder listed again.
 */
#include "editor/tools/stamps/VolumeShapeSource.h"

#include <algorithm>

#include "editor/tools/stamps/ParametricStampCache.h"
#include "editor/tools/stamps/StampCache.h"
#include "engine/core/Assert.h"
#include "engine/reflect/FeatureFlags.h"

namespace zq {

using namespace morvane;

void VolumeShapeSource::setCaches(VolumeShapeTreeCache* treeCache, StampCache* stampCache,
                                  ParametricStampCache* parametricCache) {
    m_treeCache = treeCache;
    m_stampCache = stampCache;
    m_parametricCache = parametricCache;
    // A stamp that the cache holds already, such as the one that the last session left selected, is the browser's
    // choice until another is picked.
    if (!stampCache || m_selected.m_kind != VolumeShapeKind::None || !stampCache->selectedPath().isValid()) return;
    const Path& stamp = stampCache->selectedPath();
    // No selectStamp call is needed: the path comes from the cache's own selection, so only
    // m_selected has to catch up.
    m_selected = {.m_path = stamp,
                  .m_kind = VolumeShapeKind::StaticStamp,
                  .m_builtIn = isBuiltInStampFolder(stamp.parent()),
                  .m_representative = {stamp, VolumeShapeKind::StaticStamp}};
}

VolumeShapeSource::BusyState VolumeShapeSource::getBusyState() const {
    if (!m_treeCache) return BusyState::Unavailable;
    if (m_treeCache->isBusy()) return BusyState::Busy;
    if (!m_stampCache || !m_parametricCache) return BusyState::Unavailable;
    if (m_stampCache->isBusy() || m_parametricCache->isBusy()) return BusyState::Busy;
    return BusyState::Idle;
}

std::string VolumeShapeSource::currentFolderLabel() const {
    return m_treeCache ? relativeToStampRoot(m_treeCache->folder()) : std::string();
}

VolumeShapeItem VolumeShapeSource::getSelectedItem() const {
    if (getBusyState() == BusyState::Unavailable) return {};
    return m_selected;
}

std::shared_ptr<SdFormula> VolumeShapeSource::getParametricFormula() const {
    if (getBusyState() == BusyState::Unavailable || m_selected.m_kind != VolumeShapeKind::ParametricPlugin) return {};
    return m_parametricCache->getStamp()->formula;
}

bool VolumeShapeSource::selectItem(const VolumeShapeItem& item) {
    // Set before the kind is looked at, so a folder becomes the selection too, although the call
    // returns false for it.
    m_selected = item;
    switch (item.m_kind) {
        case VolumeShapeKind::StaticStamp:
            if (!m_stampCache) return false;
            m_stampCache->selectStamp(item.m_path);
            return true;
        case VolumeShapeKind::ParametricPlugin:
            // A plug-in is code: none is loaded while parametric stamps are off.
            if (!m_parametricCache || !feature::somnarStamps.get()) return false;
            m_parametricCache->selectPlugin(item.m_path);
            return true;
        case VolumeShapeKind::None:
        case VolumeShapeKind::Folder: return false;
    }
    // Reached only by a kind that no case names, since every case returns; the selection is then
    // emptied.
    m_selected = {};
    return false;
}

bool VolumeShapeSource::canDeleteItem(const VolumeShapeItem& item) const {
    if (getBusyState() == BusyState::Unavailable || m_treeCache->isRunning()) return false;
    if (item.m_kind == VolumeShapeKind::Folder) return false;
    // Decided by the path and not by the item's m_builtIn: the two shipped roots and everything
    // below them are refused.
    for (const Path* root : {&kRawAssetsStampDirectory, &kSignedResourcesStampDirectory})
        if (item.m_path == *root || item.m_path.isWithin(*root)) return false;
    if (!item.m_path.exists()) return false;
    switch (item.m_kind) {
        case VolumeShapeKind::StaticStamp: return !m_stampCache->isRunning();
        case VolumeShapeKind::ParametricPlugin: return true;
        default: return false;
    }
}

bool VolumeShapeSource::deleteItem(const VolumeShapeItem& toDelete) {
    if (!canDeleteItem(toDelete)) return false;
    // A file that stays is reported, and kept in the listing and the caches, so that what the browser shows stays true.
    if (!MORVANE_VERIFY(toDelete.m_path.deleteFile())) return false;
    if (toDelete.m_kind == VolumeShapeKind::StaticStamp) {
        // forgetStamp leaves the active stamp in place, so that one has to be cleared separately
        // when its file is gone.
        if (m_stampCache->selectedPath() == toDelete.m_path) m_stampCache->clearActive();
        m_stampCache->forgetStamp(toDelete.m_path);
    }
    if (m_parametricCache->pluginPath() == toDelete.m_path) m_parametricCache->clear();
    if (m_selected == toDelete) m_selected = {};
    std::vector<VolumeShapeItem>& items = m_treeCache->items();
    if (const auto found = std::ranges::find(items, toDelete); found != items.end()) items.erase(found);
    // Items behind the erased one move up a place, so the thumbnails are asked for again from the
    // same first visible item.
    m_treeCache->updateVisibleRange(-1);
    return true;
}

bool VolumeShapeSource::takeAddedStamp() {
    // Tested before the stamp is taken: the stamp cache hands the path out once, and it would be
    // lost if a cache were missing here.
    if (!m_treeCache || !m_stampCache || !m_parametricCache) return false;
    const Path added = m_stampCache->takeAddedStamp();
    if (!added.isValid()) return false;
    selectItem({.m_path = added,
                .m_kind = VolumeShapeKind::StaticStamp,
                .m_builtIn = false,
                .m_representative = {added, VolumeShapeKind::None}});
    // Setting the same folder again queues a new listing and takes the view back to the first
    // item.
    m_treeCache->setFolder(m_treeCache->folder());
    return true;
}

} // namespace zq
