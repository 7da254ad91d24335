#include "generators/shape_catalogue/HeldOutDesigns.h"

#include <cmath>
#include <numbers>
#include <random>

namespace morvane::catalogue {

namespace {

constexpr float kTau = 2 * std::numbers::pi_v<float>;

/// Uniform draws of one object's sizes.
class Draw {
public:
    explicit Draw(uint32_t seed) : m_random(seed ^ 0x9e3779b9u) {}
    float operator()(float low, float high) { return std::uniform_real_distribution<float>(low, high)(m_random); }

private:
    std::minstd_rand m_random;
};

void addSlab(GeneratedShape& shape, Vec3 low, Vec3 high) {
    const Vec3 half = (high - low) / 2;
    shape.parts.push_back(
        {SdFunction::makeCuboid(half, {.round = 0.2f, .fillet = 0.2f}), Pose::fromPosition(low + half)});
}

void addTube(GeneratedShape& shape, Vec3 from, Vec3 to, float radius) {
    const PosedSdFunction tube = SdFunction::makeCapsuleBetween(from, to, radius, radius);
    shape.parts.push_back({tube.function, tube.pose});
}

void addDisc(GeneratedShape& shape, Vec3 centre, float radius, float height) {
    shape.parts.push_back(
        {SdFunction::makeNgonPrism(height / 2, radius, 24, {.round = 0.3f}), Pose::fromPosition(centre)});
}

void addBall(GeneratedShape& shape, Vec3 centre, float radius) {
    shape.parts.push_back({SdFunction::makeSphere(radius), Pose::fromPosition(centre)});
}

/// An upholstered armchair: a deep cushioned seat between solid arms that reach the floor, a thick back, short feet.
GeneratedShape clubArmchair(uint32_t seed) {
    Draw d(seed);
    GeneratedShape shape;
    const float width = d(70, 95), depth = d(70, 90), seat = d(38, 46), feet = d(4, 10), arm = d(10, 20);
    const float armTop = seat + d(14, 24), backTop = seat + d(35, 55), back = d(12, 20);
    addSlab(shape, {-width / 2 + arm, -depth / 2, feet}, {width / 2 - arm, depth / 2 - back, seat});
    for (const float side : {-1.0f, 1.0f}) {
        addSlab(shape, {side > 0 ? width / 2 - arm : -width / 2, -depth / 2, feet},
                {side > 0 ? width / 2 : -width / 2 + arm, depth / 2, armTop});
        for (const float end : {-1.0f, 1.0f})
            addSlab(shape, {side * (width / 2 - 6) - 3, end * (depth / 2 - 6) - 3, 0},
                    {side * (width / 2 - 6) + 3, end * (depth / 2 - 6) + 3, feet});
    }
    addSlab(shape, {-width / 2, depth / 2 - back, feet}, {width / 2, depth / 2, backTop});
    return shape;
}

/// A swivel office chair: five spokes on casters, a column, a seat and a back on a stem.
GeneratedShape officeChair(uint32_t seed) {
    Draw d(seed);
    GeneratedShape shape;
    const float reach = d(28, 35), seat = d(42, 52), width = d(44, 52), depth = d(42, 50);
    const float start = d(0, kTau);
    for (int i = 0; i < 5; ++i) {
        const float angle = start + kTau * float(i) / 5;
        const Vec3 tip(reach * std::cos(angle), reach * std::sin(angle), 6);
        addTube(shape, {0, 0, 8}, tip, 2);
        addBall(shape, tip - Vec3(0, 0, 3), 3);
    }
    addTube(shape, {0, 0, 8}, {0, 0, seat - 6}, d(2.5f, 4));
    addSlab(shape, {-width / 2, -depth / 2, seat - 6}, {width / 2, depth / 2, seat});
    addTube(shape, {0, depth / 2 - 4, seat - 4}, {0, depth / 2 + 2, seat + 15}, 2);
    addSlab(shape, {-width / 2 + 3, depth / 2, seat + 12}, {width / 2 - 3, depth / 2 + 5, seat + d(35, 55)});
    return shape;
}

/// A spindle-backed chair: a thick seat on four splayed legs, thin spindles up to a top rail.
GeneratedShape spindleChair(uint32_t seed) {
    Draw d(seed);
    GeneratedShape shape;
    const float width = d(40, 48), depth = d(38, 46), seat = d(42, 47), splay = d(3, 8), backTop = seat + d(40, 55);
    addSlab(shape, {-width / 2, -depth / 2, seat - 4}, {width / 2, depth / 2, seat});
    for (const float x : {-1.0f, 1.0f})
        for (const float y : {-1.0f, 1.0f})
            addTube(shape, {x * (width / 2 - 4 + splay), y * (depth / 2 - 4 + splay), 0},
                    {x * (width / 2 - 4), y * (depth / 2 - 4), seat - 3}, 1.6f);
    const int spindles = int(d(4, 8));
    for (int i = 0; i < spindles; ++i) {
        const float x = -width / 2 + 3 + (width - 6) * float(i) / float(spindles - 1);
        addTube(shape, {x, depth / 2 - 3, seat}, {x, depth / 2 + 2, backTop}, 0.8f);
    }
    addTube(shape, {-width / 2 - 1, depth / 2 + 2, backTop}, {width / 2 + 1, depth / 2 + 2, backTop}, 2.5f);
    return shape;
}

/// A cantilevered chair of bent tube: runners on the floor, the tube rising at the front, a seat and a back that
/// hang on it with nothing under their rear.
GeneratedShape cantileverChair(uint32_t seed) {
    Draw d(seed);
    GeneratedShape shape;
    const float width = d(42, 50), depth = d(40, 48), seat = d(42, 48), backTop = seat + d(35, 45), tube = d(1.2f, 2);
    for (const float side : {-1.0f, 1.0f}) {
        const float x = side * width / 2;
        addTube(shape, {x, -depth / 2 - 4, tube}, {x, depth / 2, tube}, tube);
        addTube(shape, {x, -depth / 2 - 4, tube}, {x, -depth / 2, seat}, tube);
        addTube(shape, {x, -depth / 2, seat}, {x, depth / 2, seat}, tube);
        addTube(shape, {x, depth / 2, seat}, {x, depth / 2 + 4, backTop}, tube);
    }
    addSlab(shape, {-width / 2, -depth / 2, seat - 1}, {width / 2, depth / 2, seat + 3});
    addSlab(shape, {-width / 2, depth / 2 + 1, seat + 12}, {width / 2, depth / 2 + 4, backTop});
    return shape;
}

/// A folding chair: crossed legs under each side, a seat between them and a back on two posts.
GeneratedShape foldingChair(uint32_t seed) {
    Draw d(seed);
    GeneratedShape shape;
    const float width = d(44, 55), depth = d(38, 46), seat = d(42, 48), backTop = seat + d(30, 40);
    for (const float side : {-1.0f, 1.0f}) {
        const float x = side * width / 2;
        addTube(shape, {x, -depth / 2, 0}, {x, depth / 2, seat}, 1.5f);
        addTube(shape, {x, depth / 2, 0}, {x, -depth / 2, seat}, 1.5f);
        addTube(shape, {x, depth / 2, seat}, {x, depth / 2, backTop}, 1.5f);
    }
    addSlab(shape, {-width / 2, -depth / 2, seat - 2}, {width / 2, depth / 2, seat});
    addSlab(shape, {-width / 2, depth / 2 - 1, backTop - 18}, {width / 2, depth / 2 + 1, backTop});
    return shape;
}

/// A round table on one thick column over a disc or a cross of four feet.
GeneratedShape pedestalTable(uint32_t seed) {
    Draw d(seed);
    GeneratedShape shape;
    const float radius = d(40, 75), height = d(70, 78), column = d(6, 14), foot = d(25, 40);
    addDisc(shape, {0, 0, height - 2}, radius, 4);
    addDisc(shape, {0, 0, height / 2}, column, height - 4);
    if (d(0, 1) < 0.5f) {
        addDisc(shape, {0, 0, 2}, foot, 4);
    } else {
        for (int i = 0; i < 4; ++i) {
            const float angle = kTau * float(i) / 4 + d(0, 0.3f);
            addTube(shape, {0, 0, 4}, {foot * std::cos(angle), foot * std::sin(angle), 2.5f}, 2.5f);
        }
    }
    return shape;
}

/// A sawbuck table: a long top on two crossed frames and a stretcher between them.
GeneratedShape sawbuckTable(uint32_t seed) {
    Draw d(seed);
    GeneratedShape shape;
    const float length = d(120, 200), depth = d(70, 95), height = d(72, 78), inset = d(12, 25), leg = d(2.5f, 4);
    addSlab(shape, {-length / 2, -depth / 2, height - 4}, {length / 2, depth / 2, height});
    for (const float end : {-1.0f, 1.0f}) {
        const float x = end * (length / 2 - inset);
        addTube(shape, {x, -depth / 2 + 5, leg}, {x, depth / 2 - 5, height - 4}, leg);
        addTube(shape, {x, depth / 2 - 5, leg}, {x, -depth / 2 + 5, height - 4}, leg);
    }
    addTube(shape, {-(length / 2 - inset), 0, height * 0.45f}, {length / 2 - inset, 0, height * 0.45f}, leg);
    return shape;
}

/// A refectory table on two end supports, each a post on a foot, joined by a stretcher low down.
GeneratedShape trestleTable(uint32_t seed) {
    Draw d(seed);
    GeneratedShape shape;
    const float length = d(140, 240), depth = d(70, 100), height = d(72, 78), inset = d(15, 30);
    addSlab(shape, {-length / 2, -depth / 2, height - 5}, {length / 2, depth / 2, height});
    for (const float end : {-1.0f, 1.0f}) {
        const float x = end * (length / 2 - inset);
        addSlab(shape, {x - 4, -depth / 2 + 4, 0}, {x + 4, depth / 2 - 4, 6});
        addSlab(shape, {x - 3, -8, 6}, {x + 3, 8, height - 5});
        addSlab(shape, {x - 4, -depth / 2 + 8, height - 10}, {x + 4, depth / 2 - 8, height - 5});
    }
    addSlab(shape, {-(length / 2 - inset), -3, 15}, {length / 2 - inset, 3, 25});
    return shape;
}

/// A low table with a shelf beneath its top, on four short legs.
GeneratedShape coffeeTable(uint32_t seed) {
    Draw d(seed);
    GeneratedShape shape;
    const float length = d(80, 140), depth = d(50, 80), height = d(35, 48), leg = d(2, 4);
    addSlab(shape, {-length / 2, -depth / 2, height - 3}, {length / 2, depth / 2, height});
    addSlab(shape, {-length / 2 + 4, -depth / 2 + 4, 10}, {length / 2 - 4, depth / 2 - 4, 12});
    for (const float x : {-1.0f, 1.0f})
        for (const float y : {-1.0f, 1.0f})
            addSlab(shape, {x * (length / 2 - 4) - leg, y * (depth / 2 - 4) - leg, 0},
                    {x * (length / 2 - 4) + leg, y * (depth / 2 - 4) + leg, height - 3});
    return shape;
}

/// A small round table on a thin column that spreads into three feet.
GeneratedShape tripodTable(uint32_t seed) {
    Draw d(seed);
    GeneratedShape shape;
    const float radius = d(30, 45), height = d(70, 105), foot = d(22, 32);
    addDisc(shape, {0, 0, height - 1.5f}, radius, 3);
    addTube(shape, {0, 0, 15}, {0, 0, height - 3}, d(2, 3.5f));
    const float start = d(0, kTau);
    for (int i = 0; i < 3; ++i) {
        const float angle = start + kTau * float(i) / 3;
        addTube(shape, {0, 0, 15}, {foot * std::cos(angle), foot * std::sin(angle), 2}, 2);
    }
    return shape;
}

} // namespace

const std::vector<HeldOutDesign>& heldOutDesigns() {
    static const std::vector<HeldOutDesign> designs = {
        {"club armchair", "chairs", clubArmchair}, {"office chair", "chairs", officeChair},
        {"spindle chair", "chairs", spindleChair}, {"cantilever chair", "chairs", cantileverChair},
        {"folding chair", "chairs", foldingChair}, {"pedestal table", "tables", pedestalTable},
        {"sawbuck table", "tables", sawbuckTable}, {"trestle table", "tables", trestleTable},
        {"coffee table", "tables", coffeeTable},   {"tripod table", "tables", tripodTable},
    };
    return designs;
}

} // namespace morvane::catalogue
