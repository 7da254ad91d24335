/*
 * Composes solids by appending elements to a program: operands first, then the operation that
 * joins them. Builders that need the solid's own value more than once store it, load the copies,
 * append the other tree and push binary operations until one value is left. They check the room
 * for primitives before adding the first element, so a refusal leaves the tree untouched. The
 * validation and the depth count replay the same stack effects without computing a distance.
 */
#include "sculpt/ops/csg/CsgTree.h"

#include "engine/core/Assert.h"

#include <algorithm>
#include <optional>

namespace morvane {
namespace {

struct StackEffect {
    int pops;
    int pushes;
};

// An unknown type also counts as pushing one value; `validate` still rejects it, because
// `hasSoundOperands` returns false for it.
constexpr StackEffect stackEffect(CsgElementType type) {
    switch (type) {
        case CsgElementType::BinaryOp: return {2, 1};
        case CsgElementType::UnaryOp: return {1, 1};
        case CsgElementType::Store: return {1, 0};
        case CsgElementType::Primitive:
        case CsgElementType::Load: break;
    }
    return {0, 1};
}

bool isSound(const CsgPrimitive& primitive) {
    const Pose& pose = primitive.originFromSpace;
    const SdShape& shape = primitive.sdfunction;
    const Quat& turn = pose.rotation;
    // Some shapes hold an infinite parameter on purpose.
    return std::ranges::none_of(shape.params, [](float value) { return std::isnan(value); }) &&
           isFinite(shape.boundMin) && isFinite(shape.boundMax) && isFinite(pose.position) &&
           std::isnormal(pose.scale) && std::isnormal(lengthSquared(Vec4(turn.w, turn.x, turn.y, turn.z)));
}

bool hasSoundOperands(const CsgTree& tree, size_t index, std::optional<size_t> latestStore) {
    const CsgElement element = tree.elements[index];
    switch (element.type) {
        case CsgElementType::Primitive: return element.primIndex() < tree.primitives.size();
        case CsgElementType::BinaryOp:
            return element.binaryOp() <= CsgBinaryOp::ChamferIntersect && std::isfinite(element.opRadius());
        case CsgElementType::UnaryOp:
            return element.unaryOp() <= CsgUnaryOp::SurfaceBand && std::isfinite(element.opRadius());
        case CsgElementType::Store:
            // A store covers elements before it, so one at index 3 may span 1 to 3 of them.
            return element.operandA == 0 && element.subGraphSize() > 0 && element.subGraphSize() <= index;
        // There is a single slot, so a load must name the store that filled it last. Before the
        // first store the optional is unset, equals no index, and the load is refused.
        case CsgElementType::Load: return element.operandA == 0 && element.storeIndex() == latestStore;
    }
    return false;
}

bool evaluateAlike(const CsgElement& a, const CsgElement& b) {
    if (a.type != b.type || a.sign != b.sign) return false;
    switch (a.type) {
        case CsgElementType::Primitive: return true;
        case CsgElementType::BinaryOp:
        case CsgElementType::UnaryOp: return a.operandA == b.operandA && a.opRadius() == b.opRadius();
        case CsgElementType::Store:
        case CsgElementType::Load: return a.operandA == b.operandA;
    }
    MORVANE_FAIL("Invalid element type");
    return false;
}

} // namespace

bool CsgTree::operator==(const CsgTree& other) const {
    return primitives == other.primitives && std::ranges::equal(elements, other.elements, evaluateAlike);
}

CsgTree CsgTree::ofPrimitive(const CsgPrimitive& primitive) {
    return {{primitive}, {CsgElement::primitive(0)}};
}

int CsgTree::maxStackDepth() const {
    int depth = 0;
    int deepest = 0;
    for (const CsgElement element : elements) {
        const auto [pops, pushes] = stackEffect(element.type);
        depth += pushes - pops;
        // Pops are already subtracted here. Two primitives and a union give depths 1, 2, 1, so the
        // result is 2.
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

Result CsgTree::validate() const {
    for (size_t index = 0; index < primitives.size(); ++index) {
        if (!isSound(primitives[index])) return Result::internalErrorFmt("CSG primitive {} is not finite", index);
    }

    int depth = 0;
    std::optional<size_t> latestStore;
    for (size_t index = 0; index < elements.size(); ++index) {
        const auto [pops, pushes] = stackEffect(elements[index].type);
        // The depth is tested before the pops are applied: a binary operation that finds one value
        // fails as 1 < 2.
        if (depth < pops || !hasSoundOperands(*this, index, latestStore))
            return Result::internalErrorFmt("CSG element {} is malformed", index);
        depth += pushes - pops;
        if (elements[index].type == CsgElementType::Store) latestStore = index;
    }
    if (!empty() && depth != 1) return Result::internalErrorFmt("A CSG tree leaves {} values", depth);
    return {};
}

bool CsgTree::hasRoomFor(const CsgTree& other) const {
    return primitives.size() + other.primitives.size() <= kMaxPrimitives;
}

bool CsgTree::append(const CsgTree& other) {
    if (!hasRoomFor(other)) return false;
    // Both bases must be taken before anything is added. With 65536 primitives the cast wraps to
    // 0, but then `other` has no primitives to renumber.
    const auto primitiveBase = static_cast<uint16_t>(primitives.size());
    const auto elementBase = static_cast<uint32_t>(elements.size());
    for (CsgElement element : other.elements) {
        if (element.type == CsgElementType::Primitive) element.operandA += primitiveBase;
        // A load names its store by absolute index: behind 5 elements, a load of store 3 must name
        // 8. A store holds a relative size, which stays right when moved.
        if (element.type == CsgElementType::Load) element.operandB += elementBase;
        elements.push_back(element);
    }
    primitives.insert(primitives.end(), other.primitives.begin(), other.primitives.end());
    return true;
}

void CsgTree::applyUnary(CsgUnaryOp op, float amount) {
    // On an empty tree the operation would have no value to pop.
    if (!empty()) elements.push_back(CsgElement::unary(op, amount));
}

void CsgTree::pushBinary(CsgBinaryOp op, float radius, bool chamfer) {
    // Relies on the smooth and chamfer operations being listed in the same order, a constant
    // distance apart.
    constexpr int kSmoothToChamfer = int(CsgBinaryOp::ChamferUnion) - int(CsgBinaryOp::SmoothUnion);
    elements.push_back(CsgElement::binary(chamfer ? CsgBinaryOp(int(op) + kSmoothToChamfer) : op, radius));
}

// Every builder fetches the value as often as it needs it before the other tree begins, which may use the slot too.
CsgElement CsgTree::storeValue() {
    // One number serves twice: with 3 elements, the store spans those 3 and itself lands at index
    // 3, which the load names. The store pops the value, so the caller has to load it again.
    const auto count = static_cast<uint32_t>(elements.size());
    elements.push_back(CsgElement::store(count));
    return CsgElement::load(count);
}

bool CsgTree::combine(const CsgTree& other, CsgBinaryOp op, float radius, bool chamfer) {
    if (other.empty()) {
        if (op == CsgBinaryOp::SmoothIntersect) *this = {};
        return true;
    }
    if (!append(other)) return false;
    pushBinary(op, radius, chamfer);
    return true;
}

bool CsgTree::combineDepthLimited(const CsgTree& other, float offset, float radius1, float radius2, bool chamfer) {
    if (other.empty() || offset == 0) return true;
    // Checked before the store is added; `combine` below then cannot fail, and its result needs no
    // test.
    if (!hasRoomFor(other)) return false;
    const CsgElement own = storeValue();
    // The offset copy lies below the plain one, so `other` first joins the plain copy. For an
    // offset of 2 that union is then cut to the solid grown by 2; for -2 the solid shrunk by 2 is
    // added back after the cut, which limits its depth.
    elements.insert(elements.end(), {own, CsgElement::unary(CsgUnaryOp::Offset, offset), own});
    combine(other, offset < 0 ? CsgBinaryOp::SmoothSubtract : CsgBinaryOp::SmoothUnion, radius1, chamfer);
    pushBinary(offset < 0 ? CsgBinaryOp::SmoothUnion : CsgBinaryOp::SmoothIntersect, radius2, chamfer);
    return true;
}

bool CsgTree::combineSurfaceBand(const CsgTree& other, float depth, float width, float radiusLast, float radiusBand,
                                 bool chamfer) {
    if (other.empty()) return true;
    if (!hasRoomFor(other)) return false;
    const CsgElement own = storeValue();
    // The lower copy waits for the last operation while the upper becomes the band. The sign of
    // `depth` matters only in choosing that operation, hence the absolute value.
    elements.insert(elements.end(), {own, own, CsgElement::unary(CsgUnaryOp::SurfaceBand, std::abs(depth))});
    append(other);
    // Acts on the top value, which is `other` alone, before its wall is intersected with the band.
    applyUnary(CsgUnaryOp::Shell, width);
    pushBinary(CsgBinaryOp::SmoothIntersect, radiusBand, chamfer);
    pushBinary(depth > 0 ? CsgBinaryOp::SmoothSubtract : CsgBinaryOp::SmoothUnion, radiusLast, chamfer);
    return true;
}

bool CsgTree::combineAvoiding(const CsgTree& other, float radius, bool chamfer) {
    if (other.empty()) return true;
    if (!hasRoomFor(other)) return false;
    const CsgElement own = storeValue();
    CsgElement outside = own;
    // The sign negates the loaded distance, which turns the solid into its complement.
    outside.sign = 1;
    elements.insert(elements.end(), {own, outside});
    combine(other, CsgBinaryOp::SmoothIntersect, radius, chamfer);
    // The seam was already blended in the intersection, so this union has radius 0.
    pushBinary(CsgBinaryOp::SmoothUnion, 0, chamfer);
    return true;
}

} // namespace morvane
