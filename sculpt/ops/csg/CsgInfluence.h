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
        /// Whether the change can bear on the program's value anywhere in `region`.
        bool reaches(const Aabb3f& region) const;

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

        void addStep(const Aabb3f& box, float drop, float widening, bool isAlways);
        /// Puts the steps in order from the root.
        void finish();

        Aabb3f m_box;
        float m_band;
        Steps m_steps;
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
