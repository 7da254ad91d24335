// Each rule may rely on those before it, and on nothing else: snapshots that come from files are checked here too.

#include <array>

#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/document/forms/FormBigData.h"
#include "engine/core/Log.h"

// Reports the condition's own source text; REQUIRE_AS is for a rule whose message is worded
// differently from its code.
#define REQUIRE(condition) REQUIRE_AS(condition, #condition)
// Returns from the enclosing function or lambda, so it fits only where a Result is returned. The
// do/while makes it one statement, which needs its semicolon.
#define REQUIRE_AS(condition, text)                                                         \
    do {                                                                                    \
        if (!(condition)) return Result::internalErrorFmt("!ngcp::check: {} failed", text); \
    } while (false)

namespace zq {
namespace {

// Cast to unsigned, a negative value would become huge, so one comparison covers both ends. Code
// that uses a type as an array index has to ask this first.
bool isKnownType(NodeType type) {
    return uint32_t(type) < kNodeTypeCount;
}

/// The kinds that a graph may hold; the group kinds of repetition are no longer nodes of their own.
constexpr std::array<bool, kNodeTypeCount> allowedTypes = [] {
    // All kinds start out refused: one that is not listed below fails checkType.
    std::array<bool, kNodeTypeCount> allowed{};
    for (const NodeType type : {NodeType::Wuji, NodeType::Layer, NodeType::Model, NodeType::Group, NodeType::Link,
                                NodeType::Camera, NodeType::Primitive, NodeType::DynamicCsgTree})
        allowed[size_t(type)] = true;
    return allowed;
}();

// Runs the rules over one snapshot, which it only refers to and which must outlive it. A rule
// returns a failed Result at its first violation and changes nothing in the snapshot.
class Invariants {
public:
    explicit Invariants(const NodeGraphCheckpoint& snapshot) : m_s(snapshot), m_count(snapshot.count()) {
        for (uint32_t slot = 0; slot < m_count; ++slot)
            if (isUsed(slot)) m_usedSlots.push_back(slot);
    }

    // The order matters. checkRoots comes first because the others index the columns by slot
    // without testing their lengths. checkTreeLinks makes the sibling rings sound before
    // checkAllAreReachable walks them, and checkLinkTarget vouches for the targets that
    // checkCsgContext then uses as indexes.
    Result check() {
        TRY(checkRoots());
        TRY(checkFreeList());
        TRY(forEachSlot(&Invariants::checkHasSiblings));
        TRY(forEachSlot(&Invariants::checkGeneration));
        TRY(forEachSlot(&Invariants::checkFormAndMaterial));
        TRY(forEachSlot(&Invariants::checkLayerIsNoTree));
        TRY(forEachSlot(&Invariants::checkTreeLinks));
        TRY(checkVariants());
        TRY(checkAllAreReachable());
        TRY(forEachSlot(&Invariants::checkTopLevel));
        TRY(checkNumbering());
        TRY(forEachSlot(&Invariants::checkType));
        TRY(forEachSlot(&Invariants::checkLinkTarget));
        TRY(forEachSlot(&Invariants::checkCsgContext));
        TRY(forEachSlot(&Invariants::checkPose));
        return forEachSlot(&Invariants::checkRepetitions);
    }

private:
    // Takes any index: the range is tested first, so one past the end counts as unused and its
    // item is not read. typeOf has no such test and needs a slot known to be in range.
    bool isUsed(uint32_t slot) const { return slot < m_count && !m_s.items[slot].isFree(); }
    NodeType typeOf(uint32_t slot) const { return m_s.items[slot].type; }

    // Stops at the first slot that breaks the rule. Free slots are not visited, so a rule may take
    // its slot to be in use.
    Result forEachSlot(Result (Invariants::*rule)(uint32_t) const) const {
        for (const uint32_t slot : m_usedSlots)
            TRY((this->*rule)(slot));
        return {};
    }

    Result checkRoots() const {
        // The generations may be left out altogether, but if present they need one entry per slot
        // like the other columns.
        bool columnsHaveOneLength = m_s.nextGen_debug.empty() || m_s.nextGen_debug.size() == m_count;
        const auto compareLength = [&](const auto& column) { columnsHaveOneLength &= column.size() == m_count; };
        forEachLinkColumn(compareLength, m_s);
        forEachValueColumn(compareLength, m_s);
        REQUIRE(columnsHaveOneLength);

        REQUIRE_AS(m_s.root == kRootIdx, "this->root == 1");
        // isUsed goes first here and below, so that a snapshot without slots fails the rule
        // instead of being read past its end.
        REQUIRE_AS(isUsed(kWujiIdx) && typeOf(kWujiIdx) == NodeType::Wuji, "this->items[0].type == NodeType::Wuji");
        REQUIRE_AS(isUsed(kRootIdx) && m_s.parent[kRootIdx] == kWujiIdx, "this->parent[this->root] == 0");
        REQUIRE_AS(m_s.materials, "materials");
        return {};
    }

    // Counts the free slots twice, once as those not in use and once along the list from freeHead.
    // A slot that is free but not on the list makes the second count too small.
    Result checkFreeList() const {
        const size_t numFreeA = m_count - m_usedSlots.size();
        size_t numFreeB = 0;
        // The bound ends a list that loops. With 3 free slots in a ring, the walk stops once
        // numFreeB is 4, and the comparison below fails.
        for (uint32_t cursor = m_s.freeHead; cursor != kNoIdx && numFreeB <= numFreeA; ++numFreeB) {
            REQUIRE_AS(cursor < m_count, "cursor < count");
            REQUIRE_AS(!isUsed(cursor), "items[cursor].isFree()");
            cursor = m_s.items[cursor].nextFree();
        }
        REQUIRE(numFreeA == numFreeB);
        return {};
    }

    // An only child is its own sibling on both sides, so kNoIdx is wrong here for any slot in use.
    Result checkHasSiblings(uint32_t slot) const {
        REQUIRE_AS(m_s.prevSibling[slot] != kNoIdx && m_s.nextSibling[slot] != kNoIdx,
                   "items[i].isFree() || (prevSibling[i] != kNoIdx && nextSibling[i] != kNoIdx)");
        return {};
    }

    // The next generation of a slot has to be above the one its node holds: with genId 4, an entry
    // of 5 passes and 4 fails. Without the column there is nothing to compare.
    Result checkGeneration(uint32_t slot) const {
        REQUIRE_AS(m_s.nextGen_debug.empty() || m_s.items[slot].genId < m_s.nextGen_debug[slot],
                   "items[i].getGenId() < nextGen_debug[i]");
        return {};
    }

    // A form that doesn't match the kind is only logged, while a material that doesn't match fails
    // the check.
    Result checkFormAndMaterial(uint32_t slot) const {
        const bool hasPropMaterial = IsFormType(typeOf(slot));
        if (hasPropMaterial != bool(m_s.form[slot]))
            logWarning("ngcp::check: {} failed: {}", "isForm == hasForm", slot);

        const MaterialHandle material = m_s.material[slot];
        const bool hasMaterial = bool(material);
        REQUIRE(hasPropMaterial == hasMaterial);
        const auto& materials = m_s.materials->slots();
        // The range is tested before the entry is read. A handle to a material slot that has been
        // freed is refused as well.
        REQUIRE(!hasMaterial || (material.index() < materials.size() && !materials[material.index()].free));
        return {};
    }

    // Concerns only layers whose form can be had; other kinds, and layers without one, pass.
    Result checkLayerIsNoTree(uint32_t slot) const {
        const FormBigDataEntry* form = typeOf(slot) == NodeType::Layer ? m_s.form[slot].tryGet() : nullptr;
        REQUIRE_AS(!form || !form->sourceFunction, "!formPtr[i]->sourceFunction().has_value()");
        return {};
    }

    Result checkTreeLinks(uint32_t slot) const {
        // Looking at the first child is enough, as the sibling rule below makes a whole ring share
        // one parent.
        if (const uint32_t child = m_s.firstChild[slot]; child != kNoIdx) {
            REQUIRE_AS(isUsed(child) && m_s.parent[child] == slot, "child < count && parent[child] == ni");
            REQUIRE_AS(slot == kWujiIdx || IsContainerType(typeOf(slot)),
                       "ni == wuji || IsContainerType(items[ni].type)");
        }
        // As the next slot must point back, no two slots can share a next sibling. Following the
        // links from any slot therefore leads round to that same slot, which is what lets
        // children() end.
        const uint32_t sibling = m_s.nextSibling[slot];
        REQUIRE_AS(isUsed(sibling) && m_s.prevSibling[sibling] == slot && m_s.parent[slot] == m_s.parent[sibling],
                   "sib < count && prevSibling[sib] == ni && parent[ni] == parent[sib]");
        return {};
    }

    /// Every slot without a parent, but for the pseudo-root, is a variant that exactly one walk reaches.
    Result checkVariants() const {
        // Free slots keep false, so the final count covers used slots alone.
        std::vector<bool> noParent(m_count);
        for (const uint32_t slot : m_usedSlots)
            noParent[slot] = m_s.parent[slot] == kNoIdx;

        const auto walk = [&](uint32_t lastCur, const auto& onward, const auto& back, const char* backLink) -> Result {
            for (uint32_t cur = onward[lastCur]; cur != kNoIdx; lastCur = cur, cur = onward[cur]) {
                REQUIRE_AS(cur < m_count, "cur < count");
                REQUIRE_AS(m_s.parent[cur] == kNoIdx, "parent[cur] == kNoIdx");
                REQUIRE_AS(back[cur] == lastCur, backLink);
                REQUIRE_AS(noParent[cur], "it != noParent.end()");
                noParent[cur] = false;
            }
            return {};
        };
        for (const uint32_t slot : m_usedSlots) {
            TRY(walk(slot, m_s.nextVariant, m_s.prevVariant, "prevVariant[cur] == lastCur"));
            TRY(walk(slot, m_s.prevVariant, m_s.nextVariant, "nextVariant[cur] == lastCur"));
        }
        REQUIRE_AS(std::count(noParent.begin(), noParent.end(), true) == 1, "noParent.size() == 1");
        REQUIRE_AS(noParent[kWujiIdx], "*noParent.begin() == wuji");
        return {};
    }

    /// Finds cycles of parents, and children that are missing from their parent's ring.
    Result checkAllAreReachable() const {
        // Serves as both queue and result: slots are appended while the loop walks it by index,
        // which stays valid when the vector grows.
        std::vector<uint32_t> reached;
        reached.reserve(m_usedSlots.size());
        for (const uint32_t slot : m_usedSlots)
            if (m_s.parent[slot] == kNoIdx) reached.push_back(slot);
        for (size_t next = 0; next < reached.size(); ++next)
            for (const uint32_t child : m_s.children(reached[next]))
                reached.push_back(child);
        // A slot has one parent and one place in its ring, so it is reached at most once and equal
        // counts mean that none is missing. In a cycle of parents no slot is parentless, so none
        // of them gets into the queue and the count falls short.
        REQUIRE_AS(reached.size() == m_usedSlots.size(), "numReachable == numUsed");
        return {};
    }

    // Holds for the root and for every other direct child of the pseudo-root.
    Result checkTopLevel(uint32_t slot) const {
        REQUIRE_AS(m_s.parent[slot] != kWujiIdx || IsContainerType(typeOf(slot)), "IsContainerType(items[ni].type)");
        return {};
    }

    Result checkNumbering() const {
        // Adds up the smallest numbers the nodes could have if those of a kind all differed. For
        // three nodes of a kind whose counter starts at 1 that is 1 + 2 + 3 = 6, so numbers 1, 2,
        // 2 with a sum of 5 fail. It is a lower bound over all kinds together, not a proof that
        // numbers differ.
        NodeTypeCounters minimumCounters = initialTypeCounters();
        uint64_t minimum = 0;
        uint64_t actual = 0;
        for (const uint32_t slot : m_usedSlots) {
            // The type indexes the counters, so an unknown one is passed over here; checkType runs
            // later and reports it.
            if (!isKnownType(typeOf(slot))) continue;
            minimum += minimumCounters[size_t(typeOf(slot))]++;
            actual += m_s.number[slot];
        }
        REQUIRE(minimum <= actual);
        return {};
    }

    // Tells a value outside the enumeration, "invalid", from a known kind that has no place in
    // this slot, "unexpected".
    Result checkType(uint32_t slot) const {
        const NodeType type = typeOf(slot);
        if (!isKnownType(type)) return Result::internalErrorFmt("Check: invalid node type {}", type);
        // The pseudo-root is the one node of its kind.
        if (allowedTypes[size_t(type)] && (type != NodeType::Wuji || slot == kWujiIdx)) return {};
        return Result::internalErrorFmt("Check: unexpected node type {}", type);
    }

    // A link must point to a used child of the pseudo-root other than the root itself, and any
    // other kind must have no target. The parent is read only once the target is known to be in
    // range.
    Result checkLinkTarget(uint32_t slot) const {
        const uint32_t target = m_s.linkTarget[slot];
        const bool targetIsPlatonic = isUsed(target) && target != kRootIdx && m_s.parent[target] == kWujiIdx;
        REQUIRE(typeOf(slot) == NodeType::Link ? targetIsPlatonic : target == kNoIdx);
        return {};
    }

    Result checkCsgContext(uint32_t slot) const {
        const uint32_t parent = m_s.parent[slot];
        if (parent == kNoIdx) return {};
        // A link is judged by what it shows: the kind and CSG parameters are those of its target.
        const uint32_t shown = typeOf(slot) == NodeType::Link ? m_s.linkTarget[slot] : slot;
        const NodeType type = typeOf(shown);
        const CsgParams& params = m_s.csgParams[shown];

        // A child of the pseudo-root has no CSG node above it, so its own parameters decide. A
        // primitive there passes if it is marked as in CSG, and fails in the second test below if
        // it is not.
        const bool isPlatonic = parent == kWujiIdx && slot != kRootIdx;
        const bool inCsgContext = typeOf(parent) == NodeType::DynamicCsgTree || m_s.csgParams[parent].isInCsg() ||
                                  (isPlatonic && params.isInCsg());
        if (inCsgContext && !(params.isInCsg() && (type == NodeType::Group || type == NodeType::Primitive)))
            return Result::internalErrorFmt("!ngcp::check: Non-csg node {} {} in csg context", type, params.op);
        if (!inCsgContext && (params.isInCsg() || type == NodeType::Primitive))
            return Result::internalErrorFmt("!ngcp::check: Csg-ish node {} {} in non-csg context", type, params.op);
        return {};
    }

    // The pseudo-root's pose is exempt. A pose with both a NaN and an infinity is reported as "nan
    // pose".
    Result checkPose(uint32_t slot) const {
        const Pose& pose = m_s.sceneFromNode[slot];
        if (slot == kWujiIdx || pose.isFinite()) return {};
        // Only a NaN differs from itself.
        return Result::internalError(pose == pose ? "inf pose" : "nan pose");
    }

    Result checkRepetitions(uint32_t slot) const {
        REQUIRE_AS(m_s.repetitions[slot].isValid(), "repetitions[i].isValid()");
        REQUIRE_AS(m_s.symmetries[slot].isValid(), "symmetries[i].isValid()");
        return {};
    }

    // Declared ahead of m_count, which is initialised from it; the constructor's body then needs
    // both to fill the slots.
    const NodeGraphCheckpoint& m_s;
    uint32_t m_count;
    std::vector<uint32_t> m_usedSlots;
};

} // namespace

Result NodeGraphCheckpoint::check() const {
    return Invariants(*this).check();
}

} // namespace zq
