#include "sculpt/ops/csg/CsgTreeDiff.h"

#include <atomic>

#include "engine/core/Clock.h"
#include "engine/core/Hash.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/math/TurboColormap.h"
#include "sculpt/kernels/Kernels.h"
#include "sculpt/kernels/VoxelColor.h"
#include "sculpt/ops/csg/CsgBounds.h"
#include "sculpt/ops/csg/CsgFilter.h"
#include "sculpt/ops/csg/CsgInfluence.h"
#include "sculpt/ops/csg/CsgStack.h"
#include "sculpt/volume/BlockRegion.h"
#include "sculpt/volume/SculptLevelSet.h"

namespace morvane {
namespace {

/// As many as a solid cube of 6,500 voxels has: its surface alone takes 16 GiB.
constexpr size_t kMaxTopLevelCells = 16384;
constexpr int kOctants = 8;
/// Cells of this size and larger filter their part of the tree until it settles. Their programs start long, and a
/// primitive far away that stays in them would make every edit of it reach them. Smaller cells get programs short
/// enough for one pass.
constexpr int kSettledCellSize = 64;
/// Where a moved primitive may bear on the solid is looked for in parts of cells as small as this.
constexpr int kSmallestSearchedPart = 32;

uint64_t hashCsgPrimitive(const CsgPrimitive& primitive) {
    const uint32_t low = murmurHash3_x86_32(&primitive, sizeof primitive);
    return uint64_t{murmurHash3_x86_32(&primitive, sizeof primitive, low)} << 32 | low;
}

template <class T>
void moveAppend(std::vector<T>& target, std::vector<T>& source) {
    target.insert(target.end(), std::move_iterator(source.begin()), std::move_iterator(source.end()));
    source.clear();
}

Vec3i octantOrigin(const Vec3i& origin, int size, int octant) {
    return Aabb3i::fromMinSize(origin, Vec3i(size / 2)).corner(octant);
}

} // namespace

struct CsgTreeDiff::OctNodeBundle : std::array<OctNode, kOctants> {};

/// One comparison of an octree with a tree. It goes down level by level, and the cells of a level are independent.
class CsgTreeDiff::Refiner {
public:
    Refiner(const CsgTree& tree, float resolution)
        : m_tree(tree), m_resolution(resolution), m_band(kNarrowBand / resolution), m_workers(parallelWorkerCount()) {
        m_primitiveHashes.reserve(tree.primitives.size());
        m_primitiveBoxes.reserve(tree.primitives.size());
        for (const CsgPrimitive& primitive : tree.primitives) {
            m_primitiveHashes.push_back(hashCsgPrimitive(primitive));
            m_primitiveBoxes.push_back(csgPrimitiveBounds(primitive).bounds());
        }
    }

    /// For each primitive of the tree, a box that its solid lies in.
    std::vector<Aabb3f> takePrimitiveBoxes() { return std::move(m_primitiveBoxes); }

    /// Finds the top-level cells that the solid may reach. Given the tree that the cells describe, which has the same
    /// elements, and the boxes of its primitives, it looks only where the primitives that differ may bear on the
    /// solid, and keeps the other cells as they are. Nothing has changed if it fails.
    Result findTopLevelCells(const CsgTree* previous, std::span<const Aabb3f> previousBoxes) {
        if (m_tree.empty()) return {};
        const Aabb3f voxels = reachOfPrimitives();
        if (!isInDomain(voxels) && !isInDomain(toVoxels(m_tree.bounds().box.bounds())))
            return Result::internalError("A CSG tree reaches beyond its layer's voxels");
        TRY_ASSIGN(std::vector<NodeKey> keys,
                   previous ? changedTopLevelCells(*previous, previousBoxes) : searchTopLevelCells(voxels));

        std::vector<std::optional<TopLevelCell>> cells(keys.size());
        parallelForRange(keys.size(), [&](size_t index, uint32_t worker) {
            const NodeKey key = keys[index];
            const CsgFilterResult& pruned =
                filter(m_tree.elements, Aabb3i::fromMinSize(blockOrigin(key), Vec3i(kNodeSize)), m_workers[worker]);
            if (classify(pruned.range) != CellState::Outside) cells[index] = TopLevelCell{key, pruned};
        });
        for (std::optional<TopLevelCell>& cell : cells)
            if (cell) m_topLevelCells.push_back(std::move(*cell));
        if (previous) m_searched = std::move(keys);
        return {};
    }

    UpdateCmd refine(OpenAddressingMap<NodeKey, OctNode>& cells) {
        refineTopLevelCells(cells);
        for (int size = kNodeSize; size > kBlockSize; size /= 2) {
            const std::vector<RefineNode> level = collect(&Worker::refineNodes);
            parallelFor(
                level, [&](const RefineNode& cell, uint32_t worker) { refineChildren(cell, size, m_workers[worker]); });
        }
        return {collect(&Worker::erase), collect(&Worker::inside), collect(&Worker::compute),
                collect(&Worker::programs)};
    }

private:
    /// Whole top-level cells, with an exclusive maximum, and the part of the tree that matters in them.
    struct Region {
        Aabb3i voxels;
        std::vector<CsgElement> elements;
    };

    struct TopLevelCell {
        NodeKey key;
        CsgFilterResult pruned;
    };

    /// A surface cell whose part of the tree has changed.
    struct RefineNode {
        Vec3i origin;
        OctNode* node;
        std::vector<CsgElement> elements;
    };

    struct alignas(64) Worker {
        CsgFilter filter;
        std::vector<Region> regions;
        std::vector<NodeKey> keys;
        std::vector<RefineNode> refineNodes;
        std::vector<BlockKey> erase;
        std::vector<BlockKey> inside;
        std::vector<BlockKey> compute;
        std::vector<std::vector<CsgElement>> programs;
    };

    template <class T>
    std::vector<T> collect(std::vector<T> Worker::* list) {
        std::vector<T> all;
        for (Worker& worker : m_workers)
            moveAppend(all, worker.*list);
        return all;
    }

    static bool isInDomain(const Aabb3f& voxels) {
        const Aabb3f domain = toFloatBox(kVoxelDomain);
        return domain.contains(voxels.min) && domain.contains(voxels.max);
    }

    Aabb3f toVoxels(const Aabb3f& box) const { return {box.min * m_resolution, box.max * m_resolution}; }

    /// In voxels. It is looser than the tree's bounds, but blends and offsets cannot leave it.
    Aabb3f reachOfPrimitives() {
        const std::span<const float> reaches = m_workers.front().filter.reaches(m_tree.elements, m_band);
        Aabb3f box;
        for (size_t index = 0; index < m_tree.elements.size(); ++index) {
            const CsgElement element = m_tree.elements[index];
            if (element.type != CsgElementType::Primitive) continue;
            box.extend(m_primitiveBoxes[element.primIndex()].expanded(reaches[index]));
        }
        return toVoxels(box);
    }

    const CsgFilterResult& filter(std::span<const CsgElement> elements, const Aabb3i& voxels, Worker& worker) const {
        const Aabb3f box{Vec3(voxels.min) / m_resolution, Vec3(voxels.max - 1) / m_resolution};
        const CsgFilterPasses passes =
            voxels.width() >= kSettledCellSize ? CsgFilterPasses::UntilSettled : CsgFilterPasses::One;
        return worker.filter.filterToBox({m_tree.primitives, elements}, box, m_band, passes);
    }

    CellState classify(const DistanceRange& range) const {
        if (range.max <= -m_band) return CellState::Inside;
        return range.min >= m_band ? CellState::Outside : CellState::Surface;
    }

    /// Equal for programs that do the same with equal primitives, wherever those stand in their trees. Never zero.
    uint64_t hashProgram(std::span<const CsgElement> elements) const {
        uint64_t hash = elements.size();
        for (CsgElement element : elements) {
            if (element.type == CsgElementType::Primitive) hash = fmix64(hash ^ m_primitiveHashes[element.primIndex()]);
            if (element.type != CsgElementType::BinaryOp && element.type != CsgElementType::UnaryOp)
                element = {element.type, element.sign};
            hash = fmix64(hash ^ std::bit_cast<uint64_t>(element));
        }
        return hash | 1;
    }

    /// The top-level cells that the solid may reach, by halving the region along its longer sides until the parts are
    /// single cells, so that the empty space between scattered primitives costs next to nothing.
    ResultOf<std::vector<NodeKey>> searchTopLevelCells(const Aabb3f& voxels) {
        const Aabb3i blocks = blockAlignedVoxelBox(voxels, 1);
        std::vector<NodeKey> keys;
        if (blocks.isEmpty()) return keys;
        std::vector<Region> regions{{nodeAligned(blocks), m_tree.elements}};
        while (!regions.empty()) {
            parallelFor(regions,
                        [&](const Region& region, uint32_t worker) { searchRegion(region, m_workers[worker]); });
            regions = collect(&Worker::regions);
            for (Worker& worker : m_workers)
                moveAppend(keys, worker.keys);
            if (keys.size() + regions.size() > kMaxTopLevelCells * kOctants || keys.size() > kMaxTopLevelCells)
                return tooManyVoxels();
        }
        return keys;
    }

    static LocId tooManyVoxels() { return Result::internalError("A CSG tree has too many voxels"); }

    void searchRegion(const Region& region, Worker& worker) const {
        const CsgFilterResult& pruned = filter(region.elements, region.voxels, worker);
        if (classify(pruned.range) == CellState::Outside) return;

        const Vec3i cells = region.voxels.size() / kNodeSize;
        if (cells == Vec3i(1)) return worker.keys.push_back(blockKeyOf(region.voxels.min));
        for (const Aabb3i& part : halves(region.voxels))
            worker.regions.push_back({part, pruned.elements});
    }

    /// The parts of a region of whole top-level cells, cut in the middle of each side that is at least half the
    /// longest.
    static std::vector<Aabb3i> halves(const Aabb3i& voxels) {
        const Vec3i cells = voxels.size() / kNodeSize;
        Vec3i middle = voxels.min;
        for (int axis = 0; axis < 3; ++axis) {
            if (2 * cells[axis] >= maxComponent(cells)) middle[axis] += cells[axis] / 2 * kNodeSize;
        }
        std::vector<Aabb3i> parts;
        for (int octant = 0; octant < kOctants; ++octant) {
            const Aabb3i part = Aabb3i::fromCorners(middle, voxels.corner(octant));
            if (minComponent(part.size()) > 0) parts.push_back(part);
        }
        return parts;
    }

    /// The top-level cells where a primitive that differs from `previous` may bear on the solid, before or after.
    ResultOf<std::vector<NodeKey>> changedTopLevelCells(const CsgTree& previous,
                                                        std::span<const Aabb3f> previousBoxes) {
        struct Change {
            size_t element;
            Aabb3f box;
        };
        std::vector<Aabb3f> boxes;
        for (size_t index = 0; index < m_tree.primitives.size(); ++index)
            boxes.push_back(m_primitiveBoxes[index].merged(previousBoxes[index]));
        const std::span<const float> reaches = m_workers.front().filter.reaches(m_tree.elements, m_band);
        std::vector<Change> changes;
        Aabb3f reached;
        for (size_t index = 0; index < m_tree.elements.size(); ++index) {
            const CsgElement element = m_tree.elements[index];
            if (element.type != CsgElementType::Primitive) continue;
            if (m_tree.primitives[element.primIndex()] == previous.primitives[element.primIndex()]) continue;
            changes.push_back({index, boxes[element.primIndex()]});
            reached.extend(changes.back().box.expanded(reaches[index]));
        }
        const Aabb3i blocks = blockAlignedVoxelBox(toVoxels(reached), 1);
        std::vector<NodeKey> keys;
        if (blocks.isEmpty()) return keys;

        if (const std::optional<CsgInfluence> influence = CsgInfluence::of(m_tree.elements, boxes, m_band)) {
            m_changes.emplace();
            for (const Change& change : changes)
                m_changes->push_back(influence->pathOf(change.element, change.box));
        }
        std::vector<Aabb3i> regions{nodeAligned(blocks)};
        while (!regions.empty()) {
            const Aabb3i region = popValue(regions);
            if (region.size() == Vec3i(kNodeSize)) {
                if (mayChangeInSomePart(region.min, kNodeSize)) keys.push_back(blockKeyOf(region.min));
            } else if (mayChange(region)) {
                std::ranges::move(halves(region), std::back_inserter(regions));
            }
            if (keys.size() > kMaxTopLevelCells) return tooManyVoxels();
        }
        std::ranges::sort(keys);
        return keys;
    }

    /// Whether the solid may differ within the voxels, with an exclusive maximum, from what the cells describe.
    bool mayChange(const Aabb3i& voxels) const {
        const Aabb3f region{Vec3(voxels.min) / m_resolution, Vec3(voxels.max - 1) / m_resolution};
        return !m_changes || std::ranges::any_of(*m_changes, [&](const auto& path) { return path.reaches(region); });
    }

    /// Whether some part, down to `kSmallestSearchedPart`, of the cell at `origin` may change. Over a whole cell,
    /// every shape near any of it widens the reach, which in a long chain of blends can come to cover everything;
    /// over its parts the reach stays with the shapes near each. A cell that no part of needs it is kept as it is,
    /// as refining would keep each of its parts.
    bool mayChangeInSomePart(const Vec3i& origin, int size) const {
        if (!mayChange(Aabb3i::fromMinSize(origin, Vec3i(size)))) return false;
        if (size <= kSmallestSearchedPart) return true;
        for (int octant = 0; octant < kOctants; ++octant)
            if (mayChangeInSomePart(octantOrigin(origin, size, octant), size / 2)) return true;
        return false;
    }

    static Aabb3i nodeAligned(const Aabb3i& blocks) {
        return {blocks.min & -kNodeSize, (blocks.max + (kNodeSize - 1)) & -kNodeSize};
    }

    /// Whether the search looked at a top-level cell.
    bool isSearched(NodeKey key) const { return !m_searched || std::ranges::binary_search(*m_searched, key); }

    void refineTopLevelCells(OpenAddressingMap<NodeKey, OctNode>& cells) {
        OpenAddressingMap<NodeKey, OctNode> old = std::move(cells);
        for (const TopLevelCell& cell : m_topLevelCells) {
            OctNode& node = cells[cell.key];
            if (OctNode* known = old.find(cell.key)) node = std::exchange(*known, {});
        }
        Worker& worker = m_workers.front();
        for (auto& [key, node] : old) {
            if (!isSearched(key))
                cells[key] = std::move(node);
            else
                collectChangedBlocks(node, blockOrigin(key), kNodeSize, CellState::Outside, worker.erase);
        }
        for (const TopLevelCell& cell : m_topLevelCells)
            refineCell(*cells.find(cell.key), blockOrigin(cell.key), kNodeSize, cell.pruned, worker);
    }

    void refineChildren(const RefineNode& cell, int size, Worker& worker) const {
        OctNodeBundle& children = cell.node->children.write();
        for (int octant = 0; octant < kOctants; ++octant) {
            const Vec3i origin = octantOrigin(cell.origin, size, octant);
            const Aabb3i voxels = Aabb3i::fromMinSize(origin, Vec3i(size / 2));
            // A part that the change cannot reach holds what it held, whatever its cell's part of the tree became.
            if (!mayChange(voxels)) continue;
            refineCell(children[octant], origin, size / 2, filter(cell.elements, voxels, worker), worker);
        }
    }

    void refineCell(OctNode& node, const Vec3i& origin, int size, const CsgFilterResult& pruned, Worker& worker) const {
        const uint64_t hash = hashProgram(pruned.elements);
        if (hash == node.hash) return;

        const CellState state = classify(pruned.range);
        if (state != CellState::Surface) {
            collectChangedBlocks(node, origin, size, state, state == CellState::Inside ? worker.inside : worker.erase);
            node.children.reset();
        } else if (size == kBlockSize) {
            worker.compute.push_back(blockKeyOf(origin));
            worker.programs.push_back(pruned.elements);
        } else {
            if (!node.children) split(node);
            worker.refineNodes.push_back({origin, &node, pruned.elements});
        }
        node.hash = hash;
        node.state = state;
    }

    /// The children start as what the layer holds there.
    static void split(OctNode& node) {
        node.children = cow<OctNodeBundle>::make();
        for (OctNode& child : node.children.write())
            child.state = node.state;
    }

    /// The blocks of a cell that are not in `state` yet.
    static void collectChangedBlocks(const OctNode& node, const Vec3i& origin, int size, CellState state,
                                     std::vector<BlockKey>& keys) {
        if (node.state == state) return;
        if (size == kBlockSize) return keys.push_back(blockKeyOf(origin));
        for (int octant = 0; octant < kOctants; ++octant) {
            const OctNode& part = node.children ? (*node.children)[octant] : node;
            collectChangedBlocks(part, octantOrigin(origin, size, octant), size / 2, state, keys);
        }
    }

    const CsgTree& m_tree;
    float m_resolution;
    /// The narrow band in the tree's units.
    float m_band;
    std::vector<uint64_t> m_primitiveHashes;
    std::vector<Aabb3f> m_primitiveBoxes;
    std::vector<Worker> m_workers;
    std::vector<TopLevelCell> m_topLevelCells;
    /// The top-level cells that the search looked at, in order; all when unset.
    std::optional<std::vector<NodeKey>> m_searched;
    /// The ways to the root of the primitives that changed, when only some did and their reach is known.
    std::optional<std::vector<CsgInfluence::Path>> m_changes;
};

void CsgTreeDiff::forEachCell(const std::function<void(const CellView&)>& visit) const {
    const auto walk = [&](const auto& self, const OctNode& node, const Vec3i& origin, int size) -> void {
        visit({origin, size, int(node.state), node.hash});
        if (!node.children) return;
        for (int octant = 0; octant < kOctants; ++octant)
            self(self, (*node.children)[octant], octantOrigin(origin, size, octant), size / 2);
    };
    for (const auto& [key, node] : m_cells)
        walk(walk, node, blockOrigin(key), kNodeSize);
}

ResultOf<CsgTreeDiff::UpdateCmd> CsgTreeDiff::apply(const CsgTree& tree) {
    TRY(tree.validate());
    Refiner refiner(tree, m_resolution);
    // A move of some primitives, the usual edit, changes only where they reach.
    const bool isSameProgram =
        m_tree && m_tree->elements == tree.elements && m_tree->primitives.size() == tree.primitives.size();
    TRY(refiner.findTopLevelCells(isSameProgram ? m_tree.get() : nullptr, *m_primitiveBoxes));
    UpdateCmd update = refiner.refine(m_cells);
    m_tree = std::make_shared<const CsgTree>(tree);
    m_primitiveBoxes = std::make_shared<const std::vector<Aabb3f>>(refiner.takePrimitiveBoxes());
    return update;
}

namespace {

size_t primitiveCount(std::span<const CsgElement> program) {
    return size_t(std::ranges::count(program, CsgElementType::Primitive, &CsgElement::type));
}

/// Equal for equal parts of a tree.
uint64_t hashProgramContent(const CsgTree& tree, std::span<const CsgElement> program) {
    uint64_t hash = program.size();
    for (const CsgElement element : program) {
        if (element.type == CsgElementType::Primitive)
            hash = fmix64(hash ^ hashCsgPrimitive(tree.primitives[element.primIndex()]));
        hash = fmix64(hash ^ std::bit_cast<uint64_t>(element));
    }
    return hash;
}

/// The next of the colours that tell one application from the next, golden-ratio steps of hue apart.
uint32_t nextMaskColor() {
    static std::atomic<uint32_t> applications = 0;
    constexpr uint32_t kHues = 431;
    constexpr float kHueStep = 0.618034f, kFirstHue = 0.667f;
    const float hue = float(applications++ % kHues) * kHueStep + kFirstHue;
    return packVoxelColor(hsvToRgb({hue - std::floor(hue), 1, 1}));
}

/// The opaque colour that `policy` gives every voxel of a block computed from `program`, if it gives one.
std::optional<uint32_t> policyColor(CsgColorPolicy policy, const CsgTree& tree, std::span<const CsgElement> program,
                                    size_t treePrimitives, uint32_t maskColor) {
    switch (policy) {
        case CsgColorPolicy::Uniform: return std::nullopt;
        case CsgColorPolicy::PruneRate: {
            const float kept =
                treePrimitives < 2 ? 0.f : float(double(primitiveCount(program)) - 1) / float(treePrimitives - 1);
            const auto [red, green, blue] = turboColor(std::clamp(kept, 0.f, 1.f));
            return packVoxelColor({red, green, blue});
        }
        case CsgColorPolicy::MaskMap: return maskColor;
        case CsgColorPolicy::MinTreeHash: {
            constexpr uint64_t kHues = 32;
            constexpr float kSaturation = 0.7f, kValue = 0.7f;
            const float hue = float(hashProgramContent(tree, program) % kHues) / float(kHues);
            return packColorRGBA8(hsvToRgb({hue, kSaturation, kValue}));
        }
    }
    return std::nullopt;
}

/// False when it is cancelled.
bool computeBlocks(SculptLevelSet& levelSet, const CsgTree& tree, const CsgTreeDiff::UpdateCmd& update,
                   CsgColorPolicy policy, CollectionProgressTracker* progress) {
    if (progress) progress->setTotal(update.compute.size());
    const size_t depth = tree.maxStackDepth();
    const float resolution = levelSet.resolution();
    const size_t treePrimitives = primitiveCount(tree.elements);
    const uint32_t maskColor = policy == CsgColorPolicy::MaskMap ? nextMaskColor() : 0;
    const auto evalCsgBlock = [&](size_t index, const SDFBlockReadPtr& old, SDFBlockData& result) {
        thread_local std::vector<CsgStackEntry> stack;
        if (stack.size() < depth) stack.resize(depth);
        const std::span<const CsgElement> program = update.programs[index];
        const DistanceRange range = simdEvalCsgBlock(result.distances, result.colors, blockOrigin(result.key),
                                                     resolution, {tree.primitives, program}, stack);
        if (const std::optional<uint32_t> color = policyColor(policy, tree, program, treePrimitives, maskColor))
            result.colors.fill(*color);
        if (range.isEmpty()) return old ? BlockEdit::Outside : BlockEdit::Keep;
        if (range.isSolid()) return old.range().isSolid() ? BlockEdit::Keep : BlockEdit::Inside;
        return BlockEdit::Write;
    };
    return levelSet.editBlocks(update.compute, evalCsgBlock, progress);
}

int64_t nanoseconds(const Stopwatch& watch) {
    return int64_t(watch.seconds() * 1e9);
}

void describeApplication(const CsgTree& tree, const CsgTreeDiff::UpdateCmd& update, ApplyCsgDebugData& debug) {
    const size_t treePrimitives = primitiveCount(tree.elements);
    debug.avgPruneRate = debug.maxPruneRate = 0;
    debug.minPruneRate = 1;
    for (const std::vector<CsgElement>& program : update.programs) {
        const double rate = treePrimitives ? double(primitiveCount(program)) / double(treePrimitives) : 0;
        debug.avgPruneRate += rate;
        debug.maxPruneRate = std::max(debug.maxPruneRate, rate);
        debug.minPruneRate = std::min(debug.minPruneRate, rate);
    }
    if (!update.programs.empty()) debug.avgPruneRate /= double(update.programs.size());
    debug.erase = update.erase;
    debug.inside = update.inside;
    debug.compute = update.compute;
}

} // namespace

Result applyCsgTree(SculptLevelSet& levelSet, CsgTreeDiff& diff, const CsgTree& tree, ComposedProgressTracker* progress,
                    CsgColorPolicy policy, ApplyCsgDebugData* debug) {
    const Stopwatch watch;
    const bool startsAnew = diff.resolution() != levelSet.resolution() || tree.empty() || diff.colorPolicy() != policy;
    CsgTreeDiff next = startsAnew ? CsgTreeDiff(levelSet.resolution(), policy) : diff;
    TRY_ASSIGN(const CsgTreeDiff::UpdateCmd update, next.apply(tree));
    const int64_t pruned = nanoseconds(watch);

    SculptLevelSet::Rollback rollback(levelSet);
    if (startsAnew) levelSet.reset(levelSet.resolution());
    if (!computeBlocks(levelSet, tree, update, policy, makeChildProgress(progress, 1).get())) return Result::aborted();
    levelSet.fillBlocksInside(update.inside);
    levelSet.setBlocksOutside(update.erase);
    rollback.commit();
    diff = std::move(next);
    if (debug) {
        describeApplication(tree, update, *debug);
        debug->pruneTicks = pruned;
        debug->totalTicks = nanoseconds(watch);
    }
    return {};
}

} // namespace morvane
