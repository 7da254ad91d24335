#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "libs/usd/Result.h"
#include "libs/usd/Types.h"
#include "libs/usd/stage/Prim.h"

namespace usd {

enum class XformOpType {
    Translate,
    Scale,
    RotateX,
    RotateY,
    RotateZ,
    RotateXYZ,
    RotateXZY,
    RotateYXZ,
    RotateYZX,
    RotateZXY,
    RotateZYX,
    Orient,
    Transform,
};

enum class XformPrecision { Half, Float, Double };

/// One transform operation of a prim: an attribute "xformOp:<type>[:<suffix>]", applied inverted when the op order
/// names it with "!invert!".
struct XformOp {
    Attribute attribute;
    XformOpType type = XformOpType::Transform;
    bool inverse = false;

    /// The name in the op order: the attribute's name, after "!invert!" for an inverted op.
    std::string opName() const;
    /// The op's matrix at the default time code, inverted for an inverted op; points are rows multiplied from the
    /// left. An op without a value is the identity.
    Result<Matrix4d> matrix() const;
    Status set(Value value) const { return attribute.set(std::move(value)); }
};

/// The attribute name of an op: "xformOp:rotateXYZ:pivot".
std::string xformOpAttributeName(XformOpType type, std::string_view suffix = {});
/// The op that an op order entry names; an entry that is no op gives an error.
Result<XformOp> parseXformOp(const Prim& prim, std::string_view opName);
/// The declared type of an op's value: a vector of three for translate, scale and the three-axis rotations, a scalar
/// for one-axis rotations, a quaternion for orient, and matrix4d for transform (which is double only).
ValueTypeName xformOpValueType(XformOpType type, XformPrecision precision);
/// The matrix of an op's value, not inverted; an error for a value of another type.
Result<Matrix4d> xformOpMatrix(XformOpType type, const Value& value);

/// A prim with ordered transform ops: Xform, the geometric prims, cameras and lights.
class Xformable {
public:
    explicit Xformable(Prim prim) : m_prim(std::move(prim)) {}

    /// True when the prim's type transforms: Xform, Mesh, Points, the curves, the implicit shapes, Camera, the lights
    /// and the skeletal prims.
    static bool isXformableType(Token typeName);
    static Result<bool> isXformable(const Prim& prim);

    const Prim& prim() const { return m_prim; }

    /// The ops of xformOpOrder in their order; "!resetXformStack!" is no op.
    Result<std::vector<XformOp>> orderedOps() const;
    /// xformOpOrder begins with "!resetXformStack!": the prim ignores its parent's transform.
    Result<bool> resetsXformStack() const;
    /// The product of the ordered ops, the last in the order applied first, at the default time code.
    Result<Matrix4d> localTransformation() const;

    /// Makes the op's attribute and appends the op to the order. An error when the order already names the op.
    Result<XformOp> addOp(XformOpType type, XformPrecision precision = XformPrecision::Double,
                          std::string_view suffix = {}, bool inverse = false) const;
    Result<XformOp> addTransformOp(std::string_view suffix = {}, bool inverse = false) const {
        return addOp(XformOpType::Transform, XformPrecision::Double, suffix, inverse);
    }
    Status setOrder(const std::vector<XformOp>& ops, bool resetXformStack = false) const;
    /// Authors an empty order: the prim then has no transform, whatever ops it holds.
    Status clearOrder() const;

private:
    Prim m_prim;
};

/// The prim's transform to world space: its local transformation times each ancestor's, up to one that resets the
/// stack. The identity for the pseudo-root.
Result<Matrix4d> localToWorld(const Prim& prim);

} // namespace usd
