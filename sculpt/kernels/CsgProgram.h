#pragma once

#include "sculpt/kernels/SdFunction.h"

#include <bit>
#include <span>

namespace morvane {

struct CsgPrimitive {
    SdShape sdfunction;
    uint32_t color = 0xFFFFFFFF; ///< sRGB, as RGBA8.
    Pose originFromSpace;        ///< Maps the tree's space into the shape's frame.

    bool operator==(const CsgPrimitive&) const = default;
};
static_assert(sizeof(CsgPrimitive) == 112, "primitives are hashed as bytes, so they hold no padding");

enum class CsgElementType : uint8_t { Primitive, BinaryOp, UnaryOp, Store, Load };

enum class CsgBinaryOp : uint16_t {
    SmoothUnion,
    SmoothSubtract,
    SmoothIntersect,
    ChamferUnion,
    ChamferSubtract,
    ChamferIntersect,
};

enum class CsgUnaryOp : uint16_t {
    Offset,      ///< Grows the solid by the amount.
    Shell,       ///< Keeps a wall of that thickness below the surface.
    SurfaceBand, ///< Keeps that much on either side of the surface.
};

/// One step of a postfix program. What its two operands mean depends on its type.
struct CsgElement {
    CsgElementType type = CsgElementType::Primitive;
    uint8_t sign = 0; ///< Non-zero negates the element's result.
    uint16_t operandA = 0;
    uint32_t operandB = 0;

    static constexpr CsgElement primitive(uint16_t primIndex) { return {CsgElementType::Primitive, 0, primIndex, 0}; }
    static constexpr CsgElement binary(CsgBinaryOp op, float radius) {
        return {CsgElementType::BinaryOp, 0, uint16_t(op), std::bit_cast<uint32_t>(radius)};
    }
    static constexpr CsgElement unary(CsgUnaryOp op, float amount) {
        return {CsgElementType::UnaryOp, 0, uint16_t(op), std::bit_cast<uint32_t>(amount)};
    }
    /// There is one slot, number 0.
    static constexpr CsgElement store(uint32_t subGraphSize) { return {CsgElementType::Store, 0, 0, subGraphSize}; }
    static constexpr CsgElement load(uint32_t storeIndex) { return {CsgElementType::Load, 0, 0, storeIndex}; }

    constexpr uint16_t primIndex() const { return operandA; }
    constexpr CsgBinaryOp binaryOp() const { return CsgBinaryOp(operandA); }
    constexpr CsgUnaryOp unaryOp() const { return CsgUnaryOp(operandA); }
    constexpr float opRadius() const { return std::bit_cast<float>(operandB); }
    constexpr uint32_t subGraphSize() const { return operandB; }
    constexpr uint32_t storeIndex() const { return operandB; }

    bool operator==(const CsgElement&) const = default;
};
static_assert(sizeof(CsgElement) == 8);

/// The kernels trust a program to be well formed: not empty, with indices in range, no load before a store, and one
/// value left at the end.
struct CsgProgram {
    std::span<const CsgPrimitive> primitives;
    std::span<const CsgElement> elements;
};

/// Scratch for one level of a program's stack. A thread needs as many as the program is deep.
struct alignas(32) CsgStackEntry {
    static constexpr int kPointCount = 64;

    float distances[kPointCount];
    float colors[3][kPointCount]; ///< Red, green and blue in linear light.
};

} // namespace morvane
