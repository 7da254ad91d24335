/*
 * Bounds a CSG tree by running its elements over a stack, operands before their operator. Each
 * entry is a box with a flag that tells whether it encloses the solid or the hole in an otherwise
 * solid space, so a negation flips the flag and leaves the box alone. Binary operators are
 * rewritten as unions with negated operands or result, which leaves a single rule for combining
 * boxes.
 */
#include "sculpt/ops/csg/CsgBounds.h"

#include "engine/core/Assert.h"
#include "sculpt/ops/csg/CsgStack.h"

namespace morvane {
namespace {

/// An empty box stays empty.
OrientedBox3 inflated(OrientedBox3 box, float amount) {
    if (!box.isDegenerate()) box.halfExtents = max(box.halfExtents + Vec3(amount), Vec3(0));
    return box;
}

CsgBound unaryBounds(const CsgBound& operand, CsgUnaryOp op, float amount) {
    // Growing a solid shrinks its hole, hence the reversed amount. A shell lies on the solid side
    // of the surface, so only the box of a hole has to widen for it.
    switch (op) {
        case CsgUnaryOp::Offset:
            return {inflated(operand.box, operand.complement ? -amount : amount), operand.complement};
        // These two hug the surface, whichever side of it is solid.
        case CsgUnaryOp::Shell: return {inflated(operand.box, operand.complement ? amount : 0)};
        case CsgUnaryOp::SurfaceBand: return {inflated(operand.box, amount)};
    }
    return operand;
}

} // namespace

OrientedBox3 csgPrimitiveBounds(const CsgPrimitive& primitive) {
    const Aabb3f box = primitive.sdfunction.bound();
    return box.isEmpty() ? OrientedBox3{} : OrientedBox3::fit(primitive.originFromSpace.inverse(), box);
}

CsgBound combineCsgBounds(CsgBound a, CsgBinaryOp op, CsgBound b, float radius) {
    if (op > CsgBinaryOp::ChamferIntersect) {
        MORVANE_FAIL("Bad csgop {}", int(op));
        // Two solids keep the first; with a hole among them, they are taken as a union.
        if (!a.complement && !b.complement) return {a.box};
        op = CsgBinaryOp::SmoothUnion;
    }
    const CsgUnionForm form = CsgUnionForm::of(op);
    a.complement ^= form.negatesA;
    b.complement ^= form.negatesB;

    // What a union leaves empty lies in the hole of either operand, so one hole is bound enough
    // and two intersect. Only two solids need the radius, for the material a blend adds. If A and
    // the result are negated and both operands are solids, the box of A comes back unchanged.
    CsgBound united = a.complement ? a : b;
    if (a.complement && b.complement) united.box = intersectOrientedBoxes(a.box, b.box);
    if (!united.complement) united.box = unionOrientedBoxes(inflated(a.box, radius), inflated(b.box, radius));
    united.complement ^= form.negatesResult;
    return united;
}

CsgBound CsgTree::bounds(float margin) const {
    std::vector<CsgBound> stack;
    CsgBound slot;
    for (const CsgElement element : elements) {
        switch (element.type) {
            case CsgElementType::Primitive:
                stack.push_back({inflated(csgPrimitiveBounds(primitives[element.primIndex()]), margin)});
                break;
            case CsgElementType::BinaryOp: {
                const CsgBound b = popValue(stack);
                stack.back() = combineCsgBounds(stack.back(), element.binaryOp(), b, element.opRadius());
                break;
            }
            case CsgElementType::UnaryOp:
                stack.back() = unaryBounds(stack.back(), element.unaryOp(), element.opRadius());
                break;
            case CsgElementType::Store:
                // The sign goes to the slot, and the flip after the switch is skipped because the
                // stack may now be empty.
                slot = popValue(stack);
                slot.complement ^= element.sign != 0;
                continue;
            case CsgElementType::Load: stack.push_back(slot); break;
        }
        stack.back().complement ^= element.sign != 0;
    }
    return stack.empty() ? CsgBound{} : stack.back();
}

} // namespace morvane
