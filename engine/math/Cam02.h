#pragma once

#include "engine/math/Mat.h"

/// The colour appearance model CIECAM02 (CIE 159:2004), with its symbols. XYZ has its white at Y = 100.
namespace morvane {

inline constexpr Mat3d kCat02LmsFromXyz =
    transpose(Mat3d{{0.7328, 0.4296, -0.1624}, {-0.7036, 1.6975, 0.0061}, {0.0030, 0.0136, 0.9834}});

struct Cam02ViewingConditions {
    /// From the white, the adapting luminance, the background and the three factors of the surround.
    Cam02ViewingConditions(double Xw, double Yw, double Zw, double La, double Yb, double F, double c, double Nc);

    /// D65 at 64 lux on a 20% grey, in an average surround.
    static const Cam02ViewingConditions& standard();

    double Xw, Yw, Zw, Aw = 0, La, Yb, n, z, F, c, Nbb, Nc, Ncb, FL = 0, D;
};

struct Cam02Appearance {
    double J = 0; ///< Lightness.
    double C = 0; ///< Chroma.
    double h = 0; ///< Hue angle in degrees.
    double H = 0; ///< Hue quadrature; the inverse model does not read it.
};

Cam02Appearance xyzToCam02(Vec3d xyz, const Cam02ViewingConditions& conditions = Cam02ViewingConditions::standard());
Vec3d cam02ToXyz(const Cam02Appearance& color,
                 const Cam02ViewingConditions& conditions = Cam02ViewingConditions::standard());
/// `surround` runs from dark (0) to average (1).
Vec3d cam02ToXyzWithSurround(const Cam02Appearance& color, float surround);

double cam02JToUcsLightness(double J);
double cam02UcsLightnessToJ(double lightness);
double cam02MToUcsColorfulness(double M);
double cam02UcsColorfulnessToM(double colorfulness);
/// Colourfulness M from chroma C, and back: they differ by the luminance adaptation.
double cam02ColorfulnessFromChroma(double C, const Cam02ViewingConditions& conditions);
double cam02ChromaFromColorfulness(double M, const Cam02ViewingConditions& conditions);

} // namespace morvane
