/*
 * Bounds a scene model from the inside out and evaluates or meshes the expression tree that goes
 * with it. A profile's box becomes a primitive's box, then an element's with offset and repeats,
 * and `group_box` carries it through the element's transform, following group references
 * recursively. `VeskField` takes its box from the model alone and its values from the tree alone,
 * so the two must describe the same shape. `dual_contour` computes the box first and meshes the
 * tree inside it, while a sampler prunes its evaluator to the batch it is given.
 */
#include "libs/veltrix/contouring/VeskField.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"

namespace veltrix::vesk {

namespace {

using BoxF = Eigen::AlignedBox<float, 3>;
using BoxD = Eigen::AlignedBox<double, 3>;

/// `box` grown by `amount` on every side.
template <typename Box>
void grow(Box& box, typename Box::Scalar amount) {
    box.min().array() -= amount;
    box.max().array() += amount;
}

/// The profile's box: u across, v along.
struct Profile {
    float u_min, u_max, v_min, v_max;
};

/// `value` when it is strictly greater than `current`.
float raise(float current, float value) {
    return value > current ? value : current;
}

// Follows the centre line of half thickness h: a straight b, an arc of radius a through theta,
// then a straight c. (u1, x1) is the end of the arc and (u2, x2) the end of the last straight. The
// terms in h sin and h cos are the two edges on either side of those ends.
Profile bent_profile(const std::array<float, 6>& p) {
    const float theta = p[0], a = p[1], b = p[2], c = p[3], h = p[4] / 2, e = p[5];
    const float x1 = a * (1 - std::cos(theta)), u1 = a * std::sin(theta) + b;
    const float x2 = x1 + c * std::sin(theta), u2 = u1 + c * std::cos(theta);
    float u_max = 0, v_max = 0;
    // Past a quarter turn the arc has already gone through its greatest u, a + b on the centre
    // line, so its end no longer bounds it. With a = 1, b = 2, h = 1 and theta = π that gives 4,
    // though the arc ends at u1 = 2.
    if (std::cos(theta) < 0) {
        u_max = raise(b, a + b + h);
        v_max = raise(h, a);
    } else {
        u_max = raise(raise(b, u1 + h * std::sin(theta)), u1 - h * std::sin(theta));
        v_max = raise(raise(h, x1 - h * std::cos(theta)), x1 + h * std::cos(theta));
    }
    u_max = raise(raise(u_max, u2 + h * std::sin(theta)), u2 - h * std::sin(theta));
    v_max = raise(raise(v_max, x2 - h * std::cos(theta)), x2 + h * std::cos(theta));
    return {-(u_max + e), u_max + e, -(h + e), v_max + e};
}

Profile tapered_profile(const std::array<float, 6>& p) {
    const float a = p[0], b = p[1], c = p[2], d = p[3];
    float w = std::max(c, b);
    // Guards the division by d; with d = 0 the wider of b and c stands.
    if (d > 0) {
        const float f = (a + b + c) * 0.5f / d;
        const float g = (f - b) * (f - b);
        const float k = (f - c) * (f - c) - g;
        // Holds only when the widest point lies between the two ends, and fails for a = 0, so the
        // division by 2a is never reached with zero. For a = 2, b = 1, c = 0.5, d = 1: f = 1.75, g
        // = 0.5625, k = 1, k2 = -0.75, and w = 1.75.
        if (a * a > std::abs(k)) {
            const float k2 = (k - a * a) / (2 * a);
            w = std::max(f - std::sqrt(g - k2 * k2), w);
        }
    }
    return {-w, w, -b, a + c};
}

} // namespace

BoxF Element::Primitive::compute_bounding_box() const {
    const float big = std::numeric_limits<float>::max();
    // Starts inverted, so a type without a case of its own leaves an empty profile.
    Profile profile{big, -big, big, -big};
    switch (type) {
        case 0: profile = {-p[0], p[0], -p[1], p[1]}; break;
        case 1: profile = {-p[0], p[0], -p[0], p[0]}; break;
        case 2: profile = {-p[0], p[0], -p[1], p[0]}; break;
        case 3: profile = {0, p[0], 0, p[0]}; break;
        case 4: profile = bent_profile(p); break;
        case 5: profile = {std::min(p[2], -p[0]), std::max(p[0], p[2]), -p[1], p[1]}; break;
        case 6: profile = tapered_profile(p); break;
        case 7: VELTRIX_ASSERT_MSG(false, "Vesk primitive bounding box type error."); break;
        default: break;
    }
    switch (Mode(mode)) {
        case Mode::Extrusion:
            return BoxF(Eigen::Vector3f(profile.u_min, -half_length, profile.v_min),
                        Eigen::Vector3f(profile.u_max, half_length, profile.v_max));
        case Mode::Revolution: {
            // The box of the profile's box turned by the tilt about its origin.
            const float c = std::cos(revolve_angle), s = std::sin(revolve_angle);
            Profile turned{big, -big, big, -big};
            for (const float u : {profile.u_min, profile.u_max})
                for (const float v : {profile.v_min, profile.v_max}) {
                    // At a quarter turn c = 0 and s = 1, so the corner (1, -3) goes to (3, 1).
                    const float tu = c * u - s * v, tv = s * u + c * v;
                    turned = {std::min(turned.u_min, tu), std::max(turned.u_max, tu), std::min(turned.v_min, tv),
                              std::max(turned.v_max, tv)};
                }
            const float lo = turned.u_min - revolve_radius, hi = turned.u_max + revolve_radius;
            return BoxF(Eigen::Vector3f(lo, lo, turned.v_min), Eigen::Vector3f(hi, hi, turned.v_max));
        }
    }
    return BoxF();
}

BoxF Element::compute_bounding_box() const {
    BoxF box = primitive.compute_bounding_box();
    // The offset comes before the repeat, so the copies are spread from the widened box.
    grow(box, offset);
    switch (Repeat(repeat)) {
        case Repeat::Linear:
            for (size_t k = 0; k < 3; ++k)
                if (repeat_counts[k] > 1) {
                    // Copies are centred on the original: three at distance 2 reach 2 further each
                    // way, taking [-1, 1] to [-3, 3].
                    const float reach = float(repeat_counts[k] - 1) * 0.5f * repeat_distances[k];
                    box.min()[Eigen::Index(k)] -= reach;
                    box.max()[Eigen::Index(k)] += reach;
                }
            break;
        case Repeat::Radial: {
            const Eigen::Index k = radial_axis % 3, i = (k + 1) % 3, j = (k + 2) % 3;
            const Eigen::Vector3f& corner = box.max();
            // `corner` refers to `box.max()` itself, so r must be computed before the box is
            // overwritten.
            const float r = std::sqrt(corner[i] * corner[i] + corner[j] * corner[j]) + repeat_distances[0];
            box.min()[i] = box.min()[j] = -r;
            box.max()[i] = box.max()[j] = r;
            break;
        }
        case Repeat::Invalid: VELTRIX_ASSERT_MSG(false, "Vesk repeat type error"); break;
        default: break;
    }
    return box;
}

namespace {

/// Translation × rotation × scale, the scale negated on the mirror axis.
Eigen::Affine3d element_transform(const Element& element) {
    const auto [x, y, z, w] = element.rotation;
    Eigen::Vector3d scale = Eigen::Vector3d::Constant(element.scale);
    if (element.mirror_axis >= 1 && element.mirror_axis <= 3) scale[element.mirror_axis - 1] *= -1;
    // Applied right to left: scale and mirror, then rotate, then translate. Eigen's constructor
    // takes w first, whereas the element stores it last.
    return Eigen::Translation3d(element.translation[0], element.translation[1], element.translation[2]) *
           Eigen::Quaterniond(w, x, y, z) * Eigen::Scaling(scale);
}

/// `inside` marks the groups on the way down from the first call, so that a cycle of references is refused.
BoxD group_box(const Model& model, int group, std::vector<uint8_t>& inside) {
    VELTRIX_ASSERT_MSG(group >= 0, "group id is negative");
    VELTRIX_ASSERT_MSG(size_t(group) < model.groups.size(), "group id is beyond the model's groups");
    VELTRIX_ASSERT_MSG(!inside[size_t(group)], "the model's groups refer to each other in a cycle");
    inside[size_t(group)] = 1;
    BoxD result;
    for (const Element& element : model.groups[size_t(group)].elements) {
        BoxD box;
        // The element's own offset and repeat are not applied to a referenced group; transform,
        // symmetry and margin are.
        if (element.primitive.type >= Element::kGroupReference) {
            box = group_box(model, int(element.primitive.type - Element::kGroupReference), inside);
            if (box.isEmpty()) continue;
        } else {
            box = element.compute_bounding_box().cast<double>();
        }
        box.transform(element_transform(element));
        // Symmetry copies the positive side to the negative: [1, 3] becomes [-3, 3], while [-4,
        // -2] stays as it is.
        for (Eigen::Index k = 0; k < 3; ++k)
            if (element.symmetry[size_t(k)] && box.max()[k] > 0) box.min()[k] = std::min(box.min()[k], -box.max()[k]);
        // Added after the transform, so the margin is in the group's units and the element's scale
        // does not affect it.
        grow(box, double(element.margin));
        if (element.operation == 0) result.extend(box);
    }
    // Unmarked on the way out, so that two elements may refer to the same group; only a group
    // still being visited counts as a cycle.
    inside[size_t(group)] = 0;
    return result;
}

} // namespace

BoxD compute_bbox_for_group(const Model& model, int group) {
    std::vector<uint8_t> inside(model.groups.size(), 0);
    return group_box(model, group, inside);
}

} // namespace veltrix::vesk

namespace veltrix::contouring::detail {

VeskField::VeskField(const vesk::Model& model, const ExpressionTree& tree)
    : m_model(&model), m_tree(tree.flatten().optimize()) {
    VELTRIX_ASSERT_MSG(!model.groups.empty(), "a model has its root group");
}

BoundingBox VeskField::compute_bbox() const {
    Eigen::AlignedBox<double, 3> box = vesk::compute_bbox_for_group(*m_model, 0);
    if (!box.isEmpty()) {
        // Each side moves out by 1/254 of the largest extent, which then fills 254 of 256 parts of the grown box.
        const double margin = box.sizes().maxCoeff() / 254;
        box.min().array() -= margin;
        box.max().array() += margin;
    }
    return {{float(box.min()[0]), float(box.min()[1]), float(box.min()[2])},
            {float(box.max()[0]), float(box.max()[1]), float(box.max()[2])}};
}

SurfaceMesh<float, uint32_t> VeskField::dual_contour(const DualContouringOptions& options) const {
    const BoundingBox box = compute_bbox();
    const auto& [low, high] = box;
    // Written as a negation so that a NaN corner also counts as empty.
    if (!(low[0] < high[0] && low[1] < high[1] && low[2] < high[2])) {
        logger().warn("empty bbox detected, returning empty mesh");
        return SurfaceMesh<float, uint32_t>(3);
    }
    logger().debug("using the model's own expression tree");
    if (!options.hard_edges) logger().warn("the model's expression tree keeps its hard edges");
    return render_dual_mesh(m_tree, box, options);
}

VeskField::BatchedSampler::BatchedSampler(const VeskField& field) : m_evaluator(field.tree()) {}

void VeskField::BatchedSampler::eval_values(std::span<const float> positions, std::span<float> values) {
    // Comes before the size check: an empty `values` is accepted with any number of positions.
    if (values.empty()) return;
    const size_t n = positions.size() / 3;
    VELTRIX_ASSERT(values.size() >= n);
    if (n == 0) return;
    Point3f lower{positions[0], positions[1], positions[2]};
    Point3f upper = lower;
    for (size_t i = 1; i < n; ++i)
        for (size_t k = 0; k < 3; ++k) {
            lower[k] = std::min(lower[k], positions[3 * i + k]);
            upper[k] = std::max(upper[k], positions[3 * i + k]);
        }
    // The pushed box encloses the whole batch, so parts of the tree that cannot matter inside it
    // are dropped for each of the values below. The pop must follow, or the next batch would be
    // evaluated with a tree pruned for this one.
    m_evaluator.interval_and_push(lower, upper);
    for (size_t i = 0; i < n; ++i)
        values[i] = m_evaluator.value({positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]});
    m_evaluator.pop();
}

} // namespace veltrix::contouring::detail
