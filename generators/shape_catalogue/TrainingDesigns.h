#pragma once

#include <cstdint>
#include <vector>

#include "generators/shape_catalogue/families/ShapeFamilies.h"

namespace morvane::catalogue {

/// One kind of object that the encoder learns to tell apart, with the designs it is drawn from. The catalogue's
/// families come first, in their order and by their names, so that a catalogue family and its kind share a label;
/// other kinds of furniture and objects follow.
struct TrainingKind {
    const char* name;
    /// Each makes an object of this kind from a seed, in the object frame of the families: Z up, in centimetres.
    std::vector<GeneratedShape (*)(uint32_t seed)> designs;
};

/// The designs that the encoder is trained on: the catalogue's own families, and chairs and tables of many more
/// builds and proportions than theirs (other supports, tops, backs and arms), and kinds that the catalogue does not
/// hold. None of them is a design of the held-out checks.
const std::vector<TrainingKind>& trainingKinds();

} // namespace morvane::catalogue
