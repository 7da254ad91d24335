#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace veltrix {

/// Cuts one ring of 2-D points into triangles by ear clipping, with a z-order index for rings of more than 80
/// points and recovery passes for rings that run out of ears (small self-intersections, then a split along a valid
/// diagonal). Reuse one object for many polygons: its node pool survives between calls.
class EarcutTriangulator {
public:
    using Point = std::array<float, 2>;
    using Ring = std::vector<Point>;

    /// Triangulates the first ring of `polygon` into `triangle_indices`: three ring positions per triangle,
    /// counter-clockwise. Repeated and collinear points are dropped; what cannot be cut gives no triangle.
    void triangulate(const std::vector<Ring>& polygon);

    std::vector<uint32_t> triangle_indices;

private:
    struct Node {
        double x = 0;
        double y = 0;
        Node* prev = nullptr;
        Node* next = nullptr;
        int32_t z = 0;
        uint32_t index = 0;
        Node* prev_z = nullptr;
        Node* next_z = nullptr;
    };

    Node* create_node(uint32_t index, double x, double y);
    Node* insert_node(uint32_t index, const Point& point, Node* last);
    Node* linked_ring(const Ring& ring);
    Node* filter_points(Node* start, Node* end = nullptr);
    void cut_ears(Node* ear, int pass);
    bool is_ear(const Node* ear) const;
    bool is_ear_hashed(const Node* ear) const;
    Node* cure_local_intersections(Node* start);
    void split_ring(Node* start);
    Node* split_polygon(Node* a, Node* b);
    void index_curve(Node* start);
    int32_t z_order(double x, double y) const;

    bool m_hashing = false;
    double m_min_x = 0;
    double m_min_y = 0;
    double m_inv_size = 0;
    std::vector<std::unique_ptr<Node[]>> m_blocks;
    size_t m_block_size = 0;
    size_t m_block = 0;
    size_t m_used = 0;
};

} // namespace veltrix
