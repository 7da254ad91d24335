#pragma once

// Within a small box most primitives are far away, and most operations equal one of their operands. Interval arithmetic
// finds them, as in Keeter, "Massively Parallel Rendering of Complex Closed-Form Implicit Surfaces", 2020.

#include "engine/math/Scalar.h"
#include "sculpt/kernels/VoxelBlock.h"
#include "sculpt/ops/csg/CsgTree.h"

namespace morvane {

struct CsgFilterResult {
    /// Bounds the value of `elements` throughout the box.
    DistanceRange range{0, 0};
    /// A program for the kernels over the same primitives. The counts and indices in its stores and loads, which no
    /// kernel reads, are still those of the whole tree.
    std::vector<CsgElement> elements;
};

/// A pruned program has fewer operations above each element, so that its elements reach less far, and filtering it
/// again can prune more.
enum class CsgFilterPasses : uint8_t { One, UntilSettled };

/// Prunes well-formed programs. It holds scratch only, so a thread keeps one for many boxes.
class CsgFilter {
public:
    /// The part of a program that has its value everywhere in `box`, wherever that value is within `band` of zero;
    /// elsewhere it stays beyond the band on the same side. The result is valid until the next call.
    const CsgFilterResult& filterToBox(const CsgProgram& program, const Aabb3f& box, float band = kInfinity,
                                       CsgFilterPasses passes = CsgFilterPasses::One);

    /// For each element, how far from zero its value can be and still bear on the program's value within `band`.
    std::span<const float> reaches(std::span<const CsgElement> elements, float band);

private:
    /// Which operand an operation equals throughout the box.
    struct LocalEquivalence {
        enum class Operand : uint8_t { None, A, B };

        Operand operand = Operand::None;
        bool isNegated = false;
    };

    /// What the elements that are kept want of a value.
    struct Demand {
        bool isNeeded = false;
        bool isNegated = false;
    };

    void filterElements(std::span<const CsgElement> elements, float band);
    DistanceRange boundElements(std::span<const CsgElement> elements);
    /// Replaces the operands' ranges on the stack by the operation's, and tells which operand it equals in the box.
    LocalEquivalence locallyEquivalentTo(CsgElement element, float operandReach);
    LocalEquivalence locallyEquivalentTo(CsgElement element);
    void keepNeededElements(std::span<const CsgElement> elements);

    std::vector<float> m_reaches;
    std::vector<LocalEquivalence> m_equivalences;
    std::vector<float> m_reachStack;
    std::vector<DistanceRange> m_rangeStack;
    std::vector<Demand> m_demandStack;
    /// For each element of the program being filtered, the range of its primitive throughout the box.
    std::vector<DistanceRange> m_primitiveRanges;
    /// The same for the elements that are kept.
    std::vector<DistanceRange> m_keptRanges;
    std::vector<CsgElement> m_passInput;
    CsgFilterResult m_result;
};

/// How much further from zero than its result an operand of a binary operation can be and still bear on it.
float csgAddedReach(CsgElement binary);

/// The part of a well-formed tree that has its value everywhere in `box`.
CsgFilterResult filterToBox(const CsgTree& tree, const Aabb3f& box);

} // namespace morvane
