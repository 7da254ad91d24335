// The uniform space is that of Luo, Cui and Li, "Uniform colour spaces based on CIECAM02" (2006).
#include "engine/math/Cam02.h"

#include <numbers>

namespace morvane {
namespace {

using Conditions = Cam02ViewingConditions;

constexpr double kRadiansPerDegree = std::numbers::pi / 180;
constexpr double kUcsLightnessBend = 0.007;
constexpr double kUcsColorfulnessBend = 0.0228;

// Takes adapted CAT02 responses straight to cone responses. The literal lists rows, and transpose
// turns them into the columns that Mat3d stores.
constexpr Mat3d kConesFromLms = transpose(
    Mat3d{{0.7409792, 0.218025, 0.0410058}, {0.2853532, 0.6242014, 0.0904454}, {-0.009628, -0.005698, 1.015326}});
constexpr Mat3d kXyzFromCones =
    transpose(Mat3d{{1.910197, -1.112124, 0.201908}, {0.37095, 0.629054, -0.000008}, {0, 0, 1}});
/// The inverse of the CAT02 matrix to the six decimals that the standard gives.
constexpr Mat3d kXyzFromLms =
    transpose(Mat3d{{1.096124, -0.278869, 0.182745}, {0.454369, 0.473533, 0.072098}, {-0.009628, -0.005698, 1.015326}});
// Solves the achromatic sum and the two opponent differences for the three responses. The entries
// are rounded to five decimals, so a round trip is close but not exact.
constexpr Mat3d kResponsesFromOpponents =
    transpose(Mat3d{{0.32787, 0.32145, 0.20527}, {0.32787, -0.63507, -0.18603}, {0.32787, -0.15681, -4.49038}});

Vec3d white(const Conditions& view) {
    return {view.Xw, view.Yw, view.Zw};
}

// Full adaptation (D = 1) scales each LMS channel of the white to Yw; D = 0 leaves the gains at 1.
Vec3d adaptationGains(const Conditions& view) {
    return view.D * view.Yw / (kCat02LmsFromXyz * white(view)) + (1 - view.D);
}

Vec3d compressedResponses(Vec3d xyz, const Conditions& view) {
    // Cones must not be negative, since pow with a fractional exponent gives NaN for them. The
    // curve starts at 0.1 for black and stays below 400.1.
    return mapComponents(kConesFromLms * (adaptationGains(view) * (kCat02LmsFromXyz * xyz)), [&](double cone) {
        const double x = std::pow(view.FL * cone / 100, 0.42);
        return 400 * x / (x + 27.13) + 0.1;
    });
}

Vec3d xyzFromResponses(Vec3d responses, const Conditions& view) {
    // Inverts r = 400x / (x + 27.13) as x = 27.13r / (400 - r), so a response must lie below
    // 400.1.
    const Vec3d cones = mapComponents(
        abs(responses - 0.1), [&](double x) { return 100 / view.FL * std::pow(27.13 * x / (400 - x), 1 / 0.42); });
    return kXyzFromLms * (kCat02LmsFromXyz * (kXyzFromCones * cones) / adaptationGains(view));
}

double achromaticResponse(Vec3d responses, const Conditions& view) {
    // Black has three responses of 0.1, which sum to 0.2 + 0.1 + 0.005, so subtracting 0.305
    // brings it to zero.
    return (2 * responses.x + responses.y + responses.z / 20 - 0.305) * view.Nbb;
}

double eccentricityGain(double h, const Conditions& view) {
    return 50000.0 / 13 * view.Nc * view.Ncb * (std::cos(h * kRadiansPerDegree + 2) + 3.8) / 4;
}

double chromaScale(double J, const Conditions& view) {
    return std::sqrt(J / 100) * std::pow(1.64 - std::pow(0.29, view.n), 0.73);
}

double hueQuadrature(double h) {
    constexpr struct {
        double angle, eccentricity;
    } kUniqueHues[] = {{20.14, 0.8}, {90, 0.7}, {164.25, 1.0}, {237.53, 1.2}, {380.14, 0.8}};

    // The table spans one turn from 20.14 to 380.14, its last entry repeating the first. Hue 10
    // becomes 370 and falls in the fourth interval: behind is 110.39, ahead 12.68, and the result
    // about 389.7.
    if (h < kUniqueHues[0].angle) h += 360;
    int i = 0;
    while (i < 3 && h >= kUniqueHues[i + 1].angle)
        ++i;
    const double behind = (h - kUniqueHues[i].angle) / kUniqueHues[i].eccentricity;
    const double ahead = (kUniqueHues[i + 1].angle - h) / kUniqueHues[i + 1].eccentricity;
    return 100 * (i + behind / (behind + ahead));
}

Conditions standardConditions(double surround) {
    // Average (1) yields F = 1, c = 0.69 and Nc = 1; dark (0) yields 0.8, 0.525 and 0.8.
    const double adaptation = 0.8 + 0.2 * surround;
    return {95.047, 100, 108.883, 64 / (5 * std::numbers::pi), 20, adaptation, 0.525 + 0.165 * surround, adaptation};
}

} // namespace

// Members are initialised in the order of their declaration, which matters here: n comes before z
// and Nbb, Nbb before Ncb, and F and La before D.
Cam02ViewingConditions::Cam02ViewingConditions(double Xw, double Yw, double Zw, double La, double Yb, double F,
                                               double c, double Nc)
    : Xw(Xw),
      Yw(Yw),
      Zw(Zw),
      La(La),
      Yb(Yb),
      n(Yb / Yw),
      z(1.48 + std::sqrt(n)),
      F(F),
      c(c),
      Nbb(0.725 * std::pow(1 / n, 0.2)),
      Nc(Nc),
      Ncb(Nbb),
      D(F * (1 - std::exp((-La - 42) / 92) / 3.6)) {
    const double k4 = std::pow(1 / (5 * La + 1), 4);
    FL = 0.2 * k4 * (5 * La) + 0.1 * square(1 - k4) * std::pow(5 * La, 1.0 / 3);
    // Runs the forward model on the white, which reads D, FL and Nbb from this object, so it has
    // to stay the last step.
    Aw = achromaticResponse(compressedResponses(white(*this), *this), *this);
}

const Conditions& Cam02ViewingConditions::standard() {
    static const Conditions conditions = standardConditions(1);
    return conditions;
}

Cam02Appearance xyzToCam02(Vec3d xyz, const Conditions& conditions) {
    const Vec3d responses = compressedResponses(xyz, conditions);
    const double a = responses.x - 12 * responses.y / 11 + responses.z / 11;
    const double b = dot(responses, Vec3d(1, 1, -2)) / 9;
    double h = std::atan2(b, a) * 180 / std::numbers::pi;
    if (h < 0) h += 360;
    // Rounding can leave black a little below zero, and a negative base would make the power NaN.
    const double lightnessRatio = std::fmax(0, achromaticResponse(responses, conditions) / conditions.Aw);
    const double J = 100 * std::pow(lightnessRatio, conditions.c * conditions.z);
    const double t = eccentricityGain(h, conditions) * std::sqrt(a * a + b * b) / dot(responses, Vec3d(1, 1, 1.05));
    return {.J = J, .C = std::pow(t, 0.9) * chromaScale(J, conditions), .h = h, .H = hueQuadrature(h)};
}

Vec3d cam02ToXyz(const Cam02Appearance& color, const Conditions& conditions) {
    // chromaScale is zero at J = 0, so the division is skipped there. Black then has p2 = 0.305,
    // which the matrix turns into responses of about 0.1.
    const double t = color.J > 0 ? std::pow(color.C / chromaScale(color.J, conditions), 1 / 0.9) : 0;
    const double A = conditions.Aw * std::pow(color.J / 100, 1 / (conditions.c * conditions.z));
    const double p2 = A / conditions.Nbb + 0.305;

    // The standard's two branches, multiplied out so that neither t nor a sine or cosine is divided by.
    const double cosine = std::cos(color.h * kRadiansPerDegree);
    const double sine = std::sin(color.h * kRadiansPerDegree);
    const double radius = 23 * p2 * t / (23 * eccentricityGain(color.h, conditions) + t * (11 * cosine + 108 * sine));
    return xyzFromResponses(kResponsesFromOpponents * Vec3d(p2, radius * cosine, radius * sine), conditions);
}

Vec3d cam02ToXyzWithSurround(const Cam02Appearance& color, float surround) {
    return cam02ToXyz(color, standardConditions(surround));
}

double cam02JToUcsLightness(double J) {
    return 1.7 * J / (1 + kUcsLightnessBend * J);
}
double cam02UcsLightnessToJ(double lightness) {
    // Solves the forward curve for J: J = 50 gives 85 / 1.35 = 62.96, and 62.96 / 1.2593 is 50
    // again. Both curves keep 0 and 100.
    return lightness / ((100 - lightness) * kUcsLightnessBend + 1);
}
double cam02MToUcsColorfulness(double M) {
    return std::log(1 + kUcsColorfulnessBend * M) / kUcsColorfulnessBend;
}

double cam02UcsColorfulnessToM(double colorfulness) {
    return (std::exp(kUcsColorfulnessBend * colorfulness) - 1) / kUcsColorfulnessBend;
}

double cam02ColorfulnessFromChroma(double C, const Cam02ViewingConditions& conditions) {
    return C * std::pow(conditions.FL, 0.25);
}

double cam02ChromaFromColorfulness(double M, const Cam02ViewingConditions& conditions) {
    return M / std::pow(conditions.FL, 0.25);
}

} // namespace morvane
