/*
 * Gives the whole program one definition of its maker, product and application names.
 */
#pragma once

namespace morvane {

inline constexpr const char* kMakerName = "Orvel";
inline constexpr const char* kProductName = "Orvel Castrelle 3D Formwell";
inline constexpr const char* kApplicationName = "Formwell";

} // namespace morvane
