#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/math/Aabb.h"
#include "sculpt/kernels/CsgProgram.h"

namespace morvane {

/// Where a change of one primitive can bear on a program's value within a band around zero. The reaches of
/// `CsgFilter::reaches` hold everywhere, and in a long chain of unions they grow with its length. Here an operation
/// widens the reach of its operand by its blend only where its other operand may come that near, so that among
/// scattered shapes the reach follows the shapes around a region rather than the length of the chain.
class CsgInfluence {
public:
    /// `primitiveBoxes` holds, for each primitive, a box that its solid lies in, and outside which its distance is at
    /// least the distance to the box. Programs that store and load values get none.
    static std::optional<CsgInfluence> of(std::span<const CsgElement> elements, std::span<const Aabb3f> primitiveBoxes,
                                          float band);

    /// What a change of the primitive of `element`, whose solid lies in `box` before and after, passes on its way to
    /// the root.
    class Path {
    public:
        /// Whether the change can bear on the program's value anywhere in `region`. A region looks only at the
        /// operations whose other operand lies near it, so that in a long chain a check costs what lies around it.
        bool reaches(const Aabb3f& region) const;
        /// The same answer, found by going through every operation on the way.
        bool reachesStepByStep(const Aabb3f& region) const;

    private:
        friend class CsgInfluence;

        /// The operations from the root down, a column each: what an operation widens the reach by, always or
        /// where its other operand's box, less `drops`, comes within the reach and the widening. The boxes' distances
        /// from a region are found for a run of operations at once, in columns the compiler can vectorise.
        struct Steps {
            std::array<std::vector<float>, 3> boxMin;
            std::array<std::vector<float>, 3> boxMax;
            std::vector<float> drops;
            std::vector<float> widenings;
            /// The widenings from each operation to the last, a little more than their sum.
            std::vector<float> widthsToEnd;
            std::vector<uint8_t> isAlways;
            std::vector<uint8_t> isEmptyBox;

            size_t size() const { return drops.size(); }
        };

        /// The operations that widen the reach only near their other operand's box, in groups of neighbours. A
        /// group's box holds its operations' boxes, and its offset is the most that one of them adds to its box's
        /// distance: its drop and its widening.
        struct Groups {
            std::array<std::vector<float>, 3> boxMin;
            std::array<std::vector<float>, 3> boxMax;
            std::vector<float> offsets;
            /// The operations of each group in turn, as many for each as `kGroupSize` but in the last.
            std::vector<uint32_t> members;
            /// Where an operation stands in `members`, if it does.
            std::vector<uint32_t> positions;
            /// The members' boxes in the same order, filled up with empty ones to whole groups.
            std::array<std::vector<float>, 3> memberMin;
            std::array<std::vector<float>, 3> memberMax;

            size_t size() const { return offsets.size(); }
        };

        /// What a check has found so far: a bit for each operation that may widen its reach, the distances of the
        /// members of the groups near enough to be measured from its region, and a bit for each such group.
        struct Gathered {
            std::vector<uint64_t> steps;
            std::vector<float> distances;
            std::vector<float> groupDistances;
            std::vector<uint64_t> groups;
        };

        void addStep(const Aabb3f& box, float drop, float widening, bool isAlways);
        /// Puts the steps in order from the root.
        void finish();
        void groupNeighbours();
        float distanceOfStep(size_t step, const Aabb3f& region) const;
        void startGathering(const Aabb3f& region, Gathered& gathered) const;
        /// Adds every operation that may widen a reach of at most `limit` over `region`.
        void gatherSteps(const Aabb3f& region, float limit, Gathered& gathered) const;

        Aabb3f m_box;
        float m_band;
        Steps m_steps;
        Groups m_groups;
        /// A bit for each operation that widens the reach wherever the region is.
        std::vector<uint64_t> m_alwaysSteps;
        /// The largest magnitude of the groups' boxes and offsets, which their distances are rounded against.
        float m_scale = 0;
        float m_widest = 0;
    };

    Path pathOf(size_t element, const Aabb3f& box) const;

private:
    /// A subtree's value is at least the distance to `box` less `drop`, or, unbounded, may be anything.
    struct LowerBound {
        Aabb3f box;
        float drop = 0;
        bool isBounded = true;
    };

    struct Parent {
        static constexpr size_t kNone = SIZE_MAX;

        size_t op = kNone;
        /// The root of the operation's other operand, for a binary one.
        size_t sibling = kNone;
        bool isOperandA = false;
    };

    std::span<const CsgElement> m_elements;
    float m_band = 0;
    std::vector<LowerBound> m_bounds;
    std::vector<Parent> m_parents;
};

} // namespace morvane
