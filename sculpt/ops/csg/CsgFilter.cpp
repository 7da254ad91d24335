/*
 * Reduces a CSG program to the elements that matter within a box. Primitives are bounded over the
 * box once; then a walk from the root finds how far from zero each value still counts, a forward
 * walk bounds the values and spots operators that equal one operand, and a second walk from the
 * root copies what is needed. The walks share member arrays indexed like the elements, so they
 * must run in that order on the same list. The result is a member too, and the next call
 * overwrites it.
 */
#include "sculpt/ops/csg/CsgFilter.h"

#include <algorithm>
#include <utility>

#include "sculpt/kernels/Kernels.h"
#include "sculpt/ops/csg/CsgStack.h"

namespace morvane {
namespace {

DistanceRange negatedIf(bool negate, const DistanceRange& range) {
    return negate ? DistanceRange{-range.max, -range.min} : range;
}

/// How a union departs from the minimum of its operands.
struct Blend {
    explicit Blend(CsgElement element)
        : radius(std::max(element.opRadius(), 0.0f)), isChamfer(CsgUnionForm::of(element.binaryOp()).isChamfer) {}

    /// Operands that differ by this much are not blended.
    float width() const { return (isChamfer ? 2.0f : 4.0f) * radius; }
    /// How much further from zero than the result an operand can be and still bear on it.
    float addedReach() const { return width() + radius; }

    /// How far the union lies below the minimum of operands that differ by `gap`.
    float drop(float gap) const {
        // A zero radius gives a zero width and returns here, before the division. With radius 1
        // and gap 2, a smooth union has width 4 and drops by 0.25; equal operands drop by the full
        // radius.
        if (!(gap < width())) return 0;
        const float closeness = 1 - gap / width();
        return radius * (isChamfer ? closeness : square(closeness));
    }

    float radius;
    bool isChamfer;
};

DistanceRange unionInterval(const DistanceRange& a, const DistanceRange& b, const Blend& blend) {
    // The drop shrinks as the gap grows, so the smallest gap gives the lower end and the largest
    // gap the upper. For [0, 1] and [3, 4] with a smooth radius of 1, the gaps are 2 and 4, and
    // the union is [-0.25, 1].
    const float smallestGap = std::max({a.min - b.max, b.min - a.max, 0.0f});
    const float largestGap = std::max(a.max - b.min, b.max - a.min);
    return {std::min(a.min, b.min) - blend.drop(smallestGap), std::min(a.max, b.max) - blend.drop(largestGap)};
}

/// Whether the union of the two equals `kept`, as far as it matters.
bool decidesUnion(const DistanceRange& kept, const DistanceRange& other, const Blend& blend, float operandReach) {
    // In the first case the operands are too far apart to blend. In the second, the other either
    // does not blend or leaves the union no nearer than the result's own reach, since operandReach
    // includes the width and radius. In the third, the kept operand is so deep inside that the
    // union, which is never above it, is out of reach as well.
    return other.min - kept.max >= blend.width() || other.min >= operandReach || kept.max <= -operandReach;
}

DistanceRange csgIntervalUnary(const DistanceRange& range, CsgUnaryOp op, float amount) {
    const auto [low, high] = range;
    switch (op) {
        case CsgUnaryOp::Offset: return {low - amount, high - amount};
        // The shell of a distance d is max(d, -(d + amount)). With amount 1, the range [-3, -1.5]
        // lies beyond the wall and becomes [0.5, 2].
        case CsgUnaryOp::Shell: return {std::max(low, -(high + amount)), std::max(high, -(low + amount))};
        case CsgUnaryOp::SurfaceBand: return {std::max({low, -high, 0.0f}) - amount, std::max(-low, high) - amount};
    }
    return range;
}

/// Eight spheres that cover a box.
struct OctantSpheres {
    // An octant has half the box's size, so its half diagonal is a quarter of the full size's
    // length. That is half the radius of one sphere around the whole box, which keeps the ranges
    // tighter.
    explicit OctantSpheres(const Aabb3f& box) : radius(length(box.size()) / 4) {
        const Aabb3f inner = Aabb3f::fromCenter(box.center(), box.size() / 4);
        for (int octant = 0; octant < Aabb3f::kCornerCount; ++octant)
            centres[octant] = inner.corner(octant);
    }

    std::array<Vec3, Aabb3f::kCornerCount> centres;
    float radius;
};

} // namespace

const CsgFilterResult& CsgFilter::filterToBox(const CsgProgram& program, const Aabb3f& box, float band,
                                              CsgFilterPasses passes) {
    const OctantSpheres spheres(box);
    // Entries of other element types are not set. They are carried along to keep the indices
    // aligned, but only those of primitives are read.
    m_primitiveRanges.resize(program.elements.size());
    for (size_t index = 0; index < program.elements.size(); ++index) {
        const CsgElement element = program.elements[index];
        if (element.type == CsgElementType::Primitive)
            m_primitiveRanges[index] =
                simdEvalCsgIntervals(program.primitives[element.primIndex()], spheres.centres, spheres.radius);
    }
    filterElements(program.elements, band);
    if (passes == CsgFilterPasses::One) return m_result;

    // Each dropped operator no longer widens the reach of what is below it, so another pass may
    // drop more. The loop ends once a pass removes nothing or nothing is left.
    for (size_t before = program.elements.size(); !m_result.elements.empty() && m_result.elements.size() < before;) {
        before = m_result.elements.size();
        // The swaps turn the last output into input, because filterElements clears the result
        // while it reads its elements. The kept ranges match those elements, so no primitive is
        // evaluated again.
        std::swap(m_passInput, m_result.elements);
        std::swap(m_primitiveRanges, m_keptRanges);
        filterElements(m_passInput, band);
    }
    return m_result;
}

void CsgFilter::filterElements(std::span<const CsgElement> elements, float band) {
    reaches(elements, band);
    m_result.range = boundElements(elements);
    keepNeededElements(elements);
}

std::span<const float> CsgFilter::reaches(std::span<const CsgElement> elements, float band) {
    m_reaches.resize(elements.size());
    m_reachStack.assign(1, band);
    float slot = 0;
    for (size_t index = elements.size(); index-- > 0;) {
        const CsgElement element = elements[index];
        // Walking backwards meets the loads before their store, so the slot has gathered the
        // largest reach among them. It is reset for an earlier store that uses the slot again.
        const float reach = element.type == CsgElementType::Store ? std::exchange(slot, 0) : popValue(m_reachStack);
        m_reaches[index] = reach;
        switch (element.type) {
            case CsgElementType::Primitive: break;
            case CsgElementType::BinaryOp:
                // With a reach of 1 and a smooth radius of 0.5, both operands get 1 + 2 + 0.5 =
                // 3.5.
                m_reachStack.push_back(reach + Blend(element).addedReach());
                m_reachStack.push_back(m_reachStack.back());
                break;
            case CsgElementType::UnaryOp: m_reachStack.push_back(reach + std::abs(element.opRadius())); break;
            case CsgElementType::Store: m_reachStack.push_back(reach); break;
            case CsgElementType::Load: slot = std::max(slot, reach); break;
        }
    }
    return m_reaches;
}

DistanceRange CsgFilter::boundElements(std::span<const CsgElement> elements) {
    m_equivalences.assign(elements.size(), {});
    m_rangeStack.clear();
    DistanceRange slot;
    for (size_t index = 0; index < elements.size(); ++index) {
        const CsgElement element = elements[index];
        switch (element.type) {
            // The range is that of the unsigned primitive. The sign is applied after the switch,
            // so the range stays valid when keepNeededElements changes the sign.
            case CsgElementType::Primitive: m_rangeStack.push_back(m_primitiveRanges[index]); break;
            case CsgElementType::BinaryOp:
                m_equivalences[index] = locallyEquivalentTo(element, m_reaches[index] + Blend(element).addedReach());
                break;
            case CsgElementType::UnaryOp: m_equivalences[index] = locallyEquivalentTo(element); break;
            case CsgElementType::Store: slot = negatedIf(element.sign != 0, popValue(m_rangeStack)); continue;
            case CsgElementType::Load: m_rangeStack.push_back(slot); break;
        }
        m_rangeStack.back() = negatedIf(element.sign != 0, m_rangeStack.back());
    }
    return m_rangeStack.empty() ? DistanceRange{0, 0} : m_rangeStack.back();
}

CsgFilter::LocalEquivalence CsgFilter::locallyEquivalentTo(CsgElement element, float operandReach) {
    const CsgUnionForm form = CsgUnionForm::of(element.binaryOp());
    const Blend blend(element);
    const DistanceRange b = negatedIf(form.negatesB, popValue(m_rangeStack));
    // B must be popped first: the reference is then to A's entry, which the result replaces.
    DistanceRange& result = m_rangeStack.back();
    const DistanceRange a = negatedIf(form.negatesA, result);

    // Where either operand would do, the one nearer the root stays. In a chain of unions that is the later
    // primitive, so that the first ones, far away, leave the part of the tree that a cell keeps.
    if (decidesUnion(b, a, blend, operandReach)) {
        result = negatedIf(form.negatesResult, b);
        // Two negations cancel, so B stands in as it is if both it and the result are negated, and
        // with its sign flipped if only one is.
        return {LocalEquivalence::Operand::B, form.negatesB != form.negatesResult};
    }
    if (decidesUnion(a, b, blend, operandReach)) {
        result = negatedIf(form.negatesResult, a);
        return {LocalEquivalence::Operand::A, form.negatesA != form.negatesResult};
    }
    result = negatedIf(form.negatesResult, unionInterval(a, b, blend));
    return {};
}

CsgFilter::LocalEquivalence CsgFilter::locallyEquivalentTo(CsgElement element) {
    DistanceRange& range = m_rangeStack.back();
    // A shell is its solid down to the middle of the wall.
    if (element.unaryOp() == CsgUnaryOp::Shell && range.min > -element.opRadius() / 2)
        return {LocalEquivalence::Operand::A};
    range = csgIntervalUnary(range, element.unaryOp(), element.opRadius());
    return {};
}

// Walks from the root, so a stored value is dropped along with the last of its loads.
void CsgFilter::keepNeededElements(std::span<const CsgElement> elements) {
    using enum LocalEquivalence::Operand;
    m_result.elements.clear();
    m_keptRanges.clear();
    m_demandStack.assign(1, {.isNeeded = true});
    bool isSlotNeeded = false;
    for (size_t index = elements.size(); index-- > 0;) {
        CsgElement element = elements[index];
        if (element.type == CsgElementType::Store) {
            if (isSlotNeeded) {
                m_result.elements.push_back(element);
                m_keptRanges.push_back(m_primitiveRanges[index]);
            }
            // Only the need is passed on. A negation from above ends in the sign of the load,
            // since other loads may share the stored value.
            m_demandStack.push_back({std::exchange(isSlotNeeded, false)});
            continue;
        }

        const Demand demand = popValue(m_demandStack);
        const LocalEquivalence equivalence = m_equivalences[index];
        element.sign = (element.sign != 0) != demand.isNegated;
        const auto demandOf = [&](LocalEquivalence::Operand operand) -> Demand {
            if (equivalence.operand == None) return {demand.isNeeded};
            // A dropped operator hands its sign down to the operand that replaces it, combined
            // with the negation of the equivalence. The other operand is not needed, yet it still
            // gets a demand, so that the stack stays in step with the walk.
            return {demand.isNeeded && equivalence.operand == operand, (element.sign != 0) != equivalence.isNegated};
        };
        if (demand.isNeeded && equivalence.operand == None) {
            m_result.elements.push_back(element);
            m_keptRanges.push_back(m_primitiveRanges[index]);
        }

        const bool isBinary = element.type == CsgElementType::BinaryOp;
        // A goes below B because the backward walk reaches the elements of B first.
        if (isBinary || element.type == CsgElementType::UnaryOp) m_demandStack.push_back(demandOf(A));
        if (isBinary) m_demandStack.push_back(demandOf(B));
        if (element.type == CsgElementType::Load && demand.isNeeded) isSlotNeeded = true;
    }
    // Elements were collected from the root, but evaluation needs operands first. The ranges are
    // reversed too, so that indices still match in the next pass.
    std::ranges::reverse(m_result.elements);
    std::ranges::reverse(m_keptRanges);
}

// This is five times the radius for a smooth operator and three times for a chamfer; a negative
// radius counts as zero.
float csgAddedReach(CsgElement binary) {
    return Blend(binary).addedReach();
}

CsgFilterResult filterToBox(const CsgTree& tree, const Aabb3f& box) {
    return CsgFilter().filterToBox(tree.program(), box);
}

} // namespace morvane
