#pragma once

#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "engine/core/Result.h"
#include "sculpt/kernels/CsgProgram.h"

namespace morvane {

struct CsgBound;

/// A solid made of analytic shapes, as a postfix program over their signed distances. Without elements it is empty
/// space. The builders keep it well formed; they return false, and change nothing, when it would get too many
/// primitives.
class CsgTree {
public:
    /// An element names its primitive in 16 bits.
    static constexpr size_t kMaxPrimitives = size_t{1} << 16;

    static CsgTree ofPrimitive(const CsgPrimitive& primitive);

    bool empty() const { return elements.empty(); }
    CsgProgram program() const { return {primitives, elements}; }
    /// How many values an evaluation holds at once.
    int maxStackDepth() const;
    /// Whether the kernels may be given it: a balanced program of known operations, with indices in range and finite
    /// numbers.
    Result validate() const;
    /// Of a well-formed tree whose primitives' boxes are grown by `margin`. The box of an empty tree is empty.
    CsgBound bounds(float margin = 0) const;

    /// Puts the other's program behind this one's, which leaves two values for a binary operation.
    bool append(const CsgTree& other);
    /// Empty space stays empty.
    void applyUnary(CsgUnaryOp op, float amount);

    // These need a tree that is not empty. An empty `other` changes nothing, except that it empties an intersection.

    /// `op` is one of the smooth operations.
    bool combine(const CsgTree& other, CsgBinaryOp op, float radius, bool chamfer);
    /// Adds `other` up to `offset` above the surface or, for a negative one, cuts it out down to that depth. `radius1`
    /// blends `other` with the surface, and `radius2` with the limit.
    bool combineDepthLimited(const CsgTree& other, float offset, float radius1, float radius2, bool chamfer);
    /// Cuts a groove, or for a `depth` that is not positive raises a tongue, where a wall of `width` within `other`
    /// meets the surface.
    bool combineSurfaceBand(const CsgTree& other, float depth, float width, float radiusLast, float radiusBand,
                            bool chamfer);
    /// Adds the part of `other` that lies outside this solid, and blends only that part along the seam.
    bool combineAvoiding(const CsgTree& other, float radius, bool chamfer);

    /// Whether the two evaluate alike, element by element. The indices that elements hold are not compared: they
    /// follow from the order of the primitives and of the elements. Numbers compare as floats, so a NaN differs even
    /// from itself.
    bool operator==(const CsgTree& other) const;

    /// An object of the tree's "elements" and "primitives", in their order.
    static void toJson(nlohmann::json& json, const CsgTree& tree);

    std::vector<CsgPrimitive> primitives;
    std::vector<CsgElement> elements;

private:
    bool hasRoomFor(const CsgTree& other) const;
    /// Moves the tree's value into the slot, and returns the element that fetches it.
    CsgElement storeValue();
    void pushBinary(CsgBinaryOp op, float radius, bool chamfer);
};

/// Each binary operation is a union, of operands that may be negated and with a result that may be.
struct CsgUnionForm {
    bool negatesA;
    bool negatesB;
    bool negatesResult;
    bool isChamfer;

    static constexpr CsgUnionForm of(CsgBinaryOp op) {
        using enum CsgBinaryOp;
        const bool isUnion = op == SmoothUnion || op == ChamferUnion;
        return {!isUnion, op == SmoothIntersect || op == ChamferIntersect, !isUnion, op >= ChamferUnion};
    }
};

} // namespace morvane
