/*
 * Triangulates the first ring of a polygon by ear clipping. `triangulate` turns the ring into a
 * circular linked list of pool nodes, and `cut_ears` cuts off corners that contain no other point,
 * appending three ring indices per triangle. When a full round finds no ear it escalates: first
 * drop degenerate points, then cut away small self-intersections, and last split the ring along a
 * diagonal and start again on both halves. Large rings also thread their nodes on a second list
 * sorted by z-order key, which narrows the search for blocking points. The pool, the key scale and
 * the output belong to the object, so one object handles one polygon at a time.
 */
#include "libs/veltrix/core/EarcutTriangulator.h"

#include <algorithm>

namespace veltrix {
namespace {

/// Rings of more points than this find ear candidates through the z-order index.
constexpr size_t kHashingThreshold = 80;
constexpr size_t kMinBlockSize = 256;
/// The z-order key quantises each coordinate to 15 bits.
constexpr double kKeyRange = 32767;

// Twice the signed area, negative for a counter-clockwise turn with y pointing up: (0,0), (1,0),
// (1,1) gives -1. Callers therefore read < 0 as a convex corner, 0 as collinear and > 0 as reflex.
template <typename N>
double area(const N* p, const N* q, const N* r) {
    return (q->y - p->y) * (r->x - q->x) - (q->x - p->x) * (r->y - q->y);
}

template <typename N>
bool equals(const N* p, const N* q) {
    return p->x == q->x && p->y == q->y;
}

// The comparisons include equality, so a point on the triangle's border counts as inside. The test
// expects the winding that `linked_ring` establishes.
template <typename N>
bool point_in_triangle(const N* a, const N* b, const N* c, const N* p) {
    return (c->x - p->x) * (a->y - p->y) >= (a->x - p->x) * (c->y - p->y) &&
           (a->x - p->x) * (b->y - p->y) >= (b->x - p->x) * (a->y - p->y) &&
           (b->x - p->x) * (c->y - p->y) >= (c->x - p->x) * (b->y - p->y);
}

int sign(double v) {
    return (v > 0) - (v < 0);
}

template <typename N>
bool on_segment(const N* p, const N* q, const N* r) {
    return q->x <= std::max(p->x, r->x) && q->x >= std::min(p->x, r->x) && q->y <= std::max(p->y, r->y) &&
           q->y >= std::min(p->y, r->y);
}

// Two segments cross when each one's ends lie on different sides of the other. The last tests
// catch collinear or touching cases, where an end with orientation 0 lies within the other
// segment's bounds.
template <typename N>
bool intersects(const N* p1, const N* q1, const N* p2, const N* q2) {
    const int o1 = sign(area(p1, q1, p2)), o2 = sign(area(p1, q1, q2));
    const int o3 = sign(area(p2, q2, p1)), o4 = sign(area(p2, q2, q1));
    if (o1 != o2 && o3 != o4) return true;
    return (o1 == 0 && on_segment(p1, p2, q1)) || (o2 == 0 && on_segment(p1, q2, q1)) ||
           (o3 == 0 && on_segment(p2, p1, q2)) || (o4 == 0 && on_segment(p2, q1, q2));
}

// Tells whether the diagonal from `a` to `b` starts out into the polygon. At a convex corner `b`
// must lie between both edges; at a reflex one it is enough that `b` is not in the wedge outside.
template <typename N>
bool locally_inside(const N* a, const N* b) {
    return area(a->prev, a, a->next) < 0 ? area(a, b, a->next) >= 0 && area(a, a->prev, b) >= 0
                                         : area(a, b, a->prev) < 0 || area(a, a->next, b) < 0;
}

template <typename N>
bool middle_inside(const N* a, const N* b) {
    const N* p = a;
    bool inside = false;
    const double px = (a->x + b->x) / 2, py = (a->y + b->y) / 2;
    do {
        // Even-odd ray test for the diagonal's midpoint. Comparing with > at both ends counts a
        // vertex level with the ray for one of two edges passing through it, not for both, and
        // leaves out horizontal edges, which would divide by zero.
        if (((p->y > py) != (p->next->y > py)) && p->next->y != p->y &&
            (px < (p->next->x - p->x) * (py - p->y) / (p->next->y - p->y) + p->x)) {
            inside = !inside;
        }
        p = p->next;
    } while (p != a);
    return inside;
}

template <typename N>
bool intersects_ring(const N* a, const N* b) {
    const N* p = a;
    do {
        // Edges that end at `a` or `b` touch the diagonal anyway and are skipped. The comparison
        // uses indices, not nodes, because `split_polygon` gives two nodes the same index.
        if (p->index != a->index && p->next->index != a->index && p->index != b->index && p->next->index != b->index &&
            intersects(p, p->next, a, b)) {
            return true;
        }
        p = p->next;
    } while (p != a);
    return false;
}

template <typename N>
bool is_valid_diagonal(const N* a, const N* b) {
    if (a->next->index == b->index || a->prev->index == b->index || intersects_ring(a, b)) return false;
    if (locally_inside(a, b) && locally_inside(b, a) && middle_inside(a, b) &&
        (area(a->prev, a, b->prev) != 0 || area(a, b->prev, b) != 0)) {
        return true;
    }
    // Two different points at the same place, both at reflex corners, may also be joined: the
    // diagonal has no length but separates the ring where it touches itself.
    return equals(a, b) && area(a->prev, a, a->next) > 0 && area(b->prev, b, b->next) > 0;
}

// Unlinks the node from the ring and from the z list, but leaves its own links intact. Callers
// rely on that when they step to `p->prev` or `p->next` after the removal.
template <typename N>
void remove_node(N* p) {
    p->next->prev = p->prev;
    p->prev->next = p->next;
    if (p->prev_z) p->prev_z->next_z = p->next_z;
    if (p->next_z) p->next_z->prev_z = p->prev_z;
}

/// Bottom-up merge sort of the z list by key; on equal keys the earlier run goes first.
template <typename N>
void sort_by_key(N* list) {
    for (size_t in_size = 1;; in_size *= 2) {
        N* p = list;
        list = nullptr;
        N* tail = nullptr;
        size_t num_merges = 0;
        while (p) {
            ++num_merges;
            N* q = p;
            size_t p_size = 0;
            for (size_t i = 0; i < in_size && q; ++i, q = q->next_z)
                ++p_size;
            size_t q_size = in_size;
            // Merges the run at `p`, already counted, with up to `in_size` nodes from `q`; the
            // second run may be short or empty at the end of the list.
            while (p_size > 0 || (q_size > 0 && q)) {
                N* e;
                if (p_size == 0) {
                    e = q, q = q->next_z, --q_size;
                } else if (q_size == 0 || !q || p->z <= q->z) {
                    e = p, p = p->next_z, --p_size;
                } else {
                    e = q, q = q->next_z, --q_size;
                }
                if (tail) {
                    tail->next_z = e;
                } else {
                    list = e;
                }
                e->prev_z = tail;
                tail = e;
            }
            p = q;
        }
        tail->next_z = nullptr;
        // A pass with a single merge has covered the whole list, so it is sorted. Otherwise the
        // run length doubles.
        if (num_merges <= 1) return;
    }
}

} // namespace

// Takes the next pool node, moving to another block when the current one is full. Blocks are
// separate arrays, so nodes keep their address as the pool grows, and the full assignment clears
// links left from an earlier polygon.
EarcutTriangulator::Node* EarcutTriangulator::create_node(uint32_t index, double x, double y) {
    if (m_used == m_block_size) {
        ++m_block;
        m_used = 0;
    }
    if (m_block == m_blocks.size()) m_blocks.push_back(std::make_unique<Node[]>(m_block_size));
    Node* node = &m_blocks[m_block][m_used++];
    *node = Node{.x = x, .y = y, .index = index};
    return node;
}

EarcutTriangulator::Node* EarcutTriangulator::insert_node(uint32_t index, const Point& point, Node* last) {
    Node* p = create_node(index, point[0], point[1]);
    if (!last) {
        p->prev = p->next = p;
    } else {
        p->next = last->next;
        p->prev = last;
        last->next->prev = p;
        last->next = p;
    }
    return p;
}

EarcutTriangulator::Node* EarcutTriangulator::linked_ring(const Ring& ring) {
    const size_t n = ring.size();
    double sum = 0;
    // The sum is positive for a counter-clockwise ring with y up. Such a ring is linked in its own
    // order and any other backwards, so the ear tests can assume one winding. For an empty ring `n
    // - 1` wraps, but the loop does not run.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        sum += (double(ring[j][0]) - ring[i][0]) * (double(ring[i][1]) + ring[j][1]);
    }
    Node* last = nullptr;
    if (sum > 0) {
        for (size_t i = 0; i < n; ++i)
            last = insert_node(uint32_t(i), ring[i], last);
    } else {
        for (size_t i = n; i-- > 0;)
            last = insert_node(uint32_t(i), ring[i], last);
    }
    // A closed ring repeats its first point at the end; one of the two nodes is dropped.
    if (last && equals(last, last->next)) {
        remove_node(last);
        last = last->next;
    }
    return last;
}

void EarcutTriangulator::triangulate(const std::vector<Ring>& polygon) {
    triangle_indices.clear();
    static const Ring kNoRing;
    const Ring& ring = polygon.empty() ? kNoRing : polygon.front();
    const size_t n = ring.size();
    m_hashing = n > kHashingThreshold;
    // The first polygon sizes the pool's blocks for the object's life.
    if (m_blocks.empty()) {
        // Room beyond `n` is kept because each split adds two nodes. A later, larger polygon
        // simply takes more blocks of the same size.
        m_block_size = std::max(kMinBlockSize, 3 * n / 2);
        m_blocks.push_back(std::make_unique<Node[]>(m_block_size));
    }
    triangle_indices.reserve(2 * n);

    // A ring that gives no triangle leaves the pool where it is; the next full triangulation rewinds it.
    Node* start = linked_ring(ring);
    if (!start || start->next == start->prev) return;
    if (m_hashing) {
        const Node* p = start;
        double max_x = p->x, max_y = p->y;
        m_min_x = p->x, m_min_y = p->y;
        do {
            m_min_x = std::min(m_min_x, p->x), m_min_y = std::min(m_min_y, p->y);
            max_x = std::max(max_x, p->x), max_y = std::max(max_y, p->y);
            p = p->next;
        } while (p != start);
        const double size = std::max(max_x - m_min_x, max_y - m_min_y);
        // One scale serves both axes and maps the longer side to 0..32767. If all points coincide
        // the scale is 0, and so are the keys.
        m_inv_size = size != 0 ? kKeyRange / size : 0;
    }
    cut_ears(start, 0);
    m_block = 0;
    m_used = 0;
}

// Interleaves the bits of the two quantised coordinates, x in the even places and y in the odd: qx
// = 3 and qy = 1 give 5 | 2 = 7. With 15 bits each the key stays below 2^30 and so is never
// negative for points within the bounds.
int32_t EarcutTriangulator::z_order(double x, double y) const {
    auto spread = [](uint32_t v) {
        v = (v | (v << 8)) & 0x00FF00FF;
        v = (v | (v << 4)) & 0x0F0F0F0F;
        v = (v | (v << 2)) & 0x33333333;
        v = (v | (v << 1)) & 0x55555555;
        return v;
    };
    const auto qx = static_cast<uint32_t>(static_cast<int32_t>((x - m_min_x) * m_inv_size));
    const auto qy = static_cast<uint32_t>(static_cast<int32_t>((y - m_min_y) * m_inv_size));
    return static_cast<int32_t>(spread(qx) | (spread(qy) << 1));
}

void EarcutTriangulator::index_curve(Node* start) {
    Node* p = start;
    do {
        // Zero means not yet computed, so keys survive a split and only the new nodes need one. A
        // point whose key really is 0 is just computed again.
        if (p->z == 0) p->z = z_order(p->x, p->y);
        p->prev_z = p->prev;
        p->next_z = p->next;
        p = p->next;
    } while (p != start);
    // Cuts the circle open before sorting, because `sort_by_key` needs a list that ends in null.
    p->prev_z->next_z = nullptr;
    p->prev_z = nullptr;
    sort_by_key(p);
}

EarcutTriangulator::Node* EarcutTriangulator::filter_points(Node* start, Node* end) {
    if (!end) end = start;
    Node* p = start;
    bool again;
    do {
        again = false;
        if (equals(p, p->next) || area(p->prev, p, p->next) == 0) {
            remove_node(p);
            // Removing a point changes the corner at its predecessor, so the walk steps back there
            // and makes that the new end. In a row of collinear points each is thus tested again
            // with its new neighbours.
            p = end = p->prev;
            if (p == p->next) break;
            again = true;
        } else {
            p = p->next;
        }
    } while (again || p != end);
    return end;
}

bool EarcutTriangulator::is_ear(const Node* ear) const {
    const Node *a = ear->prev, *b = ear, *c = ear->next;
    if (area(a, b, c) >= 0) return false;
    for (const Node* p = c->next; p != a; p = p->next) {
        // Only points at reflex or flat corners can block an ear; convex ones are ignored even
        // when they lie inside.
        if (point_in_triangle(a, b, c, p) && area(p->prev, p, p->next) >= 0) return false;
    }
    return true;
}

bool EarcutTriangulator::is_ear_hashed(const Node* ear) const {
    const Node *a = ear->prev, *b = ear, *c = ear->next;
    if (area(a, b, c) >= 0) return false;
    const double min_x = std::min({a->x, b->x, c->x}), min_y = std::min({a->y, b->y, c->y});
    const double max_x = std::max({a->x, b->x, c->x}), max_y = std::max({a->y, b->y, c->y});
    // Keys never decrease as either coordinate grows, so points inside the triangle's bounding box
    // have keys from `min_z` to `max_z`. Walking outwards from the ear until the key leaves that
    // range misses none, while points outside the box are sorted out by the exact test.
    const int32_t min_z = z_order(min_x, min_y), max_z = z_order(max_x, max_y);
    const auto blocks = [&](const Node* p) {
        return p != a && p != c && point_in_triangle(a, b, c, p) && area(p->prev, p, p->next) >= 0;
    };
    for (const Node* p = ear->next_z; p && p->z <= max_z; p = p->next_z) {
        if (blocks(p)) return false;
    }
    for (const Node* p = ear->prev_z; p && p->z >= min_z; p = p->prev_z) {
        if (blocks(p)) return false;
    }
    return true;
}

void EarcutTriangulator::cut_ears(Node* ear, int pass) {
    if (!ear) return;
    // Built at pass 0 only: passes 1 and 2 work on the same ring, whose z list `remove_node` keeps
    // up to date, whereas the halves of a split need lists of their own.
    if (pass == 0 && m_hashing) index_curve(ear);
    Node* stop = ear;
    while (ear->prev != ear->next) {
        Node* prev = ear->prev;
        Node* next = ear->next;
        if (m_hashing ? is_ear_hashed(ear) : is_ear(ear)) {
            triangle_indices.insert(triangle_indices.end(), {prev->index, ear->index, next->index});
            remove_node(ear);
            // Skips the neighbour, whose corner has just changed, and restarts the round. For a
            // counter-clockwise square 0 to 3 the walk begins at 3, emits 2, 3, 0, goes on at 1,
            // emits 0, 1, 2 and ends with two nodes left.
            ear = stop = next->next;
            continue;
        }
        ear = next;
        if (ear == stop) {
            if (pass == 0) {
                cut_ears(filter_points(ear), 1);
            } else if (pass == 1) {
                cut_ears(cure_local_intersections(filter_points(ear)), 2);
            } else {
                split_ring(ear);
            }
            return;
        }
    }
}

EarcutTriangulator::Node* EarcutTriangulator::cure_local_intersections(Node* start) {
    Node* p = start;
    do {
        Node* a = p->prev;
        Node* b = p->next->next;
        // Looks for an edge that crosses the next but one. The triangle `a`, `p`, `b` replaces the
        // crossing, and both nodes between `a` and `b` leave the ring.
        if (!equals(a, b) && intersects(a, p, p->next, b) && locally_inside(a, b) && locally_inside(b, a)) {
            triangle_indices.insert(triangle_indices.end(), {a->index, p->index, b->index});
            remove_node(p);
            remove_node(p->next);
            p = start = b;
        }
        // The extra conditions end the walk once the ring has shrunk to one or two nodes.
        p = p->next;
    } while (p != start && p != p->next && p != p->next->next);
    return filter_points(p);
}

// Tries node pairs until a valid diagonal turns up, then triangulates both halves from pass 0. If
// none exists, the rest of the ring yields no triangles.
void EarcutTriangulator::split_ring(Node* start) {
    Node* a = start;
    do {
        for (Node* b = a->next->next; b != a->prev; b = b->next) {
            if (a->index != b->index && is_valid_diagonal(a, b)) {
                Node* c = split_polygon(a, b);
                // Only the corners at the diagonal's ends have changed, so filtering begins there
                // and goes further only if it removes something.
                a = filter_points(a, a->next);
                c = filter_points(c, c->next);
                cut_ears(a, 0);
                cut_ears(c, 0);
                return;
            }
        }
        a = a->next;
    } while (a != start);
}

// Copies both ends so that each half owns a full ring: `a` leads straight to `b` in one, and the
// copy of `b` leads to the copy of `a` in the other. The old neighbours are read before any link
// changes. Returns a node of the second ring.
EarcutTriangulator::Node* EarcutTriangulator::split_polygon(Node* a, Node* b) {
    Node* a2 = create_node(a->index, a->x, a->y);
    Node* b2 = create_node(b->index, b->x, b->y);
    Node* an = a->next;
    Node* bp = b->prev;
    a->next = b;
    b->prev = a;
    a2->next = an;
    an->prev = a2;
    b2->next = a2;
    a2->prev = b2;
    bp->next = b2;
    b2->prev = bp;
    return b2;
}

} // namespace veltrix
