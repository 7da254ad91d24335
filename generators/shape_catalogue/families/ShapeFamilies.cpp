/*
 * Builds catalogue objects from a seed as ordered lists of primitives, and measures such a list as
 * one signed distance field. Each maker draws its proportions from its own `Dice` and appends
 * parts, standing the object on z = 0. `GeneratedShape::distance` folds the parts in that order,
 * so a cutting part takes material from the parts before it and leaves later ones whole. The
 * tables at the end hand the makers out as function pointers, with the shipped stamps behind the
 * same signature. The last two functions turn points between the objects' Z-up frame and the
 * files' Y-up one.
 */
#include "generators/shape_catalogue/families/ShapeFamilies.h"

#include <algorithm>
#include <cctype>
#include <numbers>
#include <random>

#include "sculpt/stamps/ShippedStamps.h"

namespace morvane::catalogue {

namespace {

constexpr float kQuarter = std::numbers::pi_v<float> / 2;

/// The seeded choices of one object.
class Dice {
public:
    // Unsigned arithmetic wraps and the multiplier is odd, so two different seeds cannot start the
    // engine from the same value, and neighbouring seeds start far apart: seed 0 gives 12345, seed
    // 1 gives 2654448106.
    explicit Dice(uint32_t seed) : m_random(seed * 2654435761u + 12345u) {}
    float between(float low, float high) { return std::uniform_real_distribution<float>(low, high)(m_random); }
    int count(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool chance(float probability) { return between(0, 1) < probability; }

private:
    // Every draw moves the engine on. A draw added, removed or moved in a maker therefore changes
    // all the sizes drawn after it, for every seed.
    std::mt19937 m_random;
};

Pose at(Vec3 position) {
    return Pose::fromPosition(position);
}

Pose turned(Quat rotation, Vec3 position) {
    return {rotation, position, 1};
}

// `half` holds half sizes, and `round` serves as both rounding and fillet; 0 asks for neither. The
// part is added as solid, so a maker that wants a cutter sets `subtract` afterwards, as `arch`
// does.
void box(GeneratedShape& shape, Vec3 centre, Vec3 half, float round = 0.1f) {
    const PrismFeatures features{.round = round, .fillet = round};
    shape.parts.push_back({SdFunction::makeCuboid(half, features), at(centre), false, PrismKind::Box, half, features});
}

void cylinder(GeneratedShape& shape, Vec3 centre, float radius, float halfHeight, const PrismFeatures& features = {}) {
    const Vec3 half(radius, radius, halfHeight);
    shape.parts.push_back(
        {SdFunction::makeCylinder(half, features), at(centre), false, PrismKind::Cylinder, half, features});
}

// Stands `count` legs from the ground up to `height`. `halfX` and `halfY` locate the centres of
// the legs, and `thickness` is a radius or half a side. Round or square is drawn once before the
// loop, so that the legs of one object match.
void legs(GeneratedShape& shape, Dice& dice, float halfX, float halfY, float height, float thickness, int count) {
    const bool round = dice.chance(0.5f);
    for (int i = 0; i < count; ++i) {
        const float angle = 2 * std::numbers::pi_v<float> * float(i) / float(count) + std::numbers::pi_v<float> / 4;
        // Four legs go to the corners: i = 0 to 3 gives (-x, -y), (+x, -y), (-x, +y), (+x, +y).
        // Another count spreads them evenly round an ellipse; three legs stand at 45, 165 and 285
        // degrees.
        const Vec3 foot = count == 4 ? Vec3(i % 2 ? halfX : -halfX, i / 2 ? halfY : -halfY, height / 2)
                                     : Vec3(halfX * std::cos(angle), halfY * std::sin(angle), height / 2);
        if (round)
            cylinder(shape, foot, thickness, height / 2);
        else
            box(shape, foot, Vec3(thickness, thickness, height / 2), 0);
    }
}

GeneratedShape chair(uint32_t seed) {
    Dice dice(seed);
    GeneratedShape shape;
    // The declarators are evaluated from left to right, so width takes the first draw, depth the
    // second and the seat height the third.
    const float width = dice.between(38, 50), depth = dice.between(38, 50), seatHeight = dice.between(40, 50);
    const float leg = dice.between(1.8f, 3);
    // Moving the centres in by `leg` puts the outer faces flush with the seat: with a width of 40
    // and a leg of 2 the centre is at 18 and the face at 20.
    legs(shape, dice, width / 2 - leg, depth / 2 - leg, seatHeight, leg, 4);
    // The seat runs from 0.5 below the tops of the legs to 4.5 above them; the overlap joins them
    // into one solid.
    box(shape, Vec3(0, 0, seatHeight + 2), Vec3(width / 2, depth / 2, 2.5f));
    const float back = dice.between(38, 50);
    // The back starts 4 above the legs, half a centimetre inside the seat, and its rear face is
    // flush with the seat's edge.
    box(shape, Vec3(0, depth / 2 - 2, seatHeight + 4 + back / 2), Vec3(width / 2, 2, back / 2));
    return shape;
}

GeneratedShape stool(uint32_t seed) {
    Dice dice(seed);
    GeneratedShape shape;
    const float radius = dice.between(15, 22), height = dice.between(45, 75);
    legs(shape, dice, radius * 0.8f, radius * 0.8f, height, dice.between(1.5f, 2.5f), dice.count(3, 4));
    cylinder(shape, Vec3(0, 0, height + 2), radius, 2.5f);
    return shape;
}

GeneratedShape bench(uint32_t seed) {
    Dice dice(seed);
    GeneratedShape shape;
    const float length = dice.between(110, 170), depth = dice.between(32, 45), height = dice.between(40, 48);
    const float leg = dice.between(2, 4);
    legs(shape, dice, length / 2 - 8, depth / 2 - leg, height, leg, 4);
    box(shape, Vec3(0, 0, height + 2), Vec3(length / 2, depth / 2, 2.5f));
    if (dice.chance(0.5f)) box(shape, Vec3(0, depth / 2 - 2, height + 22), Vec3(length / 2, 2, 15));
    return shape;
}

GeneratedShape table(uint32_t seed) {
    Dice dice(seed);
    GeneratedShape shape;
    const float width = dice.between(90, 160), depth = dice.between(70, 95), height = dice.between(70, 78);
    const float leg = dice.between(2.5f, 4.5f);
    // A leg is at most 4.5 in radius or half side, so with its centre 6 in from the edges it stays
    // under the top.
    legs(shape, dice, width / 2 - 6, depth / 2 - 6, height, leg, 4);
    box(shape, Vec3(0, 0, height + 1.5f), Vec3(width / 2, depth / 2, 2));
    return shape;
}

GeneratedShape shelf(uint32_t seed) {
    Dice dice(seed);
    GeneratedShape shape;
    const float width = dice.between(60, 100), depth = dice.between(25, 40), height = dice.between(120, 200);
    // At least three boards, which also keeps the divisor `boards - 1` below from being zero.
    const int boards = dice.count(3, 6);
    // The side panels are centred on the ends of the boards, so each board runs halfway into both
    // of them.
    for (const float side : {-1.0f, 1.0f})
        box(shape, Vec3(side * width / 2, 0, height / 2), Vec3(1.5f, depth / 2, height / 2), 0);
    // The boards are spaced evenly from 2 above the ground to 2 below the top: a height of 154
    // with four boards puts them at 2, 52, 102 and 152.
    for (int i = 0; i < boards; ++i)
        box(shape, Vec3(0, 0, 2 + (height - 4) * float(i) / float(boards - 1)), Vec3(width / 2, depth / 2, 1.2f), 0);
    return shape;
}

GeneratedShape mug(uint32_t seed) {
    Dice dice(seed);
    GeneratedShape shape;
    const float radius = dice.between(4, 5.5f), height = dice.between(9, 12);
    cylinder(shape, Vec3(0, 0, height / 2), radius, height / 2);
    // The cutter is as tall as the mug but raised by 0.8, which leaves a floor of 0.8 and carries
    // it past the rim, so that the mug is open. Its smaller radius leaves a wall of 0.6.
    shape.parts.push_back({SdFunction::makeCylinder(Vec3(radius - 0.6f, radius - 0.6f, height / 2)),
                           at(Vec3(0, 0, height / 2 + 0.8f)), true});
    const float ring = dice.between(2.5f, 3.5f);
    // The handle comes after the cutter, so that the hollow is not taken out of it. Its centre
    // lies 0.6 of `ring` beyond the wall, less than the ring's radius, so its near side runs into
    // the mug.
    shape.parts.push_back({SdFunction::makeTorus(Vec2(ring, ring * dice.between(1, 1.3f)), 0.6f),
                           turned(quatFromEuler(0, kQuarter, 0), Vec3(radius + ring * 0.6f, 0, height / 2))});
    return shape;
}

GeneratedShape vase(uint32_t seed) {
    Dice dice(seed);
    GeneratedShape shape;
    const float belly = dice.between(8, 14), height = dice.between(25, 45);
    // A unit sphere that the pose scales to the radius `belly`, where the other parts have their
    // sizes in the primitive.
    shape.parts.push_back({SdFunction::makeSphere(1), Pose{Quat(), Vec3(0, 0, height * 0.35f), belly}});
    // The neck reaches from 0.3 to 1.0 of the height, so its lower end is buried in the belly,
    // whose centre is at 0.35.
    cylinder(shape, Vec3(0, 0, height * 0.65f), belly * dice.between(0.3f, 0.5f), height * 0.35f);
    cylinder(shape, Vec3(0, 0, height * 0.98f), belly * 0.55f, 1.2f);
    cylinder(shape, Vec3(0, 0, 1), belly * 0.6f, 1);
    return shape;
}

GeneratedShape bottle(uint32_t seed) {
    Dice dice(seed);
    GeneratedShape shape;
    const float radius = dice.between(3.5f, 5), body = dice.between(16, 24), neck = dice.between(6, 10);
    cylinder(shape, Vec3(0, 0, body / 2), radius, body / 2, {.fillet = 0.1f});
    // The shoulder: the sphere's lower half is hidden in the body and its upper half makes a dome.
    shape.parts.push_back({SdFunction::makeSphere(radius), at(Vec3(0, 0, body))});
    // The neck starts half a radius up inside the dome. There the dome is still about 0.87 of the
    // radius wide, against the neck's 0.35, so the neck's end is covered.
    cylinder(shape, Vec3(0, 0, body + neck / 2 + radius * 0.5f), radius * 0.35f, neck / 2);
    return shape;
}

GeneratedShape lamp(uint32_t seed) {
    Dice dice(seed);
    GeneratedShape shape;
    const float height = dice.between(40, 70), shade = dice.between(12, 20);
    cylinder(shape, Vec3(0, 0, 1.5f), dice.between(8, 12), 1.5f);
    cylinder(shape, Vec3(0, 0, height / 2), 1, height / 2);
    shape.parts.push_back(
        {SdFunction::makeCylinder(Vec3(shade, shade, shade * 0.6f), {.taper = 0.4f, .thickness = 0.1f}),
         at(Vec3(0, 0, height))});
    return shape;
}

GeneratedShape column(uint32_t seed) {
    Dice dice(seed);
    GeneratedShape shape;
    const float height = dice.between(150, 250), radius = dice.between(12, 20);
    // Base and capital are each 12 tall and lie within the column's height; the shaft runs through
    // both.
    box(shape, Vec3(0, 0, 6), Vec3(radius * 1.4f, radius * 1.4f, 6), 0);
    cylinder(shape, Vec3(0, 0, height / 2), radius, height / 2);
    box(shape, Vec3(0, 0, height - 6), Vec3(radius * 1.4f, radius * 1.4f, 6), 0);
    return shape;
}

GeneratedShape arch(uint32_t seed) {
    Dice dice(seed);
    GeneratedShape shape;
    const float span = dice.between(60, 110), height = dice.between(80, 140), thickness = dice.between(10, 18);
    // The upper half of a ring on two pillars: the cut takes the ring's lower half before the pillars are added.
    shape.parts.push_back({SdFunction::makeTorus(Vec2(span / 2), thickness / 2),
                           turned(quatFromEuler(0, kQuarter, 0), Vec3(0, 0, height))});
    // The cutter must enclose the ring's lower half. With span 80, thickness 12 and height 100 the
    // ring reaches x = 46 and down to z = 54, and the cutter x = 80 and z = 20 to 100.
    box(shape, Vec3(0, 0, height - span / 2), Vec3(span, thickness, span / 2), 0);
    // `box` adds a solid part, so this must follow it directly, while the cutter is still the last
    // part.
    shape.parts.back().subtract = true;
    for (const float side : {-1.0f, 1.0f})
        box(shape, Vec3(side * span / 2, 0, height / 2), Vec3(thickness / 2, thickness / 2, height / 2), 0);
    return shape;
}

GeneratedShape stairs(uint32_t seed) {
    Dice dice(seed);
    GeneratedShape shape;
    const int steps = dice.count(3, 7);
    const float rise = dice.between(15, 20), run = dice.between(25, 32), width = dice.between(60, 100);
    // Each step is a block from the ground up to its tread, so nothing hangs free: a rise of 18
    // gives heights of 18, 36, 54. The first is centred on the origin and the flight climbs
    // towards +x.
    for (int i = 0; i < steps; ++i) {
        const float height = rise * float(i + 1);
        box(shape, Vec3(run * float(i), 0, height / 2), Vec3(run / 2, width / 2, height / 2), 0);
    }
    return shape;
}

GeneratedShape house(uint32_t seed) {
    Dice dice(seed);
    GeneratedShape shape;
    const float width = dice.between(60, 100), depth = dice.between(50, 90), walls = dice.between(40, 70);
    box(shape, Vec3(0, 0, walls / 2), Vec3(width / 2, depth / 2, walls / 2), 0);
    const float roof = dice.between(25, 45);
    // The prism's triangle lies in its x-y plane with the apex towards -y: turned so that the apex points up and the
    // ridge runs along y.
    shape.parts.push_back({SdFunction::makeTrianglePrism(Vec3(width / 2 + 3, roof / 2, depth / 2 + 3), 0.5f),
                           turned(quatFromEuler(0, -kQuarter, 0), Vec3(0, 0, walls + roof / 2))});
    return shape;
}

GeneratedShape ring(uint32_t seed) {
    Dice dice(seed);
    GeneratedShape shape;
    const float radius = dice.between(8, 14);
    // The tube's radius is at most 3, the height of its centre, so the ring does not sink below
    // the ground.
    shape.parts.push_back({SdFunction::makeTorus(Vec2(radius, radius * dice.between(0.8f, 1)), dice.between(1.5f, 3)),
                           at(Vec3(0, 0, 3))});
    return shape;
}

} // namespace

float GeneratedShape::distance(Vec3 point) const {
    // A shape without parts returns this value.
    float solid = kNoShapeDistance;
    for (const ShapePart& part : parts) {
        const float d = part.shape.signedDistanceAt(part.pose.inverse(), point);
        // The smaller distance joins two solids, and the larger of the solid and the negated
        // cutter cuts: 2 inside the solid and 1 inside the cutter gives max(-2, 1) = 1, outside.
        // After a cut the size can fall short of the true distance.
        solid = part.subtract ? std::max(solid, -d) : std::min(solid, d);
    }
    return solid;
}

Aabb3f GeneratedShape::bounds() const {
    Aabb3f box = Aabb3f::empty();
    for (const ShapePart& part : parts) {
        // A cut cannot enlarge the object, but its cutter may stick out of it: that of `arch` is
        // far wider than the arch. The box may thus be larger than what the cuts leave.
        if (part.subtract) continue;
        const Aabb3f own = part.shape.bound();
        // The three bits of `corner` choose max or min for x, y and z: 5 takes max x, min y and
        // max z. All eight corners are needed because a turned pose can make any of them the
        // outermost.
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 point(corner & 1 ? own.max.x : own.min.x, corner & 2 ? own.max.y : own.min.y,
                             corner & 4 ? own.max.z : own.min.z);
            box.extend(part.pose.transformPoint(point));
        }
    }
    return box;
}

const std::vector<ShapeFamily>& shapeFamilies() {
    // Built on the first call and kept until the program ends, so references to it stay valid. The
    // encoder's kinds start with these families in this order, so moving or inserting an entry
    // shifts the labels.
    static const std::vector<ShapeFamily> families = {
        {"chair", "chairs", {"chair", "seat", "four", "square"}, chair},
        {"stool", "stools", {"stool", "seat", "round"}, stool},
        {"bench", "benches", {"bench", "seat", "long"}, bench},
        {"table", "tables", {"table", "four", "square"}, table},
        {"shelf", "shelves", {"shelf", "tall", "square"}, shelf},
        {"mug", "mugs", {"mug", "round", "kitchen"}, mug},
        {"vase", "vases", {"vase", "round", "tall"}, vase},
        {"bottle", "bottles", {"bottle", "round", "tall", "kitchen"}, bottle},
        {"lamp", "lamps", {"lamp", "round", "tall"}, lamp},
        {"column", "columns", {"column", "round", "tall", "architecture"}, column},
        {"arch", "arches", {"arch", "architecture"}, arch},
        {"stairs", "stairs", {"stairs", "square", "architecture"}, stairs},
        {"house", "houses", {"house", "square", "architecture"}, house},
        {"ring", "rings", {"ring", "round"}, ring},
    };
    return families;
}

namespace {

/// A shipped stamp is about two units across; in the catalogue it is about 30 cm.
constexpr float kStampHalfSize = 15;

// Takes an index in place of a seed, to fit `ShapeFamily::make`; it must be below `stampCount()`,
// as nothing checks it here.
GeneratedShape stamp(uint32_t index) {
    GeneratedShape shape;
    // Scaling by 15 and lifting by 15 takes a stamp that spans -1 to 1 in z to 0 to 30.
    shape.parts.push_back({shippedStamps()[index].shape, Pose{Quat(), Vec3(0, 0, kStampHalfSize), kStampHalfSize}});
    return shape;
}

} // namespace

const ShapeFamily& stampFamily() {
    static const ShapeFamily family{"stamp", "stamps", {"stamp"}, stamp};
    return family;
}

size_t stampCount() {
    return shippedStamps().size();
}

std::string stampAssetName(size_t index) {
    std::string name = shippedStamps()[index].name;
    // The cast is needed because `std::tolower` is undefined for negative values, which a plain
    // `char` can hold.
    for (char& c : name)
        c = c == ' ' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// A pure rotation, so handedness is kept: (1, 2, 3) becomes (1, 3, -2), and `objectFromFile` takes
// that back to (1, 2, 3).
Vec3 fileFromObject(Vec3 point) {
    return {point.x, point.z, -point.y};
}

Vec3 objectFromFile(Vec3 point) {
    return {point.x, -point.z, point.y};
}

} // namespace morvane::catalogue
