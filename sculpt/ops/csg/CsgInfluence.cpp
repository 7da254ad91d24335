/*
 * Decides whether changing one primitive can alter a program's value near zero somewhere in a
 * region. `CsgInfluence::of` goes once through the elements, giving each subtree a lower bound and
 * linking operands to their operations. `pathOf` climbs those links and copies what it meets into
 * a `Path`, which `finish` turns round to run from the root down. `reaches` replays the path from
 * the band outwards, widening the reach where the other operand may come near the region, until it
 * exceeds the distance to the changed box or no longer can. Long paths are searched through groups
 * of neighbouring boxes, short ones step by step.
 */
#include "sculpt/ops/csg/CsgInfluence.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "engine/math/Morton.h"
#include "engine/math/Scalar.h"
#include "sculpt/ops/csg/CsgFilter.h"
#include "sculpt/ops/csg/CsgStack.h"
#include "sculpt/ops/csg/CsgTree.h"

namespace morvane {
namespace {

/// Paths shorter than this are walked step by step: grouping would cost more than it saves.
constexpr size_t kLeastStepsForGroups = 32;
// The member columns are padded to a multiple of this, so that `gatherSteps` measures any group in
// a loop of fixed length.
constexpr size_t kGroupSize = 8;
/// Of the magnitudes that a distance is worked out from: far above what its few roundings come to.
constexpr float kRoundingMargin = 1e-5f;
constexpr size_t kRun = 32;
// Has to match the width of the `uint64_t` words that hold the bits of steps and groups.
constexpr size_t kWordBits = 64;

// On each axis overlap counts as a gap of zero. Boxes from (0, 0, 0) to (1, 1, 1) and from (4, 5,
// 0) to (5, 6, 1) have gaps 3, 4 and 0, so their distance is 5. An empty box is infinitely far, so
// that no reach gets to it.
float boxDistance(const Aabb3f& a, const Aabb3f& b) {
    if (a.isEmpty() || b.isEmpty()) return kInfinity;
    return length(max(max(a.min - b.max, b.min - a.max), Vec3()));
}

/// As `boxDistance`, term by term, for boxes kept in columns, so that the compiler can vectorise a run of them.
float columnDistance(const std::array<std::vector<float>, 3>& boxMin, const std::array<std::vector<float>, 3>& boxMax,
                     size_t index, const Aabb3f& region) {
    float squared = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const float below = boxMin[axis][index] - region.max[axis];
        const float above = region.min[axis] - boxMax[axis][index];
        float gap = below < above ? above : below;
        gap = gap < 0.0f ? 0.0f : gap;
        squared = axis == 0 ? gap * gap : squared + gap * gap;
    }
    return std::sqrt(squared);
}

// Rounding depends on how large the coordinates are, not on the size of the box: a box from 1000
// to 1001 counts as 1001.
float largestMagnitude(const Aabb3f& box) {
    return maxComponent(max(abs(box.min), abs(box.max)));
}

} // namespace

// Simulates the evaluation stack with element indices in place of values, so the program must be
// well-formed. The elements are not copied: the caller's array has to outlive the calls of
// `pathOf`. `primitiveBoxes` is looked up by primitive index, not by element index.
std::optional<CsgInfluence> CsgInfluence::of(std::span<const CsgElement> elements,
                                             std::span<const Aabb3f> primitiveBoxes, float band) {
    constexpr LowerBound kUnbounded{.isBounded = false};
    CsgInfluence influence;
    influence.m_elements = elements;
    influence.m_band = band;
    std::vector<LowerBound>& bounds = influence.m_bounds;
    std::vector<Parent>& parents = influence.m_parents;
    bounds.resize(elements.size());
    parents.resize(elements.size());
    std::vector<size_t> roots;
    for (size_t index = 0; index < elements.size(); ++index) {
        const CsgElement element = elements[index];
        switch (element.type) {
            case CsgElementType::Primitive: bounds[index] = {primitiveBoxes[element.primIndex()]}; break;
            case CsgElementType::BinaryOp: {
                // Operand B was pushed last, so it is popped first. Swapping the two would
                // exchange the operands' negations here and in `pathOf`.
                const size_t b = popValue(roots), a = popValue(roots);
                parents[a] = {index, b, true};
                parents[b] = {index, a, false};
                const CsgUnionForm form = CsgUnionForm::of(element.binaryOp());
                // If the form negates A and the result, the value is at least A's, so A's bound
                // carries over unchanged. Blending lowers the inner union and so raises its
                // negation, which is why no radius is added to the drop.
                if (form.negatesResult) {
                    // Minus a union of negated operands is at least each of them negated back.
                    bounds[index] = form.negatesA && bounds[a].isBounded   ? bounds[a]
                                    : form.negatesB && bounds[b].isBounded ? bounds[b]
                                                                           : kUnbounded;
                } else if (bounds[a].isBounded && bounds[b].isBounded) {
                    // A blended union lies at most its radius below the nearer operand.
                    bounds[index] = {bounds[a].box.merged(bounds[b].box),
                                     std::max(bounds[a].drop, bounds[b].drop) + std::max(element.opRadius(), 0.0f)};
                } else {
                    // A union can be as low as its lower operand, so one operand without a bound
                    // leaves the whole without one.
                    bounds[index] = kUnbounded;
                }
                break;
            }
            case CsgElementType::UnaryOp: {
                const size_t operand = popValue(roots);
                parents[operand] = {index};
                bounds[index] = bounds[operand];
                if (element.unaryOp() != CsgUnaryOp::Shell) bounds[index].drop += element.opRadius();
                break;
            }
            // An element has a single parent link, which cannot describe a value that is stored
            // and used again elsewhere.
            case CsgElementType::Store:
            case CsgElementType::Load: return std::nullopt;
        }
        // Comes after the switch so that it overrides whatever bound was found there: a lower
        // bound does not survive a change of sign. The reach in `pathOf` needs no such care, since
        // it measures distance from zero on both sides.
        if (element.sign != 0) bounds[index] = kUnbounded;
        // The last index left here is the root. Its `Parent::op` stays `kNone`, which ends the
        // climb in `pathOf`.
        roots.push_back(index);
    }
    return influence;
}

// The path keeps copies of the boxes and refers to nothing in this object. The siblings' bounds
// are those found by `of`, so they hold only while the other primitives stay within their boxes.
// An element that is itself the root gets a path without steps.
CsgInfluence::Path CsgInfluence::pathOf(size_t element, const Aabb3f& box) const {
    Path path;
    path.m_box = box;
    path.m_band = m_band;
    for (size_t child = element; m_parents[child].op != Parent::kNone; child = m_parents[child].op) {
        const Parent& parent = m_parents[child];
        const CsgElement op = m_elements[parent.op];
        if (op.type == CsgElementType::UnaryOp) {
            // With no other operand whose nearness could be tested, the widening applies
            // everywhere, and the empty box is a placeholder.
            path.addStep({}, 0, std::abs(op.opRadius()), true);
            continue;
        }
        const CsgUnionForm form = CsgUnionForm::of(op.binaryOp());
        const LowerBound& other = m_bounds[parent.sibling];
        // A negated operand is low far away from its box, so the box cannot rule it out. If a form
        // negates A but not B, a change in A is tested against B's box, while a change in B widens
        // the reach everywhere.
        const bool isOtherNegated = parent.isOperandA ? form.negatesB : form.negatesA;
        path.addStep(other.box, other.drop, csgAddedReach(op), isOtherNegated || !other.isBounded);
    }
    path.finish();
    return path;
}

// Each column gets one entry per call, because `size()` looks at `drops` alone and the columns
// share their index.
void CsgInfluence::Path::addStep(const Aabb3f& box, float drop, float widening, bool isAlways) {
    for (int axis = 0; axis < 3; ++axis) {
        m_steps.boxMin[axis].push_back(box.min[axis]);
        m_steps.boxMax[axis].push_back(box.max[axis]);
    }
    m_steps.drops.push_back(drop);
    m_steps.widenings.push_back(widening);
    m_steps.isAlways.push_back(isAlways);
    m_steps.isEmptyBox.push_back(box.isEmpty());
}

// To be called once, after the last `addStep`. The climb adds steps from the element up, but the
// reach is known at the root first and grows downwards.
void CsgInfluence::Path::finish() {
    for (int axis = 0; axis < 3; ++axis) {
        std::ranges::reverse(m_steps.boxMin[axis]);
        std::ranges::reverse(m_steps.boxMax[axis]);
    }
    std::ranges::reverse(m_steps.drops);
    std::ranges::reverse(m_steps.widenings);
    std::ranges::reverse(m_steps.isAlways);
    std::ranges::reverse(m_steps.isEmptyBox);
    // The reach can grow by no more than the widenings from each step on. The slack covers the rounding of each
    // addition to the reach, so that a region is given up on only when the reach can no longer get there.
    double total = m_band;
    for (const float widening : m_steps.widenings)
        total += widening;
    const double slack = 2 * std::numeric_limits<float>::epsilon() * total;
    m_steps.widthsToEnd.resize(m_steps.size());
    double sum = 0;
    // Sums from the last step back: widenings 1, 2 and 3 give 6, 5 and 3, before the slack. The
    // final factor keeps the narrowing to `float` from ending below the sum.
    for (size_t step = m_steps.size(); step-- > 0;) {
        sum += m_steps.widenings[step] + slack;
        m_steps.widthsToEnd[step] = static_cast<float>(sum * (1 + 4 * std::numeric_limits<float>::epsilon()));
    }

    // Has to follow the reversal, since groups refer to steps by index.
    if (m_steps.size() >= kLeastStepsForGroups) groupNeighbours();
}

// Splits the steps three ways: those that always widen get a bit, those with a box go into groups,
// and those with an empty box are left out, since an infinite distance never widens the reach.
void CsgInfluence::Path::groupNeighbours() {
    const auto centreOf = [this](uint32_t step) {
        const auto column = [&](int axis) { return (m_steps.boxMin[axis][step] + m_steps.boxMax[axis][step]) / 2; };
        return Vec3(column(0), column(1), column(2));
    };
    m_alwaysSteps.assign(divideRoundingUp(m_steps.size(), kWordBits), 0);
    std::vector<uint32_t> near;
    Aabb3f centres;
    for (uint32_t step = 0; step < m_steps.size(); ++step) {
        m_widest = std::max(m_widest, m_steps.widenings[step]);
        if (m_steps.isAlways[step]) {
            m_alwaysSteps[step / kWordBits] |= uint64_t{1} << (step % kWordBits);
        } else if (!m_steps.isEmptyBox[step]) {
            near.push_back(step);
            if (isFinite(centreOf(step))) centres.extend(centreOf(step));
        }
    }
    // Neighbours along a Morton curve through the boxes' centres share a group.
    constexpr float kCells = 1023;
    const Vec3 cellsPerUnit = Vec3(kCells) / max(centres.size(), Vec3(std::numeric_limits<float>::min()));
    const auto code = [&](uint32_t step) {
        const Vec3 cell = (centreOf(step) - centres.min) * cellsPerUnit;
        // A box without bounds may go with any group: the group's box grows as far, and stays right.
        if (!isFinite(cell)) return 0u;
        // Rounding can carry the outermost centre slightly beyond the last cell, so it is clamped
        // before the conversion to integers.
        const Vec3 clamped = clamp(cell, 0, kCells);
        return mortonEncode3D(uint32_t(clamped.x), uint32_t(clamped.y), uint32_t(clamped.z));
    };
    std::vector<std::pair<uint32_t, uint32_t>> coded;
    for (const uint32_t step : near)
        coded.emplace_back(code(step), step);
    // Steps with equal codes are ordered by their index, so the grouping is the same each time.
    std::ranges::sort(coded);
    // Steps outside the groups keep position 0, which means nothing for them. `reaches` therefore
    // checks `isAlways` before it looks up a position.
    m_groups.positions.resize(m_steps.size());
    m_groups.members.reserve(coded.size());
    for (int axis = 0; axis < 3; ++axis) {
        m_groups.memberMin[axis].reserve(divideRoundingUp(coded.size(), kGroupSize) * kGroupSize);
        m_groups.memberMax[axis].reserve(divideRoundingUp(coded.size(), kGroupSize) * kGroupSize);
    }
    for (size_t first = 0; first < coded.size(); first += kGroupSize) {
        Aabb3f box;
        // Starts from the lowest value rather than zero because a drop can be negative: a unary
        // radius is added to it as it stands.
        float offset = std::numeric_limits<float>::lowest();
        for (size_t at = first; at < std::min(coded.size(), first + kGroupSize); ++at) {
            const uint32_t step = coded[at].second;
            m_groups.positions[step] = static_cast<uint32_t>(m_groups.members.size());
            m_groups.members.push_back(step);
            for (int axis = 0; axis < 3; ++axis) {
                m_groups.memberMin[axis].push_back(m_steps.boxMin[axis][step]);
                m_groups.memberMax[axis].push_back(m_steps.boxMax[axis][step]);
            }
            box.extend(Aabb3f(Vec3(m_steps.boxMin[0][step], m_steps.boxMin[1][step], m_steps.boxMin[2][step]),
                              Vec3(m_steps.boxMax[0][step], m_steps.boxMax[1][step], m_steps.boxMax[2][step])));
            // The group's box is no farther than any member's, and its offset no smaller, so a
            // group that fails the test in `gatherSteps` has no member that would pass.
            offset = std::max(offset, m_steps.drops[step] + m_steps.widenings[step]);
        }
        for (int axis = 0; axis < 3; ++axis) {
            m_groups.boxMin[axis].push_back(box.min[axis]);
            m_groups.boxMax[axis].push_back(box.max[axis]);
        }
        m_groups.offsets.push_back(offset);
        // An unbounded box makes the scale infinite, and then no group at a finite distance is
        // passed over.
        m_scale = std::max(m_scale, largestMagnitude(box) + std::abs(offset));
    }
    // The last group is filled up with empty boxes, so that every group is as long.
    for (int axis = 0; axis < 3; ++axis) {
        m_groups.memberMin[axis].resize(m_groups.size() * kGroupSize, kInfinity);
        m_groups.memberMax[axis].resize(m_groups.size() * kGroupSize, -kInfinity);
    }
}

float CsgInfluence::Path::distanceOfStep(size_t step, const Aabb3f& region) const {
    return m_steps.isEmptyBox[step] ? kInfinity : columnDistance(m_steps.boxMin, m_steps.boxMax, step, region);
}

// Resets scratch that may come from another path or region. `distances` is only resized and can
// hold old values, so an entry may be read only once its group has been taken.
void CsgInfluence::Path::startGathering(const Aabb3f& region, Gathered& gathered) const {
    gathered.steps = m_alwaysSteps;
    gathered.distances.resize(m_groups.members.size());
    gathered.groups.assign(divideRoundingUp(m_groups.size(), kWordBits), 0);
    gathered.groupDistances.resize(m_groups.size());
    for (size_t group = 0; group < m_groups.size(); ++group)
        gathered.groupDistances[group] = columnDistance(m_groups.boxMin, m_groups.boxMax, group, region);
}

void CsgInfluence::Path::gatherSteps(const Aabb3f& region, float limit, Gathered& gathered) const {
    // An operation widens a reach of at most `limit` only where its box, less its offset, comes within it.
    const float bound = limit + kRoundingMargin * (m_scale + largestMagnitude(region) + std::abs(limit));
    for (size_t group = 0; group < m_groups.size(); ++group) {
        uint64_t& taken = gathered.groups[group / kWordBits];
        const uint64_t bit = uint64_t{1} << (group % kWordBits);
        // Groups taken under a smaller limit are not measured again. A group at distance 10 with
        // offset 3 is left out for a limit of 5 and taken for one of 8, rounding aside.
        if ((taken & bit) != 0 || gathered.groupDistances[group] - m_groups.offsets[group] >= bound) continue;
        taken |= bit;
        const size_t begin = group * kGroupSize, count = std::min(m_groups.members.size() - begin, kGroupSize);
        std::array<float, kGroupSize> near;
        for (size_t member = 0; member < kGroupSize; ++member)
            near[member] = columnDistance(m_groups.memberMin, m_groups.memberMax, begin + member, region);
        // All eight slots are measured, but `distances` has no room for the padding of the last
        // group, so only real members are copied.
        std::ranges::copy_n(near.begin(), ptrdiff_t(count), gathered.distances.begin() + ptrdiff_t(begin));
        for (size_t at = begin; at < begin + count; ++at) {
            const uint32_t step = m_groups.members[at];
            gathered.steps[step / kWordBits] |= uint64_t{1} << (step % kWordBits);
        }
    }
}

// Has to agree with `reachesStepByStep`, so a change to the widening test belongs in both.
bool CsgInfluence::Path::reaches(const Aabb3f& region) const {
    if (m_steps.size() < kLeastStepsForGroups) return reachesStepByStep(region);
    const float distance = boxDistance(m_box, region);
    float reach = m_band;
    if (region.isEmpty()) return false;
    if (reach > distance) return true;
    thread_local Gathered gathered;
    startGathering(region, gathered);
    for (size_t next = 0; next < m_steps.size();) {
        // With a reach of 2, widenings of 5 still to come and a distance of 10, even widening at
        // each remaining step would fall short.
        if (!(reach + m_steps.widthsToEnd[next] > distance)) return false;
        // While the reach stays within the limit, no operation but those gathered can widen it. Once it passes
        // the limit, more are gathered for a larger one, and the replay goes on after the operation that passed it.
        const float limit = std::min(distance, 2 * reach + 4 * m_widest);
        // The limit at least doubles the reach, so few rounds are needed. A reach of 1 with a
        // widest step of 0.5 gives a limit of 4; once the reach passes 4, the next is above 10,
        // unless the distance caps it.
        gatherSteps(region, limit, gathered);
        const size_t from = next;
        // Stands for a finished replay unless a step passes the limit and sets it back, which also
        // ends the loop over words.
        next = m_steps.size();
        for (size_t word = from / kWordBits; word < gathered.steps.size() && next == m_steps.size(); ++word) {
            // Hides the steps already replayed, which would otherwise widen the reach twice. Going
            // on from step 70 means word 1 with its lowest 6 bits cleared, steps 64 to 69.
            const uint64_t unseen = word == from / kWordBits ? ~uint64_t{0} << (from % kWordBits) : ~uint64_t{0};
            // Takes the lowest set bit first, which keeps the steps in order from the root.
            for (uint64_t bits = gathered.steps[word] & unseen; bits != 0; bits &= bits - 1) {
                const size_t step = word * kWordBits + size_t(std::countr_zero(bits));
                const float widening = m_steps.widenings[step];
                if (!m_steps.isAlways[step] &&
                    !(gathered.distances[m_groups.positions[step]] - m_steps.drops[step] < reach + widening))
                    continue;
                reach += widening;
                if (reach > distance) return true;
                if (reach > limit) {
                    next = step + 1;
                    break;
                }
            }
        }
    }
    return reach > distance;
}

bool CsgInfluence::Path::reachesStepByStep(const Aabb3f& region) const {
    const float distance = boxDistance(m_box, region);
    float reach = m_band;
    if (region.isEmpty()) return false;
    if (reach > distance) return true;
    std::array<float, kRun> distances;
    for (size_t first = 0; first < m_steps.size(); first += kRun) {
        if (!(reach + m_steps.widthsToEnd[first] > distance)) return false;
        const size_t count = std::min(kRun, m_steps.size() - first);
        // Until an operation of the run widens the reach, the reach stays as it is, so a run in which none would
        // widen it at its start is passed over whole.
        int widensAny = 0;
        for (size_t index = 0; index < count; ++index) {
            const size_t step = first + index;
            distances[index] = distanceOfStep(step, region);
            widensAny |= m_steps.isAlways[step] |
                         static_cast<int>(distances[index] - m_steps.drops[step] < reach + m_steps.widenings[step]);
        }
        if (widensAny == 0) continue;
        // The order matters, since each widening eases the test for later steps. With a reach of 1
        // and widenings of 1, a box 2.5 away less its drop does not count, but it does once an
        // earlier step has raised the reach to 2.
        for (size_t index = 0; index < count; ++index) {
            const size_t step = first + index;
            const float widening = m_steps.widenings[step];
            if (m_steps.isAlways[step] || distances[index] - m_steps.drops[step] < reach + widening) reach += widening;
            if (reach > distance) return true;
        }
    }
    // A primitive that is the whole program reaches as far as the band.
    return reach > distance;
}

} // namespace morvane
