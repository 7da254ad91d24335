/*
 * Turns the transform ops authored on a prim into matrices and edits their order. An entry of
 * "xformOpOrder" is parsed into an XformOp, its attribute's value becomes a matrix in
 * xformOpMatrix, localTransformation multiplies the matrices, and localToWorld joins the result
 * with the ancestors'. Points are row vectors, so the left factor of a product applies first, and
 * the argument order of the multiply calls depends on that.
 */
#include "libs/usd/schema/Xformable.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "libs/usd/schema/MatrixMath.h"

namespace usd {

namespace {

constexpr std::string_view opPrefix = "xformOp:";
constexpr std::string_view invertPrefix = "!invert!";
constexpr std::string_view resetXformStack = "!resetXformStack!";
const Token opOrderName{"xformOpOrder"};

struct OpKind {
    XformOpType type;
    std::string_view name;
    /// The axes of a rotation in the order that they apply; -1 where unused.
    std::array<int, 3> axes;
};

// Each XformOpType needs an entry, since kindOf dereferences its search result without testing for
// the end. A new type that is no three-axis rotation also needs a case in xformOpMatrix, whose
// default branch uses all three axes.
constexpr OpKind opKinds[] = {
    {XformOpType::Translate, "translate", {-1, -1, -1}}, {XformOpType::Scale, "scale", {-1, -1, -1}},
    {XformOpType::RotateX, "rotateX", {0, -1, -1}},      {XformOpType::RotateY, "rotateY", {1, -1, -1}},
    {XformOpType::RotateZ, "rotateZ", {2, -1, -1}},      {XformOpType::RotateXYZ, "rotateXYZ", {0, 1, 2}},
    {XformOpType::RotateXZY, "rotateXZY", {0, 2, 1}},    {XformOpType::RotateYXZ, "rotateYXZ", {1, 0, 2}},
    {XformOpType::RotateYZX, "rotateYZX", {1, 2, 0}},    {XformOpType::RotateZXY, "rotateZXY", {2, 0, 1}},
    {XformOpType::RotateZYX, "rotateZYX", {2, 1, 0}},    {XformOpType::Orient, "orient", {-1, -1, -1}},
    {XformOpType::Transform, "transform", {-1, -1, -1}},
};

const OpKind& kindOf(XformOpType type) {
    return *std::ranges::find_if(opKinds, [&](const OpKind& kind) { return kind.type == type; });
}

/// A number of any floating-point precision, as a double.
std::optional<double> scalarOf(const Value& value) {
    if (const double* d = value.get<double>()) return *d;
    if (const float* f = value.get<float>()) return *f;
    if (const Half* h = value.get<Half>()) return h->toFloat();
    return std::nullopt;
}

// Widens the three precisions that xformOpValueType can declare; another kind gives nothing, which
// xformOpMatrix reports as an error.
std::optional<Vec3d> vectorOf(const Value& value) {
    if (const Vec3d* d = value.get<Vec3d>()) return *d;
    if (const Vec3f* f = value.get<Vec3f>()) return Vec3d{{(*f)[0], (*f)[1], (*f)[2]}};
    if (const Vec3h* h = value.get<Vec3h>()) return Vec3d{{(*h)[0].toFloat(), (*h)[1].toFloat(), (*h)[2].toFloat()}};
    return std::nullopt;
}

// Quatd takes the imaginary part first and the real part last, so the widened components must keep
// that order.
std::optional<Quatd> quaternionOf(const Value& value) {
    if (const Quatd* d = value.get<Quatd>()) return *d;
    if (const Quatf* f = value.get<Quatf>())
        return Quatd{{{f->imaginary[0], f->imaginary[1], f->imaginary[2]}}, f->real};
    if (const Quath* h = value.get<Quath>())
        return Quatd{{{h->imaginary[0].toFloat(), h->imaginary[1].toFloat(), h->imaginary[2].toFloat()}},
                     h->real.toFloat()};
    return std::nullopt;
}

} // namespace

std::string xformOpAttributeName(XformOpType type, std::string_view suffix) {
    std::string name = std::string(opPrefix) + std::string(kindOf(type).name);
    if (!suffix.empty()) name += ":" + std::string(suffix);
    return name;
}

std::string XformOp::opName() const {
    return inverse ? std::string(invertPrefix) + attribute.name().str() : attribute.name().str();
}

ValueTypeName xformOpValueType(XformOpType type, XformPrecision precision) {
    // The tables are indexed by the numeric value of XformPrecision, so they must stay in the
    // order Half, Float, Double. With Float, RotateX gives a Float and RotateXYZ a Vec3f.
    static constexpr ValueKind vectors[] = {ValueKind::Vec3h, ValueKind::Vec3f, ValueKind::Vec3d};
    static constexpr ValueKind scalars[] = {ValueKind::Half, ValueKind::Float, ValueKind::Double};
    static constexpr ValueKind quaternions[] = {ValueKind::Quath, ValueKind::Quatf, ValueKind::Quatd};
    const auto level = static_cast<std::size_t>(precision);
    switch (type) {
        case XformOpType::RotateX:
        case XformOpType::RotateY:
        case XformOpType::RotateZ: return {scalars[level], Role::None, false};
        case XformOpType::Orient: return {quaternions[level], Role::None, false};
        case XformOpType::Transform: return {ValueKind::Matrix4d, Role::None, false};
        default: return {vectors[level], Role::None, false};
    }
}

Result<Matrix4d> xformOpMatrix(XformOpType type, const Value& value) {
    const OpKind& kind = kindOf(type);
    switch (type) {
        case XformOpType::Transform:
            if (const Matrix4d* matrix = value.get<Matrix4d>()) return *matrix;
            break;
        case XformOpType::Orient:
            if (auto rotation = quaternionOf(value)) return quaternionMatrix(*rotation);
            break;
        case XformOpType::Translate:
            if (auto offset = vectorOf(value)) return translationMatrix(*offset);
            break;
        case XformOpType::Scale:
            if (auto factors = vectorOf(value)) return scaleMatrix(*factors);
            break;
        case XformOpType::RotateX:
        case XformOpType::RotateY:
        case XformOpType::RotateZ:
            if (auto degrees = scalarOf(value)) return axisRotationMatrix(kind.axes[0], *degrees);
            break;
        default:
            if (auto degrees = vectorOf(value)) {
                Matrix4d result = Matrix4d::identity();
                // The axes come in order of application, but the angle is picked by axis number,
                // not by position. For rotateZXY, the value (10, 20, 30) turns 30 degrees about Z,
                // then 10 about X, then 20 about Y.
                for (int axis : kind.axes)
                    result = multiply(result, axisRotationMatrix(axis, (*degrees)[axis]));
                return result;
            }
            break;
    }
    return Error{fmt::format("A {} op cannot hold a value of kind {}", kind.name, valueKindName(value.kind()))};
}

Result<Matrix4d> XformOp::matrix() const {
    auto value = attribute.get();
    if (!value) return Error{value.error()};
    // Must come before the conversion, which would refuse an empty value as one of the wrong kind.
    if (value->empty()) return Matrix4d::identity();
    auto matrix = xformOpMatrix(type, *value);
    if (!matrix) return Error{fmt::format("{}: {}", attribute.path().text(), matrix.error())};
    // The call is qualified because the member named inverse hides the function here.
    return inverse ? usd::inverse(*matrix) : *matrix;
}

// "!invert!xformOp:translate:pivot" sets the inverse flag and leaves the attribute name
// "xformOp:translate:pivot" and the type "translate". An op and its inverse thus share one
// attribute, whose existence is not checked here.
Result<XformOp> parseXformOp(const Prim& prim, std::string_view opName) {
    XformOp op;
    std::string_view name = opName;
    if (name.starts_with(invertPrefix)) {
        op.inverse = true;
        name.remove_prefix(invertPrefix.size());
    }
    if (!name.starts_with(opPrefix)) return Error{fmt::format("{} is no transform op", opName)};
    std::string_view rest = name.substr(opPrefix.size());
    // Without a suffix, find gives npos and substr takes the whole rest.
    const std::string_view typeName = rest.substr(0, rest.find(':'));
    const auto* kind = std::ranges::find_if(opKinds, [&](const OpKind& k) { return k.name == typeName; });
    if (kind == std::end(opKinds)) return Error{fmt::format("{} names no kind of transform op", opName)};
    op.type = kind->type;
    op.attribute = prim.attribute(name);
    return op;
}

// Matches exact names. For a type that is not listed, localToWorld ignores the ops and passes on
// the ancestors' transform alone.
bool Xformable::isXformableType(Token typeName) {
    static const std::string_view types[] = {
        "Xform",         "Mesh",         "Points",        "BasisCurves",    "NurbsCurves", "HermiteCurves",
        "NurbsPatch",    "TetMesh",      "Cube",          "Sphere",         "Cylinder",    "Cone",
        "Capsule",       "Plane",        "Camera",        "PointInstancer", "Volume",      "SkelRoot",
        "Skeleton",      "DistantLight", "DomeLight",     "RectLight",      "SphereLight", "DiskLight",
        "CylinderLight", "PortalLight",  "GeometryLight", "Cylinder_1",     "Capsule_1"};
    return std::ranges::find(types, typeName.view()) != std::end(types);
}

Result<bool> Xformable::isXformable(const Prim& prim) {
    auto type = prim.typeName();
    if (!type) return Error{type.error()};
    return isXformableType(*type);
}

namespace {

Result<std::vector<Token>> opOrder(const Prim& prim) {
    auto value = prim.attribute(opOrderName.view()).get();
    if (!value) return Error{value.error()};
    std::vector<Token> order;
    // A value that is no token array leaves the order empty, which means no ops and an identity
    // transform.
    if (auto tokens = value->getArray<Token>()) order = tokens->toVector();
    return order;
}

} // namespace

// One entry that cannot be parsed fails the whole list, so no transform is computed from part of
// the ops.
Result<std::vector<XformOp>> Xformable::orderedOps() const {
    auto order = opOrder(m_prim);
    if (!order) return Error{order.error()};
    std::vector<XformOp> ops;
    for (Token name : *order) {
        // parseXformOp would reject this marker; resetsXformStack reports it instead.
        if (name == resetXformStack) continue;
        auto op = parseXformOp(m_prim, name.view());
        if (!op) return Error{fmt::format("{}: {}", m_prim.path().text(), op.error())};
        ops.push_back(std::move(*op));
    }
    return ops;
}

Result<bool> Xformable::resetsXformStack() const {
    auto order = opOrder(m_prim);
    if (!order) return Error{order.error()};
    return !order->empty() && order->front() == resetXformStack;
}

Result<Matrix4d> Xformable::localTransformation() const {
    auto ops = orderedOps();
    if (!ops) return Error{ops.error()};
    Matrix4d result = Matrix4d::identity();
    // Runs backwards because the left factor applies first. For the order translate by (10, 0, 0),
    // scale by 2, the product is scale times translate: x = 1 becomes 2, then 12.
    for (auto op = ops->rbegin(); op != ops->rend(); ++op) {
        auto matrix = op->matrix();
        if (!matrix) return Error{matrix.error()};
        result = multiply(result, *matrix);
    }
    return result;
}

// Replaces the whole order and leaves the ops' attributes alone. With the header's parameter name,
// resetXformStack would hide the constant written here.
Status Xformable::setOrder(const std::vector<XformOp>& ops, bool reset) const {
    std::vector<Token> order;
    // The marker must come first, as resetsXformStack looks at the front entry alone.
    if (reset) order.emplace_back(resetXformStack);
    for (const XformOp& op : ops)
        order.emplace_back(op.opName());
    Attribute attribute = m_prim.attribute(opOrderName.view());
    if (!attribute.valid()) {
        auto created = m_prim.createAttribute(opOrderName.view(), {ValueKind::Token, Role::None, true}, false,
                                              Variability::Uniform);
        if (!created) return Error{created.error()};
        attribute = *created;
    }
    return attribute.set(Value::array(std::move(order)));
}

// The reset marker goes too, so the parent's transform applies again.
Status Xformable::clearOrder() const {
    return setOrder({}, false);
}

Result<XformOp> Xformable::addOp(XformOpType type, XformPrecision precision, std::string_view suffix,
                                 bool inverse) const {
    auto ops = orderedOps();
    if (!ops) return Error{ops.error()};
    // Read before the order is rewritten: orderedOps leaves the marker out, so it would otherwise
    // be lost.
    auto reset = resetsXformStack();
    const std::string name = xformOpAttributeName(type, suffix);
    XformOp op{.attribute = m_prim.attribute(name), .type = type, .inverse = inverse};
    const std::string opName = op.opName();
    // Compares full op names, so an op and its "!invert!" partner can both stand in the order, as
    // for a pivot. Testing before the attribute is made means that a duplicate changes nothing.
    if (std::ranges::any_of(*ops, [&](const XformOp& other) { return other.opName() == opName; }))
        return Error{fmt::format("{} already orders the op {}", m_prim.path().text(), opName)};
    // An existing attribute is reused as declared, and the requested precision then has no effect.
    if (!op.attribute.valid()) {
        auto created = m_prim.createAttribute(name, xformOpValueType(type, precision));
        if (!created) return Error{created.error()};
    }
    ops->push_back(op);
    if (Status status = setOrder(*ops, reset && *reset); !status) return Error{status.error()};
    return op;
}

Result<Matrix4d> localToWorld(const Prim& prim) {
    if (prim.isPseudoRoot()) return Matrix4d::identity();
    Matrix4d local = Matrix4d::identity();
    // A prim whose type does not transform keeps the identity but still passes on its ancestors'
    // transform.
    auto xformable = Xformable::isXformable(prim);
    if (!xformable) return Error{xformable.error()};
    bool reset = false;
    if (*xformable) {
        Xformable schema(prim);
        auto matrix = schema.localTransformation();
        if (!matrix) return Error{matrix.error()};
        local = *matrix;
        reset = *schema.resetsXformStack();
    }
    // Returning before the parent is read cuts off all ancestors, not just the nearest.
    if (reset) return local;
    auto parent = prim.parent();
    if (!parent) return Error{parent.error()};
    if (!parent->valid()) return local;
    auto parentMatrix = localToWorld(*parent);
    if (!parentMatrix) return Error{parentMatrix.error()};
    // The local matrix stands left to apply first. With a local scale of 2 below a parent moved by
    // (5, 0, 0), x = 1 becomes 2, then 7.
    return multiply(local, *parentMatrix);
}

} // namespace usd
