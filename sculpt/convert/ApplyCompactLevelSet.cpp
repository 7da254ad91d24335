/*
 * Combines a compact level set with the blocks of a sculpting layer. An Application serves one
 * run: it lists the keys of the blocks that may change, then passes them to the layer's
 * editBlocks, whose callback receives the old block and a result to fill. The callback settles a
 * block as a whole where the source is uniform, and otherwise goes through it voxel by voxel.
 * Spheres, when given, narrow both steps, first the blocks and then the voxels.
 */
#include "sculpt/convert/ApplyCompactLevelSet.h"

#include <algorithm>

#include "engine/core/progress/ProgressTracker.h"
#include "sculpt/volume/SculptLevelSet.h"

namespace morvane {
namespace {

/// A tracker of an application that has no block to write shows one item, done.
void completeWithoutBlocks(CollectionProgressTracker* progress) {
    if (!progress) return;
    progress->setTotal(1);
    progress->complete();
}

struct Combined {
    float distance;
    uint32_t color;
};

Combined combineVoxel(ApplyMode mode, float source, uint32_t sourceColor, float stored, uint32_t storedColor) {
    const float c = std::clamp(source, kInsideDistance, kOutsideDistance);
    switch (mode) {
        case ApplyMode::Replace: return {c, sourceColor};
        case ApplyMode::Union: return stored < c ? Combined{stored, storedColor} : Combined{c, sourceColor};
        // Negating c swaps the source's inside and outside, and the larger distance wins. With a
        // band from -1 to 1, a source of -0.5 over a stored -0.8 gives 0.5, which is now outside;
        // a source of 0.5 gives -0.5, still inside but closer to the cut.
        case ApplyMode::Subtract: return {-c > stored ? -c : stored, storedColor};
    }
    // Reached only by a mode that is none of the three enumerators; the voxel then stays as
    // stored.
    return {stored, storedColor};
}

/// Whether writing the source would leave the block as it is: the same distances, and the same colours where the
/// source holds material and the block keeps colours.
bool isUnchanged(const SDFBlockReadPtr& old, const CompactLevelSet::Block& source) {
    for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
        const float c = std::clamp(source.distance[voxel], kInsideDistance, kOutsideDistance);
        if (c != old.distance(voxel)) return false;
        if (c <= 0 && old.colorData() && (*old.colorData())[voxel] != source.color[voxel]) return false;
    }
    return true;
}

// Keeps references and a pointer, not copies, so the layer, the source and the spheres must
// outlive it. The two functions at the end use it as a temporary for a single run.
class Application {
public:
    Application(SculptLevelSet& levelSet, const CompactLevelSet& source, const Vec3i& offset, ApplyMode mode,
                const std::vector<Sphere>* spheres)
        : m_levelSet(levelSet), m_source(source), m_offset(offset), m_mode(mode), m_spheres(spheres) {
        m_empty.distance.fill(kOutsideDistance);
        m_empty.color.fill(CompactLevelSet::kNoColor);
    }

    bool run(CollectionProgressTracker* progress) {
        const std::vector<BlockKey> keys = listBlocks();
        if (keys.empty()) {
            completeWithoutBlocks(progress);
            return true;
        }
        if (progress) progress->setTotal(keys.size());
        return m_levelSet.editBlocks(
            keys, [this](size_t, const SDFBlockReadPtr& old, SDFBlockData& result) { return edit(old, result); },
            progress);
    }

private:
    // Goes back from layer to source coordinates: a block origin of (64, 0, 0) with an offset of
    // (-64, 0, 0) is cell (128, 0, 0).
    Vec3i cellOf(BlockKey key) const { return blockOrigin(key) - m_offset; }

    /// The cells that may change something, in any order.
    std::vector<BlockKey> listBlocks() const {
        // placedBlockKeys calls this from several threads at once, so it may only read.
        return m_source.placedBlockKeys(m_offset, [&](const Vec3i& cell, BlockKey key) {
            // An empty source cell still counts where the layer has a block, because Replace turns
            // that block to outside.
            if (m_source.isRegionEmpty(cell) && !m_levelSet.hasBlock(key)) return false;
            return !m_spheres || touchesSpheres(m_offset + cell);
        });
    }

    bool touchesSpheres(const Vec3i& origin) const {
        // The box ends one past the block's last voxel, so it can admit a block in which no voxel
        // lies within a sphere. Such a block ends as Keep in edit.
        const Aabb3f box(Vec3(origin), Vec3(origin + Vec3i(kBlockSize)));
        return std::ranges::any_of(
            *m_spheres, [&](const Sphere& sphere) { return sphere.classifyBox(box) != Containment::Outside; });
    }

    bool isWithinSpheres(const Vec3i& voxel) const {
        return std::ranges::any_of(*m_spheres, [&](const Sphere& sphere) { return sphere.contains(Vec3(voxel)); });
    }

    BlockEdit edit(const SDFBlockReadPtr& old, SDFBlockData& result) const {
        const Vec3i cell = cellOf(result.key);
        // Wholly inside or outside, the source decides the block at once; a solid block keeps no colours.
        if (!m_spheres && m_source.isRegionFull(cell))
            return m_mode == ApplyMode::Subtract ? BlockEdit::Outside : BlockEdit::Inside;
        CompactLevelSet::Block scratch;
        const bool empty = m_source.isRegionEmpty(cell);
        // This shortcut and the one for full cells need the spheres to be absent: voxels beyond
        // them must keep their stored values even where the source is uniform.
        if (!m_spheres && empty) return m_mode == ApplyMode::Replace ? BlockEdit::Outside : BlockEdit::Keep;
        if (!empty) m_source.extractBlock(scratch, cell);
        const CompactLevelSet::Block& source = empty ? m_empty : scratch;
        // Subtracting a source equal to the block still cuts it away.
        if (old && !m_spheres && m_mode != ApplyMode::Subtract && isUnchanged(old, source)) return BlockEdit::Keep;

        // The result has to start from the stored voxels, since combineVoxel reads them from it
        // and the voxels skipped for the spheres are written back as they are.
        old.copyDistancesTo(result.distances);
        old.expandColorsTo(result.colors, m_levelSet.fillColor());
        const Vec3i origin = blockOrigin(result.key);
        bool changed = false;
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            if (m_spheres && !isWithinSpheres(origin + voxelOffset(voxel))) continue;
            const Combined combined = combineVoxel(m_mode, source.distance[voxel], source.color[voxel],
                                                   result.distances[voxel], result.colors[voxel]);
            // Colours count only where there is material: blocks outside the surface keep none.
            changed |= combined.distance != result.distances[voxel] ||
                       (combined.color != result.colors[voxel] && combined.distance <= 0);
            result.distances[voxel] = combined.distance;
            result.colors[voxel] = combined.color;
        }
        return changed ? BlockEdit::Write : BlockEdit::Keep;
    }

    SculptLevelSet& m_levelSet;
    const CompactLevelSet& m_source;
    Vec3i m_offset;
    ApplyMode m_mode;
    // Null means no limit, whereas an empty list would match no voxel at all.
    const std::vector<Sphere>* m_spheres;
    /// Stands for every cell that the source leaves empty.
    CompactLevelSet::Block m_empty;
};

} // namespace

bool apply(SculptLevelSet& levelSet, const CompactLevelSet& source, const Vec3i& offset, ApplyMode mode,
           CollectionProgressTracker* progress) {
    return Application(levelSet, source, offset, mode, nullptr).run(progress);
}

bool applyWithinSpheres(SculptLevelSet& levelSet, const CompactLevelSet& source, const Vec3i& offset, ApplyMode mode,
                        const std::vector<Sphere>& spheres, CollectionProgressTracker* progress) {
    // Returns before any cell is scanned, yet still brings the tracker to its end.
    if (spheres.empty()) {
        completeWithoutBlocks(progress);
        return true;
    }
    return Application(levelSet, source, offset, mode, &spheres).run(progress);
}

} // namespace morvane
