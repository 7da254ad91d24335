/*
 * Builds random objects from a seed, each as a list of posed distance-function parts, and lists
 * the generators under the names of their kinds. A generator seeds its Choices, draws measurements
 * from it, pushes parts through a Builder and returns the Builder's shape. Helpers for legs, feet
 * and table supports take the same Choices and Builder, so their draws belong to the caller's
 * sequence: adding, dropping or moving a draw changes what follows for that seed. Objects stand on
 * the floor at z = 0 with their front towards -Y. trainingKinds hands the finished list to the
 * rest of the program.
 */
#include "generators/shape_catalogue/TrainingDesigns.h"

#include <cmath>
#include <numbers>
#include <random>

namespace morvane::catalogue {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

/// The seeded choices of one design.
class Choices {
public:
    // The unsigned arithmetic wraps at 32 bits, and the odd multiplier keeps it one to one, so two
    // different seeds never start the engine from the same value.
    explicit Choices(uint32_t seed) : m_random(seed * 747796405u + 2891336453u) {}
    // `low` must not exceed `high`, as the distribution requires; callers with a computed upper
    // bound keep it in order with std::max or through the ranges drawn before. The standard does
    // not fix the distribution's algorithm, so another standard library may turn the same seed
    // into another design.
    float between(float low, float high) { return std::uniform_real_distribution<float>(low, high)(m_random); }
    // Both ends are included: count(0, 5) has six equally likely results, which is how the
    // switches below set their odds.
    int count(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    // Uses up a draw whatever the answer, so a choice that comes out false still moves the
    // sequence on.
    bool chance(float probability) { return between(0, 1) < probability; }

private:
    // Shared by all draws of one design. It is held by value, so helpers must take Choices by
    // reference; a copy would repeat the same draws.
    std::mt19937 m_random;
};

/// Adds primitives to a shape, Z up, in centimetres.
class Builder {
public:
    GeneratedShape shape;

    // Takes half extents. A box standing on the floor with height h therefore has its centre at h
    // / 2 and h / 2 as its half height, the pattern used for panels, posts and slabs throughout.
    void box(Vec3 centre, Vec3 half, Quat rotation = {}) {
        shape.parts.push_back({SdFunction::makeCuboid(half, {.round = 0.1f}), Pose{rotation, centre, 1}});
    }
    // The axis runs along Z until `rotation` turns it; aboutX(kPi / 2) lays it along Y, as for car
    // wheels and rolled arms.
    void cylinder(Vec3 centre, float radius, float halfHeight, Quat rotation = {}, const PrismFeatures& features = {}) {
        shape.parts.push_back(
            {SdFunction::makeCylinder(Vec3(radius, radius, halfHeight), features), Pose{rotation, centre, 1}});
    }
    /// A round or oval slab, level.
    void disc(Vec3 centre, float halfX, float halfY, float halfHeight) {
        shape.parts.push_back({SdFunction::makeCylinder(Vec3(halfX, halfY, halfHeight)), Pose::fromPosition(centre)});
    }
    // The rounded ends reach `radius` beyond both points. Callers that want a rod to rest on the
    // floor therefore put its lower point at z = radius, not at zero.
    void rod(Vec3 from, Vec3 to, float radius) {
        const PosedSdFunction posed = SdFunction::makeCapsuleBetween(from, to, radius, radius);
        shape.parts.push_back({posed.function, posed.pose});
    }
    // A unit sphere whose size is carried by the scale of the pose, where the other primitives
    // keep a scale of 1 and put their size in the function.
    void sphere(Vec3 centre, float radius) {
        shape.parts.push_back({SdFunction::makeSphere(1), Pose{Quat(), centre, radius}});
    }
    void torus(Vec3 centre, float ring, float tube, Quat rotation = {}) {
        shape.parts.push_back({SdFunction::makeTorus(Vec2(ring, ring), tube), Pose{rotation, centre, 1}});
    }
    /// Cuts everything added so far.
    void carveBox(Vec3 centre, Vec3 half) {
        // The final true marks the part as a cut. Push it after the parts it should cut and before
        // those that must stay whole, such as the foot of a bowl or the hoops of a barrel.
        shape.parts.push_back({SdFunction::makeCuboid(half), Pose::fromPosition(centre), true});
    }
    void carveCylinder(Vec3 centre, float radius, float halfHeight) {
        shape.parts.push_back(
            {SdFunction::makeCylinder(Vec3(radius, radius, halfHeight)), Pose::fromPosition(centre), true});
    }
    void carveSphere(Vec3 centre, float radius) {
        shape.parts.push_back({SdFunction::makeSphere(1), Pose{Quat(), centre, radius}, true});
    }
};

// The angle is in radians. A negative one tips the Z axis towards +Y, which is how the backs of
// chairs lean away from the sitter.
Quat aboutX(float angle) {
    return quatFromAxisAngle(Vec3::unitX(), angle);
}
Quat aboutY(float angle) {
    return quatFromAxisAngle(Vec3::unitY(), angle);
}

/// Legs from under a top at `height` down to the floor: `count` of them around an ellipse of half-axes `halfX` and
/// `halfY` (or at the corners of that rectangle for four), splayed outwards at the foot by `splay` centimetres.
void legsUnder(Builder& b, Choices& c, float halfX, float halfY, float height, float thickness, int count,
               float splay) {
    // Drawn once so that all legs share a section, and drawn even when a splay later makes it
    // irrelevant.
    const bool square = c.chance(0.4f);
    for (int i = 0; i < count; ++i) {
        Vec3 top;
        if (count == 4 && c.chance(0.8f))
            top = Vec3(i % 2 ? halfX : -halfX, i / 2 ? halfY : -halfY, height);
        else {
            // The half step turns the ring of legs: three stand at 60, 180 and 300 degrees.
            const float angle = 2 * kPi * float(i) / float(count) + kPi / float(count);
            top = Vec3(halfX * std::cos(angle), halfY * std::sin(angle), height);
        }
        // Splay pushes the foot away from the Z axis. A leg standing on the axis has no such
        // direction, so it falls back to +X instead of normalising a zero vector.
        const Vec3 outward = normalizeOr(Vec3(top.x, top.y, 0), Vec3::unitX());
        const Vec3 foot = Vec3(top.x, top.y, 0) + outward * splay;
        // Box legs can only stand upright here, so any splay means a rod. `thickness` is a half
        // width or radius, which makes a leg twice that across. The rod's lower point is raised by
        // it so that the round end touches the floor at z = 0.
        if (square && splay == 0)
            b.box(Vec3(top.x, top.y, height / 2), Vec3(thickness, thickness, height / 2));
        else
            b.rod(foot + Vec3(0, 0, thickness), top, thickness);
    }
}

/// A base under a column: a disc, a cross of feet or a star of spokes.
void pedestalFoot(Builder& b, Choices& c, float reach, float thickness) {
    // Kind 0 is the disc, kind 1 has four spokes, and kind 2 draws three to five.
    const int kind = c.count(0, 2);
    if (kind == 0) {
        b.cylinder(Vec3(0, 0, thickness / 2), reach, thickness / 2);
        return;
    }
    const int spokes = kind == 1 ? 4 : c.count(3, 5);
    // A random turn keeps the spokes from lining up with the axes in each design.
    const float start = c.between(0, kPi);
    for (int i = 0; i < spokes; ++i) {
        const float angle = start + 2 * kPi * float(i) / float(spokes);
        const Vec3 tip(reach * std::cos(angle), reach * std::sin(angle), thickness);
        // Spokes slope down outwards: with thickness 2 the centre line falls from z = 3 at the hub
        // to z = 2 at the tip, where the rod rests on the floor.
        b.rod(Vec3(0, 0, thickness * 1.5f), tip, thickness);
    }
}

// ------------------------------------------------------------------------------------------------------------ chairs

/// A seat on some support, a back and perhaps arms: the many builds of a chair.
GeneratedShape variedChair(uint32_t seed) {
    Choices c(seed);
    Builder b;
    // `seat` is the height of the seat's upper face, and the slab hangs below it. The declarators
    // are initialised from left to right, so their order is part of what a seed means.
    const float width = c.between(34, 62), depth = c.between(34, 60), seat = c.between(32, 58);
    const float seatThickness = c.between(2, 9);
    const bool roundSeat = c.chance(0.2f);
    if (roundSeat)
        b.cylinder(Vec3(0, 0, seat - seatThickness / 2), width / 2, seatThickness / 2);
    else
        b.box(Vec3(0, 0, seat - seatThickness / 2), Vec3(width / 2, depth / 2, seatThickness / 2));
    // The height at which supports end. It stays above 23, from the lowest seat of 32 less the
    // thickest slab of 9.
    const float underSeat = seat - seatThickness;
    const float leg = c.between(1.2f, 3.5f);
    // Six equal outcomes, two of which lead to four legs, so a third of the chairs get them.
    switch (c.count(0, 5)) {
        case 0:
        case 1:
            // Moving the legs in by their own radius puts the outer sides of upright corner legs
            // flush with the edge of the seat.
            legsUnder(b, c, width / 2 - leg, depth / 2 - leg, underSeat, leg, 4, c.chance(0.4f) ? c.between(1, 6) : 0);
            if (c.chance(0.4f))
                for (const float side : {-1.0f, 1.0f})
                    b.rod(Vec3(side * (width / 2 - leg), -depth / 2 + leg, underSeat * 0.3f),
                          Vec3(side * (width / 2 - leg), depth / 2 - leg, underSeat * 0.3f), leg * 0.6f);
            break;
        case 2: // a column on a foot
            b.cylinder(Vec3(0, 0, underSeat / 2), c.between(2, 5), underSeat / 2);
            pedestalFoot(b, c, c.between(20, 32), c.between(2, 4));
            break;
        case 3: // sled runners
            // The runner lies at z = leg so that its underside meets the floor, and the two posts
            // stand 3 cm in from its ends.
            for (const float side : {-1.0f, 1.0f}) {
                const float x = side * (width / 2 - leg);
                b.rod(Vec3(x, -depth / 2, leg), Vec3(x, depth / 2, leg), leg);
                b.rod(Vec3(x, -depth / 2 + 3, leg), Vec3(x, -depth / 2 + 3, underSeat), leg);
                b.rod(Vec3(x, depth / 2 - 3, leg), Vec3(x, depth / 2 - 3, underSeat), leg);
            }
            break;
        // The centre is moved in by the panel's half thickness, which leaves its outer face level
        // with the edge of the seat.
        case 4: // panel sides
            for (const float side : {-1.0f, 1.0f})
                b.box(Vec3(side * (width / 2 - 1.5f), 0, underSeat / 2), Vec3(1.5f, depth / 2, underSeat / 2));
            break;
        default: // three or five legs
            legsUnder(b, c, width / 2 - leg, depth / 2 - leg, underSeat, leg, c.chance(0.5f) ? 3 : 5, c.between(0, 5));
            break;
    }
    const float backHeight = c.between(22, 65), tilt = c.between(0, 0.35f);
    // A round seat uses `width` as its diameter and ignores `depth`, so the back has to be placed
    // from the width as well.
    const float backY = roundSeat ? width / 2 - 2 : depth / 2 - 2;
    const Quat lean = aboutX(-tilt);
    // Shifts the centre half the back's length along its leaning axis, so the lower end stays at
    // backY on the seat whatever the tilt. For a back of 40 and a tilt of 0.3, the centre lies
    // about 5.9 behind backY and 19.1 above the seat. Its sign must agree with that of `lean`.
    const Vec3 backCentre(0, backY + std::sin(tilt) * backHeight / 2, seat + std::cos(tilt) * backHeight / 2);
    switch (c.count(0, 3)) {
        case 0: b.box(backCentre, Vec3(width / 2, c.between(1.5f, 5), backHeight / 2), lean); break;
        case 1: { // slats between two posts and a top rail
            const int slats = c.count(2, 7);
            for (const float side : {-1.0f, 1.0f})
                b.box(backCentre + Vec3(side * (width / 2 - 1.5f), 0, 0), Vec3(1.5f, 1.5f, backHeight / 2), lean);
            // The other half of the length is added to y, and the full length to z, to put this
            // rail at the upper end of the leaning posts.
            b.box(Vec3(0, backCentre.y + std::sin(tilt) * backHeight / 2, seat + std::cos(tilt) * backHeight),
                  Vec3(width / 2, 1.5f, 3), lean);
            for (int i = 0; i < slats; ++i) {
                // Centres each slat in an equal strip of the width left after 6 cm for the posts.
                // Width 46 with two slats gives x = -10 and 10.
                const float x = (float(i) + 0.5f) / float(slats) * (width - 6) - (width - 6) / 2;
                b.box(backCentre + Vec3(x, 0, 0), Vec3(1, 1, backHeight / 2), lean);
            }
            break;
        }
        case 2: { // horizontal rails between two posts
            const int rails = c.count(2, 4);
            for (const float side : {-1.0f, 1.0f})
                b.box(backCentre + Vec3(side * (width / 2 - 1.5f), 0, 0), Vec3(1.5f, 1.5f, backHeight / 2), lean);
            for (int i = 0; i < rails; ++i) {
                // Measured along the back from its centre. The last rail lands exactly at the top,
                // and none sits in the lowest third: a back of 40 with two rails has them at 7 and
                // 20, or 27 and 40 from its lower end.
                const float up = backHeight * (0.35f + 0.65f * float(i + 1) / float(rails)) - backHeight / 2;
                // The offset is split by the tilt, so the rails follow the leaning posts instead
                // of rising straight up.
                b.box(backCentre + Vec3(0, std::sin(tilt) * up, std::cos(tilt) * up), Vec3(width / 2, 1.2f, 2.5f),
                      lean);
            }
            break;
        }
        default: // a low rounded back
            b.cylinder(Vec3(0, backY, seat + backHeight * 0.5f), width / 2, c.between(2, 4), aboutY(kPi / 2));
            b.box(Vec3(0, backY, seat + backHeight * 0.25f), Vec3(width / 4, 1.5f, backHeight * 0.25f));
            break;
    }
    if (c.chance(0.4f)) {
        // Counted from the seat. With the seat at 45 and armHeight 20, a solid arm is a panel from
        // the floor to 65, while an open one is a pad around that height with a single post near
        // the front.
        const float armHeight = c.between(16, 26);
        const bool solid = c.chance(0.4f);
        for (const float side : {-1.0f, 1.0f}) {
            const float x = side * (width / 2 + 2);
            if (solid) {
                b.box(Vec3(x, 0, (seat + armHeight) / 2), Vec3(c.between(2, 7), depth / 2, (seat + armHeight) / 2));
            } else {
                b.box(Vec3(x, 0, seat + armHeight), Vec3(2.5f, depth / 2, 1.5f));
                b.rod(Vec3(x, -depth / 2 + 4, seat), Vec3(x, -depth / 2 + 4, seat + armHeight), 1.5f);
            }
        }
    }
    return b.shape;
}

/// An upholstered armchair: a cushioned seat on a block, on short feet or down to the floor, thick arms and a thick
/// back, square or rounded.
GeneratedShape upholsteredChair(uint32_t seed) {
    Choices c(seed);
    Builder b;
    const float width = c.between(60, 105), depth = c.between(60, 100), seat = c.between(36, 50);
    // Zero feet means the block, arms and back run down to the floor, and the loop that adds the
    // feet is skipped.
    const float feet = c.chance(0.6f) ? c.between(3, 15) : 0, arm = c.between(7, 22);
    const float armTop = seat + c.between(8, 28), back = c.between(8, 25), backTop = seat + c.between(25, 60);
    // Half the room between the arms. The narrowest chair with the thickest arms still leaves 60 /
    // 2 - 22 = 8.
    const float innerHalf = width / 2 - arm;
    // Shortened by the back's thickness and moved forward by half of it, so the block starts at
    // the front edge and ends where the back begins.
    b.box(Vec3(0, -back / 2, (feet + seat) / 2), Vec3(innerHalf, (depth - back) / 2, (seat - feet) / 2));
    if (c.chance(0.5f)) // a cushion on the seat
        b.box(Vec3(0, -back / 2, seat + 3), Vec3(innerHalf - 1, (depth - back) / 2 - 1, 3));
    for (const float side : {-1.0f, 1.0f}) {
        const float x = side * (width / 2 - arm / 2);
        b.box(Vec3(x, 0, (feet + armTop) / 2), Vec3(arm / 2, depth / 2, (armTop - feet) / 2));
        // The cylinder lies along the arm with half its width as radius, so it is flush with both
        // sides and only its upper half shows as a rounded top.
        if (c.chance(0.4f)) b.cylinder(Vec3(x, 0, armTop), arm / 2, depth / 2, aboutX(kPi / 2));
    }
    const float lean = c.between(0, 0.25f);
    // Just 0.3 of the drawn lean is applied, at most 0.075 radians or about 4 degrees. The box
    // turns about its own centre, so its lower edge moves forward a little as the top moves back.
    b.box(Vec3(0, depth / 2 - back / 2, (feet + backTop) / 2), Vec3(width / 2, back / 2, (backTop - feet) / 2),
          aboutX(-lean * 0.3f));
    if (c.chance(0.3f)) // wings beside the head
        for (const float side : {-1.0f, 1.0f})
            b.box(Vec3(side * (width / 2 - 3), depth / 2 - back - 6, (armTop + backTop) / 2),
                  Vec3(3, 8, (backTop - armTop) / 2));
    if (feet > 0)
        for (const float x : {-1.0f, 1.0f})
            for (const float y : {-1.0f, 1.0f})
                b.box(Vec3(x * (width / 2 - 5), y * (depth / 2 - 5), feet / 2), Vec3(2.5f, 2.5f, feet / 2));
    return b.shape;
}

// ------------------------------------------------------------------------------------------------------------ tables

/// The height of a table's top: low for a coffee table, then side, dining and bar tables.
float tableHeight(Choices& c) {
    // One draw is compared with rising limits, which gives shares of 30, 10, 45 and 15 per cent. A
    // draw of 0.35, for example, fails the first test and yields 52 to 66 cm.
    const float kind = c.between(0, 1);
    if (kind < 0.3f) return c.between(30, 52);
    if (kind < 0.4f) return c.between(52, 66);
    if (kind < 0.85f) return c.between(66, 82);
    return c.between(82, 112);
}

/// A column from the floor to under the top, on a foot that is a disc, a square plinth, a cross or star of feet along
/// the floor, or legs that spread from the column some way up.
void tableColumn(Builder& b, Choices& c, Vec3 base, float under, float reach) {
    // Capped at 0.6 of the reach, so the column stays narrower than its foot, including the square
    // plinth that extends only 0.8 of the reach.
    const float column = std::min(reach * 0.6f, c.chance(0.5f) ? c.between(2, 5) : c.between(5, 15));
    const float foot = c.between(2, 6);
    const int kind = c.count(0, 4);
    // For kind 4 the column itself begins where the legs leave it, so those legs alone carry it.
    // The floor of 10 on the upper bound keeps the range valid under low tops; at under = 70 the
    // legs start between 8 and 31.5.
    const float spreadFrom = kind == 4 ? c.between(8, std::max(10.0f, under * 0.45f)) : foot;
    // The column fills the gap from spreadFrom to `under`: for 4 and 70, the centre is at 37 and
    // the half height is 33.
    if (c.chance(0.7f))
        b.cylinder(base + Vec3(0, 0, (spreadFrom + under) / 2), column, (under - spreadFrom) / 2);
    else
        b.box(base + Vec3(0, 0, (spreadFrom + under) / 2), Vec3(column, column, (under - spreadFrom) / 2));
    switch (kind) {
        case 0: b.cylinder(base + Vec3(0, 0, foot / 2), reach, foot / 2); break;
        case 1: b.box(base + Vec3(0, 0, foot / 2), Vec3(reach * 0.8f, reach * 0.8f, foot / 2)); break;
        default: {
            const int feet = kind == 2 ? 4 : c.count(3, 5);
            const float start = c.between(0, kPi);
            const float thickness = c.between(1.5f, 4);
            for (int i = 0; i < feet; ++i) {
                const float angle = start + 2 * kPi * float(i) / float(feet);
                const Vec3 tip = base + Vec3(reach * std::cos(angle), reach * std::sin(angle), thickness);
                // The inner end must lie higher than the tip. The foot height may be 2 while the
                // rods are 4 thick, so the hub is then lifted to 6 and the feet still slope
                // outwards.
                b.rod(base + Vec3(0, 0, std::max(spreadFrom, thickness * 1.5f)), tip, thickness);
            }
            break;
        }
    }
}

/// The support at one end of a table, at `x`, spanning the depth `reachY` either side: a panel, a post on a foot with a
/// cleat under the top, crossed legs, an A of two legs, or a loop of bent tube.
void tableEnd(Builder& b, Choices& c, int kind, float x, float reachY, float under, float leg) {
    switch (kind) {
        case 0: b.box(Vec3(x, 0, under / 2), Vec3(c.between(1.5f, 5), reachY, under / 2)); break;
        case 1: {
            // The std::max keeps the range of `span` in order on shallow tables, where half of
            // reachY can fall below the lower bound of 4.
            const float post = c.between(2.5f, 8), span = c.between(4, std::max(5.0f, reachY * 0.5f));
            const float foot = c.between(3, 8);
            b.box(Vec3(x, 0, foot / 2), Vec3(c.between(2.5f, 6), reachY, foot / 2));
            b.box(Vec3(x, 0, under / 2), Vec3(post, span, under / 2));
            // The cleat is as high as the foot, and its upper face meets the underside of the top
            // at `under`.
            if (c.chance(0.7f)) b.box(Vec3(x, 0, under - foot / 2), Vec3(post, reachY * 0.85f, foot / 2));
            break;
        }
        case 2:
            // Each rod starts at the floor on one side and ends under the top on the other, both
            // in the plane of `x`, so they cross halfway.
            for (const float lean : {-1.0f, 1.0f})
                b.rod(Vec3(x, -lean * reachY, leg), Vec3(x, lean * reachY, under), leg);
            break;
        case 3:
            for (const float side : {-1.0f, 1.0f})
                b.rod(Vec3(x, side * reachY, leg), Vec3(x, side * reachY * c.between(0, 0.3f), under), leg);
            if (c.chance(0.5f)) b.rod(Vec3(x, -reachY * 0.6f, under * 0.3f), Vec3(x, reachY * 0.6f, under * 0.3f), leg);
            break;
        default:
            // The loop stays open above, where the table top closes it. variedTable also asks for
            // this form directly by passing kind 4.
            b.rod(Vec3(x, -reachY, leg), Vec3(x, reachY, leg), leg);
            for (const float side : {-1.0f, 1.0f})
                b.rod(Vec3(x, side * reachY, leg), Vec3(x, side * reachY, under), leg);
            break;
    }
}

/// A top on some support: the many builds of a table, from a low coffee table to a bar table, on legs, columns,
/// trestles, slabs or a pedestal of drawers, with or without aprons, stretchers and lower shelves.
GeneratedShape variedTable(uint32_t seed) {
    Choices c(seed);
    Builder b;
    const float height = tableHeight(c);
    const float thickness = c.chance(0.7f) ? c.between(1.5f, 4) : c.between(4, 8);
    // Values 0 to 4 make a rectangle, 5 and 6 a circle, 7 an oval, and 8 and 9 a square. `round`
    // is true for the oval too, so tests for a true circle need `oval` as well.
    const int shape = c.count(0, 9); // rectangle, round, oval or square
    const bool round = shape >= 5 && shape <= 7;
    const bool oval = shape == 7;
    const float low = height < 52 ? 0.8f : 1.0f;
    float width = round ? c.between(40, 150) : c.between(50, 240) * low;
    // The upper bound keeps rectangles and ovals from being deeper than wide. Widths start at 40
    // even after `low` shrinks them, so the range from 40 cannot turn round.
    float depth = round && !oval ? width : c.between(40, std::min(120.0f, width));
    // Replaces both sizes only after the draws above have been spent.
    if (shape >= 8) depth = width = c.between(45, 120);
    if (round)
        b.disc(Vec3(0, 0, height - thickness / 2), width / 2, depth / 2, thickness / 2);
    else
        b.box(Vec3(0, 0, height - thickness / 2), Vec3(width / 2, depth / 2, thickness / 2));
    const float under = height - thickness;
    const float leg = c.between(1.5f, 5);
    const float inset = c.between(1, 14);
    // The distance of supports from the centre. Factor 0.7 keeps a leg at a corner of the
    // rectangle inside a round top, since that corner is about 0.99 radii out. The minimum keeps
    // opposite legs apart: a round top of 40 with inset 14 and leg 5 would give -5, and gets 10
    // instead.
    const float reachX = std::max(leg * 2, (round ? width / 2 * 0.7f : width / 2) - inset - leg),
                reachY = std::max(leg * 2, (round ? depth / 2 * 0.7f : depth / 2) - inset - leg);
    bool legged = false;
    const int support = c.count(0, 11);
    switch (support) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const int count = c.chance(0.75f) ? 4 : c.count(3, 6);
            legsUnder(b, c, reachX, reachY, under, leg, count, c.chance(0.3f) ? c.between(2, 12) : 0);
            legged = true;
            break;
        }
        case 4:
        case 5: { // one column, or two under a long top
            // Two columns need a top longer than 120 cm that is not round. The second test is a
            // draw that happens only when the first ones pass.
            const bool two = !round && width > 120 && c.chance(0.5f);
            // Taken from the shorter side and kept below half of it, so the foot does not reach
            // past the top's edge.
            const float reach = c.between(std::min(depth, width) * 0.2f, std::min(depth, width) * 0.45f);
            for (const float x : two ? std::vector<float>{-reachX * 0.7f, reachX * 0.7f} : std::vector<float>{0})
                tableColumn(b, c, Vec3(x, 0, 0), under, two ? std::min(reach, reachY) : reach);
            // The beam's half length equals the columns' distance from the centre, so it ends
            // inside both.
            if (two && c.chance(0.6f)) b.box(Vec3(0, 0, under * c.between(0.1f, 0.5f)), Vec3(reachX * 0.7f, 2, 2.5f));
            break;
        }
        case 6:
        case 7:
        case 8: { // an end support under each end, perhaps joined by a stretcher
            // Drawn outside the loop so that both ends have the same kind of support.
            const int kind = c.count(0, 4);
            const float ends = reachX * c.between(0.7f, 1);
            for (const float side : {-1.0f, 1.0f})
                tableEnd(b, c, kind, side * ends, reachY, under, leg);
            // The stretcher reaches from the middle of one end support to the middle of the other,
            // as `ends` is used for both.
            if (c.chance(0.7f))
                b.box(Vec3(0, 0, under * c.between(0.15f, 0.6f)), Vec3(ends, c.between(1.5f, 4), c.between(2, 6)));
            break;
        }
        case 9: // slab sides
            for (const float side : {-1.0f, 1.0f})
                b.box(Vec3(side * (width / 2 - 2), 0, under / 2), Vec3(c.between(1.5f, 4), depth / 2, under / 2));
            break;
        case 10: { // a desk: a pedestal of drawers at one end, legs or a slab at the other
            // On tops narrower than about 63 cm the share of the width falls below 22, and the
            // fixed upper bound takes over to keep the range valid.
            const float pedestal = c.between(20, std::max(22.0f, width * 0.35f));
            b.box(Vec3(width / 2 - pedestal / 2, 0, under / 2), Vec3(pedestal / 2, depth / 2 - 1, under / 2));
            const int drawers = c.count(1, 4);
            for (int i = 0; i < drawers; ++i)
                b.carveBox(Vec3(width / 2 - pedestal / 2, -depth / 2, under * (float(i) + 0.5f) / float(drawers)),
                           Vec3(pedestal / 2 - 2.5f, 1, under / float(drawers) / 2 - 1.5f));
            if (c.chance(0.5f))
                b.box(Vec3(-width / 2 + 2, 0, under / 2), Vec3(2, depth / 2, under / 2));
            else
                for (const float y : {-reachY, reachY})
                    b.box(Vec3(-reachX, y, under / 2), Vec3(leg, leg, under / 2));
            break;
        }
        default: // hairpin or sled legs: a bent tube at each end
            // These tubes draw their own thin radius and do not use `leg`.
            for (const float side : {-1.0f, 1.0f})
                tableEnd(b, c, 4, side * reachX, reachY, under, c.between(1, 2.5f));
            break;
    }
    // `legged` is tested first, so tables on other supports spend no draw here; swapping the two
    // tests would change the rest of their design.
    if (legged && c.chance(0.35f)) { // stretchers between the legs, low down
        const float z = under * c.between(0.1f, 0.4f), rail = leg * 0.6f;
        for (const float side : {-1.0f, 1.0f})
            b.rod(Vec3(side * reachX, -reachY, z), Vec3(side * reachX, reachY, z), rail);
        // Joins the middles of the two side rails, which makes an H seen from above.
        if (c.chance(0.5f)) b.rod(Vec3(-reachX, 0, z), Vec3(reachX, 0, z), rail);
    }
    // Supports 4 and 5 are the columns and get no apron. Adding `leg` to the reach brings its
    // faces level with the outer sides of upright corner legs, and its 8 cm hang directly from the
    // underside of the top.
    if (!round && (legged || support >= 6) && c.chance(0.35f)) // an apron under the top
        b.box(Vec3(0, 0, under - 4), Vec3(reachX + leg, reachY + leg, 4));
    if (c.chance(legged ? 0.35f : 0.15f)) { // a lower shelf, solid or of slats
        const float z = under * c.between(0.08f, 0.4f), board = c.between(0.8f, 1.8f);
        // A round top gets a round shelf, the others a board or slats along X. Slats are centred
        // in equal strips: reachY 30 with three of them gives y = -20, 0 and 20, each 12 wide with
        // gaps of 8.
        if (round)
            b.cylinder(Vec3(0, 0, z), std::min(reachX, reachY) * 1.1f, board);
        else if (c.chance(0.7f))
            b.box(Vec3(0, 0, z), Vec3(reachX + leg * 0.5f, reachY + leg * 0.5f, board));
        else
            for (int i = 0, slats = c.count(3, 7); i < slats; ++i)
                b.box(Vec3(0, (float(i) + 0.5f) / float(slats) * 2 * reachY - reachY, z),
                      Vec3(reachX, reachY / float(slats) * 0.6f, board));
    }
    return b.shape;
}

// ------------------------------------------------------------------------------------------- other catalogue kinds

GeneratedShape variedStool(uint32_t seed) {
    Choices c(seed);
    Builder b;
    // The seat slab spans height - 4.5 to height + 0.5, so the supports below end slightly inside
    // it and leave no gap.
    const float height = c.between(40, 85), radius = c.between(14, 24);
    if (c.chance(0.5f))
        b.cylinder(Vec3(0, 0, height - 2), radius, 2.5f);
    else
        b.box(Vec3(0, 0, height - 2), Vec3(radius, radius, 2.5f));
    if (c.chance(0.3f)) {
        b.cylinder(Vec3(0, 0, height / 2), c.between(2, 4), height / 2);
        pedestalFoot(b, c, radius * 1.2f, 2.5f);
    } else {
        legsUnder(b, c, radius * 0.75f, radius * 0.75f, height - 4, c.between(1.3f, 3), c.count(3, 4), c.between(0, 8));
        if (c.chance(0.5f)) b.torus(Vec3(0, 0, height * 0.35f), radius * 0.85f, 1);
    }
    return b.shape;
}

// Two sides joined by evenly spaced boards, with an optional back panel and an optional upright in
// the middle.
GeneratedShape variedShelf(uint32_t seed) {
    Choices c(seed);
    Builder b;
    const float width = c.between(40, 180), depth = c.between(20, 50), height = c.between(60, 220);
    // At least two boards are needed, because their spacing divides by boards - 1. The first sits
    // at z = 2 and the last at height - 2: for a height of 102, three boards lie at 2, 51 and 100.
    const int boards = c.count(2, 7);
    for (const float side : {-1.0f, 1.0f})
        b.box(Vec3(side * width / 2, 0, height / 2), Vec3(c.between(1, 3), depth / 2, height / 2));
    for (int i = 0; i < boards; ++i)
        b.box(Vec3(0, 0, 2 + (height - 4) * float(i) / float(boards - 1)), Vec3(width / 2, depth / 2, 1.3f));
    if (c.chance(0.5f)) b.box(Vec3(0, depth / 2, height / 2), Vec3(width / 2, 0.8f, height / 2));
    if (c.chance(0.3f)) b.box(Vec3(0, 0, height / 2), Vec3(1.2f, depth / 2, height / 2));
    return b.shape;
}

// A solid tapered cylinder is hollowed from above, then given a ring as its handle.
GeneratedShape variedMug(uint32_t seed) {
    Choices c(seed);
    Builder b;
    const float radius = c.between(3.5f, 6.5f), height = c.between(7, 14), wall = c.between(0.4f, 1);
    b.cylinder(Vec3(0, 0, height / 2), radius, height / 2, {}, {.taper = c.between(0, 0.2f)});
    // Raising a cutter of the same height by `wall` leaves a base of that thickness and opens the
    // top: with height 10 and wall 0.5 it runs from 0.5 to 10.5.
    b.carveCylinder(Vec3(0, 0, height / 2 + wall), radius - wall, height / 2);
    const float ring = c.between(2, 4);
    // The ring's centre lies half a ring radius outside the mug, so the ring passes through the
    // wall and is joined to it. The quarter turn stands it upright.
    b.torus(Vec3(radius + ring * 0.5f, 0, height * c.between(0.4f, 0.6f)), ring, c.between(0.4f, 0.9f),
            aboutX(kPi / 2));
    return b.shape;
}

// A foot, a post in two pieces and a shade around the upper end.
GeneratedShape variedLamp(uint32_t seed) {
    Choices c(seed);
    Builder b;
    const float height = c.between(30, 170), shade = c.between(10, 25);
    pedestalFoot(b, c, c.between(8, 20), 2);
    const bool bent = c.chance(0.3f);
    // Only the upper piece of the post follows this shift; the lower one rises straight to 0.7 of
    // the height. Without a bend, the two pieces form one straight post.
    const Vec3 top = bent ? Vec3(c.between(10, 30), 0, height) : Vec3(0, 0, height);
    b.rod(Vec3(0, 0, 2), Vec3(0, 0, height * 0.7f), 1.2f);
    b.rod(Vec3(0, 0, height * 0.7f), top, 1.2f);
    // Centred on the end of the post, so the shade extends as far below `top` as above it.
    b.shape.parts.push_back({SdFunction::makeCylinder(Vec3(shade, shade, shade * c.between(0.4f, 0.9f)),
                                                      {.taper = c.between(0.1f, 0.6f), .thickness = 0.1f}),
                             Pose::fromPosition(top)});
    return b.shape;
}

// ---------------------------------------------------------------------------------------------------- other kinds

GeneratedShape sofa(uint32_t seed) {
    Choices c(seed);
    Builder b;
    const float length = c.between(120, 260), depth = c.between(70, 100), seat = c.between(38, 48);
    const float feet = c.between(3, 12);
    b.box(Vec3(0, 0, (seat + feet) / 2), Vec3(length / 2, depth / 2, (seat - feet) / 2));
    b.box(Vec3(0, depth / 2 - 8, seat + c.between(15, 25)), Vec3(length / 2, 8, c.between(15, 25)));
    const float arm = c.between(5, 20);
    for (const float side : {-1.0f, 1.0f}) {
        // Adding 8 to both centre and half height keeps the arm's lower face at `feet` and lifts
        // its top 16 above the seat. With seat 40 and feet 10 it spans 10 to 56.
        b.box(Vec3(side * (length / 2 - arm / 2), 0, (seat + feet) / 2 + 8),
              Vec3(arm / 2, depth / 2, (seat - feet) / 2 + 8));
        b.box(Vec3(side * (length / 2 - 5), -depth / 2 + 5, feet / 2), Vec3(2, 2, feet / 2));
        b.box(Vec3(side * (length / 2 - 5), depth / 2 - 5, feet / 2), Vec3(2, 2, feet / 2));
    }
    return b.shape;
}

// The long side runs along Y, with the taller board at the -Y end. `mattress` is the thickness of
// the block, which starts 5 cm above the floor.
GeneratedShape bed(uint32_t seed) {
    Choices c(seed);
    Builder b;
    const float width = c.between(90, 200), length = c.between(190, 220), mattress = c.between(35, 60);
    b.box(Vec3(0, 0, mattress / 2 + 5), Vec3(width / 2, length / 2, mattress / 2));
    b.box(Vec3(0, -length / 2, c.between(60, 120) / 2), Vec3(width / 2 + 3, 3, c.between(60, 120) / 2));
    if (c.chance(0.5f)) b.box(Vec3(0, length / 2, 25), Vec3(width / 2 + 3, 3, 25));
    return b.shape;
}

// A closed body with shallow recesses in the front to suggest drawers, raised on legs in half of
// the designs.
GeneratedShape cabinet(uint32_t seed) {
    Choices c(seed);
    Builder b;
    const float width = c.between(40, 160), depth = c.between(30, 65), height = c.between(50, 210);
    const float feet = c.chance(0.5f) ? c.between(5, 18) : 0;
    // `height` includes the feet, so taller feet make a lower body and not a taller cabinet.
    b.box(Vec3(0, 0, feet + (height - feet) / 2), Vec3(width / 2, depth / 2, (height - feet) / 2));
    const int drawers = c.count(1, 5);
    // Equal strips are cut 1 cm deep into the front, with 2 cm left above and below each. A body
    // of 100 without feet and with two drawers is cut from 2 to 48 and from 52 to 98. The worst
    // case, 32 cm for five drawers, still leaves a half height of 1.2.
    for (int i = 0; i < drawers; ++i)
        b.carveBox(Vec3(0, -depth / 2, feet + (height - feet) * (float(i) + 0.5f) / float(drawers)),
                   Vec3(width / 2 - 3, 1, (height - feet) / float(drawers) / 2 - 2));
    // Legs come after the recesses, so the cuts cannot touch them. Zero splay allows the square
    // section.
    if (feet > 0) legsUnder(b, c, width / 2 - 3, depth / 2 - 3, feet, 2, 4, 0);
    return b.shape;
}

// A ball resting on the floor is hollowed, loses its upper part to a box, and then gets a foot.
GeneratedShape bowl(uint32_t seed) {
    Choices c(seed);
    Builder b;
    const float radius = c.between(6, 25), wall = radius * c.between(0.05f, 0.12f);
    b.sphere(Vec3(0, 0, radius), radius);
    b.carveSphere(Vec3(0, 0, radius), radius - wall);
    // The underside of the box sets the rim, at 0.7 to 1.3 radii above the floor. For radius 10
    // and no offset, the box is centred at 20 and cuts everything from 10 upwards.
    b.carveBox(Vec3(0, 0, radius * (2 + c.between(-0.3f, 0.3f))), Vec3(radius * 2, radius * 2, radius));
    // Comes last so that the hollowing leaves it whole; it rises from the floor to twice the wall
    // thickness and closes the bottom.
    b.cylinder(Vec3(0, 0, wall), radius * c.between(0.3f, 0.5f), wall);
    return b.shape;
}

GeneratedShape bucket(uint32_t seed) {
    Choices c(seed);
    Builder b;
    const float radius = c.between(10, 25), height = c.between(15, 40);
    b.cylinder(Vec3(0, 0, height / 2), radius, height / 2, {}, {.taper = -c.between(0.1f, 0.3f), .thickness = 0.06f});
    if (c.chance(0.6f)) b.torus(Vec3(0, 0, height), radius * 0.95f, 0.5f, aboutX(kPi / 2));
    return b.shape;
}

// All sizes are shares of `height`, so small and large trees have the same proportions. The trunk
// ends at 0.6 of it. A crown centred at 0.8 with radius 0.3 reaches 1.1, so `height` is not an
// upper limit.
GeneratedShape tree(uint32_t seed) {
    Choices c(seed);
    Builder b;
    const float height = c.between(150, 600), trunk = height * c.between(0.03f, 0.06f);
    b.cylinder(Vec3(0, 0, height * 0.3f), trunk, height * 0.3f);
    const int crowns = c.count(1, 3);
    for (int i = 0; i < crowns; ++i)
        b.sphere(
            Vec3(c.between(-0.1f, 0.1f) * height, c.between(-0.1f, 0.1f) * height, height * c.between(0.55f, 0.8f)),
            height * c.between(0.15f, 0.3f));
    return b.shape;
}

GeneratedShape car(uint32_t seed) {
    Choices c(seed);
    Builder b;
    const float length = c.between(350, 500), width = c.between(160, 200), wheel = c.between(30, 40);
    // The body spans wheel - 5 to wheel + 55 and the cabin above starts at wheel + 50, an overlap
    // of 5 cm that joins them.
    b.box(Vec3(0, 0, wheel + 25), Vec3(length / 2, width / 2, 30));
    b.box(Vec3(c.between(-40, 20), 0, wheel + 75), Vec3(length * c.between(0.2f, 0.3f), width / 2 - 8, 25));
    // The wheel's radius is also the height of its centre, so it touches the floor. Its outer face
    // stands 1 cm proud of the body: 10 in from the side, with a half width of 11.
    for (const float x : {-1.0f, 1.0f})
        for (const float y : {-1.0f, 1.0f})
            b.cylinder(Vec3(x * length * 0.32f, y * (width / 2 - 10), wheel), wheel, 11, aboutX(kPi / 2));
    return b.shape;
}

GeneratedShape ladder(uint32_t seed) {
    Choices c(seed);
    Builder b;
    const float height = c.between(150, 350), width = c.between(35, 55), lean = c.between(0, 0.25f);
    // The division is cut to a whole number, at least 4 for the lowest ladder with the widest
    // spacing.
    const int rungs = int(height / c.between(25, 35));
    for (const float side : {-1.0f, 1.0f})
        b.rod(Vec3(side * width / 2, 0, 0), Vec3(side * width / 2, height * lean, height), 2.5f);
    // Starting at 1 leaves out the floor, and the top gets none either, so there is one rung fewer
    // than `rungs`. The same `t` scales lean and height, which keeps the rungs on the rails:
    // height 300, lean 0.2 and ten steps put the first at y = 6, z = 30.
    for (int i = 1; i < rungs; ++i) {
        const float t = float(i) / float(rungs);
        b.rod(Vec3(-width / 2, height * lean * t, height * t), Vec3(width / 2, height * lean * t, height * t), 1.5f);
    }
    return b.shape;
}

GeneratedShape door(uint32_t seed) {
    Choices c(seed);
    Builder b;
    const float width = c.between(70, 110), height = c.between(190, 230);
    b.box(Vec3(0, 0, height / 2), Vec3(width / 2, 2.5f, height / 2));
    for (int i = 0; i < c.count(0, 4); ++i)
        b.carveBox(Vec3(0, -2.5f, height * (0.2f + 0.2f * float(i))), Vec3(width / 2 - 10, 1, height * 0.07f));
    // The knob spans y = -7 to -1 and the door's front is at -2.5, so it is sunk 1.5 cm into the
    // leaf.
    b.sphere(Vec3(width / 2 - 8, -4, height * 0.48f), 3);
    return b.shape;
}

GeneratedShape barrel(uint32_t seed) {
    Choices c(seed);
    Builder b;
    const float radius = c.between(25, 40), height = c.between(60, 110);
    b.cylinder(Vec3(0, 0, height / 2), radius, height / 2);
    // Gives the bulge in the middle. On a wide, low barrel the ball is taller than the staves:
    // radius 40 and height 60 leave 14.8 sticking out at either end, which the two boxes below
    // trim level.
    b.sphere(Vec3(0, 0, height / 2), radius * 1.12f);
    b.carveBox(Vec3(0, 0, height + radius), Vec3(radius * 2, radius * 2, radius));
    b.carveBox(Vec3(0, 0, -radius), Vec3(radius * 2, radius * 2, radius));
    // The hoops follow the trimming and are slightly wider than the cylinder, so they show on its
    // outside.
    for (const float z : {0.15f, 0.85f})
        b.torus(Vec3(0, 0, height * z), radius * 1.02f, 1.2f);
    return b.shape;
}

GeneratedShape crate(uint32_t seed) {
    Choices c(seed);
    Builder b;
    const Vec3 half(c.between(20, 80), c.between(20, 80), c.between(15, 60));
    b.box(Vec3(0, 0, half.z), half);
    // The cutter is centred on the upper face with the crate's own half height, so it hollows the
    // upper half only, leaving walls 2 cm thick.
    if (c.chance(0.5f)) b.carveBox(Vec3(0, 0, half.z * 2), half - Vec3(2, 2, 0));
    return b.shape;
}

GeneratedShape monitor(uint32_t seed) {
    Choices c(seed);
    Builder b;
    const float width = c.between(40, 80), height = width * c.between(0.5f, 0.7f), stand = c.between(10, 25);
    b.box(Vec3(0, 0, stand + height / 2), Vec3(width / 2, c.between(1, 4), height / 2));
    // The post runs from the floor to 4 cm above the lower edge of the screen, so the two overlap
    // in height.
    b.box(Vec3(0, 4, stand / 2 + 2), Vec3(3, 1.5f, stand / 2 + 2));
    b.box(Vec3(0, 2, 0.8f), Vec3(c.between(8, 15), c.between(7, 12), 0.8f));
    return b.shape;
}

// A pot with one to six balls above it for foliage, all sized from the pot's radius.
GeneratedShape potPlant(uint32_t seed) {
    Choices c(seed);
    Builder b;
    const float radius = c.between(8, 25), height = radius * c.between(0.8f, 1.6f);
    b.cylinder(Vec3(0, 0, height / 2), radius, height / 2, {}, {.taper = -c.between(0.1f, 0.3f)});
    const int leaves = c.count(1, 6);
    for (int i = 0; i < leaves; ++i)
        b.sphere(Vec3(c.between(-0.6f, 0.6f) * radius, c.between(-0.6f, 0.6f) * radius,
                      height + radius * c.between(0.4f, 1.5f)),
                 radius * c.between(0.4f, 0.9f));
    return b.shape;
}

// Compares the text of the names, not their addresses. An unknown name gives an empty shape
// without any error, so the names below must match those in shapeFamilies exactly.
GeneratedShape fromFamily(const char* name, uint32_t seed) {
    for (const ShapeFamily& family : shapeFamilies())
        if (std::string_view(family.name) == name) return family.make(seed);
    return {};
}

// Binds a family name at compile time, which yields a plain function of the seed that can stand in
// the same list as the generators above.
template <const char* kName>
GeneratedShape familyDesign(uint32_t seed) {
    return fromFamily(kName, seed);
}

// Named arrays are needed because a string literal cannot be a template argument. The same arrays
// serve as the names of the kinds.
constexpr char kChair[] = "chair", kStool[] = "stool", kBench[] = "bench", kTable[] = "table", kShelf[] = "shelf",
               kMug[] = "mug", kVase[] = "vase", kBottle[] = "bottle", kLamp[] = "lamp", kColumn[] = "column",
               kArch[] = "arch", kStairs[] = "stairs", kHouse[] = "house", kRing[] = "ring";

} // namespace

const std::vector<TrainingKind>& trainingKinds() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid; the language makes this first initialisation happen once even with several
    // threads.
    static const std::vector<TrainingKind> kinds = [] {
        // A repeated function is deliberate weight in the list: for a caller that picks evenly,
        // variedChair comes up three times in five. Kinds from "sofa" on have no family behind
        // them and can use plain literals.
        std::vector<TrainingKind> list = {
            {kChair, {familyDesign<kChair>, variedChair, variedChair, variedChair, upholsteredChair}},
            {kStool, {familyDesign<kStool>, variedStool}},
            {kBench, {familyDesign<kBench>}},
            {kTable, {familyDesign<kTable>, variedTable, variedTable, variedTable}},
            {kShelf, {familyDesign<kShelf>, variedShelf}},
            {kMug, {familyDesign<kMug>, variedMug}},
            {kVase, {familyDesign<kVase>}},
            {kBottle, {familyDesign<kBottle>}},
            {kLamp, {familyDesign<kLamp>, variedLamp}},
            {kColumn, {familyDesign<kColumn>}},
            {kArch, {familyDesign<kArch>}},
            {kStairs, {familyDesign<kStairs>}},
            {kHouse, {familyDesign<kHouse>}},
            {kRing, {familyDesign<kRing>}},
            {"sofa", {sofa}},
            {"bed", {bed}},
            {"cabinet", {cabinet}},
            {"bowl", {bowl}},
            {"bucket", {bucket}},
            {"tree", {tree}},
            {"car", {car}},
            {"ladder", {ladder}},
            {"door", {door}},
            {"barrel", {barrel}},
            {"crate", {crate}},
            {"monitor", {monitor}},
            {"plant", {potPlant}},
        };
        return list;
    }();
    return kinds;
}

} // namespace morvane::catalogue
