#pragma once

#include <cstdint>
#include <span>

#include "engine/core/Namespaces.h"
#include "engine/core/Path.h"
#include "engine/math/Pose.h"

namespace zq {

class Editor;

/// What a reference image import gave.
struct RefArtImportOutcome {
    int32_t requested = 0;
    int32_t added = 0;
};

/// Adds a reference image for each picture file, in one undo step, from a private copy that the document keeps: a
/// file that cannot be copied, or that holds no picture, is left out. Tells the user how many were added.
RefArtImportOutcome importRefArt(Editor& editor, std::span<const Path> files);

/// Where the first image of the first import stands, upright and facing the user, in the space of reference images.
Pose firstRefArtPlacement();

} // namespace zq
