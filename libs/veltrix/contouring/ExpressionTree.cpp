/*
 * Builds immutable expressions over x, y and z and evaluates them at points and over boxes.
 * Operators and remap create nodes that share their operands; flatten substitutes remaps away and
 * optimize merges equal nodes. TreeEvaluator takes a tree without remaps and lists its nodes
 * operands first, so one forward pass over this tape computes the result. interval_and_push stacks
 * a shorter tape that holds only inside its box, and every query runs on the top tape until pop
 * removes it. All tapes of an evaluator use the same oracle instances.
 */
#include "libs/veltrix/contouring/ExpressionTree.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"

namespace veltrix::contouring {

// Nodes are filled in while still private and then shared as pointers to const, so several trees
// can hold the same sub-tree. Changing one means copying it first, as substitute and optimize do.
struct ExpressionTree::Node {
    Op op = Op::Constant;
    float value = 0;
    /// Operands; a remap holds the shape, then the x, y and z expressions; an oracle its x, y and z expressions.
    std::vector<std::shared_ptr<const Node>> args;
    std::shared_ptr<const OracleClause> clause;
    // True if this node or anything below it is a remap, so the root alone answers for the whole
    // tree.
    bool has_remap = false;
};

namespace {

using Node = ExpressionTree::Node;
using Op = ExpressionTree::Op;
using NodePtr = std::shared_ptr<const Node>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

NodePtr leaf(Op op, float value = 0) {
    auto node = std::make_shared<Node>();
    node->op = op;
    node->value = value;
    return node;
}

} // namespace

// A NaN bound or a reversed pair, such as lower 2 and upper 1, gives NaN bounds with maybe_nan
// set. Interval results built here therefore never carry a reversed range.
Interval Interval::of(float lower, float upper, bool maybe_nan) {
    if (std::isnan(lower) || std::isnan(upper) || lower > upper) return {kNaN, kNaN, true};
    return {lower, upper, maybe_nan};
}

Oracle::~Oracle() = default;

// Evaluates the points one by one. Entries of out beyond points.size() keep their old values.
void Oracle::eval_array(std::span<const Point3f> points, std::span<float> out) {
    VELTRIX_ASSERT(points.size() <= kBatch && out.size() >= points.size());
    for (size_t i = 0; i < points.size(); ++i)
        out[i] = eval_point(points[i]);
}

OracleClause::~OracleClause() = default;

// Operands must not be null, since their flags are read here. Their number is not checked against
// op; the evaluator later reads them by position, so the order matters too.
ExpressionTree ExpressionTree::make(Op op, std::vector<NodePtr> args, float value) {
    auto node = std::make_shared<Node>();
    node->op = op;
    node->value = value;
    node->has_remap = op == Op::Remap;
    for (const NodePtr& arg : args)
        node->has_remap = node->has_remap || arg->has_remap;
    node->args = std::move(args);
    return ExpressionTree(std::move(node));
}

ExpressionTree ExpressionTree::constant(float value) {
    return ExpressionTree(leaf(Op::Constant, value));
}
ExpressionTree ExpressionTree::x() {
    return ExpressionTree(leaf(Op::X));
}
ExpressionTree ExpressionTree::y() {
    return ExpressionTree(leaf(Op::Y));
}
ExpressionTree ExpressionTree::z() {
    return ExpressionTree(leaf(Op::Z));
}

ExpressionTree ExpressionTree::oracle(std::unique_ptr<const OracleClause> clause) {
    VELTRIX_ASSERT(clause);
    auto node = std::make_shared<Node>();
    node->op = Op::Oracle;
    // The coordinates are ordinary operands, so substitute can replace them and a remap reaches
    // the oracle without the clause knowing of it.
    node->args = {leaf(Op::X), leaf(Op::Y), leaf(Op::Z)};
    node->clause = std::move(clause);
    return ExpressionTree(std::move(node));
}

ExpressionTree operator+(const ExpressionTree& a, const ExpressionTree& b) {
    return ExpressionTree::make(Op::Add, {a.root(), b.root()});
}
ExpressionTree operator-(const ExpressionTree& a, const ExpressionTree& b) {
    return ExpressionTree::make(Op::Sub, {a.root(), b.root()});
}
ExpressionTree operator*(const ExpressionTree& a, const ExpressionTree& b) {
    return ExpressionTree::make(Op::Mul, {a.root(), b.root()});
}
ExpressionTree operator-(const ExpressionTree& a) {
    return ExpressionTree::make(Op::Neg, {a.root()});
}
ExpressionTree min(const ExpressionTree& a, const ExpressionTree& b) {
    return ExpressionTree::make(Op::Min, {a.root(), b.root()});
}
ExpressionTree max(const ExpressionTree& a, const ExpressionTree& b) {
    return ExpressionTree::make(Op::Max, {a.root(), b.root()});
}
ExpressionTree abs(const ExpressionTree& a) {
    return ExpressionTree::make(Op::Abs, {a.root()});
}
ExpressionTree sqrt(const ExpressionTree& a) {
    return ExpressionTree::make(Op::Sqrt, {a.root()});
}
ExpressionTree square(const ExpressionTree& a) {
    return ExpressionTree::make(Op::Square, {a.root()});
}

// Only records the substitution; flatten carries it out. For example, x + 1 remapped with (y, x,
// z) becomes y + 1.
ExpressionTree ExpressionTree::remap(const ExpressionTree& x, const ExpressionTree& y, const ExpressionTree& z) const {
    return make(Op::Remap, {m_root, x.root(), y.root(), z.root()});
}

namespace {

/// Rebuilds `node` with x, y and z standing for `axes`; shared sub-trees stay shared within one substitution.
NodePtr substitute(const NodePtr& node, const std::array<NodePtr, 3>& axes, std::map<const Node*, NodePtr>& done) {
    if (const auto found = done.find(node.get()); found != done.end()) return found->second;
    NodePtr result;
    switch (node->op) {
        case Op::X: result = axes[0]; break;
        case Op::Y: result = axes[1]; break;
        case Op::Z: result = axes[2]; break;
        case Op::Constant: result = node; break;
        case Op::Remap: {
            // The new coordinates are themselves written in the outer axes, so they are
            // substituted first. If the outer x stands for 2 * x, a remap of x to x + 1 hands 2 *
            // x + 1 to its shape.
            const std::array<NodePtr, 3> inner{substitute(node->args[1], axes, done),
                                               substitute(node->args[2], axes, done),
                                               substitute(node->args[3], axes, done)};
            // The shape needs its own cache: done holds results for the outer axes, and the same
            // node gives another result under the inner ones.
            std::map<const Node*, NodePtr> fresh;
            result = substitute(node->args[0], inner, fresh);
            break;
        }
        default: {
            auto copy = std::make_shared<Node>(*node);
            // The operands come back without remaps, so the flag copied from the old node no
            // longer applies.
            copy->has_remap = false;
            for (NodePtr& arg : copy->args)
                arg = substitute(arg, axes, done);
            result = std::move(copy);
        }
    }
    done.emplace(node.get(), result);
    return result;
}

} // namespace

// Starts with the plain coordinates as axes, so separate x leaves end up as one shared node. A
// shape used under several remaps is copied for each, which gives optimize more to merge when it
// runs afterwards.
ExpressionTree ExpressionTree::flatten() const {
    std::map<const Node*, NodePtr> done;
    return ExpressionTree(substitute(m_root, {leaf(Op::X), leaf(Op::Y), leaf(Op::Z)}, done));
}

ExpressionTree ExpressionTree::optimize() const {
    // Nodes are merged bottom-up by their operation, constant, clause and already merged operands.
    using Key = std::tuple<Op, float, const OracleClause*, std::vector<const Node*>>;
    std::map<Key, NodePtr> unique;
    std::map<const Node*, NodePtr> done;
    const auto merge = [&](auto&& self, const NodePtr& node) -> NodePtr {
        if (const auto found = done.find(node.get()); found != done.end()) return found->second;
        auto copy = std::make_shared<Node>(*node);
        std::vector<const Node*> operands;
        for (NodePtr& arg : copy->args) {
            arg = self(self, arg);
            operands.push_back(arg.get());
        }
        // Only a constant's value takes part in the comparison; for other operations it has no
        // effect on the result.
        const float value = node->op == Op::Constant ? node->value : 0;
        // The first node with a given key is kept and later equal copies are dropped. The raw
        // operand pointers in the key stay valid because unique owns the merged nodes. Operand
        // order counts, so x + y and y + x stay separate.
        const auto [slot, added] = unique.try_emplace(Key{node->op, value, node->clause.get(), operands}, copy);
        done.emplace(node.get(), slot->second);
        return slot->second;
    };
    return ExpressionTree(merge(merge, m_root), m_handle_flags | kOptimized);
}

// The first value belongs to this handle, the second is derived from the root node.
std::pair<uint32_t, uint32_t> ExpressionTree::flags() const {
    return {m_handle_flags, m_root->has_remap ? kHasRemap : 0};
}

/// Instructions in evaluation order; each writes the slot of its own index. The last one is the result.
struct TreeEvaluator::Tape {
    struct Instruction {
        Op op;
        float value = 0;
        // Slots of the operands, lower than this instruction's own index. Entries beyond the
        // operation's operand count carry no meaning.
        std::array<uint32_t, 3> args{};
        /// The oracle of an oracle instruction.
        uint32_t oracle = 0;
    };
    std::vector<Instruction> instructions;
};

namespace {

using Instruction = TreeEvaluator::Tape::Instruction;

Interval add(const Interval& a, const Interval& b) {
    return Interval::of(a.lower + b.lower, a.upper + b.upper, a.maybe_nan || b.maybe_nan);
}

// The extremes of a product lie at the corners: [-2, 3] times [4, 5] gives -8, -10, 12 and 15,
// hence [-10, 15]. The operands are treated as independent.
Interval multiply(const Interval& a, const Interval& b) {
    const float p[] = {a.lower * b.lower, a.lower * b.upper, a.upper * b.lower, a.upper * b.upper};
    return Interval::of(*std::min_element(p, p + 4), *std::max_element(p, p + 4), a.maybe_nan || b.maybe_nan);
}

// Tighter than multiplying the range by itself: for [-1, 2] this gives [0, 4], while multiply
// gives [-2, 4]. A range that spans zero has its minimum at zero, not at an end.
Interval square_of(const Interval& a) {
    if (a.lower >= 0) return Interval::of(a.lower * a.lower, a.upper * a.upper, a.maybe_nan);
    if (a.upper <= 0) return Interval::of(a.upper * a.upper, a.lower * a.lower, a.maybe_nan);
    return Interval::of(0, std::max(a.lower * a.lower, a.upper * a.upper), a.maybe_nan);
}

Interval abs_of(const Interval& a) {
    if (a.lower >= 0) return a;
    if (a.upper <= 0) return Interval::of(-a.upper, -a.lower, a.maybe_nan);
    return Interval::of(0, std::max(-a.lower, a.upper), a.maybe_nan);
}

} // namespace

// A remap has four operands and an instruction has room for three, so remaps must be gone before
// emit runs.
TreeEvaluator::TreeEvaluator(const ExpressionTree& tree) {
    VELTRIX_ASSERT_MSG((tree.flags().second & ExpressionTree::kHasRemap) == 0, "the tree must be flattened");
    Tape tape;
    std::unordered_map<const Node*, uint32_t> slot_of;
    std::unordered_map<const OracleClause*, uint32_t> oracle_of;
    const auto emit = [&](auto&& self, const NodePtr& node) -> uint32_t {
        // A node reached twice gets one slot. Sharing is judged by address, which is why merging
        // equal nodes in optimize shortens the tape.
        if (const auto found = slot_of.find(node.get()); found != slot_of.end()) return found->second;
        Instruction instruction{node->op, node->value};
        for (size_t i = 0; i < node->args.size(); ++i)
            instruction.args[i] = self(self, node->args[i]);
        if (node->op == Op::Oracle) {
            // Nodes with the same clause share one oracle, even when their coordinate expressions
            // differ.
            const auto [slot, added] = oracle_of.try_emplace(node->clause.get(), uint32_t(m_oracles.size()));
            if (added) m_oracles.push_back(node->clause->get_oracle());
            instruction.oracle = slot->second;
        }
        const auto index = uint32_t(tape.instructions.size());
        tape.instructions.push_back(instruction);
        slot_of.emplace(node.get(), index);
        return index;
    };
    emit(emit, tree.root());
    m_tapes.push_back(std::move(tape));
}

TreeEvaluator::~TreeEvaluator() = default;

size_t TreeEvaluator::size() const {
    return m_tapes.back().instructions.size();
}

namespace {

/// Runs the tape over intervals; `slots` receives every instruction's range.
Interval run_intervals(const std::vector<Instruction>& code, std::vector<std::unique_ptr<Oracle>>& oracles,
                       const Point3f& lower, const Point3f& upper, std::vector<Interval>& slots) {
    slots.resize(code.size());
    for (size_t i = 0; i < code.size(); ++i) {
        const Instruction& in = code[i];
        const auto arg = [&](size_t k) { return slots[in.args[k]]; };
        Interval& out = slots[i];
        switch (in.op) {
            case Op::Constant: out = Interval::of(in.value, in.value); break;
            case Op::X: out = Interval::of(lower[0], upper[0]); break;
            case Op::Y: out = Interval::of(lower[1], upper[1]); break;
            case Op::Z: out = Interval::of(lower[2], upper[2]); break;
            case Op::Add: out = add(arg(0), arg(1)); break;
            // Subtraction adds the negated range, whose ends swap: [1, 2] minus [3, 5] is [1, 2]
            // plus [-5, -3], or [-4, -1].
            case Op::Sub: out = add(arg(0), Interval::of(-arg(1).upper, -arg(1).lower, arg(1).maybe_nan)); break;
            case Op::Mul: out = multiply(arg(0), arg(1)); break;
            case Op::Min:
                out = Interval::of(std::min(arg(0).lower, arg(1).lower), std::min(arg(0).upper, arg(1).upper),
                                   arg(0).maybe_nan || arg(1).maybe_nan);
                break;
            case Op::Max:
                out = Interval::of(std::max(arg(0).lower, arg(1).lower), std::max(arg(0).upper, arg(1).upper),
                                   arg(0).maybe_nan || arg(1).maybe_nan);
                break;
            case Op::Neg: out = Interval::of(-arg(0).upper, -arg(0).lower, arg(0).maybe_nan); break;
            case Op::Abs: out = abs_of(arg(0)); break;
            // The negative part is clamped to zero and reported through maybe_nan: [-4, 9] gives
            // [0, 3] with the flag set.
            case Op::Sqrt:
                out = Interval::of(std::sqrt(std::max(arg(0).lower, 0.0f)), std::sqrt(std::max(arg(0).upper, 0.0f)),
                                   arg(0).maybe_nan || arg(0).lower < 0);
                break;
            case Op::Square: out = square_of(arg(0)); break;
            // The oracle gets the ranges of its coordinate expressions, which differ from the
            // queried box once a remap was applied.
            case Op::Oracle:
                out = oracles[in.oracle]->eval_interval({arg(0).lower, arg(1).lower, arg(2).lower},
                                                        {arg(0).upper, arg(1).upper, arg(2).upper});
                break;
            case Op::Remap: throw Error("the tree must be flattened");
        }
    }
    return slots.back();
}

/// Value and gradient of each instruction.
struct Dual {
    float value = 0;
    Point3f d{};
};

Dual run_duals(const std::vector<Instruction>& code, std::vector<std::unique_ptr<Oracle>>& oracles, const Point3f& p,
               bool with_gradient, std::vector<Dual>& slots) {
    slots.resize(code.size());
    for (size_t i = 0; i < code.size(); ++i) {
        const Instruction& in = code[i];
        const auto arg = [&](size_t k) -> const Dual& { return slots[in.args[k]]; };
        Dual& out = slots[i];
        // The slots are reused between calls, and several cases write only the value, so an old
        // gradient must be cleared here.
        out = Dual{};
        // Applies the chain rule with da and db as the slopes for the two operands. For x * y at
        // (2, 3, 0) they are 3 and 2, giving (3, 2, 0). One-operand operations pass a zero db,
        // which keeps their meaningless second slot out of the sum.
        const auto combine = [&](float value, float da, float db) {
            out.value = value;
            if (!with_gradient) return;
            for (size_t k = 0; k < 3; ++k)
                out.d[k] = da * arg(0).d[k] + (db != 0 ? db * arg(1).d[k] : 0.0f);
        };
        switch (in.op) {
            case Op::Constant: out.value = in.value; break;
            case Op::X: out = {p[0], {1, 0, 0}}; break;
            case Op::Y: out = {p[1], {0, 1, 0}}; break;
            case Op::Z: out = {p[2], {0, 0, 1}}; break;
            case Op::Add: combine(arg(0).value + arg(1).value, 1, 1); break;
            case Op::Sub: combine(arg(0).value - arg(1).value, 1, -1); break;
            case Op::Mul: combine(arg(0).value * arg(1).value, arg(1).value, arg(0).value); break;
            case Op::Min: {
                // On a tie the first operand supplies value and gradient. A comparison with NaN is
                // false, so the first is also taken when either side is NaN.
                const bool first = !(arg(1).value < arg(0).value);
                combine(first ? arg(0).value : arg(1).value, first ? 1.0f : 0.0f, first ? 0.0f : 1.0f);
                break;
            }
            case Op::Max: {
                const bool first = !(arg(1).value > arg(0).value);
                combine(first ? arg(0).value : arg(1).value, first ? 1.0f : 0.0f, first ? 0.0f : 1.0f);
                break;
            }
            case Op::Neg: combine(-arg(0).value, -1, 0); break;
            case Op::Abs: combine(std::abs(arg(0).value), arg(0).value < 0 ? -1.0f : 1.0f, 0); break;
            case Op::Sqrt: {
                const float root = std::sqrt(arg(0).value);
                // The slope is 0.5 / root, for example 0.25 at an operand of 4. At zero, where it
                // would be infinite, and for a negative operand, whose root is NaN, a slope of 0
                // is used.
                combine(root, root > 0 ? 0.5f / root : 0.0f, 0);
                break;
            }
            case Op::Square: combine(arg(0).value * arg(0).value, 2 * arg(0).value, 0); break;
            case Op::Oracle: {
                const Point3f q{arg(0).value, arg(1).value, arg(2).value};
                Oracle& oracle = *oracles[in.oracle];
                // The oracle is queried at the values of its coordinate expressions, so the
                // gradient it returns is relative to those and not to p.
                out.value = oracle.eval_point(q);
                if (!with_gradient) break;
                // The chain rule through the coordinate expressions.
                const Point3f g = oracle.eval_features(q);
                for (size_t k = 0; k < 3; ++k)
                    out.d[k] = g[0] * arg(0).d[k] + g[1] * arg(1).d[k] + g[2] * arg(2).d[k];
                break;
            }
            case Op::Remap: throw Error("the tree must be flattened");
        }
    }
    return slots.back();
}

} // namespace

Interval TreeEvaluator::interval(const Point3f& lower, const Point3f& upper) {
    thread_local std::vector<Interval> slots;
    return run_intervals(m_tapes.back().instructions, m_oracles, lower, upper, slots);
}

// The pushed tape is valid only for points and boxes inside this one, and each call needs a
// matching pop. For min(x, y + 10) over the unit cube the sides span [0, 1] and [10, 11], so the
// new tape holds just x.
Interval TreeEvaluator::interval_and_push(const Point3f& lower, const Point3f& upper) {
    std::vector<Interval> slots;
    const std::vector<Instruction>& code = m_tapes.back().instructions;
    const Interval result = run_intervals(code, m_oracles, lower, upper, slots);
    // Follow the root's operands, taking only the winning side of a min or max whose sides do not overlap.
    std::vector<uint32_t> forward(code.size(), UINT32_MAX);
    std::vector<uint8_t> needed(code.size(), 0);
    // Returns the operand that decides a min or max throughout the box, or -1 to keep the
    // instruction. The comparisons are strict, so touching ranges keep both sides, as does a
    // possible NaN.
    const auto winner = [&](size_t i) -> int {
        const Instruction& in = code[i];
        if (in.op != Op::Min && in.op != Op::Max) return -1;
        const Interval& a = slots[in.args[0]];
        const Interval& b = slots[in.args[1]];
        if (a.maybe_nan || b.maybe_nan) return -1;
        if (in.op == Op::Min) return a.upper < b.lower ? 0 : b.upper < a.lower ? 1 : -1;
        return a.lower > b.upper ? 0 : b.lower > a.upper ? 1 : -1;
    };
    needed.back() = 1;
    // Operands have lower indices than their users, so going backwards settles whether a slot is
    // needed before its own operands are marked.
    for (size_t i = code.size(); i-- > 0;) {
        if (!needed[i]) continue;
        const int side = winner(i);
        // Relies on the order of the Op enumerators: no operands up to Z, one from Neg on, two in
        // between, with the oracle tested first. A new operation must fit this order, or wrong
        // slots are marked.
        const size_t count = code[i].op == Op::Oracle ? 3 : code[i].op <= Op::Z ? 0 : code[i].op >= Op::Neg ? 1 : 2;
        for (size_t k = 0; k < count; ++k)
            if (side < 0 || size_t(side) == k) needed[code[i].args[k]] = 1;
    }
    Tape pushed;
    for (size_t i = 0; i < code.size(); ++i) {
        if (!needed[i]) continue;
        const int side = winner(i);
        if (side >= 0) {
            // The min or max disappears and its users read the winner instead. The winner has a
            // lower index, so its new slot is already known.
            forward[i] = forward[code[i].args[size_t(side)]];
            continue;
        }
        Instruction in = code[i];
        for (uint32_t& a : in.args)
            if (a < forward.size() && forward[a] != UINT32_MAX) a = forward[a];
        forward[i] = uint32_t(pushed.instructions.size());
        pushed.instructions.push_back(in);
    }
    // A root that is a pruned min or max forwards to an earlier instruction: repeat it last as the result.
    if (forward.back() + 1 != pushed.instructions.size()) {
        Instruction copy = pushed.instructions[forward.back()];
        pushed.instructions.push_back(copy);
    }
    // This must come last: code refers into the top tape, and growing m_tapes may move it.
    m_tapes.push_back(std::move(pushed));
    return result;
}

// The full tape from the constructor must remain, so only pushed tapes can be removed.
void TreeEvaluator::pop() {
    VELTRIX_ASSERT(m_tapes.size() > 1);
    m_tapes.pop_back();
}

float TreeEvaluator::value(const Point3f& p) {
    thread_local std::vector<Dual> slots;
    return run_duals(m_tapes.back().instructions, m_oracles, p, false, slots).value;
}

// Where a min or max ties, this is the gradient of the first operand, not an average.
Point3f TreeEvaluator::gradient(const Point3f& p) {
    thread_local std::vector<Dual> slots;
    return run_duals(m_tapes.back().instructions, m_oracles, p, true, slots).d;
}

} // namespace veltrix::contouring
