/*
 * Keeps the sculpted forms in one pool of reference-counted entries that holders share until one
 * of them writes. Handles come here to dereference, retain and release, all through `_deref`,
 * which refuses an index that names no live entry. A form starts at `allocate`, gets its layer
 * from `resetSculptLayer` and is filled by jobs on the sculpt thread, while queries read published
 * states. Writers go through `getWritable`, so other holders keep what they had. The last release
 * queues `free` on the main thread.
 */
#include "editor/document/forms/FormBigData.h"

#include "editor/document/forms/LayerJobs.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "sculpt/kernels/VoxelColor.h"
#include "sculpt/mesher/LevelSetRaycast.h"
#include "sculpt/ops/csg/CsgTreeDiff.h"

namespace zq {

template <>
FormBigDataEntry* FormHandle::get() const {
    return FormBigData::instance()._deref(m_index, "getr");
}

template <>
void FormHandle::retain(uint32_t index) {
    FormBigData::instance().incref(index);
}

template <>
void FormHandle::release(uint32_t index) {
    FormBigData::instance().decref(index);
}

// The other members describe the layer that is being replaced, so they are dropped with it;
// callers set them again afterwards if they still apply.
void FormBigDataEntry::resetSculptLayer(SculptLayerManager& manager, float resolution) {
    layer = manager.makeSculptLayer(resolution);
    pickState.reset();
    sourceFunction.reset();
    csgTreeDiff.reset();
}

void FormBigDataEntry::CopyFrom(const FormBigDataEntry& source) {
    if (refCount() != 1) logWarning("Unexpected: CopyFrom FBDE is shared");
    if (layer) logWarning("Unexpected: CopyFrom FBDE has morvane");
    isNew = source.isNew;
    if (!source.layer) return;

    resetSculptLayer(source.layer->manager(), source.getVoxelSize());
    // Lets queries on the copy answer at once; the job below then brings in the edits still queued
    // for the source.
    layer->setPublishedState(source.layer->publishedState());
    sourceFunction = source.sourceFunction;
    csgColorPolicy = source.csgColorPolicy;
    // The copy needs a diff of its own, since the source's describes the source's layer. It must
    // exist before the lambda captures it, and is filled on the sculpt thread.
    if (source.csgTreeDiff) csgTreeDiff = std::make_shared<CsgTreeDiff>();
    submitToLayer(
        layer, [original = source.layer, originalDiff = source.csgTreeDiff, diff = csgTreeDiff](SculptLevelSet& copy) {
            copy.copyFrom(original->levelSet());
            copy.refreshSurface();
            if (diff) *diff = *originalDiff;
        });
}

float FormBigDataEntry::getVoxelSize() const {
    return layer->publishedState()->resolution;
}

Aabb3f FormBigDataEntry::getBounds(bool requireIdle) const {
    if (!layer) return {};
    if (requireIdle) layer->manager().checkQueuesEmpty(true);
    const SculptState& state = *layer->publishedState();
    // Published bounds are in voxels: at 50 voxels per unit, a maximum of 100 becomes 2.
    return {state.bounds.min / state.resolution, state.bounds.max / state.resolution};
}

bool FormBigDataEntry::pollStateChanged() {
    if (!layer) return false;
    const std::pair now(layer->publishedState().get(), getBounds());
    // Remembers the new pair and compares the old one with it, so a change is reported once. The
    // first call with a layer reports one, because the remembered pointer starts as null.
    return std::exchange(m_seenState, now) != now;
}

std::optional<RaycastHit> FormBigDataEntry::raycast(const Pose& sceneFromLayer, const FormRay& ray,
                                                    bool twoSided) const {
    if (!layer) return {};
    const SculptState& state = pickState ? *pickState : *layer->publishedState();
    // The ray is traced in voxel space. At 50 voxels per unit and a layer pose of scale 2, a voxel
    // spans 0.04 in the scene, so a hit 100 voxels away returns distance 4.
    const Pose sceneFromVoxel = sceneFromLayer * Pose::fromScale(1 / state.resolution);
    const auto hit = raycastLevelSet(state, sceneFromVoxel.inverse().transformRay(ray), twoSided);
    if (!hit || hit->distance < 0) return {};

    const auto toSrgb = [](float channel) { return linearToSrgb(std::pow(channel, 1 / kVoxelGammaExponent)); };
    return RaycastHit{.distance = hit->distance * absScale(sceneFromVoxel),
                      .normal = sceneFromLayer.transformDirection(hit->normal),
                      .color = {toSrgb(hit->color.r), toSrgb(hit->color.g), toSrgb(hit->color.b)}};
}

FormBigData& FormBigData::instance() {
    // Never destroyed: handles with static storage may be dropped at any time.
    static FormBigData& store = *new FormBigData;
    return store;
}

FormHandle FormBigData::allocate() {
    const uint32_t index = m_entries.take();
    FormBigDataEntry& entry = m_entries[index];
    entry.m_refCount = 1;
    entry.m_timeFree.reset();
    entry.isNew = true;
    return FormHandle(index);
}

FormHandle FormBigData::create(SculptLayerManager& manager, float resolution, bool isNew) {
    FormHandle form = allocate();
    form->resetSculptLayer(manager, resolution);
    form->isNew = isNew;
    return form;
}

PendingForm FormBigData::createFromState(SculptLayerManager& manager, cow<SculptState> state) {
    FormHandle form = create(manager, state->resolution, false);
    Future<bool> filled = submitToLayer(form->layer, [state = std::move(state)](SculptLevelSet& levelSet) mutable {
        levelSet.setState(std::move(state));
        levelSet.markAllBlocksDirty();
        levelSet.refreshSurface();
        return true;
    });
    return {std::move(form), std::move(filled)};
}

FormHandle FormBigData::deepCopy(const FormHandle& source) {
    const FormBigDataEntry* original = _deref(source.index(), "deepcopy");
    if (!original) return {};
    FormHandle copy = allocate();
    copy->CopyFrom(*original);
    return copy;
}

FormBigDataEntry* FormBigData::getWritable(FormHandle& handle) {
    const FormBigDataEntry* entry = _deref(handle.index(), "getw");
    if (!entry) return nullptr;
    // The caller's own handle accounts for one reference, so a count of 1 needs no copy. The
    // assignment gives up its share of the old entry.
    if (entry->refCount() > 1) handle = deepCopy(handle);
    return handle.get();
}

FormBigDataEntry* FormBigData::_deref(uint32_t index, const char* tag) {
    if (index == 0) {
        MORVANE_FAIL("_deref FI({}) {}: null handle", index, tag);
        return nullptr;
    }
    if (index >= m_entries.size()) {
        MORVANE_FAIL("_deref FI({}) {}: OOB {}", index, tag, m_entries.size());
        return nullptr;
    }
    FormBigDataEntry& entry = m_entries[index];
    if (entry.refCount() > 0) return &entry;
    // A count of zero together with "not free" can mean that the last reference is gone but the
    // queued `free` has not run yet.
    MORVANE_FAIL("_deref FI({}) {}: unused. rc={} hasMorvane={:d} wasLast={:d} timeFree={}", index, tag,
                 entry.refCount(), bool(entry.layer), index == m_lastFreed,
                 entry.m_timeFree ? fmt::format("{}s", Clock::seconds() - *entry.m_timeFree) : "not free");
    return nullptr;
}

void FormBigData::incref(uint32_t index) {
    if (FormBigDataEntry* entry = _deref(index, "incref")) ++entry->m_refCount;
}

void FormBigData::decref(uint32_t index) {
    FormBigDataEntry* entry = _deref(index, "decref");
    // From zero on `_deref` refuses the index, so nothing can revive the entry while `free` waits
    // its turn, and the index is not reused before then.
    if (entry && --entry->m_refCount == 0) runOnMainThread([this, index] { free(index); });
}

void FormBigData::free(uint32_t index) {
    FormBigDataEntry& entry = m_entries[index];
    entry.layer.reset();
    entry.pickState.reset();
    entry.sourceFunction.reset();
    entry.csgTreeDiff.reset();
    entry.m_seenState = {};
    entry.m_timeFree = Clock::seconds();
    m_lastFreed = index;
    m_entries.recycle(index);
}

} // namespace zq
