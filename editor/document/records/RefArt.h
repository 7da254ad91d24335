#pragma once

#include "engine/core/Namespaces.h"
#include "engine/math/Pose.h"
#include "engine/resource/ResRef.h"

#include <vector>

namespace morvane {
class Texture;
}

namespace zq {

/// A reference image: a flat picture that floats in the workspace.
struct RefArt {
    static constexpr int32_t kNoGroup = -1;

    int32_t id = -1;
    RefCountedResRef<Texture> texture;
    /// In the space of reference images, or in the scene with `pinToScene`.
    Pose parentFromLocal;
    /// Shown on top of `parentFromLocal` during a move.
    Pose moveOffset;
    bool pinToScene = false;
    bool angleSnap = false;
    bool lock = false;
    /// Shows what a camera sees. It has no file and is never saved.
    bool live = false;
    /// Images of one group are selected and moved together.
    int32_t group = kNoGroup;
    /// The height; the width follows from the picture.
    float size = 450;
    /// The document's own copy of the picture.
    Path file;
    bool moving = false;
    bool selected = false;
};

/// The reference images of a document, in order of creation.
struct RefArtList {
    std::vector<RefArt> refArts;
    int32_t nextId = 0;

    /// Replaces the images, and sets `nextId` beyond all of theirs.
    void assign(const std::vector<RefArt>& images) {
        refArts = images;
        nextId = 1;
        for (const RefArt& image : refArts)
            nextId = std::max(nextId, image.id + 1);
    }
};

} // namespace zq
