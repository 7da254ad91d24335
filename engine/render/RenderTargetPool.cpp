/*
 * Keeps render targets in tables shared by the whole process and hands them out by size, formats
 * and sample count. acquire moves an entry from the free table to the one in use, or creates it,
 * and notes the view; release moves it back without forgetting the view. releaseView then drops
 * the free entries that no other view has noted.
 */
#include "engine/render/RenderTargetPool.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/gpu/RenderTarget.h"

namespace morvane {

namespace {

const Uses<RenderTargetPoolSystem, RenderDeviceSystem> uses;

/// Targets of equal keys serve each other's requests.
struct PoolKey {
    uint32_t width;
    uint32_t height;
    PixelFormat colorFormat;
    PixelFormat depthFormat;
    uint32_t samples;

    // Memberwise order, which std::map needs. The usage is no part of the key, so acquire has to
    // test it for each candidate.
    auto operator<=>(const PoolKey&) const = default;
};

struct Entry {
    std::shared_ptr<RenderTarget> target;
    // Grows with each view that acquires the target and shrinks only in releaseView, so a free
    // entry can still list several views.
    std::set<const SceneView*> views;
};
using EntryPtr = std::shared_ptr<Entry>;

// An entry is in at most one of free and inUse, while byView refers to it in either state and
// shares its ownership.
struct Tables {
    std::map<PoolKey, std::vector<EntryPtr>> free;
    std::map<PoolKey, std::vector<EntryPtr>> inUse;
    std::map<const SceneView*, std::set<EntryPtr>> byView;
};

Tables& tables() {
    static Tables instance;
    return instance;
}

// Has to rebuild the key that acquire made from the description, or release would not find the
// entry. A target of 1024 by 1024 with only D32F depth gives 1024, 1024, None, D32F and 1 sample.
PoolKey keyOf(const RenderTarget& target) {
    const Texture* color = target.colorTexture();
    const Texture* measured = color ? color : target.depthTextureRaw();
    return {measured ? measured->width() : 0, measured ? measured->height() : 0,
            color ? color->format() : PixelFormat::None,
            target.depthTextureRaw() ? target.depthTextureRaw()->format() : PixelFormat::None,
            measured ? measured->samples() : 1};
}

// All the requested bits must be present. The colour texture can answer for the depth texture too,
// because createTarget gives both the same usage.
bool allows(const RenderTarget& target, TextureUsage usage) {
    const Texture* texture = target.colorTexture() ? target.colorTexture() : target.depthTextureRaw();
    return texture && (texture->usageFlags() & usage) == usage;
}

std::shared_ptr<RenderTarget> createTarget(const RenderTargetPoolSystem::RenderTargetDesc& desc) {
    RenderTargetDesc targetDesc{.width = desc.width, .height = desc.height, .samples = desc.samples};
    if (desc.colorFormat != PixelFormat::None)
        targetDesc.colors.push_back({.format = desc.colorFormat, .usageFlags = desc.usage});
    if (desc.depthFormat != PixelFormat::None)
        targetDesc.depth = {.format = desc.depthFormat, .usageFlags = desc.usage};
    return std::make_shared<RenderTarget>(*gRenderDevice, targetDesc);
}

} // namespace

RenderTargetPoolSystem::RenderTargetPoolSystem() = default;
RenderTargetPoolSystem::~RenderTargetPoolSystem() = default;

// The table of targets in use stays, so a release that comes later still finds its entry.
void RenderTargetPoolSystem::_onRemovedFromScene() {
    tables().free.clear();
    tables().byView.clear();
}

std::shared_ptr<RenderTarget> RenderTargetPoolSystem::acquire(const RenderTargetDesc& desc, const SceneView& view) {
    Tables& pool = tables();
    const PoolKey key{desc.width, desc.height, desc.colorFormat, desc.depthFormat, desc.samples};
    std::vector<EntryPtr>& free = pool.free[key];
    const auto found =
        std::ranges::find_if(free, [&](const EntryPtr& entry) { return allows(*entry->target, desc.usage); });
    EntryPtr entry;
    if (found != free.end()) {
        // Copied before the erase, which invalidates the iterator.
        entry = *found;
        free.erase(found);
    } else {
        entry = std::make_shared<Entry>(Entry{.target = createTarget(desc)});
    }
    entry->views.insert(&view);
    pool.byView[&view].insert(entry);
    pool.inUse[key].push_back(entry);
    return entry->target;
}

// Compares pointers, not descriptions. A second release of the same target finds no entry in use,
// so it cannot enter the free list twice.
void RenderTargetPoolSystem::release(std::shared_ptr<RenderTarget> target) {
    if (!target) return;
    Tables& pool = tables();
    const PoolKey key = keyOf(*target);
    const auto inUse = pool.inUse.find(key);
    if (inUse == pool.inUse.end()) return;
    std::vector<EntryPtr>& entries = inUse->second;
    const auto found = std::ranges::find(entries, target, &Entry::target);
    if (found != entries.end()) {
        pool.free[key].push_back(*found);
        entries.erase(found);
    }
    if (entries.empty()) pool.inUse.erase(inUse);
}

void RenderTargetPoolSystem::releaseView(const SceneView& view) {
    Tables& pool = tables();
    const auto held = pool.byView.find(&view);
    if (held == pool.byView.end()) return;
    for (const EntryPtr& entry : held->second) {
        entry->views.erase(&view);
        // If views A and B have both used a target, releasing A keeps it and releasing B drops it.
        // One still in use is not in the free list, so the erase below leaves it alone.
        if (!entry->views.empty()) continue;
        const auto free = pool.free.find(keyOf(*entry->target));
        if (free != pool.free.end()) std::erase(free->second, entry);
    }
    pool.byView.erase(held);
}

// Adds up list lengths instead of counting keys, since acquire can leave an empty list behind.
size_t RenderTargetPoolSystem::freeCount() {
    size_t count = 0;
    for (const auto& [key, entries] : tables().free)
        count += entries.size();
    return count;
}

size_t RenderTargetPoolSystem::inUseCount() {
    size_t count = 0;
    for (const auto& [key, entries] : tables().inUse)
        count += entries.size();
    return count;
}

} // namespace morvane
