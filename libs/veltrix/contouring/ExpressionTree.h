#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace veltrix::contouring {

using Point3f = std::array<float, 3>;

/// A range of values. Bounds that are NaN, or a lower bound above the upper one, make the empty (NaN, NaN) range.
struct Interval {
    float lower = 0;
    float upper = 0;
    /// Some value in the range may be NaN.
    bool maybe_nan = false;

    static Interval of(float lower, float upper, bool maybe_nan = false);
    bool contains_zero() const { return maybe_nan || !(lower > 0 || upper < 0); }
};

/// A leaf of an expression tree that answers its queries itself, such as a sampled grid. One `Oracle` serves one
/// evaluator on one thread at a time; a clause makes as many as there are evaluators.
class Oracle {
public:
    /// The most points that one `eval_array` call takes.
    static constexpr size_t kBatch = 256;

    virtual ~Oracle();
    /// Bounds of the field over the box from `lower` to `upper`.
    virtual Interval eval_interval(const Point3f& lower, const Point3f& upper) = 0;
    virtual float eval_point(const Point3f& p) = 0;
    /// One value per point, at most `kBatch` points.
    virtual void eval_array(std::span<const Point3f> points, std::span<float> out);
    /// The field's unit gradient at `p`, or zero where the oracle reports no features.
    virtual Point3f eval_features(const Point3f& p) = 0;
};

class OracleClause {
public:
    virtual ~OracleClause();
    virtual std::unique_ptr<Oracle> get_oracle() const = 0;
    virtual std::string name() const = 0;
};

/// A shape as an expression of x, y and z: negative inside. Trees share their nodes and are cheap to copy. A tree
/// is meshed once it is flattened (no coordinate remapping left) and optimised (identical sub-trees merged).
class ExpressionTree {
public:
    enum class Op : uint8_t { Constant, X, Y, Z, Add, Sub, Mul, Min, Max, Neg, Abs, Sqrt, Square, Remap, Oracle };
    /// Bit 0 of the handle's flag word.
    static constexpr uint32_t kOptimized = 1u << 0;
    /// Bit 0 of the node's flag word.
    static constexpr uint32_t kHasRemap = 1u << 0;

    struct Node;

    static ExpressionTree constant(float value);
    static ExpressionTree x();
    static ExpressionTree y();
    static ExpressionTree z();
    /// A leaf that the clause's oracles evaluate; the tree owns the clause.
    static ExpressionTree oracle(std::unique_ptr<const OracleClause> clause);

    friend ExpressionTree operator+(const ExpressionTree& a, const ExpressionTree& b);
    friend ExpressionTree operator-(const ExpressionTree& a, const ExpressionTree& b);
    friend ExpressionTree operator*(const ExpressionTree& a, const ExpressionTree& b);
    friend ExpressionTree operator-(const ExpressionTree& a);
    friend ExpressionTree min(const ExpressionTree& a, const ExpressionTree& b);
    friend ExpressionTree max(const ExpressionTree& a, const ExpressionTree& b);
    friend ExpressionTree abs(const ExpressionTree& a);
    friend ExpressionTree sqrt(const ExpressionTree& a);
    friend ExpressionTree square(const ExpressionTree& a);
    /// This shape with x, y and z replaced by the given expressions.
    ExpressionTree remap(const ExpressionTree& x, const ExpressionTree& y, const ExpressionTree& z) const;

    /// The same shape with every remapping applied.
    ExpressionTree flatten() const;
    /// The same shape with identical sub-trees merged; its handle is marked optimised.
    ExpressionTree optimize() const;
    /// The handle's flag word, then the node's.
    std::pair<uint32_t, uint32_t> flags() const;

    const std::shared_ptr<const Node>& root() const { return m_root; }

private:
    explicit ExpressionTree(std::shared_ptr<const Node> root, uint32_t handle_flags = 0)
        : m_root(std::move(root)), m_handle_flags(handle_flags) {}
    static ExpressionTree make(Op op, std::vector<std::shared_ptr<const Node>> args, float value = 0);

    std::shared_ptr<const Node> m_root;
    uint32_t m_handle_flags = 0;
};

/// A flattened tree compiled for evaluation, with its own oracles: one per thread. `push` narrows it to a box, where
/// the min and max nodes whose one side always wins drop the other.
class TreeEvaluator {
public:
    explicit TreeEvaluator(const ExpressionTree& tree);
    ~TreeEvaluator();
    TreeEvaluator(const TreeEvaluator&) = delete;
    TreeEvaluator& operator=(const TreeEvaluator&) = delete;

    /// Bounds of the shape over the box; the evaluator stays as it was.
    Interval interval(const Point3f& lower, const Point3f& upper);
    /// The bounds over the box, after which the evaluator works on the instructions that the box needs, until `pop`.
    /// Pushes nest.
    Interval interval_and_push(const Point3f& lower, const Point3f& upper);
    void pop();
    float value(const Point3f& p);
    /// The gradient of the shape; an oracle contributes its reported unit gradient.
    Point3f gradient(const Point3f& p);
    /// How many instructions the evaluator runs now.
    size_t size() const;

    /// The compiled instructions, defined with the evaluator.
    struct Tape;

private:
    std::vector<std::unique_ptr<Oracle>> m_oracles;
    std::vector<Tape> m_tapes;
};

} // namespace veltrix::contouring
