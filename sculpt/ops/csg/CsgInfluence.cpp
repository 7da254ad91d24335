#include "sculpt/ops/csg/CsgInfluence.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sculpt/ops/csg/CsgFilter.h"
#include "sculpt/ops/csg/CsgStack.h"
#include "sculpt/ops/csg/CsgTree.h"

namespace morvane {
namespace {

float boxDistance(const Aabb3f& a, const Aabb3f& b) {
    if (a.isEmpty() || b.isEmpty()) return kInfinity;
    return length(max(max(a.min - b.max, b.min - a.max), Vec3()));
}

} // namespace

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
                const size_t b = popValue(roots), a = popValue(roots);
                parents[a] = {index, b, true};
                parents[b] = {index, a, false};
                const CsgUnionForm form = CsgUnionForm::of(element.binaryOp());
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
            case CsgElementType::Store:
            case CsgElementType::Load: return std::nullopt;
        }
        if (element.sign != 0) bounds[index] = kUnbounded;
        roots.push_back(index);
    }
    return influence;
}

CsgInfluence::Path CsgInfluence::pathOf(size_t element, const Aabb3f& box) const {
    Path path;
    path.m_box = box;
    path.m_band = m_band;
    for (size_t child = element; m_parents[child].op != Parent::kNone; child = m_parents[child].op) {
        const Parent& parent = m_parents[child];
        const CsgElement op = m_elements[parent.op];
        if (op.type == CsgElementType::UnaryOp) {
            path.addStep({}, 0, std::abs(op.opRadius()), true);
            continue;
        }
        const CsgUnionForm form = CsgUnionForm::of(op.binaryOp());
        const LowerBound& other = m_bounds[parent.sibling];
        const bool isOtherNegated = parent.isOperandA ? form.negatesB : form.negatesA;
        path.addStep(other.box, other.drop, csgAddedReach(op), isOtherNegated || !other.isBounded);
    }
    path.finish();
    return path;
}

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
    for (size_t step = m_steps.size(); step-- > 0;) {
        sum += m_steps.widenings[step] + slack;
        m_steps.widthsToEnd[step] = static_cast<float>(sum * (1 + 4 * std::numeric_limits<float>::epsilon()));
    }
}

// At a point, the root's value matters within the band. Going down, an operand's reach is its operation's widened by
// the blend, except where the other operand, in the operation's union form, is at least that reach plus the blend:
// there the union is the operand itself or lies beyond the reach. Over a region the other operand is at least its
// distance from the region less its drop, and the changed primitive at least its own distance.
bool CsgInfluence::Path::reaches(const Aabb3f& region) const {
    const float distance = boxDistance(m_box, region);
    float reach = m_band;
    if (region.isEmpty()) return false;
    if (reach > distance) return true;
    constexpr size_t kRun = 32;
    std::array<float, kRun> distances;
    for (size_t first = 0; first < m_steps.size(); first += kRun) {
        if (!(reach + m_steps.widthsToEnd[first] > distance)) return false;
        const size_t count = std::min(kRun, m_steps.size() - first);
        // As `boxDistance`, term by term. Until an operation of the run widens the reach, the reach stays as it is,
        // so a run in which none would widen it at its start is passed over whole.
        int widens = 0;
        for (size_t index = 0; index < count; ++index) {
            const size_t step = first + index;
            float squared = 0;
            for (int axis = 0; axis < 3; ++axis) {
                const float below = m_steps.boxMin[axis][step] - region.max[axis];
                const float above = region.min[axis] - m_steps.boxMax[axis][step];
                float gap = below < above ? above : below;
                gap = gap < 0.0f ? 0.0f : gap;
                squared = axis == 0 ? gap * gap : squared + gap * gap;
            }
            distances[index] = m_steps.isEmptyBox[step] ? kInfinity : std::sqrt(squared);
            widens |= m_steps.isAlways[step] |
                      static_cast<int>(distances[index] - m_steps.drops[step] < reach + m_steps.widenings[step]);
        }
        if (widens == 0) continue;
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
