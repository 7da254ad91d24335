#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <Eigen/Geometry>

#include "libs/veltrix/contouring/DualContouring.h"
#include "libs/veltrix/contouring/ExpressionTree.h"
#include "libs/veltrix/contouring/ScalarField.h"

namespace veltrix::vesk {

/// One solid of a scene model: a two-dimensional profile, extruded or revolved, placed by a transform, and possibly
/// repeated, mirrored and widened.
struct Element {
    enum class Repeat : int32_t { None = 0, Linear = 1, Radial = 2, Invalid = 3 };
    enum class Mode : int32_t { Extrusion = 1, Revolution = 2 };
    /// A primitive type from here on stands for group (type − `kGroupReference`).
    static constexpr uint32_t kGroupReference = 256;

    struct Primitive {
        /// Profile parameters, by type.
        std::array<float, 6> p{};
        /// Profile kind 0 to 7, or a group reference.
        uint32_t type = 0;
        int32_t mode = int32_t(Mode::Extrusion);
        float half_length = 0;
        /// Distance of the profile from the revolution axis.
        float revolve_radius = 0;
        /// Tilt of the profile before revolution, radians.
        float revolve_angle = 0;

        /// In the primitive's frame: u across the profile is x, the profile's v is z, extrusion along y.
        Eigen::AlignedBox<float, 3> compute_bounding_box() const;
    };

    std::array<bool, 3> symmetry{};
    /// Only elements with operation 0 enlarge their group's box.
    int32_t operation = 0;
    float margin = 0;
    int32_t repeat = int32_t(Repeat::None);
    std::array<uint8_t, 3> repeat_counts{1, 1, 1};
    /// 0 x, 1 y, 2 z.
    uint8_t radial_axis = 0;
    /// Spacing of linear copies; x is also the radius of a radial repeat.
    std::array<float, 3> repeat_distances{};
    Primitive primitive;
    float offset = 0;
    std::array<double, 3> translation{};
    /// 0 none, 1 x, 2 y, 3 z: the scale on that axis is negated.
    int32_t mirror_axis = 0;
    /// A unit quaternion x, y, z, w.
    std::array<double, 4> rotation{0, 0, 0, 1};
    double scale = 1;

    /// In the element's frame, before its transform.
    Eigen::AlignedBox<float, 3> compute_bounding_box() const;
};

struct Group {
    std::vector<Element> elements;
};

/// Groups of elements; group 0 is the scene's root and always present.
struct Model {
    std::vector<Group> groups{Group{}};
};

/// The box of a group in its own frame; empty (minimum above maximum) when no element of operation 0 adds to it.
Eigen::AlignedBox<double, 3> compute_bbox_for_group(const Model& model, int group);

} // namespace veltrix::vesk

namespace veltrix::contouring::detail {

/// A scene model with the expression tree of the same shape, kept flattened and optimised. Both must outlive it.
class VeskField : public ScalarField {
public:
    VeskField(const vesk::Model& model, const ExpressionTree& tree);

    const vesk::Model& model() const { return *m_model; }
    const ExpressionTree& tree() const { return m_tree; }
    /// The root group's box grown by 1/254 of its largest extent on every side.
    BoundingBox compute_bbox() const;
    /// Meshes the tree itself over `compute_bbox`; an empty box gives an empty mesh.
    SurfaceMesh<float, uint32_t> dual_contour(const DualContouringOptions& options) const;

    /// Values of the tree for one worker, a batch at a time.
    class BatchedSampler {
    public:
        explicit BatchedSampler(const VeskField& field);
        /// `positions` holds x, y, z triples; `values` receives one value for each and must be long enough.
        void eval_values(std::span<const float> positions, std::span<float> values);

    private:
        TreeEvaluator m_evaluator;
    };

private:
    const vesk::Model* m_model;
    ExpressionTree m_tree;
};

} // namespace veltrix::contouring::detail
