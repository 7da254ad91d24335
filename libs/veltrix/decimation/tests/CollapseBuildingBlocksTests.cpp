/*
 * Checks the parts that edge collapse is built from, each by itself and without decimating a mesh:
 * quadrics, edge costs, the two priority queues and the set of active elements. Results are held
 * against values worked out by hand, formulas written out in the test, or a std::set model driven
 * by the same operations. The random tests use fixed seeds, so a failure comes back on the next
 * run. Where a component reports through the log, LogLines captures the text and the wording is
 * checked too.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/testing/TestMeshes.h"
#include "libs/veltrix/core/tests/LogLines.h"
#include "libs/veltrix/decimation/ActiveElementSet.h"
#include "libs/veltrix/decimation/EdgeCollapsePolicy.h"
#include "libs/veltrix/decimation/FeatureQuadric.h"
#include "libs/veltrix/decimation/IndexedPriorityQueue.h"
#include "libs/veltrix/decimation/Quadric.h"

using namespace veltrix;
using namespace veltrix::decimation;
using ::testing::HasSubstr;
using veltrix::fixtures::failure_text;
using veltrix::fixtures::runtime_failure_text;

TEST(Quadric, PointsPlanesAndTrianglesMeasureWhatTheySay) {
    const Vector3d p{1, 2, 3}, q{3, -2, 5};
    const Quadric two_points = point_quadric(p, 1) + point_quadric(q, 1);
    // The sum of squared distances to two points is smallest halfway between them.
    const Vector3d middle = two_points.minimizer();
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(middle[k], (p[k] + q[k]) / 2, 1e-12);
    // The points differ by (2, -4, 2), a squared distance of 24. The middle is half as far from
    // each, which gives 24 / 4 = 6 per point and 12 in all.
    EXPECT_NEAR(two_points(middle), (4 + 16 + 4) / 2.0, 1e-9);

    const Quadric floor = plane_quadric({5, -7, 0}, {0, 0, 1});
    // Only the distance along the normal counts: z = -2 gives 4, whatever x and y are.
    EXPECT_NEAR(floor({0.3, 9, -2}), 4, 1e-12);

    const Vector3d a{0, 0, 1}, b{2, 0, 1}, c{0, 3, 1};
    const Quadric triangle = triangle_quadric(a, b, c);
    // The legs are 2 and 3, so twice the area is 6. The point lies 3 above the plane z = 1, and
    // the error is 9 · 36 = 324.
    EXPECT_NEAR(triangle({1, 1, 4}), 9 * std::pow(2 * 3.0, 2), 1e-9) << "plane error times (twice the area)²";
    // These three corners lie on one line, so the normal and the whole quadric are exactly zero,
    // even for a point far away.
    EXPECT_EQ(triangle_quadric(a, b, {4, 0, 1})({0, 5, 7}), 0);

    const Quadric plain = plane_quadric(p, {0, 1, 0});
    // With both deviations zero, the probabilistic form must reduce to the plain one.
    const Quadric same = probabilistic_plane_quadric(p, {0, 1, 0}, 0, 0);
    EXPECT_EQ(plain.to_string(), same.to_string());
    // A single plane leaves two directions free, so its plain quadric has no unique minimizer.
    // With nonzero deviations the minimizer must be finite.
    const Vector3d x = probabilistic_plane_quadric(p, {0, 1, 0}, 0.1, 0.01).minimizer();
    EXPECT_TRUE(std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]));
    EXPECT_EQ(Quadric{}.to_string(), "A=0 0 0 0 0 0, b=0 0 0, c=0");

    Quadric broken;
    broken.b1 = std::numeric_limits<double>::quiet_NaN();
    fixtures::LogLines log;
    EXPECT_EQ(runtime_failure_text([&] { broken.validate(); }), "Numerical issues");
    EXPECT_THAT(log.text(), HasSubstr("Invalid quadric: A=0 0 0 0 0 0, b=0 nan 0, c=0"));
}

TEST(Quadric, ProbabilisticQuadricsSumTheirTermsInTheOrderOfTheirFormulas) {
    // The expected coefficients are the formulas as written, summed left to right: A = n nᵀ + s·ΣM(side) + 6s²·I,
    // b = det·n − s·Σ(side × cross) + 2s²·Σp, c = det² + s·Σ|cross|² + 2s²·Σ|p|² + 6s³ for a triangle, and
    // c = sn·|p|² + d² + sp·|n|² + 3·sp·sn for a plane. Another order rounds some of them otherwise.
    std::mt19937 random(3);
    // The standard leaves the algorithm of this distribution open, so the points may differ
    // between libraries. That does no harm, as each trial computes its own expected values.
    std::uniform_real_distribution<double> coordinate(-10, 10);
    const auto point = [&] { return Vector3d{coordinate(random), coordinate(random), coordinate(random)}; };
    const auto coefficients = [](const Quadric& q) {
        return std::vector<double>{q.a00, q.a01, q.a02, q.a11, q.a12, q.a22, q.b0, q.b1, q.b2, q.c};
    };
    for (int trial = 0; trial < 2000; ++trial) {
        const Vector3d p = point(), q = point(), r = point();
        const double sigma = std::abs(coordinate(random)) / 10;
        const double s = sigma * sigma;
        const Vector3d pq = cross(p, q), qr = cross(q, r), rp = cross(r, p);
        // This sum equals the cross product of two sides: a normal as long as twice the triangle's
        // area.
        const Vector3d n{pq[0] + qr[0] + rp[0], pq[1] + qr[1] + rp[1], pq[2] + qr[2] + rp[2]};
        const double det = dot(r, pq);
        // The order of the entries here and in the next array matters: the terms are added first
        // to last, and floating-point addition is not associative.
        const Vector3d sides[3] = {sub(q, r), sub(p, q), sub(r, p)};
        const Vector3d turns[3] = {cross(sub(p, q), pq), cross(sub(q, r), qr), cross(sub(r, p), rp)};
        // Entry (i, j) of |v|²·I − v·vᵀ, the M(side) of the formula for A.
        const auto m = [&](const Vector3d& v, size_t i, size_t j) { return (i == j ? dot(v, v) : 0) - v[i] * v[j]; };
        const auto a = [&](size_t i, size_t j) {
            return n[i] * n[j] + s * (m(sides[0], i, j) + m(sides[1], i, j) + m(sides[2], i, j)) +
                   6 * (s * s) * (i == j ? 1 : 0);
        };
        const auto b = [&](size_t i) {
            return det * n[i] - s * (turns[0][i] + turns[1][i] + turns[2][i]) + 2 * (s * s) * (p[i] + q[i] + r[i]);
        };
        const double c = det * det + s * (dot(pq, pq) + dot(qr, qr) + dot(rp, rp)) +
                         2 * (s * s) * (dot(p, p) + dot(q, q) + dot(r, r)) + 6 * (s * s * s);
        const std::vector<double> triangle{a(0, 0), a(0, 1), a(0, 2), a(1, 1), a(1, 2), a(2, 2), b(0), b(1), b(2), c};
        // The comparison is exact, with no tolerance, so a regrouped sum that rounds differently
        // in one coefficient fails.
        ASSERT_EQ(coefficients(probabilistic_triangle_quadric(p, q, r, sigma)), triangle) << trial;

        const double length = std::sqrt(dot(n, n));
        const Vector3d unit{n[0] / length, n[1] / length, n[2] / length};
        // The normal's deviation is a seventh of the position's, so swapping the two arguments
        // would change the result.
        const double sp = sigma * sigma, sn = (sigma / 7) * (sigma / 7), d = dot(unit, p);
        // The squared length of the unit normal is computed, not replaced by 1, because rounding
        // can leave it slightly off.
        const double plane_c = sn * dot(p, p) + d * d + sp * dot(unit, unit) + 3 * sp * sn;
        ASSERT_EQ(probabilistic_plane_quadric(p, unit, sigma, sigma / 7).c, plane_c) << trial;
    }
}

TEST(Quadric, NamesAndAreas) {
    EXPECT_EQ(to_string(QuadricType::PQ_PLANE), "PQ_PLANE");
    EXPECT_EQ(to_string(QuadricType::Q_TRIANGLE), "Q_TRIANGLE");
    // Numbers cast from outside the named kinds must fail on both ends of the range, not yield
    // some text.
    EXPECT_EQ(runtime_failure_text([] { to_string(QuadricType(4)); }), "Invalid quadric type");
    EXPECT_EQ(runtime_failure_text([] { to_string(QuadricType(-1)); }), "Invalid quadric type");
    EXPECT_DOUBLE_EQ(triangle_area_from_lengths(3, 4, 5), 6);
    EXPECT_DOUBLE_EQ(triangle_area_from_lengths(5, 3, 4), 6);
    // Sides 1, 1, 2 lie flat and have no area. Sides 1, 2, 4 cannot close at all: Heron's product
    // is 3.5 · 2.5 · 1.5 · (−0.5), whose root would be NaN, so the area must come out as 0.
    EXPECT_EQ(triangle_area_from_lengths(1, 1, 2), 0);
    EXPECT_EQ(triangle_area_from_lengths(1, 2, 4), 0);
    // An equilateral triangle scores √3/2, not 1.
    EXPECT_NEAR(triangle_quality({0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(0.75), 0}), std::sqrt(3.0) / 2, 1e-12);
    EXPECT_EQ(triangle_quality({0, 0, 0}, {1, 0, 0}, {2, 0, 0}), 0);
}

TEST(Quadric, FeatureQuadricsRefuseACoefficientThatIsNotFinite) {
    // Each form logs its own line with the coefficients and then stops the decimation, whether A, b or c is broken.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* where;
        double value;
    } breaks[] = {{"A", nan}, {"b", inf}, {"c", -inf}};
    for (const auto& broken : breaks) {
        SCOPED_TRACE(broken.where);
        DynamicQuadric dynamic;
        dynamic.resize(5);
        for (size_t j = 0; j < 5; ++j)
            dynamic.A[j * 5 + j] = 1;
        // The reference points into the quadric itself, so it must be taken after the resize. A[6]
        // is row 1, column 1 of the 5 × 5 matrix.
        double& coefficient = broken.where[0] == 'A' ? dynamic.A[6] : broken.where[0] == 'b' ? dynamic.b[2] : dynamic.c;
        EXPECT_NO_THROW(dynamic.validate());
        Quadric5 fixed = Quadric5::from(dynamic);
        CompactQuadricMatrix rows;
        // Two rows are made and only row 1 is filled, so row 0 can show at the end that a broken
        // neighbour does not affect it.
        rows.resize(2, 5);
        rows.add_quadric(1, dynamic);
        EXPECT_NO_THROW(fixed.validate());
        EXPECT_NO_THROW(rows.validate_row(1));

        coefficient = broken.value;
        // The fixed form was made from the quadric while that was still finite, so it has to be
        // made again to carry the broken coefficient.
        fixed = Quadric5::from(dynamic);
        // Row 1 still holds the finite quadric, and a finite number plus NaN or an infinity is not
        // finite, so the row needs no clearing first.
        rows.add_quadric(1, dynamic);
        for (const auto& [name, check, line] :
             {std::tuple<const char*, std::function<void()>, const char*>{"dense", [&] { dynamic.validate(); },
                                                                          "Invalid quadric:\n"},
              {"five features", [&] { fixed.validate(); }, "Invalid quadric:\n"},
              {"compact row", [&] { rows.validate_row(1); }, "Invalid compact quadric:\n"}}) {
            fixtures::LogLines log;
            EXPECT_EQ(runtime_failure_text(check), "Numerical issues") << name;
            EXPECT_THAT(log.text(), HasSubstr(line)) << name;
            // The value −inf is covered as well, since its text contains "inf".
            EXPECT_THAT(log.text(), HasSubstr(std::isnan(broken.value) ? "nan" : "inf")) << name;
        }
        EXPECT_NO_THROW(rows.validate_row(0)) << "the other rows are untouched";
    }
}

// The refusal bound is exclusive: kRefused itself is turned away and the next double towards zero
// is queued. Negative costs are accepted, and an accepted cost logs nothing.
TEST(IndexedPriorityQueue, OnlyAFiniteCostThatAllowsTheCollapseIsQueued) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double cost;
        bool queued;
        const char* line;
    } cases[] = {{std::numeric_limits<double>::quiet_NaN(), false, "Non-finite edge cost for e7"},
                 {inf, false, "Non-finite edge cost for e7"},
                 {-inf, false, "Non-finite edge cost for e7"},
                 {EdgeCost::kRefused, false, "Edge cost indicates a non-collapsible edge for e7"},
                 {std::nextafter(EdgeCost::kRefused, 0.0), true, nullptr},
                 {-1, true, nullptr},
                 {0, true, nullptr}};
    for (const auto& c : cases) {
        fixtures::LogLines log;
        EXPECT_EQ(is_valid_edge_cost({{0, 0, 0}, c.cost}, 7), c.queued) << c.cost;
        if (c.line)
            EXPECT_THAT(log.text(), HasSubstr(std::string("trace ") + c.line)) << c.cost;
        else
            EXPECT_EQ(log.text(), "") << c.cost;
    }
}

// Drives both queues and a std::set of (cost, edge) pairs through the same random updates,
// removals and pops. The pair's order is the rule under test: lowest cost first, then the smaller
// edge.
TEST(IndexedPriorityQueue, BothQueuesFollowAnOrderedModel) {
    constexpr uint32_t kEdges = 200;
    IndexedPriorityQueueHeap heap(kEdges);
    IndexedPriorityQueueSet set(kEdges);
    std::set<std::pair<double, uint32_t>> model;
    // A cost of -1 marks an edge that is not queued, which is unambiguous because the costs drawn
    // below run from 0 to 15.
    std::vector<double> cost_of(kEdges, -1);
    std::mt19937 random(11);
    for (int step = 0; step < 20000; ++step) {
        const uint32_t e = random() % kEdges;
        switch (random() % 4) {
            case 0:
            case 1: {
                // With 16 costs for 200 edges, ties are frequent and the order among equal costs
                // is tested constantly.
                const double cost = double(random() % 16);
                // The model's key contains the cost, so the old pair must go first, or the edge
                // would be in the model twice.
                if (cost_of[e] >= 0) model.erase({cost_of[e], e});
                cost_of[e] = cost;
                model.insert({cost, e});
                heap.update(e, {{double(e), 0, 0}, cost});
                set.update(e, {{double(e), 0, 0}, cost});
                break;
            }
            case 2:
                if (cost_of[e] >= 0) model.erase({cost_of[e], e});
                cost_of[e] = -1;
                // The edge may be absent here, so removing one that is not queued must have no
                // effect.
                heap.remove(e);
                set.remove(e);
                break;
            default:
                // The heap can hold entries that a later update or removal has overtaken, so the
                // top is cleared of them before empty() and top() are asked. The set is asked
                // directly.
                heap.discard_stale_top();
                ASSERT_EQ(heap.empty(), model.empty());
                ASSERT_EQ(set.empty(), model.empty());
                if (model.empty()) break;
                const auto [cost, edge] = *model.begin();
                ASSERT_EQ(heap.top().first, edge);
                ASSERT_EQ(heap.top().second.cost, cost);
                ASSERT_EQ(set.top().first, edge);
                // The position was set to the edge's number, which shows that the payload travels
                // with its edge.
                ASSERT_EQ(heap.top().second.position[0], double(edge));
                heap.pop();
                set.pop();
                model.erase(model.begin());
                cost_of[edge] = -1;
        }
        ASSERT_EQ(set.size(), model.size());
        // The heap's size includes stale entries, so it is not compared with the model; it must
        // only stay within two entries per edge, here 400.
        ASSERT_LE(heap.get_heap_size(), 2 * kEdges);
    }
}

TEST(IndexedPriorityQueue, CompactionAndItsLimits) {
    IndexedPriorityQueueHeap heap(2);
    fixtures::LogLines log;
    heap.reset();
    EXPECT_THAT(log.text(), HasSubstr("Trying to reset an empty heap."));
    // Each update of edge 0 overtakes the one before. At 2 × 2 = 4 entries the heap is compacted
    // to the single live one.
    for (int i = 0; i < 5; ++i)
        heap.update(0, {{}, double(i)});
    EXPECT_THAT(log.text(), HasSubstr("Resetting heap with 4 elements (size threshold is 2 x 2) -> 1 elements"));
    // The loop's last update gave edge 0 a cost of 4, so edge 1 now ties with it.
    heap.update(1, {{}, 4});
    EXPECT_EQ(heap.top().first, 0u) << "equal costs go to the smaller edge";
}

TEST(ActiveElementSet, FollowsASetModelAndDrawsRepeatably) {
    pcg32 generator;
    // The generator's first outputs are pinned because the draws expected at the end of this test
    // depend on its sequence.
    EXPECT_EQ(generator(), 676697322u);
    EXPECT_EQ(generator(), 420258633u);
    EXPECT_EQ(generator(), 3418632178u);

    ActiveElementSet<uint32_t> set(100);
    // Two models are kept, since an id can be present but inactive, while an erased id is neither
    // and never returns.
    std::set<uint32_t> active, present;
    for (uint32_t i = 0; i < 100; ++i)
        active.insert(i), present.insert(i);
    std::mt19937 random(5);
    std::vector<uint32_t> first_draws;
    for (int step = 0; step < 3000; ++step) {
        const uint32_t x = random() % 100;
        if (!present.contains(x)) {
            EXPECT_FALSE(set.contains(x));
            continue;
        }
        switch (random() % 5) {
            case 0: set.deactivate(x), active.erase(x); break;
            case 1: set.activate(x), active.insert(x); break;
            case 2:
                // An erase comes about once in fifty steps for a present id, so the set shrinks
                // slowly and the other operations keep plenty to work on.
                if (random() % 10 == 0) set.erase(x), active.erase(x), present.erase(x);
                break;
            default: {
                std::vector<uint32_t> drawn;
                // Draws are distinct, so no more can be asked for than there are active ids.
                const auto k = uint32_t(std::min<size_t>(active.size(), 1 + random() % 10));
                if (k == 0) break;
                set.sample(k, drawn);
                ASSERT_EQ(drawn.size(), k);
                ASSERT_EQ(std::set<uint32_t>(drawn.begin(), drawn.end()).size(), k) << "draws are distinct";
                for (const uint32_t d : drawn)
                    ASSERT_TRUE(active.contains(d));
                if (first_draws.empty()) first_draws = drawn;
            }
        }
        ASSERT_EQ(set.get_num_active(), active.size());
        for (const uint32_t y : present)
            ASSERT_EQ(set.is_active(y), active.contains(y));
    }
    ActiveElementSet<uint32_t> again(100);
    std::vector<uint32_t> drawn;
    fixtures::LogLines log;
    // A request for zero gives an empty result and must not advance the generator: the next draw
    // from this set is compared below with the first draw of a fresh one.
    again.sample(0, drawn);
    EXPECT_TRUE(drawn.empty());
    EXPECT_THAT(log.text(), HasSubstr("Requested to select 0 samples among 100 elements."));
    again.sample(5, drawn);
    ActiveElementSet<uint32_t> fresh(100);
    std::vector<uint32_t> fresh_draw;
    fresh.sample(5, fresh_draw);
    EXPECT_EQ(drawn, fresh_draw) << "a fresh set draws the same ids";

    // Floyd's draws from the default generator, each bounded draw rejecting the low residues.
    ActiveElementSet<uint32_t> pinned(100);
    // The vector still holds five ids from before, so the four expected here show that sampling
    // replaces its contents.
    pinned.sample(4, drawn);
    EXPECT_EQ(drawn, (std::vector<uint32_t>{5, 39, 16, 11}));
    // The second draw goes on from the generator's current state, so it gives other ids than a
    // fresh set would.
    pinned.sample(3, drawn);
    EXPECT_EQ(drawn, (std::vector<uint32_t>{79, 43, 26}));
}
